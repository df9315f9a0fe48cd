#pragma once
// Single-producer single-consumer ring of interleaved float frames.
//
// Threading: exactly one thread writes (the decoder side) and one thread
// reads (the audio callback); neither ever blocks or allocates. reset() is
// for a caller that has excluded both sides (see Stream::setPosition).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vl::audio {

class RingBuffer {
public:
    // capacityFrames is rounded up to a power of two.
    RingBuffer(size_t capacityFrames, int channels)
        : m_channels(channels)
    {
        size_t cap = 1;
        while (cap < capacityFrames)
            cap <<= 1;
        m_capacity = cap;
        // Left uninitialised: only frames written are ever read, and the
        // pages are touched by the writer as it fills them (the decoder
        // thread), not zeroed here by whoever opens the stream.
        m_data.reset(new float[cap * static_cast<size_t>(channels)]);
    }

    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    size_t capacity() const noexcept { return m_capacity; }
    int channels() const noexcept { return m_channels; }

    // Frames ready for the reader.
    size_t readable() const noexcept
    {
        return static_cast<size_t>(m_write.load(std::memory_order_acquire) -
                                   m_read.load(std::memory_order_relaxed));
    }

    // Frames the writer may add.
    size_t writable() const noexcept
    {
        return m_capacity - static_cast<size_t>(m_write.load(std::memory_order_relaxed) -
                                                m_read.load(std::memory_order_acquire));
    }

    // Writer side: copies up to `frames` frames, returns how many fitted.
    size_t write(const float* src, size_t frames) noexcept
    {
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        const size_t n = std::min(frames, writable());
        copyIn(w, src, n);
        m_write.store(w + n, std::memory_order_release);
        return n;
    }

    // Reader side: copies up to `frames` frames out, returns how many.
    size_t read(float* dst, size_t frames) noexcept
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const size_t n = std::min(frames, readable());
        const size_t start = static_cast<size_t>(r & (m_capacity - 1));
        const size_t first = std::min(n, m_capacity - start);
        const size_t ch = static_cast<size_t>(m_channels);
        std::memcpy(dst, &m_data[start * ch], first * ch * sizeof(float));
        std::memcpy(dst + first * ch, &m_data[0], (n - first) * ch * sizeof(float));
        m_read.store(r + n, std::memory_order_release);
        return n;
    }

    // Writer side, without a copy: the contiguous free space at the write
    // position (up to the wrap), then commitWrite() of what was filled.
    float* writeRegion(size_t& frames) noexcept
    {
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        const size_t start = static_cast<size_t>(w & (m_capacity - 1));
        frames = std::min(writable(), m_capacity - start);
        return &m_data[start * static_cast<size_t>(m_channels)];
    }
    void commitWrite(size_t frames) noexcept
    {
        m_write.store(m_write.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Reader side, without a copy: up to `frames` ready frames as one or two
    // contiguous pieces, which the reader may change in place until
    // commitRead(). Returns the frames offered (n1 + n2).
    size_t readRegions(size_t frames, float*& p1, size_t& n1, float*& p2, size_t& n2) noexcept
    {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const size_t n = std::min(frames, readable());
        const size_t start = static_cast<size_t>(r & (m_capacity - 1));
        n1 = std::min(n, m_capacity - start);
        n2 = n - n1;
        p1 = &m_data[start * static_cast<size_t>(m_channels)];
        p2 = &m_data[0];
        return n;
    }
    void commitRead(size_t frames) noexcept
    {
        m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Empties the ring. Only while neither reader nor writer can run.
    void reset() noexcept
    {
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(0, std::memory_order_release);
    }

private:
    void copyIn(uint64_t w, const float* src, size_t n) noexcept
    {
        const size_t start = static_cast<size_t>(w & (m_capacity - 1));
        const size_t first = std::min(n, m_capacity - start);
        const size_t ch = static_cast<size_t>(m_channels);
        std::memcpy(&m_data[start * ch], src, first * ch * sizeof(float));
        std::memcpy(&m_data[0], src + first * ch, (n - first) * ch * sizeof(float));
    }

    int m_channels;
    size_t m_capacity = 0;
    std::unique_ptr<float[]> m_data;
    // Monotonic frame counters; the difference is the fill.
    alignas(64) std::atomic<uint64_t> m_write{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
};

} // namespace vl::audio
