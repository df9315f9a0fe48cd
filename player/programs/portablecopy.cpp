/*
 * Copies the current program, and every audio file its lists name, into a "Velmora2" folder under
 * a chosen target, and shows the progress in a panel. AdvSmoothButton15Click copies the player's
 * rows into a CopyJob, starts CopyWorker::run on a thread and enables copytimer. The worker
 * creates the folders, writes the settings, copies the player's own files and then the four lists,
 * each through CopyFileReplacing. tick reads the worker's mutex-guarded texts and atomic counters;
 * once the worker has finished, it joins the thread, drops the worker and reports the result.
 * cancel raises an atomic flag that the copy checks between reads; copyFile turns it into
 * Cancelled, which run swallows.
 */
#include "player/programs/portablecopy.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/board.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

constexpr const char* kDone = "END PROCESS. OK";
constexpr const char* kReload = "RELOAD PROGRAMM PLEASE";
// Named files that could not be copied, at most this many by name.
constexpr std::size_t kSkippedShown = 20;

// Thrown inside the worker when the copy is cancelled.
struct Cancelled {};

// At most kSkippedShown sources are named. With 25 skipped files, the first 20 are listed and then
// "... and 5 more" follows.
std::string endMessage(const std::vector<std::string>& skipped)
{
    std::string text = kDone;
    if (skipped.empty())
        return text;
    text += "\n\nNOT COPIED (" + std::to_string(skipped.size()) +
            "), the copied lists still name them:";
    for (std::size_t i = 0; i < skipped.size() && i < kSkippedShown; ++i)
        text += "\n" + skipped[i];
    if (skipped.size() > kSkippedShown)
        text += "\n... and " + std::to_string(skipped.size() - kSkippedShown) + " more";
    return text;
}

// Compares device and inode. If either stat fails, as it does for a destination that does not
// exist yet, the result is false and the copy goes ahead.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

// Each list fills a quarter of the full bar. For example, 3 of 12 files at offset 25 gives 3*25/12
// = 6 (integer division) plus 25, so 31. An empty list returns the offset, which avoids a division
// by zero.
int FullProgress(int done, int count, int offset)
{
    if (count <= 0)
        return offset;
    return done * 25 / count + offset;
}

std::string CopyFileReplacing(const std::string& from, const std::string& to,
                              const std::atomic<bool>* cancel)
{
    // A source that is the destination itself counts as done, and nothing is touched.
    if (sameFile(from, to))
        return {};
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return std::strerror(errno);
    struct stat st{};
    // A directory can be opened read-only, so it is refused here with EISDIR. If fstat fails, st
    // stays zeroed, S_ISDIR is false, and fstat's errno is reported.
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
    }
    std::string tmp;
    const int out = CreateTemporaryBeside(to, tmp);
    if (out < 0) {
        // errno is saved first because close may overwrite it.
        const int err = errno;
        ::close(in);
        return std::strerror(err);
    }
    int err = 0;
    char buf[1 << 16];
    // The cancel flag is checked before each read of up to 64 KiB. A read interrupted by a signal
    // (EINTR) is simply retried.
    while (err == 0) {
        if (cancel && cancel->load()) {
            err = ECANCELED;
            break;
        }
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        // Partial writes are resumed until the whole chunk is out. A write that returns zero
        // becomes EIO, so the loop cannot spin forever.
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                err = w < 0 ? errno : EIO;
            else
                done += w;
        }
    }
    ::close(in);
    // Only the rwx bits of the source are copied. Errors from close also count, because close can
    // report a write that failed late.
    if (err == 0 && ::fchmod(out, st.st_mode & 0777) != 0)
        err = errno;
    if (::close(out) != 0 && err == 0)
        err = errno;
    // The rename happens only when every step succeeded, so the destination is either replaced
    // whole or left as it was. On any error the temporary is unlinked.
    if (err == 0 && ::rename(tmp.c_str(), to.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return std::strerror(err);
    }
    return {};
}

// The worker rewrites these strings, so each getter returns a copy taken under the lock.
std::string CopyWorker::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::string CopyWorker::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::vector<std::string> CopyWorker::skipped() const
{
    std::lock_guard lock(m_mutex);
    return m_skipped;
}

void CopyWorker::copyFile(const std::string& from, const std::string& to)
{
    // Passing m_cancel lets a long file stop partway through. The flag is tested even after a
    // successful copy, so a cancel ends the run before the next file.
    const std::string why = CopyFileReplacing(from, to, &m_cancel);
    if (m_cancel)
        throw Cancelled{};
    if (why.empty())
        return;
    // A file that cannot be copied is skipped; its row still names the new
    // place. The operator hears of it at the end.
    std::lock_guard lock(m_mutex);
    // The insert into the set filters duplicates: a source named in several lists is reported only
    // once.
    if (m_skippedSources.insert(from).second)
        m_skipped.push_back(from + " (" + why + ")");
}

void CopyWorker::setStatus(std::string s)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(s);
}

void CopyWorker::copyList(int list, int pathField, const char* folder, int offset, std::string_view ext)
{
    // Each row's path field is rewritten to the new place. For "a.mp3" in folder "mp1", a copy to
    // a portable installation stores "mp1/a.mp3", relative to the installation. A copy to a hard
    // drive stores targetDir + "Velmora2/mp1/a.mp3", and reads its source as appDir + the stored
    // relative path.
    const RowList& source = m_job.lists[list];
    RowList copy = source;
    const std::string base = m_job.targetDir + "Velmora2/";
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::string path = ReadField(source[i], pathField);
        const std::string name = FileNameOf(path);
        const std::string relative = std::string(folder) + "/" + name;
        const std::string field = m_job.toPortable ? relative : base + relative;
        WriteField(copy[i], pathField, field);
        const std::string from = m_job.toPortable ? path : m_job.appDir + path;
        files.emplace_back(from, base + relative);
    }
    // m_current and m_currentMax drive the bar for the current list. At the end of a list, m_full
    // equals offset + 25.
    m_current = 0;
    m_currentMax = static_cast<int>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        copyFile(files[i].first, files[i].second);
        m_current = static_cast<int>(i) + 1;
        m_full = FullProgress(static_cast<int>(i) + 1, static_cast<int>(files.size()), offset);
    }
    // The list is saved after its files, with the rewritten paths, even when some of those files
    // were skipped.
    SaveList(copy, ProgramFilePath(base, m_job.program, ext));
}

void CopyWorker::run()
{
    try {
        const std::string base = m_job.targetDir + "Velmora2";
        setStatus("CREATE NEW DIRECTORY");
        // A FileError from one folder is swallowed, so the remaining folders are still tried.
        for (const char* sub : {"", "/programm", "/vl", "/mp1", "/mp2", "/tp"}) {
            try {
                MakeFolders(base + sub);
                // What a copy stopped before left there (only our own
                // temporaries, only when older than a minute).
                RemoveStaleTemporaries(base + sub);
            } catch (const FileError&) {
                // Reported by the first file that cannot be written there.
            }
        }

        setStatus("SAVE INI-FILES");
        SaveList(m_job.vlini, ProgramFilePath(base + "/", m_job.program, kExtSettings));
        // The settings start from the defaults with the job's rows laid over them. "posprog"
        // becomes 50, 50, and "usb" is set to "1" in a portable copy and to "0" in one back to a
        // hard drive.
        SettingsList ini(DefaultProgIni());
        ini.setRows(m_job.progini);
        ini.setNumber(kPosProg, 50, 1);
        ini.setNumber(kPosProg, 50, 2);
        ini.setField(kCurrentProg, 1, m_job.program);
        ini.setField(kUsb, 1, m_job.toPortable ? "1" : "0");
        ini.save(base + "/" + std::string(kSettingsFile));

        // The player's own files: the program (and the builder beside it)
        // and the demo track.
        copyFile(m_job.playerFile, base + "/" + FileNameOf(m_job.playerFile));
        const std::string builder = m_job.appDir + "Tallyfold";
        if (FileExists(builder))
            copyFile(builder, base + "/Tallyfold");
        copyFile(m_job.appDir + std::string(kDemoFile), base + "/" + std::string(kDemoFile));

        setStatus("SAVE TRACK PLAYER LIST");
        // The offsets 0, 25, 50 and 75 give each list its quarter of the full bar. Slot rows keep
        // their path in field 0; the other lists keep it in field 2.
        copyList(0, 0, "tp", 0, kExtSlots);
        setStatus("SAVE MUSIC PLAYER LIST 1");
        copyList(1, 2, "mp1", 25, kExtPl1);
        setStatus("SAVE MUSIC PLAYER LIST 2");
        copyList(2, 2, "mp2", 50, kExtPl2);
        setStatus("SAVE VELMORA LIST");
        copyList(3, 2, "vl", 75, kExtVelmora);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        std::lock_guard lock(m_mutex);
        m_error = e.what();
    }
    m_finished = true;
}

PortableCopy::Ui PortableCopy::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.button("AdvSmoothButton14"),
        c.button("AdvSmoothButton15"),
        c.button("AdvSmoothButton16"),
        c.button("AdvSmoothButton17"),
        c.button("AdvSmoothButton6"),
        c.progress("AdvSmoothProgressBar1"),
        c.progress("AdvSmoothProgressBar2"),
        c.panel("LMDBackPanel6"),
        c.panel("LMDBackPanel7"),
        c.label("LMDLabel10"),
        c.label("LMDLabel12"),
        c.label("LMDLabel9"),
        c.label("Label48"),
        c.timer("copytimer")
    };
}

PortableCopy::PortableCopy(Board& form) : m_form(form), m_ui(bindUi(form.controls()))
{
    m_ui.AdvSmoothButton6.onClick = [this] { AdvSmoothButton6Click(); };
    m_ui.AdvSmoothButton14.onClick = [this] { AdvSmoothButton14Click(); };
    m_ui.AdvSmoothButton15.onClick = [this] { AdvSmoothButton15Click(); };
    m_ui.AdvSmoothButton16.onClick = [this] { AdvSmoothButton16Click(); };
    m_ui.AdvSmoothButton17.onClick = [this] { AdvSmoothButton17Click(); };
    m_ui.copytimer.onTimer = [this] { tick(); };
}

// The destructor blocks until the worker returns, unless cancel has already stopped it.
PortableCopy::~PortableCopy()
{
    if (m_thread.joinable())
        m_thread.join();
}

void PortableCopy::showFolderPanel(const char* what)
{
    m_ui.LMDLabel9.setText("SAVE CURRENT PROGRAMM TO");
    m_ui.LMDLabel10.setText(what);
    m_ui.LMDBackPanel6.setVisible(true);
    m_form.LMDBackPanel2.setVisible(false);
}

void PortableCopy::AdvSmoothButton6Click() { showFolderPanel("SELECT PATH TEMP DRIVE FOR SAVE"); }

void PortableCopy::AdvSmoothButton14Click() { showFolderPanel("SELECT PATH HARD DRIVE FOR SAVE"); }

void PortableCopy::AdvSmoothButton16Click()
{
    m_ui.LMDBackPanel6.setVisible(false);
}

void PortableCopy::AdvSmoothButton15Click()
{
    // running() stays true until tick or cancel joins the thread, even after the worker has
    // finished.
    if (running())
        return; // one copy at a time
    const std::string usb = m_form.progini.field(kUsb, 1);
    const std::string folder = m_ui.Label48.text();
    // A mark that is neither 0 nor 1 says neither which copy to make nor how
    // to write its paths: no copy is made, and the operator is told why.
    if (usb != "0" && usb != "1") {
        m_form.host().showMessage("NO COPY MADE: the row \"usb\" of " + m_form.AppDir +
                                  std::string(kSettingsFile) + " holds \"" + usb +
                                  "\"; it must be 0 (this is the installation on the hard drive) "
                                  "or 1 (this is a portable copy).");
        return;
    }
    if (folder.empty())
        return;

    m_ui.LMDBackPanel6.setVisible(false);
    m_ui.LMDBackPanel7.setVisible(true);
    m_ui.AdvSmoothProgressBar1.setPosition(0);
    m_ui.AdvSmoothProgressBar2.setPosition(0);
    m_ui.LMDLabel12.setText("CREATE NEW DIRECTORY");

    CopyJob job;
    // "0" marks a hard-drive installation, so its copy is a portable one.
    job.toPortable = usb == "0";
    job.appDir = m_form.AppDir;
    // folder is known to be non-empty here, so back() is valid. A trailing '/' is added if it is
    // missing.
    job.targetDir = folder.back() == '/' ? folder : folder + "/";
    job.program = m_form.CurrentProgram;
    job.playerFile = m_form.PlayerFile;
    // This runs before vlini's rows are taken, so the job gets what it leaves there.
    m_form.doors.shell->captureDecks();
    // The rows are copied into the job by value, so the worker never touches a control.
    job.vlini = m_form.vlini.rows();
    job.progini = m_form.progini.rows();
    job.lists[0] = m_form.LMDListBox3.rows();
    job.lists[1] = m_form.LMDListBox1.rows();
    job.lists[2] = m_form.LMDListBox2.rows();
    job.lists[3] = m_form.LMDListBox4.rows();
    // The running installation's own settings keep its mark; "posprog" holds
    // 50, 50 until the shutdown writes the window position.
    m_form.progini.setNumber(kPosProg, 50, 1);
    m_form.progini.setNumber(kPosProg, 50, 2);
    m_form.progini.setField(kCurrentProg, 1, m_form.CurrentProgram);

    m_worker = std::make_unique<CopyWorker>(std::move(job));
    // The thread holds a raw pointer to the worker. Every reset of m_worker comes after a join, so
    // the worker always outlives the thread.
    m_thread = std::thread([w = m_worker.get()] { w->run(); });
    m_ui.copytimer.setEnabled(true);
}

void PortableCopy::tick()
{
    if (!m_worker)
        return;
    m_ui.LMDLabel12.setText(m_worker->status());
    auto& current = m_ui.AdvSmoothProgressBar1;
    current.setMaximum(m_worker->currentMax());
    current.setPosition(m_worker->current());
    m_ui.AdvSmoothProgressBar2.setPosition(m_worker->full());
    if (!m_worker->finished())
        return;

    // This join returns quickly, because setting m_finished is the last thing run does.
    if (m_thread.joinable())
        m_thread.join();
    m_ui.copytimer.setEnabled(false);
    const std::string error = m_worker->error();
    const std::vector<std::string> skipped = m_worker->skipped();
    // The worker is dropped before the panel hides or any error is thrown, so a new copy can start
    // even when the error propagates.
    m_worker.reset();
    // The progress panel goes in either case, so the operator is never left
    // with a panel that cannot be dismissed.
    m_ui.LMDBackPanel7.setVisible(false);
    // The FileError propagates to whoever invoked the timer callback.
    if (!error.empty())
        throw FileError(error);
    m_form.host().showMessage(endMessage(skipped));
}

void PortableCopy::cancel()
{
    if (!m_worker)
        return;
    m_worker->cancel();
    // The join waits only for the chunk being read or written, then the worker stops at the next
    // cancel check.
    if (m_thread.joinable())
        m_thread.join();
    m_worker.reset();
    m_ui.copytimer.setEnabled(false);
    m_ui.LMDBackPanel7.setVisible(false);
}

void PortableCopy::finish()
{
    if (!m_thread.joinable())
        return;
    m_thread.join();
    // After the join, tick sees the worker finished and completes the copy as the timer would.
    tick();
}

void PortableCopy::AdvSmoothButton17Click()
{
    // The mark is toggled: "0" becomes "1", and any other value becomes "0". The operator is then
    // told to reload, and the main window closes.
    m_form.progini.setField(kUsb, 1, m_form.progini.field(kUsb, 1) == "0" ? "1" : "0");
    m_form.host().showMessage(kReload);
    m_form.host().closeMainWindow();
}

} // namespace vl
