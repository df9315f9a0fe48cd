#include "audio/stream.h"

#include "audio/compressor.h"
#include "audio/param_eq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

namespace vl::audio {

namespace {

// 20 ms at the output rate: the window of the level meter.
constexpr size_t kLevelFrames = kOutputRate / 50;

// Balance pan: each side is at full gain until the pan moves away from it.
void panGains(float volume, float pan, float& left, float& right) noexcept
{
    left = volume * std::min(1.0f, 1.0f - pan);
    right = volume * std::min(1.0f, 1.0f + pan);
}

} // namespace

std::unique_ptr<Stream> Stream::open(const std::string& path, bool mono)
{
    std::unique_ptr<Decoder> d = Decoder::open(path, mono);
    if (!d)
        return nullptr;
    std::unique_ptr<Stream> s(new Stream(std::move(d)));
    std::lock_guard lock(s->m_decodeMutex);
    const size_t n = s->decodePrefill();
    s->m_ring.write(s->m_decodeScratch.data(), n);
    s->noteDecoded();
    return s;
}

Stream::Stream(std::unique_ptr<Decoder> d)
    : m_decoder(std::move(d))
    , m_fileRate(m_decoder->fileRate())
    , m_channels(m_decoder->outChannels())
    // A mono stream counts one channel whatever the file holds.
    , m_bytesPerFrame(2u * static_cast<uint64_t>(
                               m_decoder->outChannels() == 1 ? 1 : m_decoder->fileChannels()))
    , m_ring(kRingFrames, m_decoder->outChannels())
    , m_chain(new FxChain())
{
    m_decodeScratch.resize(kPrefillFrames * static_cast<size_t>(m_channels));
    m_lengthFrames.store(m_decoder->announcedFrames());
}

Stream::~Stream()
{
    delete m_chain.load();
}

// --- position and length ---------------------------------------------------

uint64_t Stream::lengthBytes() const noexcept
{
    return m_lengthFrames.load(std::memory_order_acquire) * m_bytesPerFrame;
}

uint64_t Stream::positionFrames() const noexcept
{
    if (const uint64_t target = m_seekTarget.load(std::memory_order_acquire); target != kNoSeek)
        return target;
    const uint64_t length = m_lengthFrames.load(std::memory_order_acquire);
    if (m_ended.load(std::memory_order_acquire))
        return length;
    const uint64_t consumed = m_consumed.load(std::memory_order_acquire);
    const uint64_t played = m_fileRate == kOutputRate
                                ? consumed
                                : consumed * static_cast<uint64_t>(m_fileRate) / kOutputRate;
    return std::min(length, m_baseFrame.load(std::memory_order_relaxed) + played);
}

uint64_t Stream::positionBytes() const noexcept
{
    return positionFrames() * m_bytesPerFrame;
}

double Stream::bytesToSeconds(uint64_t bytes) const noexcept
{
    return static_cast<double>(bytes) / static_cast<double>(m_bytesPerFrame) / m_fileRate;
}

bool Stream::setPositionBytes(uint64_t bytes)
{
    const uint64_t frame = bytes / m_bytesPerFrame;
    if (frame > m_lengthFrames.load(std::memory_order_acquire) || !m_decoder->seekable())
        return false;
    if (frame != 0 && !m_decoder->seeksCheaply()) {
        // The decoder thread seeks; the ended flag goes now so the position
        // reads the target and the stream can be played again at once.
        m_seekTarget.store(frame, std::memory_order_release);
        m_ended.store(false, std::memory_order_release);
        return true;
    }
    std::lock_guard lock(m_decodeMutex);
    m_seekTarget.store(kNoSeek, std::memory_order_release); // this one supersedes it
    return seekNow(frame);
}

void Stream::serviceSeek()
{
    const uint64_t target = m_seekTarget.load(std::memory_order_acquire);
    if (target == kNoSeek)
        return;
    // A file that would not go there plays on from where it stood.
    seekNow(target);
    // A newer target asked for meanwhile stays, for the next round.
    uint64_t expected = target;
    m_seekTarget.compare_exchange_strong(expected, kNoSeek, std::memory_order_acq_rel);
}

bool Stream::seekNow(uint64_t frame)
{
    if (!m_decoder->seek(frame))
        return false;
    frame = m_decoder->fileFramesRead(); // where the decoder really stands
    const size_t n = decodePrefill();

    // Swap the ring's content while the mixer is kept out. It holds m_busy
    // for a few microseconds per period at most.
    bool expected = false;
    while (!m_busy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        std::this_thread::yield();
    }
    m_ring.reset();
    m_ring.write(m_decodeScratch.data(), n);
    m_baseFrame.store(frame, std::memory_order_relaxed);
    m_consumed.store(0, std::memory_order_relaxed);
    m_eof.store(false, std::memory_order_relaxed);
    m_ended.store(false, std::memory_order_relaxed);
    m_stalled.store(false, std::memory_order_relaxed);
    m_busy.store(false, std::memory_order_release);

    noteDecoded();
    return true;
}

// --- transport ---------------------------------------------------------------

void Stream::play() noexcept
{
    m_state.store(State::Playing, std::memory_order_release);
}

void Stream::pause() noexcept
{
    m_state.store(State::Paused, std::memory_order_release);
}

void Stream::stop() noexcept
{
    m_state.store(State::Stopped, std::memory_order_release);
}

Active Stream::active() const noexcept
{
    switch (m_state.load(std::memory_order_acquire)) {
    case State::Playing:
        return m_stalled.load(std::memory_order_relaxed) ? Active::Stalled : Active::Playing;
    case State::Paused:
        return Active::Paused;
    case State::Stopped:
        break;
    }
    return Active::Stopped;
}

// --- effects -------------------------------------------------------------------

Effect* Stream::addEffect(FxType type, int priority, std::unique_ptr<FxChain>& oldChain)
{
    if (m_effects.size() >= FxChain::kMax)
        return nullptr;
    std::unique_ptr<Effect> fx;
    switch (type) {
    case FxType::Compressor:
        fx = std::make_unique<Compressor>(priority);
        break;
    case FxType::ParamEq:
        fx = std::make_unique<ParamEq>(priority);
        break;
    }
    if (!fx)
        return nullptr;

    auto chain = std::make_unique<FxChain>(*m_chain.load(std::memory_order_relaxed));
    // Higher priority first; a newcomer goes after every effect of its own
    // priority.
    size_t at = 0;
    while (at < chain->count && chain->fx[at]->priority() >= priority)
        ++at;
    for (size_t i = chain->count; i > at; --i)
        chain->fx[i] = chain->fx[i - 1];
    chain->fx[at] = fx.get();
    ++chain->count;

    Effect* raw = fx.get();
    m_effects.push_back(std::move(fx));
    oldChain.reset(m_chain.exchange(chain.release(), std::memory_order_acq_rel));
    return raw;
}

// --- analysis ------------------------------------------------------------------

namespace {

struct Frame {
    float left, right;
};

Frame unpack(uint64_t word) noexcept
{
    Frame f;
    static_assert(sizeof f == sizeof word);
    std::memcpy(&f, &word, sizeof f);
    return f;
}

uint64_t pack(float left, float right) noexcept
{
    const Frame f{left, right};
    uint64_t word;
    std::memcpy(&word, &f, sizeof word);
    return word;
}

} // namespace

void Stream::peaks(float& left, float& right) const noexcept
{
    left = right = 0.0f;
    if (!isPlaying())
        return;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t end = m_histWritten.load(std::memory_order_acquire);
        m_histReadAt.store(end, std::memory_order_relaxed);
        const uint64_t begin = std::max(end - std::min<uint64_t>(end, kLevelFrames),
                                        std::min(end, m_histFrom.load(std::memory_order_relaxed)));
        float l = 0.0f, r = 0.0f;
        for (uint64_t i = begin; i < end; ++i) {
            const size_t k = static_cast<size_t>(i % kHistoryFrames);
            const Frame f = unpack(m_hist[k].load(std::memory_order_relaxed));
            l = std::max(l, std::fabs(f.left));
            r = std::max(r, std::fabs(f.right));
        }
        // Overwritten while we read? Try again.
        if (m_histWritten.load(std::memory_order_acquire) - begin <= kHistoryFrames) {
            left = l;
            right = r;
            return;
        }
    }
}

void Stream::recentMono(float* dst, size_t frames) const noexcept
{
    std::fill(dst, dst + frames, 0.0f);
    if (!isPlaying())
        return;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t end = m_histWritten.load(std::memory_order_acquire);
        m_histReadAt.store(end, std::memory_order_relaxed);
        const uint64_t from = std::min(end, m_histFrom.load(std::memory_order_relaxed));
        const uint64_t have = std::min<uint64_t>(end - from, frames);
        const uint64_t begin = end - have;
        float* out = dst + (frames - have);
        for (uint64_t i = begin; i < end; ++i) {
            const size_t k = static_cast<size_t>(i % kHistoryFrames);
            const Frame f = unpack(m_hist[k].load(std::memory_order_relaxed));
            *out++ = 0.5f * (f.left + f.right);
        }
        if (m_histWritten.load(std::memory_order_acquire) - begin <= kHistoryFrames)
            return;
    }
}

// --- decoding --------------------------------------------------------------------

size_t Stream::decodePrefill()
{
    return m_decoder->read(m_decodeScratch.data(), kPrefillFrames);
}

void Stream::noteDecoded()
{
    // The header's length is a guess for some files (MP3 above all); what the
    // decoder delivers is the truth. Grow the length as frames beyond it
    // arrive, and settle it at the end of the file.
    const uint64_t read = m_decoder->fileFramesRead();
    if (m_decoder->fileEnded())
        m_lengthFrames.store(read, std::memory_order_release);
    else if (read > m_lengthFrames.load(std::memory_order_relaxed))
        m_lengthFrames.store(read, std::memory_order_release);
    if (m_decoder->finished())
        m_eof.store(true, std::memory_order_release);
}

size_t Stream::fill(size_t maxFrames)
{
    std::unique_lock lock(m_decodeMutex, std::try_to_lock);
    if (!lock)
        return 0;
    if (m_seekTarget.load(std::memory_order_acquire) != kNoSeek) {
        serviceSeek();
        return kPrefillFrames; // work was done: the decoder goes round again
    }
    if (m_eof.load(std::memory_order_relaxed))
        return 0;
    // Decode in large pieces: a ring topped up a few hundred frames at a
    // time costs more per frame than one refilled in chunks, and a top-up
    // starts only once a good part of the ring has played.
    const size_t writable = m_ring.writable();
    if (writable < std::min(maxFrames, kPrefillFrames)) {
        m_refilling.store(false, std::memory_order_relaxed);
        return 0;
    }
    if (!m_refilling.load(std::memory_order_relaxed) && writable < kRefillFrames)
        return 0;
    m_refilling.store(true, std::memory_order_relaxed);
    size_t room = 0;
    float* region = m_ring.writeRegion(room);
    const size_t n = std::min(maxFrames, room);
    const size_t got = m_decoder->read(region, n);
    m_ring.commitWrite(got);
    noteDecoded();
    return got;
}

std::chrono::microseconds Stream::untilRefill() const noexcept
{
    if (m_eof.load(std::memory_order_relaxed))
        return std::chrono::hours(1); // nothing left to decode
    if (m_refilling.load(std::memory_order_relaxed))
        return std::chrono::microseconds(0);
    const size_t writable = m_ring.writable();
    if (writable >= kRefillFrames)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds((kRefillFrames - writable) * 1'000'000 / kOutputRate);
}

bool Stream::hasFrames(size_t frames) const noexcept
{
    if (m_seekTarget.load(std::memory_order_acquire) != kNoSeek)
        return false;
    return m_eof.load(std::memory_order_acquire) || m_ring.readable() >= frames;
}

// --- mixing (audio thread) ---------------------------------------------------------

bool Stream::mixInto(float* out, size_t frames) noexcept
{
    if (m_state.load(std::memory_order_acquire) != State::Playing) {
        m_wasPlaying = false;
        return false;
    }
    if (m_seekTarget.load(std::memory_order_acquire) != kNoSeek) {
        m_wasPlaying = false; // the sound after the seek starts at its own gains
        return false;         // the decoder thread is seeking; nothing to play yet
    }
    if (m_busy.exchange(true, std::memory_order_acquire))
        return false; // a seek is replacing the ring; this stream sits out one period

    // Read the end flag before the fill: everything decoded was written
    // before the flag was set, so an empty ring after it means the end.
    const bool eof = m_eof.load(std::memory_order_acquire);
    float* p1;
    float* p2;
    size_t n1, n2;
    const size_t n = m_ring.readRegions(frames, p1, n1, p2, n2);
    bool starved = false;
    if (n < frames) {
        starved = !eof;
        if (eof) {
            m_ended.store(true, std::memory_order_release);
            State playing = State::Playing;
            m_state.compare_exchange_strong(playing, State::Stopped, std::memory_order_acq_rel);
        } else {
            m_stalled.store(true, std::memory_order_relaxed);
        }
    } else {
        m_stalled.store(false, std::memory_order_relaxed);
    }

    if (n > 0) {
        // Volume and pan glide from the last period's gains to the new ones
        // across this block, so a fade never steps.
        float targetL, targetR;
        panGains(m_volume.load(std::memory_order_relaxed), m_pan.load(std::memory_order_relaxed),
                 targetL, targetR);
        if (!m_wasPlaying) {
            m_gainL = targetL;
            m_gainR = targetR;
        }
        Ramp ramp{m_gainL, m_gainR, (targetL - m_gainL) / static_cast<float>(n),
                  (targetR - m_gainR) / static_cast<float>(n)};
        // The ring's frames are ours until committed: effects work in place.
        render(p1, n1, out, ramp);
        render(p2, n2, out + n1 * kOutputChannels, ramp);
        m_gainL = targetL;
        m_gainR = targetR;
        m_ring.commitRead(n);
        m_consumed.fetch_add(n, std::memory_order_release);
    }
    m_wasPlaying = true;
    m_busy.store(false, std::memory_order_release);
    return starved;
}

void Stream::render(float* buf, size_t n, float* out, Ramp& ramp) noexcept
{
    if (n == 0)
        return;
    const FxChain* chain = m_chain.load(std::memory_order_acquire);
    for (size_t i = 0; i < chain->count; ++i)
        chain->fx[i]->process(buf, n, m_channels);

    // History for the meters and the spectrum: after effects, before volume
    // and pan. Written in at most two runs, without a wrap test per frame.
    const uint64_t h = m_histWritten.load(std::memory_order_relaxed);
    if (h - std::min(h, m_histReadAt.load(std::memory_order_relaxed)) > kWatchFrames) {
        // Nobody reads this stream's history: skip it, and mark what a
        // reader coming back must not trust.
        m_histFrom.store(h + n, std::memory_order_relaxed);
        m_histWritten.store(h + n, std::memory_order_release);
        mixGains(buf, n, out, ramp);
        return;
    }
    const size_t start = static_cast<size_t>(h % kHistoryFrames);
    const size_t first = std::min(n, kHistoryFrames - start);
    const size_t ch = static_cast<size_t>(m_channels);
    for (const auto& [from, to, at] : {std::tuple{size_t{0}, first, start},
                                       std::tuple{first, n, size_t{0}}}) {
        if (ch == 2) {
            for (size_t i = from, k = at; i < to; ++i, ++k) {
                uint64_t word;
                std::memcpy(&word, buf + i * 2, sizeof word);
                m_hist[k].store(word, std::memory_order_relaxed);
            }
        } else {
            for (size_t i = from, k = at; i < to; ++i, ++k)
                m_hist[k].store(pack(buf[i], buf[i]), std::memory_order_relaxed);
        }
    }
    m_histWritten.store(h + n, std::memory_order_release);
    mixGains(buf, n, out, ramp);
}

void Stream::mixGains(const float* buf, size_t n, float* out, Ramp& ramp) noexcept
{
    const size_t ch = static_cast<size_t>(m_channels);
    // Gains as a function of the frame index rather than running sums: no
    // chain of additions from frame to frame, and the buffers never overlap,
    // so the loops vectorise.
    const float gl = ramp.left, gr = ramp.right;
    const float sl = ramp.stepLeft, sr = ramp.stepRight;
    const float* __restrict in = buf;
    float* __restrict mix = out;
    if (ch == 2) {
        for (size_t i = 0; i < n; ++i) {
            const float k = static_cast<float>(static_cast<int>(i) + 1);
            mix[i * 2] += in[i * 2] * (gl + sl * k);
            mix[i * 2 + 1] += in[i * 2 + 1] * (gr + sr * k);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const float k = static_cast<float>(static_cast<int>(i) + 1);
            mix[i * 2] += in[i] * (gl + sl * k);
            mix[i * 2 + 1] += in[i] * (gr + sr * k);
        }
    }
    ramp.left = gl + sl * static_cast<float>(n);
    ramp.right = gr + sr * static_cast<float>(n);
}

} // namespace vl::audio
