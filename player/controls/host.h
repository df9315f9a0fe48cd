#pragma once
// What the player's logic asks of the windowing side: modal messages, the
// system error box and the window's own state. The Qt application provides
// one; tests use a recording fake.

#include <functional>
#include <string>

namespace vl {

class Host {
public:
    virtual ~Host() = default;
    // A modal message dialog with one "Ok" button. Timers keep running while
    // it is open; returns when the operator has closed it.
    virtual void showMessage(const std::string& text) = 0;
    // The same message box, for a fault met while the show goes on (a track
    // that will not play): it returns at once, so the decks and their timers
    // carry on while the box waits for "Ok". A box with the same text that is
    // still open is not opened a second time.
    virtual void notify(const std::string& text) { showMessage(text); }
    // The system's error box (error icon, default title), before the player ends.
    virtual void showSystemError(const std::string& text) = 0;
    // A file or list error with the system's text; the operation stops there.
    virtual void showFileError(const std::string& text) = 0;
    // Asks the main window to close; the close runs the shutdown.
    virtual void closeMainWindow() = 0;
    // Runs work off the UI thread, then done on the UI thread as an event
    // of its own. work must touch nothing the UI thread uses. Here (tests)
    // both run at once, in order.
    virtual void runInBackground(std::function<void()> work, std::function<void()> done)
    {
        work();
        done();
    }
    // Runs fn on the UI thread as an event of its own, after what is
    // waiting; here (tests) at once.
    virtual void post(std::function<void()> fn) { fn(); }
};

} // namespace vl
