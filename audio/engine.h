#pragma once
// The audio engine of the player: file streams, mixing, effects, meters and
// spectrum, and the sound output. Its operations carry the names the decks
// use (StreamCreateFile, ChannelPlay, ChannelGetPosition ...).
//
// Threading contract
// - The UI thread makes every call below, one at a time. No call waits for
//   the audio callback. StreamCreateFile and ChannelSetPosition read the
//   file on the calling thread: well under a millisecond for an open, and
//   for a seek in an MP3 up to about 0.1 s per hour of audio skipped (the
//   decoder walks the frame headers to land on the exact frame). Meanwhile
//   the stream plays on from what it had decoded.
// - The audio callback (the output's thread, or the caller of
//   ManualOutput::render) mixes every playing stream. It takes no lock,
//   allocates nothing and touches no file: it reads each stream's ring of
//   decoded audio and atomics.
// - A decoder thread keeps every stream's ring about 1.5 s ahead.
//   StreamCreateFile and ChannelSetPosition decode the first frames
//   themselves, so a stream sounds in the period after ChannelPlay.
// - A housekeeping thread polls the output every 250 ms (a lost device is
//   reopened there) and deletes what the audio callback has let go of; a
//   freed stream is closed there, soon after StreamFree, not by its caller.
//   Poll() does the same on demand.
//
// Units
// - Positions and lengths are bytes of 16-bit PCM at the file's own rate and
//   channel count (one channel for a stream opened mono):
//   bytes = frames x channels x 2. At its end a stream's position equals its
//   length exactly and stays there. The length is corrected to the frames
//   actually decoded when the decoder reaches the end of the file.
// - Handle 0 and freed handles: ChannelGetLength and ChannelGetPosition give
//   kError, every other call fails without effect.
//
// Output: 44100 Hz float stereo. A mono stream is sent to both sides; pan is
// a balance (-1 silences the right side, +1 the left); volume and pan changes
// glide across one period. Level and spectrum are taken after the stream's
// effects and before its volume and pan.

#include "audio/output.h"
#include "audio/types.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vl::audio {

class Stream;
class Effect;
struct FftState;

// Files being opened on worker threads while their caller goes on with other
// work; Engine::StreamAdopt waits for them and registers the streams. One
// dropped without StreamAdopt waits for its workers and closes what they
// opened.
class PendingOpen {
public:
    PendingOpen(std::vector<std::string> paths, bool mono, std::size_t workers);
    ~PendingOpen();
    PendingOpen(const PendingOpen&) = delete;
    PendingOpen& operator=(const PendingOpen&) = delete;

    const std::vector<std::string>& paths() const noexcept { return m_paths; }

private:
    friend class Engine;
    void work();                                    // opens files until none is left
    std::vector<std::unique_ptr<Stream>> collect(); // this thread helps, then waits for all

    std::vector<std::string> m_paths;
    bool m_mono;
    std::vector<std::unique_ptr<Stream>> m_opened;
    std::atomic<std::size_t> m_next{0};
    std::vector<std::thread> m_workers;
};

class Engine final : private Renderer {
public:
    Engine();
    ~Engine(); // Free()

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- device ---------------------------------------------------------------

    // Opens `out`, or the default sound device when out is null. False when
    // the output cannot be opened or the engine is already initialised.
    bool Init(std::unique_ptr<Output> out = nullptr);
    // Halts the output; streams keep their state. Start() resumes it; false
    // when not initialised or when an output that opens its device on start
    // finds none (the engine then stays stopped).
    void Stop();
    bool Start();
    // Why the output last failed to open (Init) or to start, in words for
    // the operator; empty when it did not fail or had nothing to say.
    const std::string& OutputError() const noexcept { return m_outputError; }
    // Closes the output and frees every stream and effect. Init may follow.
    void Free();
    // Housekeeping on demand: let the output notice a lost device or reopen
    // one, and delete what the audio callback has released.
    void Poll();
    // True while the output delivers periods (open, not stopped, device there).
    bool OutputRunning() const;
    // The longest time one audio callback took since the last call, in
    // nanoseconds; resets it. For measurements: the callback keeps it with
    // two clock reads per period.
    uint64_t takeWorstMixNanos() noexcept;
    // Periods the output asked for that were not ready in time since the
    // program started: a playing stream whose decoder had not supplied the
    // frames, or a mix that took longer than the period lasts.
    uint64_t Underruns() const noexcept;
    // The output's device and its figures; empty before Init.
    OutputStatus OutputState() const;
    // Moves the sound to another device (empty: the default) while every
    // stream keeps its position. A wanted device that is missing is taken
    // up when it appears; the default plays meanwhile. False before Init
    // or when the output cannot change device (a test's output).
    bool SetOutputDevice(const std::string& name);

    // --- streams ----------------------------------------------------------------

    // Opens a file (the path's bytes are used as they are). mono averages its
    // channels into one. Returns 0 for a missing, unreadable or undecodable
    // file, a folder or other non-file, or before Init.
    Handle StreamCreateFile(const std::string& path, bool mono);
    // Opens several files as StreamCreateFile does, side by side on the
    // machine's cores; returns their handles in the order given, 0 for each
    // that did not open. Every stream is ready when it returns.
    std::vector<Handle> StreamCreateFiles(const std::vector<std::string>& paths, bool mono);
    // Starts opening files as StreamCreateFiles does, on worker threads, and
    // returns at once; StreamAdopt then gives their handles, as
    // StreamCreateFiles would have. Before Init nothing is opened.
    std::unique_ptr<PendingOpen> StreamOpenAhead(std::vector<std::string> paths, bool mono);
    std::vector<Handle> StreamAdopt(PendingOpen& pending);
    // Frees the stream and its effects.
    bool StreamFree(Handle h);

    // Plays from where the stream stands, or from its start with restart.
    // False for an invalid handle or while the output is stopped (Stop).
    bool ChannelPlay(Handle h, bool restart);
    // Ends output; the stream stays open at its position.
    bool ChannelStop(Handle h);
    // Halts output; ChannelPlay continues from the same frame.
    bool ChannelPause(Handle h);
    Active ChannelIsActive(Handle h) const;

    // Volume 0..1, pan -1..1; out-of-range values are clamped, NaN fails.
    bool ChannelSetAttribute(Handle h, Attrib a, float value);
    bool ChannelGetAttribute(Handle h, Attrib a, float& value) const;

    uint64_t ChannelGetLength(Handle h) const;
    uint64_t ChannelGetPosition(Handle h) const;
    // Rounds down to a whole frame; fails beyond the length.
    bool ChannelSetPosition(Handle h, uint64_t bytes);
    // Negative for an invalid handle.
    double ChannelBytes2Seconds(Handle h, uint64_t bytes) const;
    // The file's own sample rate and the channels its byte counts count
    // (one for a stream opened mono). False for an invalid handle.
    bool ChannelGetInfo(Handle h, ChannelInfo& info) const;

    // Peak of the last 20 ms: left in the low 16 bits, right in the high 16,
    // each 0..32768. 0 for an invalid handle or a stream not playing.
    uint32_t ChannelGetLevel(Handle h) const;
    // 512 magnitudes of the Hann-windowed FFT of the stream's last 1024
    // samples (channels mixed); a full-scale sine at a bin centre reads about
    // 0.5. Zeros while the stream is not playing; false for an invalid handle.
    bool ChannelGetData(Handle h, float* out512) const;

    // --- effects ------------------------------------------------------------------

    // Adds an effect to the stream; higher priority runs first. 0 on failure.
    FxHandle ChannelSetFX(Handle h, FxType type, int priority);
    bool FXGetParameters(FxHandle fx, CompressorParams& p) const;
    bool FXSetParameters(FxHandle fx, const CompressorParams& p);
    bool FXGetParameters(FxHandle fx, ParamEqParams& p) const;
    bool FXSetParameters(FxHandle fx, const ParamEqParams& p);

    // Most streams that can be open at once.
    static constexpr size_t kMaxStreams = 256;

private:
    // Renderer
    void mix(float* out, size_t frames) noexcept override;
    void awaitDecoded(size_t frames) override;

    std::shared_ptr<Stream> find(Handle h) const;
    Handle adopt(std::shared_ptr<Stream> s); // registers an opened stream; 0 for none
    Effect* findFx(FxHandle fx, FxType type) const;
    void retire(std::shared_ptr<const void> p);
    void reap();
    void decoderLoop();
    void housekeepingLoop();
    void wakeDecoder();

    bool m_initialized = false;
    bool m_outputStopped = false;
    std::unique_ptr<Output> m_output;
    std::string m_outputError;

    // Streams and effects by handle. The UI thread changes them; the decoder
    // thread takes snapshots.
    mutable std::mutex m_registryMutex;
    std::unordered_map<Handle, std::shared_ptr<Stream>> m_streams;
    struct FxEntry {
        Handle stream;
        Effect* fx;
    };
    std::unordered_map<FxHandle, FxEntry> m_fx;
    uint32_t m_nextHandle = 1;
    uint64_t m_registryVersion = 0;

    std::atomic<uint64_t> m_worstMixNanos{0};
    std::atomic<uint64_t> m_underruns{0};
    // What the audio callback sees: one pointer per open stream.
    std::array<std::atomic<Stream*>, kMaxStreams> m_mixSlots{};
    std::atomic<size_t> m_mixSlotsUsed{0}; // slots at and beyond are empty
    // Odd while the callback runs; tells when a released object is safe to delete.
    std::atomic<uint64_t> m_mixSeq{0};

    std::mutex m_retireMutex;
    std::vector<std::pair<uint64_t, std::shared_ptr<const void>>> m_retired;
    std::vector<std::shared_ptr<const void>> m_disposal; // for the housekeeper to release

    std::mutex m_workMutex;
    std::condition_variable m_workCv;    // wakes the decoder
    std::condition_variable m_decodedCv; // the decoder finished a pass
    std::condition_variable m_houseCv;   // wakes the housekeeper to quit or dispose
    bool m_workPending = false;
    bool m_disposeWanted = false;
    bool m_quit = false;
    uint64_t m_decodePasses = 0;
    std::thread m_decoder;
    std::thread m_housekeeper;

    std::mutex m_pollMutex;
    mutable std::mutex m_fftMutex;
    std::unique_ptr<FftState> m_fft;
};

} // namespace vl::audio
