#pragma once
// One opened file: its decoder, the ring of decoded audio ahead of the mixer,
// transport state, volume and pan, effects, and the recent output for the
// meters and the spectrum.
//
// Threading contract:
// - UI thread: every public function not marked otherwise. Calls on one
//   stream are not made from two threads at once.
// - Decoder thread: fill(), hasFrames(), isPlaying().
// - Audio thread: mixInto() only. It reads the ring and atomics, never locks
//   (a seek in progress makes it skip the stream for one period instead of
//   waiting), never allocates, never touches the file.
// The decoder object itself is only used under m_decodeMutex (decoder thread
// while filling, UI thread while opening or seeking).

#include "audio/decoder.h"
#include "audio/effect.h"
#include "audio/ring_buffer.h"
#include "audio/types.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vl::audio {

// The effects of a stream in processing order. Replaced whole (never edited)
// when an effect is added, so the audio thread always sees a complete list.
struct FxChain {
    static constexpr size_t kMax = 16;
    std::array<Effect*, kMax> fx{};
    size_t count = 0;
};

class Stream {
public:
    // Frames decoded ahead of the mixer (about 1.5 s at the output rate).
    static constexpr size_t kRingFrames = 65536;
    // Frames decoded at once on open and seek, so play sounds in the next period.
    static constexpr size_t kPrefillFrames = 4096;
    // A playing ring is topped up once this much of it has played (0.37 s at
    // the output rate), back to the brim: the decoder wakes a few times a
    // second, and well over a second is always decoded ahead.
    static constexpr size_t kRefillFrames = 16384;
    // Frames of history kept for level and spectrum.
    static constexpr size_t kHistoryFrames = 2048;
    // History is kept while someone reads it: for this many frames after the
    // last read (and from the start). A jingle nobody meters costs no
    // history; after such a gap the first read finds only what came since.
    static constexpr uint64_t kWatchFrames = 2 * kOutputRate;

    // nullptr when the file cannot be opened (see Decoder::open).
    static std::unique_ptr<Stream> open(const std::string& path, bool mono);
    ~Stream();

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Byte counts: 16-bit frames at the file's rate and channel count (one
    // channel when opened mono).
    uint64_t lengthBytes() const noexcept;
    uint64_t positionBytes() const noexcept;
    // False beyond the length or if the decoder cannot seek; the stream is
    // then unchanged. Works in any state; a playing stream plays on from there.
    // The position reads the target at once. A seek that may cost (into a
    // compressed file, other than back to its start) is left to the decoder
    // thread: the stream sits out the periods until it is done, and a seek
    // asked for meanwhile replaces it. Others are done here and now.
    bool setPositionBytes(uint64_t bytes);
    double bytesToSeconds(uint64_t bytes) const noexcept;
    int fileRate() const noexcept { return m_fileRate; }
    // Channels the byte counts count: one when opened mono, else the file's.
    int byteChannels() const noexcept { return static_cast<int>(m_bytesPerFrame / 2); }

    void play() noexcept; // from where it stands
    void pause() noexcept;
    void stop() noexcept;
    Active active() const noexcept;
    bool isPlaying() const noexcept
    {
        return m_state.load(std::memory_order_acquire) == State::Playing;
    }

    void setVolume(float v) noexcept { m_volume.store(v, std::memory_order_relaxed); }
    void setPan(float p) noexcept { m_pan.store(p, std::memory_order_relaxed); }
    float volume() const noexcept { return m_volume.load(std::memory_order_relaxed); }
    float pan() const noexcept { return m_pan.load(std::memory_order_relaxed); }

    // Adds an effect and publishes a new chain. Returns the effect (owned by
    // the stream) or nullptr when the stream holds kMax effects. The replaced
    // chain is handed back in `oldChain`: the audio thread may still be
    // reading it, so the caller deletes it only once the callback has moved on.
    Effect* addEffect(FxType type, int priority, std::unique_ptr<FxChain>& oldChain);

    // Peak of the last 20 ms per channel, 0..1, after effects and before volume
    // and pan. Zero while not playing. Reading keeps the history recorded.
    void peaks(float& left, float& right) const noexcept;
    // The last `frames` (<= 1024) frames, channels mixed into one, oldest
    // first; zeros where there is no history yet or while not playing.
    void recentMono(float* dst, size_t frames) const noexcept;

    // Decoder thread: decodes up to maxFrames into the ring. Returns frames
    // added; 0 when the ring is full, the stream is at its end, or a seek holds
    // the decoder.
    size_t fill(size_t maxFrames);
    // Decoder thread: how long until fill() has work again at the output's
    // pace; zero while a top-up is under way.
    std::chrono::microseconds untilRefill() const noexcept;
    // True when the ring holds `frames` frames or the file is fully decoded.
    bool hasFrames(size_t frames) const noexcept;

    // Audio thread: adds `frames` frames of this stream to `out` (stereo
    // interleaved) if it is playing.
    // True when the stream was playing but its decoder had not supplied the
    // whole period (a starved period, not the end of the file).
    bool mixInto(float* out, size_t frames) noexcept;

    // Index in the engine's mix table (UI thread).
    size_t mixSlot() const noexcept { return m_mixSlot; }
    void setMixSlot(size_t i) noexcept { m_mixSlot = i; }

private:
    enum class State { Stopped, Playing, Paused };

    struct Ramp {
        float left, right, stepLeft, stepRight;
    };

    explicit Stream(std::unique_ptr<Decoder> d);
    // Audio thread: effects, history, then volume and pan into out.
    void render(float* buf, size_t n, float* out, Ramp& ramp) noexcept;
    // Adds buf to out under the ramp's gains.
    void mixGains(const float* buf, size_t n, float* out, Ramp& ramp) noexcept;
    // Under m_decodeMutex: decodes the first frames after open or seek.
    size_t decodePrefill();
    // Under m_decodeMutex: moves the decoder to `frame` and the ring with it.
    bool seekNow(uint64_t frame);
    // Under m_decodeMutex: carries out the seek the UI thread left, if any.
    void serviceSeek();
    void noteDecoded(); // under m_decodeMutex: length correction, end flag
    uint64_t positionFrames() const noexcept;

    std::mutex m_decodeMutex;
    std::unique_ptr<Decoder> m_decoder;
    std::vector<float> m_decodeScratch;

    const int m_fileRate;
    const int m_channels;       // channels in the ring: 1 or 2
    const uint64_t m_bytesPerFrame;

    RingBuffer m_ring;
    // Held by the audio thread while it mixes this stream, and by a seek
    // while it swaps the ring's content.
    std::atomic<bool> m_busy{false};

    std::atomic<State> m_state{State::Stopped};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_eof{false};   // everything decoded into the ring
    std::atomic<bool> m_refilling{true}; // a top-up is under way (set in fill)
    std::atomic<bool> m_ended{false}; // the mixer played out the last frame
    std::atomic<uint64_t> m_lengthFrames{0};
    std::atomic<uint64_t> m_baseFrame{0}; // file frame at the last seek
    static constexpr uint64_t kNoSeek = UINT64_MAX;
    std::atomic<uint64_t> m_seekTarget{kNoSeek}; // a seek the decoder thread owes
    std::atomic<uint64_t> m_consumed{0};  // output frames mixed since then

    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_pan{0.0f};

    std::vector<std::unique_ptr<Effect>> m_effects;
    std::atomic<FxChain*> m_chain;

    // One word per frame: the left and the right sample side by side, so a
    // stereo frame goes in with a single store.
    std::array<std::atomic<uint64_t>, kHistoryFrames> m_hist{};
    std::atomic<uint64_t> m_histWritten{0};
    // History before this frame was not recorded (nobody was reading).
    std::atomic<uint64_t> m_histFrom{0};
    // m_histWritten at the last read.
    mutable std::atomic<uint64_t> m_histReadAt{0};

    size_t m_mixSlot = 0;

    // Audio thread only.
    bool m_wasPlaying = false;
    float m_gainL = 1.0f;
    float m_gainR = 1.0f;
};

} // namespace vl::audio
