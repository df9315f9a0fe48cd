#pragma once
// Calls into the sound server that can wait on it for as long as it hangs
// (opening or switching a device, listing the devices): run on a thread of
// their own, one at a time, in the order given, never on the UI thread.
// What is to follow each call on the UI thread (its `then`) waits until
// take() runs it there; `wake` asks the UI thread for that take(). Without
// a wake (the tests' models, with no event loop to post to) each call and
// its `then` run at once, on the caller's thread.
//
// The thread is joined when the object goes: a call the server still
// holds then is waited for.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vl {

class SoundServerCalls {
public:
    SoundServerCalls();
    ~SoundServerCalls();
    SoundServerCalls(const SoundServerCalls&) = delete;
    SoundServerCalls& operator=(const SoundServerCalls&) = delete;

    // Queues `call` for the thread; `then` runs on the UI thread after it.
    void run(std::function<void()> call, std::function<void()> then = {});
    // Calls queued or running whose `then` has not run yet.
    bool busy() const;
    // UI thread: runs the `then` of every call finished.
    void take();
    // Waits until every call queued has run, then take()s.
    void finish();

    // Called from the thread when a call finished. Must be safe from any
    // thread; set before the first run().
    std::function<void()> wake;

private:
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> m_calls;
    std::vector<std::function<void()>> m_finished;
    std::condition_variable m_idle;
    int m_pending = 0; // queued, running or finished and not taken
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vl
