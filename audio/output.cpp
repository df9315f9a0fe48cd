/*
 * Implements the caller-driven ManualOutput on one mutex: render() pulls mix periods from the
 * renderer, and the stopped, lost and available flags decide whether it gets silence instead.
 * Because render() holds the lock while it waits for decoding and mixes, a close() or stop() from
 * another thread takes effect only after that render() returns. A lost device comes back in two
 * steps: restoreDevice(), then poll().
 */
#include "audio/output.h"

#include "audio/types.h"

#include <algorithm>

namespace vl::audio {

// The floor of 1 keeps the period loop in render() advancing; a period of 0 would never finish.
ManualOutput::ManualOutput(size_t periodFrames)
    : m_period(std::max<size_t>(1, periodFrames))
{
}

void ManualOutput::render(float* out, size_t frames)
{
    std::lock_guard lock(m_mutex);
    if (!m_renderer || m_stopped || m_lost) {
        std::fill(out, out + frames * kOutputChannels, 0.0f);
        return;
    }
    // Periods are cut from what is asked: 1200 frames with a 512-frame period run as 512, 512 and
    // 176.
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(m_period, frames - done);
        m_renderer->awaitDecoded(n);
        m_renderer->mix(out + done * kOutputChannels, n);
        done += n;
    }
}

std::vector<float> ManualOutput::render(size_t frames)
{
    std::vector<float> out(frames * kOutputChannels);
    render(out.data(), frames);
    return out;
}

void ManualOutput::loseDevice()
{
    std::lock_guard lock(m_mutex);
    m_available = false;
    m_lost = true;
}

// Only marks a device as present; delivery stays off until poll() clears m_lost.
void ManualOutput::restoreDevice()
{
    std::lock_guard lock(m_mutex);
    m_available = true;
}

// Fails while the device is gone; a successful open also clears a stop or loss left from before.
bool ManualOutput::open(Renderer& r)
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return false;
    m_renderer = &r;
    m_stopped = false;
    m_lost = false;
    return true;
}

void ManualOutput::close()
{
    std::lock_guard lock(m_mutex);
    m_renderer = nullptr;
}

void ManualOutput::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

bool ManualOutput::start()
{
    std::lock_guard lock(m_mutex);
    m_stopped = false;
    return true;
}

void ManualOutput::poll()
{
    std::lock_guard lock(m_mutex);
    if (m_lost && m_available)
        m_lost = false;
}

bool ManualOutput::running() const
{
    std::lock_guard lock(m_mutex);
    return m_renderer && !m_stopped && !m_lost;
}

} // namespace vl::audio
