#pragma once
// The portable copy: the current program with every audio file it names,
// carried to a "Velmora2" folder as a self-contained installation (from a
// normal installation), or back to a hard drive (from a portable one); and
// the switch of the installation's own mode.
//
// The copy runs on a worker thread so the window repaints and the decks
// keep playing; the worker touches no control. A model timer on the UI
// thread mirrors its progress into the panel and finishes the operation.

#include "player/controls/controls.h"
#include "common/listrow.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vl {

class Board;

// "Full process" after `done` of `count` files of the list starting at offset.
int FullProgress(int done, int count, int offset);

// Everything a copy needs, taken from the player when it starts.
struct CopyJob {
    bool toPortable = true; // from a normal installation: "usb" "0"
    std::string appDir;     // ends in '/'
    std::string targetDir;  // ends in '/'
    std::string program;    // CurrentProgram
    std::string playerFile; // the running program file
    RowList vlini;          // captured deck settings
    RowList progini;        // the installation's settings rows
    RowList lists[4];       // slots, PL1, PL2, Velmora
};

// Runs a copy job. All members are safe to read from the UI thread while
// run() works on the worker.
class CopyWorker {
public:
    explicit CopyWorker(CopyJob job) : m_job(std::move(job)) {}
    // Does the whole copy; FileError text ends up in error().
    void run();

    std::string status() const;
    std::string error() const;
    int current() const noexcept { return m_current.load(); }
    int currentMax() const noexcept { return m_currentMax.load(); }
    int full() const noexcept { return m_full.load(); }
    bool finished() const noexcept { return m_finished.load(); }
    // Files that could not be copied, each once, with the reason.
    std::vector<std::string> skipped() const;
    // Stops the copy after the current part of a file; the file being
    // copied is not left under its name. Safe from any thread.
    void cancel() noexcept { m_cancel = true; }
    bool cancelled() const noexcept { return m_cancel.load(); }

private:
    void setStatus(std::string s);
    void copyFile(const std::string& from, const std::string& to);
    void copyList(int list, int pathField, const char* folder, int offset, std::string_view ext);

    CopyJob m_job;
    mutable std::mutex m_mutex;
    std::string m_status;
    std::string m_error;
    std::vector<std::string> m_skipped;
    std::set<std::string> m_skippedSources;
    std::atomic<int> m_current{0};
    std::atomic<int> m_currentMax{0};
    std::atomic<int> m_full{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancel{false};
};

// Copies a file through a temporary beside the destination; a file copied
// onto itself is left alone. Returns the empty text when done, else the
// system's reason (the source cannot be read, the destination cannot be
// written). A raised cancel flag stops it with nothing left behind.
std::string CopyFileReplacing(const std::string& from, const std::string& to,
                              const std::atomic<bool>* cancel = nullptr);

class PortableCopy {
public:
    explicit PortableCopy(Board& form);
    ~PortableCopy();

    void AdvSmoothButton6Click();  // SAVE PROGRAMM TO TEMP DRIVE
    void AdvSmoothButton14Click(); // SAVE PROGRAMM TO HARD DRIVE
    void AdvSmoothButton15Click(); // SAVE PROGRAMM: start the copy
    void AdvSmoothButton16Click(); // CLOSE
    void AdvSmoothButton17Click(); // switch the installation's mode

    bool running() const noexcept { return m_thread.joinable(); }
    // Waits for the worker and finishes on this thread (tests).
    void finish();
    // Ends a copy that runs, at once: the player is closing. What was copied
    // stays; no file is left half-copied under its name.
    void cancel();

private:
    void showFolderPanel(const char* what);
    void tick();

    Board& m_form;
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::Button& AdvSmoothButton14;
        ui::Button& AdvSmoothButton15;
        ui::Button& AdvSmoothButton16;
        ui::Button& AdvSmoothButton17;
        ui::Button& AdvSmoothButton6;
        ui::ProgressBar& AdvSmoothProgressBar1;
        ui::ProgressBar& AdvSmoothProgressBar2;
        ui::Panel& LMDBackPanel6;
        ui::Panel& LMDBackPanel7;
        ui::Label& LMDLabel10;
        ui::Label& LMDLabel12;
        ui::Label& LMDLabel9;
        ui::Label& Label48;
        ui::Timer& copytimer;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;
    std::unique_ptr<CopyWorker> m_worker;
    std::thread m_thread;
};

} // namespace vl
