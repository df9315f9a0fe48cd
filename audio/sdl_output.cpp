#include "audio/sdl_output.h"

#include "audio/types.h"

#include <SDL.h>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vl::audio {

namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);

// SDL has one event queue per process. Several outputs drain its
// device-added events; each counts them here, so every output learns of a
// new device whichever of them took the event.
std::atomic<uint64_t> g_devicesAdded{0};

// The audio thread must not wait behind the UI, the decoder or anything else
// the machine runs: where the system allows it (root, or an RLIMIT_RTPRIO
// grant), it takes real-time round-robin scheduling, as pro-audio servers
// do; otherwise the highest nice level it may have. Done once per thread, on
// its first callback.
void raiseAudioThreadPriority()
{
    thread_local bool done = false;
    if (done)
        return;
    done = true;
    sched_param param{};
    param.sched_priority = 70;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return;
    const int tid = static_cast<int>(::syscall(SYS_gettid));
    for (int nice = -20; nice <= 0; nice += 5)
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
            return;
}

} // namespace

SdlOutput::SdlOutput(size_t periodFrames, std::string device, DeviceOpen when)
    : m_period(periodFrames == 0 || periodFrames > 512 ? 512 : periodFrames)
    , m_deviceName(std::move(device))
    , m_when(when)
{
}

SdlOutput::~SdlOutput()
{
    close();
}

void SdlOutput::callback(void* user, uint8_t* stream, int len)
{
    auto* self = static_cast<SdlOutput*>(user);
    raiseAudioThreadPriority();
    // m_renderer is fixed while the device is open: set before SDL starts the
    // device, cleared only after SDL has stopped calling us.
    self->m_renderer->mix(reinterpret_cast<float*>(stream),
                          static_cast<size_t>(len) / (sizeof(float) * kOutputChannels));
}

bool SdlOutput::openDevice()
{
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = static_cast<Uint16>(m_period);
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to the hardware's format, rate and
    // period, and calls us with exactly what we asked for.
    const char* name = m_deviceName.empty() ? nullptr : m_deviceName.c_str();
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (dev == 0)
        return false;
    m_device = dev;
    m_lost = false;
    SDL_PauseAudioDevice(dev, m_stopped ? 1 : 0);
    return true;
}

void SdlOutput::closeDevice()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device); // waits for the callback to return
        m_device = 0;
    }
}

bool SdlOutput::openFirstDevice()
{
    if (!m_sdlReady) {
        // SDL would turn SIGINT and SIGTERM into events nobody reads; the
        // program handles its signals itself.
        if (!SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS))
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
            m_error = std::string("No audio output: ") + SDL_GetError();
            return false;
        }
        m_sdlReady = true;
        m_addedSeen = g_devicesAdded.load();
    }
    if (openDevice())
        return true;
    m_error = std::string("No audio output: ") + SDL_GetError();
    releaseSdl();
    return false;
}

void SdlOutput::releaseSdl()
{
    if (m_sdlReady) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        m_sdlReady = false;
    }
}

bool SdlOutput::open(Renderer& r)
{
    std::lock_guard lock(m_mutex);
    if (m_renderer)
        return false;
    m_error.clear();
    m_renderer = &r;
    m_stopped = false;
    if (m_when == DeviceOpen::OnStart)
        return true;
    if (!openFirstDevice()) {
        m_renderer = nullptr;
        return false;
    }
    return true;
}

void SdlOutput::close()
{
    std::lock_guard lock(m_mutex);
    closeDevice();
    m_renderer = nullptr;
    m_lost = false;
    releaseSdl();
}

void SdlOutput::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, 1); // returns once the callback is out
}

bool SdlOutput::start()
{
    std::lock_guard lock(m_mutex);
    m_stopped = false;
    if (m_device != 0) {
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }
    // A lost device comes back through poll(); only a device never opened
    // (or given back by close) is opened here.
    if (!m_renderer || m_when == DeviceOpen::OnOpen || m_lost)
        return true;
    m_error.clear();
    if (openFirstDevice())
        return true;
    m_stopped = true;
    return false;
}

void SdlOutput::poll()
{
    std::lock_guard lock(m_mutex);
    if (!m_renderer || !m_sdlReady)
        return;

    bool removed = false;
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED) > 0) {
        if (ev.adevice.iscapture)
            continue;
        if (ev.type == SDL_AUDIODEVICEADDED)
            g_devicesAdded.fetch_add(1);
        else if (ev.adevice.which == m_device)
            removed = true; // another output's removal shows in its device's status
    }
    const uint64_t addedNow = g_devicesAdded.load();
    const bool added = addedNow != m_addedSeen;
    m_addedSeen = addedNow;

    if (m_device != 0 && (removed || SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED)) {
        // The device is gone. The engine keeps its streams; nothing is
        // consumed until a device is back.
        closeDevice();
        m_lost = true;
        m_lastTry = std::chrono::steady_clock::now();
        return;
    }
    if (m_lost) {
        const auto now = std::chrono::steady_clock::now();
        if (added || now - m_lastTry >= kRetryInterval) {
            m_lastTry = now;
            openDevice();
        }
    }
}

bool SdlOutput::running() const
{
    std::lock_guard lock(m_mutex);
    return m_device != 0 && !m_stopped && !m_lost;
}

std::string SdlOutput::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace vl::audio
