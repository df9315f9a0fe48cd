#pragma once
// The file check: before the show, every row of the four lists (both
// playlists, the Velmora list, the slot list) is checked in the background:
// is its file there, and does it open and decode as audio? Rows that fail
// are marked in their list (the view paints them red), a slot whose row
// fails shows its title in red, and one line sums it up ("2 files missing,
// 1 will not play", "all 1234 files found") in the label `checklabel`.
//
// Threading: start(), cancel(), tick() and the destructor run on the UI
// thread. The UI thread only hands the rows as they stand to a worker thread
// (shared, not copied: an edit meanwhile works on a copy of its list),
// which opens the files with the engine's decoder (the first frames only)
// and queues one result per row; the timer `checktimer` applies the results
// a bounded number per tick, so a 10,000-row program never holds the UI
// thread for long. No file is written, and no engine or device is used.

#include "common/listrow.h"
#include "player/controls/controls.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vl {

class Board;

class FileCheck {
public:
    // Results applied per tick of `checktimer`.
    static constexpr std::size_t kApplyPerTick = 2000;

    // Binds the four lists, the ten slot titles, `checklabel` and `checktimer`.
    explicit FileCheck(Board& board);
    // Ends a running check; waits a moment for the worker, never for a file
    // that hangs (a dead network mount).
    ~FileCheck();
    FileCheck(const FileCheck&) = delete;
    FileCheck& operator=(const FileCheck&) = delete;

    // Checks the lists as they are now. A check still running is cancelled
    // first; marks already shown stay until their row's new result lands.
    void start();
    // Ends a running check at once; the marks applied so far stay.
    void cancel();
    // From start() until every result is applied or the check is cancelled.
    bool running() const noexcept { return m_job != nullptr; }
    // True once the worker of the running check has looked at every row
    // (its results may still wait to be applied); true when none runs.
    bool workerDone() const;

    // The summary line as shown in `checklabel`; told to onSummary too.
    const std::string& summary() const noexcept { return m_summary.text(); }
    std::function<void(const std::string&)> onSummary;

    // The timer's work: applies up to kApplyPerTick results; after the last,
    // shows the summary and stops the timer.
    void tick();

    struct Counts {
        std::size_t files = 0; // distinct files named by the rows
        std::size_t missing = 0;
        std::size_t willNotPlay = 0;
    };
    // "all 12 files found", "3 files missing", "2 files missing, 1 will not play".
    static std::string SummaryText(const Counts& counts);

    // What a check finds for one file (full path).
    static ui::RowMark CheckFile(const std::string& path);

private:
    struct Job;
    struct Result {
        std::uint8_t list;
        std::uint32_t row;
        ui::RowMark mark;
    };
    static void work(const std::shared_ptr<Job>& job);
    void setSummary(const std::string& text, std::uint32_t color);
    void colourSlots();
    void reapRetired(bool wait);

    Board& m_board;
    std::array<ui::ListBox*, 4> m_lists;
    std::array<ui::Label*, 10> m_slotTitles{};
    ui::Label& m_summary;
    ui::Timer& m_timer;
    int m_slotMarksId = 0;

    std::shared_ptr<Job> m_job;
    std::thread m_thread;
    // Cancelled checks whose worker has not ended yet.
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> m_retired;
    std::vector<Result> m_pending;
    std::size_t m_pendingAt = 0;
    std::size_t m_applied = 0;
    std::size_t m_rowCount = 0;
    std::array<std::uint64_t, 4> m_layoutAtStart{};
    // A result met a row that was edited since the start: check again.
    bool m_stale = false;
};

} // namespace vl
