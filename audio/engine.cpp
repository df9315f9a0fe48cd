/*
 * Implements the engine on four threads. The UI thread keeps the handle registry and publishes
 * each stream as a pointer in a fixed array of mix slots. The audio callback (mix) reads only
 * those slots and bumps m_mixSeq before and after each period, so the count is odd while it runs.
 * Anything unpublished goes through retire() with the count read at that moment, and reap() frees
 * it only once the callback that might still hold it has ended. The decoder thread fills stream
 * rings from registry snapshots, and the housekeeper polls the output and releases what reap()
 * hands it; Init must come before all of this, and Free joins both threads.
 */
#include "audio/engine.h"

#include "audio/compressor.h"
#include "audio/param_eq.h"
#include "audio/sdl_output.h"
#include "audio/stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <kiss_fftr.h>
#include <system_error>
#include <utility>
#include <pthread.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vl::audio {

namespace {

// 1024 samples give the 512 magnitudes ChannelGetData returns; one block at 44100 Hz is about 23
// ms.
constexpr size_t kFftSize = 1024;
constexpr size_t kMaxBlock = 1024;
// 4096 frames at 44100 Hz is the 93 ms chunk named below; each stream gets at most one chunk per
// decoder round.
constexpr size_t kFillChunk = 4096;
// The rings hold 1.5 s and are topped up, in chunks of 93 ms, once 0.37 s
// of them has played: while a stream plays the decoder sleeps until the
// first ring wants its top-up, at most this long; while none plays it sleeps
// until an open, a seek or a play wakes it.
constexpr auto kDecoderIdle = std::chrono::milliseconds(250);
// The output's device is watched four times a second; freed streams are
// reaped at the same pace.
constexpr auto kHousekeeping = std::chrono::milliseconds(250);
// A test render never waits longer than this for the decoder.
constexpr auto kAwaitLimit = std::chrono::seconds(10);

// Denormal floats are slow on x86; decaying filters produce them. The mixer
// runs with flush-to-zero and denormals-are-zero, restoring the caller's mode.
class DenormalGuard {
public:
    DenormalGuard() noexcept
    {
#if defined(__SSE__)
        m_saved = _mm_getcsr();
        // 0x8000 is the MXCSR flush-to-zero bit and 0x40 denormals-are-zero; the other bits of the
        // saved mode are kept.
        _mm_setcsr(m_saved | 0x8040);
#endif
    }
    ~DenormalGuard()
    {
#if defined(__SSE__)
        _mm_setcsr(m_saved);
#endif
    }

private:
    unsigned m_saved = 0;
};

} // namespace

struct FftState {
    // A forward real FFT (inverse flag 0) of kFftSize samples yields kFftSize/2 + 1 complex bins,
    // DC through Nyquist.
    FftState()
        : cfg(kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr))
        , window(kFftSize)
        , in(kFftSize)
        , out(kFftSize / 2 + 1)
    {
        // Periodic Hann: a sine at a bin centre falls into that bin alone.
        for (size_t i = 0; i < kFftSize; ++i)
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFftSize));
    }
    ~FftState() { kiss_fftr_free(cfg); }
    FftState(const FftState&) = delete;
    FftState& operator=(const FftState&) = delete;

    kiss_fftr_cfg cfg;
    std::vector<float> window;
    std::vector<float> in;
    std::vector<kiss_fft_cpx> out;
};

// The FFT state exists from construction, independent of Init, so ChannelGetData's buffers never
// need allocating later.
Engine::Engine()
    : m_fft(std::make_unique<FftState>())
{
}

Engine::~Engine()
{
    Free();
}

// --- device --------------------------------------------------------------------

bool Engine::Init(std::unique_ptr<Output> out)
{
    if (m_initialized)
        return false;
    if (!out)
        out = std::make_unique<SdlOutput>();
    if (!out->open(*this)) {
        m_outputError = out->error();
        return false;
    }
    m_outputError.clear();
    m_output = std::move(out);
    m_outputStopped = false;
    m_initialized = true;
    {
        // Reset under the lock because a previous Free left m_quit true; both threads read it as
        // soon as they start.
        std::lock_guard lock(m_workMutex);
        m_quit = false;
    }
    m_decoder = std::thread(&Engine::decoderLoop, this);
    m_housekeeper = std::thread(&Engine::housekeepingLoop, this);
    return true;
}

void Engine::Stop()
{
    if (!m_initialized)
        return;
    m_output->stop();
    m_outputStopped = true;
}

bool Engine::Start()
{
    if (!m_initialized)
        return false;
    if (!m_output->start()) {
        m_outputError = m_output->error();
        // A failed start leaves the engine stopped, so ChannelPlay refuses until a later Start
        // succeeds.
        m_outputStopped = true;
        return false;
    }
    m_outputStopped = false;
    return true;
}

void Engine::Free()
{
    if (!m_initialized)
        return;
    {
        // The order below matters: the housekeeper calls Poll and so uses m_output, so it is
        // joined before the output is reset. The output is closed before the decoder is joined and
        // before retired objects are cleared, since no callback can touch a stream after close.
        std::lock_guard lock(m_workMutex);
        m_quit = true;
    }
    m_workCv.notify_all();
    m_houseCv.notify_all();
    m_decodedCv.notify_all();
    // The disposal queue is released here because only the housekeeper emptied it.
    m_housekeeper.join();
    {
        std::lock_guard lock(m_retireMutex);
        m_disposal.clear();
    }
    m_output->close(); // no callback after this
    m_output.reset();
    // The decoder holds shared_ptrs to streams in its snapshot, so it is joined before the
    // registry is cleared.
    m_decoder.join();

    {
        std::lock_guard lock(m_registryMutex);
        for (auto& slot : m_mixSlots)
            slot.store(nullptr);
        m_mixSlotsUsed.store(0);
        m_streams.clear();
        m_fx.clear();
        ++m_registryVersion;
    }
    {
        std::lock_guard lock(m_retireMutex);
        m_retired.clear();
    }
    m_initialized = false;
    m_outputStopped = false;
}

void Engine::Poll()
{
    // Both the housekeeper and the UI thread call Poll; the mutex keeps output polls and reaps
    // from overlapping.
    std::lock_guard lock(m_pollMutex);
    if (m_output)
        m_output->poll();
    reap();
}

bool Engine::OutputRunning() const
{
    // m_output is null before Init, so the check on m_initialized must come first.
    return m_initialized && m_output->running();
}

// --- registry ------------------------------------------------------------------

std::shared_ptr<Stream> Engine::find(Handle h) const
{
    if (h == 0)
        return nullptr;
    std::lock_guard lock(m_registryMutex);
    const auto it = m_streams.find(h);
    return it == m_streams.end() ? nullptr : it->second;
}

Effect* Engine::findFx(FxHandle fx, FxType type) const
{
    if (fx == 0)
        return nullptr;
    std::lock_guard lock(m_registryMutex);
    const auto it = m_fx.find(fx);
    // The type check makes the static_casts in FXGetParameters and FXSetParameters pick the right
    // class; a handle of the other effect type fails.
    if (it == m_fx.end() || it->second.fx->type() != type)
        return nullptr;
    return it->second.fx;
}

void Engine::retire(std::shared_ptr<const void> p)
{
    // Read after the caller unpublished p: a callback that starts later
    // cannot see it; one running now (odd count) must finish first.
    const uint64_t seq = m_mixSeq.load();
    std::lock_guard lock(m_retireMutex);
    // A pair (seq, object): seq odd means a callback was running when the object was unpublished.
    m_retired.emplace_back(seq, std::move(p));
}

void Engine::reap()
{
    std::vector<std::shared_ptr<const void>> dead;
    {
        std::lock_guard lock(m_retireMutex);
        const uint64_t now = m_mixSeq.load();
        // Kept: objects retired during the callback that is still running (odd seq equal to the
        // current count). Everything else, retired between periods or during a callback that has
        // since ended, is dead; e.g. seq 7 with now 9 is freed.
        auto keep = std::partition(m_retired.begin(), m_retired.end(), [now](const auto& r) {
            return r.first % 2 == 1 && r.first == now;
        });
        for (auto it = keep; it != m_retired.end(); ++it)
            dead.push_back(std::move(it->second));
        m_retired.erase(keep, m_retired.end());
        if (dead.empty())
            return;
        // Handing off leaves `dead` empty, and with the early return above, an empty `dead` below
        // means exactly that the housekeeper has work.
        if (m_housekeeper.joinable() && std::this_thread::get_id() != m_housekeeper.get_id()) {
            // Closing a stream's file and codec, and giving back its buffers,
            // takes a good part of a millisecond: the housekeeper does it,
            // not the caller (the UI thread, in the middle of opening the
            // next tracks).
            for (auto& d : dead)
                m_disposal.push_back(std::move(d));
            dead.clear();
        }
    }
    if (dead.empty()) {
        {
            std::lock_guard lock(m_workMutex);
            m_disposeWanted = true;
        }
        m_houseCv.notify_one();
    }
    // Otherwise (no housekeeper, or this is it) `dead` is released here,
    // outside the lock.
}

Handle Engine::StreamCreateFile(const std::string& path, bool mono)
{
    if (!m_initialized)
        return 0;
    reap();
    return adopt(Stream::open(path, mono));
}

PendingOpen::PendingOpen(std::vector<std::string> paths, bool mono, std::size_t workers)
    : m_paths(std::move(paths)), m_mono(mono), m_opened(m_paths.size())
{
    // At most one worker per path. Each index of m_opened is written by exactly one thread because
    // work() claims indices through the atomic counter.
    for (std::size_t k = 0; k < std::min(workers, m_paths.size()); ++k) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // A thread that cannot be created only lowers parallelism; collect() runs work() on
            // its own thread, so every path still gets opened.
            break; // the others, and the collecting thread, do the rest
        }
    }
}

PendingOpen::~PendingOpen()
{
    // The workers finish; what they opened is closed with m_opened.
    for (std::thread& t : m_workers)
        t.join();
}

void PendingOpen::work()
{
    // m_next++ is an atomic fetch-and-add, so each index is claimed once; a thread stops at the
    // first index past the end.
    for (std::size_t i = m_next++; i < m_paths.size(); i = m_next++)
        m_opened[i] = Stream::open(m_paths[i], m_mono);
}

std::vector<std::unique_ptr<Stream>> PendingOpen::collect()
{
    work();
    for (std::thread& t : m_workers)
        t.join();
    // Cleared so the destructor has nothing left to join; the returned vector leaves m_opened
    // moved-from.
    m_workers.clear();
    return std::move(m_opened);
}

std::vector<Handle> Engine::StreamCreateFiles(const std::vector<std::string>& paths, bool mono)
{
    if (!m_initialized)
        return std::vector<Handle>(paths.size(), 0);
    // Opening decodes each file's first frames: the files are opened side
    // by side, one worker per core, this thread among them.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // cores - 1 workers plus the calling thread: with 8 cores, 7 workers and this thread.
    // hardware_concurrency() may report 0, and max(1u, ...) then leaves this thread alone.
    PendingOpen pending(paths, mono, cores - 1);
    return StreamAdopt(pending);
}

std::unique_ptr<PendingOpen> Engine::StreamOpenAhead(std::vector<std::string> paths, bool mono)
{
    if (!m_initialized)
        paths.clear();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Here the caller goes on with other work, so every core gets a worker.
    return std::make_unique<PendingOpen>(std::move(paths), mono, cores);
}

std::vector<Handle> Engine::StreamAdopt(PendingOpen& pending)
{
    // Collected before the Init check so the workers are always joined; after Free the streams are
    // destroyed here, unregistered, and every handle stays 0.
    std::vector<std::unique_ptr<Stream>> opened = pending.collect();
    std::vector<Handle> handles(opened.size(), 0);
    if (!m_initialized)
        return handles;
    reap();
    // Registered in the order given.
    for (std::size_t i = 0; i < opened.size(); ++i)
        handles[i] = adopt(std::move(opened[i]));
    return handles;
}

Handle Engine::adopt(std::shared_ptr<Stream> s)
{
    if (!s)
        return 0;
    Handle h = 0;
    {
        std::lock_guard lock(m_registryMutex);
        size_t slot = 0;
        // Linear search for the lowest free slot; a slot freed by StreamFree is reused.
        while (slot < kMaxStreams && m_mixSlots[slot].load() != nullptr)
            ++slot;
        if (slot == kMaxStreams)
            return 0;
        h = m_nextHandle++;
        // Stream and effect handles come from one counter, which wraps past 0 so 0 stays the
        // invalid handle.
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        s->setMixSlot(slot);
        m_streams.emplace(h, s);
        // Published last, after the stream knows its slot and is registered, so the callback never
        // sees a stream that is not yet complete.
        m_mixSlots[slot].store(s.get());
        if (slot >= m_mixSlotsUsed.load())
            m_mixSlotsUsed.store(slot + 1);
        ++m_registryVersion;
    }
    wakeDecoder();
    return h;
}

bool Engine::StreamFree(Handle h)
{
    std::shared_ptr<Stream> s;
    {
        std::lock_guard lock(m_registryMutex);
        const auto it = h == 0 ? m_streams.end() : m_streams.find(h);
        if (it == m_streams.end())
            return false;
        s = std::move(it->second);
        m_streams.erase(it);
        // Effect entries of this stream go with it, so their FX handles fail from now on.
        std::erase_if(m_fx, [h](const auto& e) { return e.second.stream == h; });
        // Unpublishing comes before retire(): retire() reads m_mixSeq only after the callback can
        // no longer pick the pointer up.
        m_mixSlots[s->mixSlot()].store(nullptr);
        ++m_registryVersion;
    }
    s->stop();
    retire(std::move(s));
    reap();
    wakeDecoder(); // it lets go of the stream (and its file) at once
    return true;
}

// --- transport -------------------------------------------------------------------

bool Engine::ChannelPlay(Handle h, bool restart)
{
    const auto s = find(h);
    if (!s || m_outputStopped)
        return false;
    // A restart seeks to frame 0 first; a failed seek leaves the stream not playing.
    if (restart && !s->setPositionBytes(0))
        return false;
    s->play();
    wakeDecoder(); // asleep while nothing played
    return true;
}

bool Engine::ChannelStop(Handle h)
{
    const auto s = find(h);
    if (!s)
        return false;
    s->stop();
    return true;
}

bool Engine::ChannelPause(Handle h)
{
    const auto s = find(h);
    if (!s)
        return false;
    s->pause();
    return true;
}

Active Engine::ChannelIsActive(Handle h) const
{
    const auto s = find(h);
    return s ? s->active() : Active::Stopped;
}

bool Engine::ChannelSetAttribute(Handle h, Attrib a, float value)
{
    const auto s = find(h);
    // NaN is rejected before clamping, because std::clamp passes NaN through unchanged.
    if (!s || std::isnan(value))
        return false;
    switch (a) {
    case Attrib::Volume:
        s->setVolume(std::clamp(value, 0.0f, 1.0f));
        return true;
    case Attrib::Pan:
        s->setPan(std::clamp(value, -1.0f, 1.0f));
        return true;
    }
    return false;
}

bool Engine::ChannelGetAttribute(Handle h, Attrib a, float& value) const
{
    const auto s = find(h);
    if (!s)
        return false;
    switch (a) {
    case Attrib::Volume:
        value = s->volume();
        return true;
    case Attrib::Pan:
        value = s->pan();
        return true;
    }
    return false;
}

uint64_t Engine::ChannelGetLength(Handle h) const
{
    const auto s = find(h);
    return s ? s->lengthBytes() : kError;
}

uint64_t Engine::ChannelGetPosition(Handle h) const
{
    const auto s = find(h);
    return s ? s->positionBytes() : kError;
}

bool Engine::ChannelSetPosition(Handle h, uint64_t bytes)
{
    const auto s = find(h);
    if (!s || !s->setPositionBytes(bytes))
        return false;
    wakeDecoder();
    return true;
}

double Engine::ChannelBytes2Seconds(Handle h, uint64_t bytes) const
{
    const auto s = find(h);
    return s ? s->bytesToSeconds(bytes) : -1.0;
}

bool Engine::ChannelGetInfo(Handle h, ChannelInfo& info) const
{
    const auto s = find(h);
    if (!s)
        return false;
    info = ChannelInfo{s->fileRate(), s->byteChannels()};
    return true;
}

// --- analysis ----------------------------------------------------------------------

uint32_t Engine::ChannelGetLevel(Handle h) const
{
    const auto s = find(h);
    if (!s)
        return 0;
    float l = 0.0f, r = 0.0f;
    s->peaks(l, r);
    const auto scale = [](float v) {
        // Clamped to 1.0, so the largest value is 32768 (0x8000), which still fits in 16 bits;
        // e.g. l = 0.5, r = 1.0 gives 16384 | (32768 << 16).
        return static_cast<uint32_t>(std::lround(std::min(v, 1.0f) * 32768.0f));
    };
    return scale(l) | (scale(r) << 16);
}

bool Engine::ChannelGetData(Handle h, float* out512) const
{
    const auto s = find(h);
    if (!s)
        return false;
    // The FFT buffers are shared by every call and the method is const, so the mutable mutex
    // serialises them.
    std::lock_guard lock(m_fftMutex);
    FftState& f = *m_fft;
    s->recentMono(f.in.data(), kFftSize);
    for (size_t i = 0; i < kFftSize; ++i)
        f.in[i] *= f.window[i];
    kiss_fftr(f.cfg, f.in.data(), f.out.data());
    // |X| * 2 / N: a full-scale sine at a bin centre reads 0.5 (the Hann
    // window's coherent gain).
    constexpr float scale = 2.0f / kFftSize;
    // Bins 0..511 are written; the Nyquist bin 512 is dropped. Example: a unit sine gives |X| =
    // N/2 x 0.5 = 256, and 256 x 2/1024 = 0.5.
    for (size_t k = 0; k < kFftSize / 2; ++k)
        out512[k] = std::hypot(f.out[k].r, f.out[k].i) * scale;
    return true;
}

// --- effects ---------------------------------------------------------------------------

FxHandle Engine::ChannelSetFX(Handle h, FxType type, int priority)
{
    if (type != FxType::Compressor && type != FxType::ParamEq)
        return 0;
    const auto s = find(h);
    if (!s)
        return 0;
    std::unique_ptr<FxChain> old;
    Effect* fx = s->addEffect(type, priority, old);
    if (!fx)
        return 0;
    // A replaced chain may still be in the hands of a running callback, so it is retired rather
    // than deleted.
    if (old)
        retire(std::shared_ptr<const FxChain>(std::move(old)));
    std::lock_guard lock(m_registryMutex);
    const FxHandle id = m_nextHandle++;
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    m_fx.emplace(id, FxEntry{h, fx});
    return id;
}

bool Engine::FXGetParameters(FxHandle fx, CompressorParams& p) const
{
    const auto* c = static_cast<const Compressor*>(findFx(fx, FxType::Compressor));
    if (!c)
        return false;
    p = c->params();
    return true;
}

bool Engine::FXSetParameters(FxHandle fx, const CompressorParams& p)
{
    auto* c = static_cast<Compressor*>(findFx(fx, FxType::Compressor));
    return c && c->setParams(p);
}

bool Engine::FXGetParameters(FxHandle fx, ParamEqParams& p) const
{
    const auto* e = static_cast<const ParamEq*>(findFx(fx, FxType::ParamEq));
    if (!e)
        return false;
    p = e->params();
    return true;
}

bool Engine::FXSetParameters(FxHandle fx, const ParamEqParams& p)
{
    auto* e = static_cast<ParamEq*>(findFx(fx, FxType::ParamEq));
    return e && e->setParams(p);
}

// --- audio thread ------------------------------------------------------------------------

void Engine::mix(float* out, size_t frames) noexcept
{
    const auto started = std::chrono::steady_clock::now();
    // First increment makes the count odd for the period; the increment at the end makes it even
    // again, which is what reap() waits for.
    m_mixSeq.fetch_add(1);
    DenormalGuard denormals;
    const size_t used = m_mixSlotsUsed.load();
    bool starved = false;
    // Blocks of at most kMaxBlock keep a volume glide as short as a period
    // even when an output asks for more at once.
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kMaxBlock, frames - done);
        float* o = out + done * kOutputChannels;
        // Each block starts silent and every stream adds into it.
        std::fill(o, o + n * kOutputChannels, 0.0f);
        for (size_t i = 0; i < used; ++i) {
            if (Stream* s = m_mixSlots[i].load())
                starved |= s->mixInto(o, n);
        }
        done += n;
    }
    m_mixSeq.fetch_add(1);
    const auto took = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
            .count());
    // A period is late when a stream had not been decoded that far, or when
    // mixing it took longer than the period lasts.
    const uint64_t periodNanos = static_cast<uint64_t>(frames) * 1'000'000'000ull / kOutputRate;
    if (starved || took > periodNanos)
        m_underruns.fetch_add(1, std::memory_order_relaxed);
    uint64_t worst = m_worstMixNanos.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads `worst` on failure, so the loop ends once `took` no longer
    // exceeds the stored maximum or the store succeeds.
    while (took > worst && !m_worstMixNanos.compare_exchange_weak(worst, took, std::memory_order_relaxed)) {
    }
}

uint64_t Engine::Underruns() const noexcept
{
    return m_underruns.load(std::memory_order_relaxed);
}

OutputStatus Engine::OutputState() const
{
    return m_initialized ? m_output->status() : OutputStatus{};
}

bool Engine::SetOutputDevice(const std::string& name)
{
    return m_initialized && m_output->setDevice(name);
}

uint64_t Engine::takeWorstMixNanos() noexcept
{
    return m_worstMixNanos.exchange(0, std::memory_order_relaxed);
}

void Engine::awaitDecoded(size_t frames)
{
    const auto deadline = std::chrono::steady_clock::now() + kAwaitLimit;
    for (;;) {
        uint64_t passes;
        {
            std::lock_guard lock(m_workMutex);
            // The pass count is taken before the check, so a pass that finishes afterwards is not
            // missed.
            passes = m_decodePasses;
        }
        bool ready = true;
        m_mixSeq.fetch_add(1); // reads stream pointers like the mixer does
        const size_t used = m_mixSlotsUsed.load();
        for (size_t i = 0; i < used && ready; ++i) {
            Stream* s = m_mixSlots[i].load();
            // Only playing streams must have `frames` decoded; empty slots and stopped streams
            // count as ready.
            ready = !s || !s->isPlaying() || s->hasFrames(frames);
        }
        m_mixSeq.fetch_add(1);
        if (ready)
            return;

        std::unique_lock lock(m_workMutex);
        m_workPending = true;
        m_workCv.notify_one();
        m_decodedCv.wait_until(lock, deadline,
                               [&] { return m_decodePasses > passes + 1 || m_quit; });
        if (m_quit || std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

// --- worker threads -----------------------------------------------------------------------

void Engine::wakeDecoder()
{
    {
        std::lock_guard lock(m_workMutex);
        m_workPending = true;
    }
    m_workCv.notify_one();
}

void Engine::decoderLoop()
{
    pthread_setname_np(pthread_self(), "vl-decoder");
    std::vector<std::shared_ptr<Stream>> streams;
    // UINT64_MAX never equals a real version, so the first round always takes a snapshot.
    uint64_t seenVersion = UINT64_MAX;
    for (;;) {
        {
            std::lock_guard lock(m_registryMutex);
            if (m_registryVersion != seenVersion) {
                seenVersion = m_registryVersion;
                // The snapshot holds shared_ptrs, keeping each stream alive while it is filled
                // outside the registry lock; a freed stream is let go at the next version change.
                streams.clear();
                for (const auto& [h, s] : m_streams)
                    streams.push_back(s);
            }
        }
        // One chunk per stream per round, playing streams first.
        size_t decoded = 0;
        bool playing = false;
        for (const bool first : {true, false})
            for (const auto& s : streams)
                if (s->isPlaying() == first) {
                    decoded += s->fill(kFillChunk);
                    playing |= first;
                }

        std::unique_lock lock(m_workMutex);
        ++m_decodePasses;
        // Counted and signalled before the quit check, so awaitDecoded is woken even on shutdown.
        m_decodedCv.notify_all();
        if (m_quit)
            break;
        // Work done means another round at once. Nothing decoded while a stream plays means a
        // sleep until the earliest ring wants a top-up, kept within 2 ms and 250 ms. With nothing
        // playing it waits until woken.
        if (decoded == 0 && playing) {
            std::chrono::microseconds sleep = kDecoderIdle;
            for (const auto& s : streams)
                if (s->isPlaying())
                    sleep = std::min(sleep, s->untilRefill());
            sleep = std::max(sleep, std::chrono::microseconds(2000));
            m_workCv.wait_for(lock, sleep, [this] { return m_workPending || m_quit; });
        }
        else if (decoded == 0)
            m_workCv.wait(lock, [this] { return m_workPending || m_quit; });
        // Reset after every round, so a request made during the round starts one more without
        // sleeping.
        m_workPending = false;
    }
}

void Engine::housekeepingLoop()
{
    pthread_setname_np(pthread_self(), "vl-housekeeper");
    auto nextPoll = std::chrono::steady_clock::now() + kHousekeeping;
    for (;;) {
        bool dispose = false;
        {
            std::unique_lock lock(m_workMutex);
            // wait_until returns the predicate, so the thread returns only on m_quit; a timeout or
            // a disposal request continues below.
            if (m_houseCv.wait_until(lock, nextPoll, [this] { return m_quit || m_disposeWanted; }) && m_quit)
                return;
            dispose = std::exchange(m_disposeWanted, false);
        }
        if (dispose) {
            std::vector<std::shared_ptr<const void>> dead;
            {
                std::lock_guard lock(m_retireMutex);
                // Swapped out under the lock; the objects are destroyed when `dead` leaves scope,
                // outside the lock.
                dead.swap(m_disposal);
            }
            // Released here, on this thread.
        }
        // A disposal wake-up does not reset the poll deadline, so polls keep their 250 ms pace.
        if (std::chrono::steady_clock::now() >= nextPoll) {
            Poll();
            nextPoll = std::chrono::steady_clock::now() + kHousekeeping;
        }
    }
}

} // namespace vl::audio
