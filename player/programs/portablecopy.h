#pragma once
// The portable copy: the current program with every audio file it names,
// carried to a "Velmora2" folder as a self-contained installation (from a
// normal installation), or back to a hard drive (from a portable one); and
// the switch of the installation's own mode.
//
// The copy runs on a worker thread so the window repaints and the decks
// keep playing; the worker touches no control. A model timer on the UI
// thread mirrors its progress into the panel and finishes the operation.

#include "common/listrow.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vl {

class MainForm;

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

private:
    void setStatus(std::string s);
    void copyList(int list, int pathField, const char* folder, int offset, std::string_view ext);

    CopyJob m_job;
    mutable std::mutex m_mutex;
    std::string m_status;
    std::string m_error;
    std::atomic<int> m_current{0};
    std::atomic<int> m_currentMax{0};
    std::atomic<int> m_full{0};
    std::atomic<bool> m_finished{false};
};

// Copies a file through a temporary beside the destination; a file copied
// onto itself is left alone. False when the source cannot be read or the
// destination written.
bool CopyFileReplacing(const std::string& from, const std::string& to);

class PortableCopy {
public:
    explicit PortableCopy(MainForm& form);
    ~PortableCopy();

    void AdvSmoothButton6Click();  // SAVE PROGRAMM TO TEMP DRIVE
    void AdvSmoothButton14Click(); // SAVE PROGRAMM TO HARD DRIVE
    void AdvSmoothButton15Click(); // SAVE PROGRAMM: start the copy
    void AdvSmoothButton16Click(); // CLOSE
    void AdvSmoothButton17Click(); // switch the installation's mode

    bool running() const noexcept { return m_thread.joinable(); }
    // Waits for the worker and finishes on this thread (tests, shutdown).
    void finish();

private:
    void showFolderPanel(const char* what);
    void tick();

    MainForm& m_form;
    std::unique_ptr<CopyWorker> m_worker;
    std::thread m_thread;
};

} // namespace vl
