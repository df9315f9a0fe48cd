#include "player/check/filecheck.h"

#include "audio/decoder.h"
#include "player/controls/board.h"
#include "player/controls/controltable.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace vl {

namespace {

// The lists in the order they are checked: the slot list first (ten rows,
// fired without warning in a show), then the Velmora list, then the two
// playlists. The path is field 0 of a slot row and field 2 of the others.
constexpr std::size_t kSlotList = 0;
constexpr int kPathField[4] = {0, 2, 2, 2};

// A cancelled worker is given this long to end when the player closes;
// one stuck on a file that hangs is left behind rather than the player.
constexpr auto kExitWait = std::chrono::seconds(2);

std::string resolve(std::size_t list, std::size_t row, const std::string& stored,
                    const std::string& appDir)
{
    std::string path = list == kSlotList ? ResolveSlotTrackPath(stored, static_cast<int>(row), appDir)
                                         : ResolveTrackPath(stored, appDir);
    // Relative rows (a portable copy's) are found from the player's folder,
    // which is the player's working folder.
    if (!path.empty() && path.front() != '/')
        path = appDir + path;
    return path;
}

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + (n == 1 ? one : many);
}

} // namespace

struct FileCheck::Job {
    // Set before the worker starts and never changed: both threads read it.
    std::array<std::shared_ptr<const RowList>, 4> rows;
    std::string appDir;

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex.
    std::vector<Result> results;
    bool done = false;
    Counts counts;
};

FileCheck::FileCheck(Board& board)
    : m_board(board),
      m_lists{&board.LMDListBox3, &board.LMDListBox4, &board.LMDListBox1, &board.LMDListBox2},
      m_summary(board.controls().label("checklabel")), m_timer(board.controls().timer("checktimer"))
{
    for (std::size_t n = 0; n < m_slotTitles.size(); ++n)
        m_slotTitles[n] = &board.controls().label(kSlotNames[n].label);
    m_timer.onTimer = [this] { tick(); };
    // Clicking the summary checks again, e.g. after a drive was plugged in.
    m_summary.onClick = [this] { start(); };
    // A slot's title follows its row's mark, wherever the mark came from.
    m_slotMarksId = board.LMDListBox3.listenMarks([this] { colourSlots(); });
}

FileCheck::~FileCheck()
{
    m_board.LMDListBox3.unlistenMarks(m_slotMarksId);
    m_timer.onTimer = nullptr;
    m_summary.onClick = nullptr;
    cancel();
    reapRetired(true);
}

ui::RowMark FileCheck::CheckFile(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return path.empty() || errno == ENOENT || errno == ENOTDIR ? ui::RowMark::Missing
                                                                   : ui::RowMark::WillNotPlay;
    if (!S_ISREG(st.st_mode))
        return ui::RowMark::WillNotPlay;
    // Opening decodes the first frame: a file that opens here opens in the
    // engine, which uses the same decoder.
    return audio::Decoder::open(path, false) ? ui::RowMark::None : ui::RowMark::WillNotPlay;
}

void FileCheck::work(const std::shared_ptr<Job>& job)
{
    // The show's sound comes first: this thread yields to the engine's, for
    // the processor and for the drive (best effort, lowest level).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    constexpr int kIoprioWhoProcess = 1, kIoprioClassBestEffort = 2, kIoprioClassShift = 13;
    constexpr int kLowest = (kIoprioClassBestEffort << kIoprioClassShift) | 7;
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, ::gettid(), kLowest);

    std::unordered_map<std::string, ui::RowMark> seen;
    std::vector<Result> batch;
    const auto hand = [&] {
        std::lock_guard lock(job->mutex);
        job->results.insert(job->results.end(), batch.begin(), batch.end());
        batch.clear();
    };
    bool stopped = false;
    for (std::size_t list = 0; list < job->rows.size() && !stopped; ++list) {
        const RowList& rows = *job->rows[list];
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::string path =
                resolve(list, row, ReadField(rows[row], kPathField[list]), job->appDir);
            auto it = seen.find(path);
            const bool fresh = it == seen.end();
            if (fresh) {
                if (job->stop.load(std::memory_order_relaxed)) {
                    stopped = true;
                    break;
                }
                it = seen.emplace(path, CheckFile(path)).first;
            }
            batch.push_back(
                {static_cast<std::uint8_t>(list), static_cast<std::uint32_t>(row), it->second});
            // Results reach the UI thread as the files are opened; rows of a
            // file already seen go in bulk.
            if (fresh || batch.size() >= 256)
                hand();
        }
    }
    hand();

    Counts counts;
    counts.files = seen.size();
    for (const auto& [path, mark] : seen) {
        counts.missing += mark == ui::RowMark::Missing;
        counts.willNotPlay += mark == ui::RowMark::WillNotPlay;
    }
    std::lock_guard lock(job->mutex);
    job->counts = counts;
    job->done = true;
    job->ended.notify_all();
}

void FileCheck::start()
{
    cancel();
    reapRetired(false);

    auto job = std::make_shared<Job>();
    job->appDir = m_board.AppDir;
    m_rowCount = 0;
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        job->rows[i] = m_lists[i]->sharedRows();
        m_rowCount += job->rows[i]->size();
        m_layoutAtStart[i] = m_lists[i]->layoutVersion();
    }
    m_pending.clear();
    m_pendingAt = 0;
    m_applied = 0;
    m_stale = false;
    m_job = job;
    m_thread = std::thread([job] { work(job); });
    setSummary("checking files...", kBlack);
    m_timer.setEnabled(true);
}

void FileCheck::cancel()
{
    if (!m_job)
        return;
    m_job->stop = true;
    m_retired.emplace_back(std::move(m_job), std::move(m_thread));
    m_job.reset();
    m_pending.clear();
    m_pendingAt = 0;
    m_timer.setEnabled(false);
}

bool FileCheck::workerDone() const
{
    if (!m_job)
        return true;
    std::lock_guard lock(m_job->mutex);
    return m_job->done;
}

void FileCheck::reapRetired(bool wait)
{
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    for (auto& [job, thread] : m_retired) {
        std::unique_lock lock(job->mutex);
        const bool ended = wait ? job->ended.wait_until(lock, deadline, [&j = *job] { return j.done; })
                                : job->done;
        lock.unlock();
        if (ended)
            thread.join();
        else if (wait)
            thread.detach(); // it holds its own job and ends at its next file
    }
    std::erase_if(m_retired, [](const auto& r) { return !r.second.joinable(); });
}

void FileCheck::tick()
{
    reapRetired(false);
    if (!m_job) {
        m_timer.setEnabled(false);
        return;
    }
    bool done = false;
    Counts counts;
    if (m_pendingAt == m_pending.size()) {
        m_pending.clear();
        m_pendingAt = 0;
        std::lock_guard lock(m_job->mutex);
        m_pending.swap(m_job->results);
        done = m_job->done;
        counts = m_job->counts;
    }

    // One batch of marks per list, verified against the live rows: a row
    // edited since the start keeps its mark and is checked again at the end.
    std::array<std::vector<std::pair<std::size_t, ui::RowMark>>, 4> marks;
    const std::size_t end = std::min(m_pending.size(), m_pendingAt + kApplyPerTick);
    for (; m_pendingAt < end; ++m_pendingAt) {
        const Result& r = m_pending[m_pendingAt];
        const RowList& live = m_lists[r.list]->rows();
        const RowList& then = *m_job->rows[r.list];
        const int field = kPathField[r.list];
        const bool same = r.row < live.size() &&
                          (live[r.row] == then[r.row] ||
                           ReadField(live[r.row], field) == ReadField(then[r.row], field));
        if (same)
            marks[r.list].emplace_back(r.row, r.mark);
        else
            m_stale = true;
        ++m_applied;
    }
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (!marks[i].empty())
            m_lists[i]->setMarks(marks[i]);

    if (!done || m_pendingAt < m_pending.size()) {
        const std::size_t percent = m_rowCount == 0 ? 0 : m_applied * 100 / m_rowCount;
        setSummary("checking files... " + std::to_string(percent) + "%", kBlack);
        return;
    }
    for (std::size_t i = 0; i < m_lists.size(); ++i)
        m_stale = m_stale || m_lists[i]->layoutVersion() != m_layoutAtStart[i];
    if (m_stale) {
        // Rows were moved, added or replaced while the check ran.
        start();
        return;
    }
    m_thread.join();
    m_job.reset();
    m_timer.setEnabled(false);
    setSummary(SummaryText(counts), counts.missing + counts.willNotPlay > 0 ? kRed : kBlack);
}

std::string FileCheck::SummaryText(const Counts& c)
{
    if (c.files == 0)
        return "no files in the lists";
    if (c.missing == 0 && c.willNotPlay == 0)
        return c.files == 1 ? "1 file found" : "all " + std::to_string(c.files) + " files found";
    std::string text;
    if (c.missing > 0)
        text = plural(c.missing, " file missing", " files missing");
    if (c.willNotPlay > 0) {
        if (!text.empty())
            text += ", " + std::to_string(c.willNotPlay) + " will not play";
        else
            text = plural(c.willNotPlay, " file will not play", " files will not play");
    }
    return text;
}

void FileCheck::setSummary(const std::string& text, std::uint32_t color)
{
    m_summary.setColor(color);
    if (text == m_summary.text())
        return;
    m_summary.setText(text);
    if (onSummary)
        onSummary(text);
}

void FileCheck::colourSlots()
{
    for (std::size_t n = 0; n < m_slotTitles.size(); ++n)
        m_slotTitles[n]->setColor(m_board.LMDListBox3.mark(n) == ui::RowMark::None ? kBlack : kRed);
}

} // namespace vl
