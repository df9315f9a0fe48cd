/*
 * A single worker thread, started by the constructor, takes queued call/then pairs in order under
 * m_mutex and runs each call with the lock released. It then moves the call's then into m_finished
 * and invokes wake. take() later runs those thens on its own thread and lowers m_pending. m_cv
 * wakes the worker for new work or for stopping, and m_idle wakes finish() once nothing is queued
 * or running.
 */
#include "player/station/soundcalls.h"

namespace vl {

// The lambda starts the thread at once, so m_thread must be declared after the mutex, queues and
// flags it reads.
SoundServerCalls::SoundServerCalls() : m_thread([this] { loop(); }) {}

SoundServerCalls::~SoundServerCalls()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // The loop returns only when m_calls is empty, so every call still queued runs before the join
    // completes.
    m_thread.join();
}

void SoundServerCalls::run(std::function<void()> call, std::function<void()> then)
{
    // Without wake, the pair runs synchronously and m_pending is never touched, so busy() stays
    // false.
    if (!wake) {
        if (call)
            call();
        if (then)
            then();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(std::move(call), std::move(then));
        ++m_pending;
    }
    m_cv.notify_all();
}

bool SoundServerCalls::busy() const
{
    std::lock_guard lock(m_mutex);
    return m_pending > 0;
}

void SoundServerCalls::take()
{
    std::vector<std::function<void()>> finished;
    {
        std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    for (auto& then : finished) {
        {
            std::lock_guard lock(m_mutex);
            // The count drops before each then runs, so a then that asks busy() no longer counts
            // itself.
            --m_pending;
        }
        if (then)
            then();
    }
}

void SoundServerCalls::finish()
{
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_calls.empty() && !m_running; });
    }
    take();
}

void SoundServerCalls::loop()
{
    for (;;) {
        std::pair<std::function<void()>, std::function<void()>> next;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || !m_calls.empty(); });
            if (m_calls.empty())
                return; // stopping, and nothing left to call
            next = std::move(m_calls.front());
            m_calls.pop_front();
            m_running = true;
        }
        if (next.first)
            next.first();
        {
            std::lock_guard lock(m_mutex);
            m_finished.push_back(std::move(next.second));
            m_running = false;
        }
        m_idle.notify_all();
        if (wake)
            wake();
    }
}

} // namespace vl
