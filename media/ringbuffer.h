#pragma once
// A fixed-size single-producer single-consumer FIFO of samples.
//
// Threading: exactly one thread calls write() and exactly one other thread
// calls read(); neither call locks, allocates or blocks, so the reader may be
// an audio callback. reset() and the constructor need both sides idle.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace vl::media {

class RingBuffer {
public:
    explicit RingBuffer(std::size_t capacity) : m_data(capacity + 1) {}

    std::size_t capacity() const noexcept { return m_data.size() - 1; }

    // Samples the reader can take now.
    std::size_t readable() const noexcept
    {
        const std::size_t w = m_write.load(std::memory_order_acquire);
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        return w >= r ? w - r : w + m_data.size() - r;
    }

    // Room the writer has now.
    std::size_t writable() const noexcept
    {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        return (r > w ? r - w : r + m_data.size() - w) - 1;
    }

    // Writer side: copies up to count samples, returns how many fitted.
    std::size_t write(const float* src, std::size_t count) noexcept
    {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        const std::size_t room = (r > w ? r - w : r + m_data.size() - w) - 1;
        count = std::min(count, room);
        const std::size_t first = std::min(count, m_data.size() - w);
        std::copy_n(src, first, m_data.data() + w);
        std::copy_n(src + first, count - first, m_data.data());
        m_write.store((w + count) % m_data.size(), std::memory_order_release);
        return count;
    }

    // Reader side: copies up to count samples, returns how many were there.
    std::size_t read(float* dst, std::size_t count) noexcept
    {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t w = m_write.load(std::memory_order_acquire);
        const std::size_t avail = w >= r ? w - r : w + m_data.size() - r;
        count = std::min(count, avail);
        const std::size_t first = std::min(count, m_data.size() - r);
        std::copy_n(m_data.data() + r, first, dst);
        std::copy_n(m_data.data(), count - first, dst + first);
        m_read.store((r + count) % m_data.size(), std::memory_order_release);
        return count;
    }

    // Empties the buffer. Only while neither side is running.
    void reset() noexcept
    {
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(0, std::memory_order_relaxed);
    }

private:
    std::vector<float> m_data; // one slot stays free to tell full from empty
    std::atomic<std::size_t> m_read{0};
    std::atomic<std::size_t> m_write{0};
};

} // namespace vl::media
