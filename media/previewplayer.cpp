#include "media/previewplayer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace vl::media {

namespace {
constexpr std::size_t kRingFrames = 32768;  // about 0.7 s at 44.1 kHz
constexpr std::size_t kChunkFrames = 4096;  // one read from the file
constexpr Uint16 kDeviceFrames = 1024;      // one device period
} // namespace

PreviewPlayer::PreviewPlayer() : m_ring(kRingFrames * 2) {}

PreviewPlayer::~PreviewPlayer()
{
    close();
    if (m_sdlAudio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool PreviewPlayer::open(const std::string& path)
{
    close();
    m_fileName = path;
    m_error.clear();
    if (!m_file.open(path)) {
        m_error = m_file.error();
        return false;
    }
    rewindToStart();
    return true;
}

void PreviewPlayer::close()
{
    stop();
    closeDevice();
    m_file.close();
}

std::int64_t PreviewPlayer::positionMs() const noexcept
{
    const int rate = m_file.sampleRate();
    return rate > 0 ? m_framesPlayed.load() * 1000 / rate : 0;
}

bool PreviewPlayer::isPlaying() const noexcept
{
    return m_playing && !m_finished.load(std::memory_order_acquire);
}

bool PreviewPlayer::play()
{
    m_error.clear();
    if (!m_file.isOpen()) {
        m_error = m_fileName.empty() ? "No file is open." : "\"" + m_fileName + "\" is not open.";
        return false;
    }
    if (m_finished.load(std::memory_order_acquire))
        stop();
    if (!openDevice())
        return false;
    if (!m_decoder.joinable())
        startDecoder();
    SDL_PauseAudioDevice(m_device, 0);
    m_playing = true;
    return true;
}

void PreviewPlayer::halt()
{
    if (m_device)
        SDL_PauseAudioDevice(m_device, 1);
    m_playing = false;
}

void PreviewPlayer::stop()
{
    halt(); // once paused, SDL no longer calls the callback
    stopDecoder();
    if (m_file.isOpen())
        rewindToStart();
}

void PreviewPlayer::rewindToStart()
{
    if (!m_file.rewind())
        m_file.open(m_fileName); // a stream that cannot seek starts over
    m_ring.reset();
    m_framesPlayed.store(0);
    m_decodedAll.store(false);
    m_finished.store(false);
}

bool PreviewPlayer::openDevice()
{
    if (m_device && m_deviceRate == m_file.sampleRate())
        return true;
    closeDevice();
    if (!m_sdlAudio) {
        // SDL's audio brings up its event subsystem, which by default turns
        // SIGINT and SIGTERM into SDL_QUIT events. Nobody here reads SDL
        // events, so the program would no longer end on those signals.
        // Another SDL user that set the hint its own way is left alone.
        if (!SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS))
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            m_error = std::string("No audio output: ") + SDL_GetError();
            return false;
        }
        m_sdlAudio = true;
    }
    SDL_AudioSpec want{};
    want.freq = m_file.sampleRate();
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &PreviewPlayer::audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        m_error = std::string("No audio output: ") + SDL_GetError();
        return false;
    }
    m_device = dev;
    m_deviceRate = want.freq;
    return true;
}

void PreviewPlayer::closeDevice()
{
    if (m_device)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_deviceRate = 0;
    m_playing = false;
}

void PreviewPlayer::startDecoder()
{
    // Fill the ring before the device runs so the first period has sound.
    std::vector<float> chunk(kChunkFrames * 2);
    while (!m_decodedAll.load() && m_ring.writable() >= chunk.size()) {
        const std::size_t got = m_file.readStereo(chunk.data(), kChunkFrames);
        m_ring.write(chunk.data(), got * 2);
        if (got < kChunkFrames)
            m_decodedAll.store(true, std::memory_order_release);
    }
    if (m_decodedAll.load())
        return; // the whole file sits in the ring
    m_decoderRun.store(true);
    m_decoder = std::thread(&PreviewPlayer::decodeLoop, this);
}

void PreviewPlayer::stopDecoder()
{
    if (!m_decoder.joinable())
        return;
    {
        std::lock_guard lock(m_wakeMutex);
        m_decoderRun.store(false);
    }
    m_wake.notify_all();
    m_decoder.join();
}

void PreviewPlayer::decodeLoop()
{
    std::vector<float> chunk(kChunkFrames * 2);
    while (m_decoderRun.load()) {
        if (m_ring.writable() < chunk.size()) {
            // The callback drains about 23 ms per period; a short nap keeps
            // it fed without the callback ever having to signal.
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(10),
                            [this] { return !m_decoderRun.load(); });
            continue;
        }
        const std::size_t got = m_file.readStereo(chunk.data(), kChunkFrames);
        m_ring.write(chunk.data(), got * 2);
        if (got < kChunkFrames) {
            m_decodedAll.store(true, std::memory_order_release);
            return;
        }
    }
}

void PreviewPlayer::audioCallback(void* self, unsigned char* stream, int len)
{
    auto* p = static_cast<PreviewPlayer*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t want = static_cast<std::size_t>(len) / sizeof(float);
    const std::size_t got = p->m_ring.read(out, want);
    std::fill(out + got, out + want, 0.0f);
    p->m_framesPlayed.fetch_add(static_cast<std::int64_t>(got / 2), std::memory_order_relaxed);
    if (got < want && p->m_decodedAll.load(std::memory_order_acquire) && p->m_ring.readable() == 0)
        p->m_finished.store(true, std::memory_order_release);
}

} // namespace vl::media
