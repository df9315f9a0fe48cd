#include "audio/sdl_output.h"

#include "audio/types.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cctype>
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

SdlOutput::SdlOutput(size_t periodFrames, std::string device, DeviceOpen when, Fallback fallback)
    : m_period(periodFrames < kMinPeriod || periodFrames > kMaxPeriod ? kDefaultPeriod : periodFrames)
    , m_deviceName(std::move(device))
    , m_when(when)
    , m_fallbackRule(fallback)
{
    publish();
}

namespace {

// SDL's audio for the length of a call, for those who hold none.
struct SdlAudioRef {
    bool ok;
    SdlAudioRef()
    {
        if (!SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS))
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    ~SdlAudioRef()
    {
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

std::vector<std::string> RawDevices()
{
    std::vector<std::string> names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0))
            names.emplace_back(name);
    return names;
}

// The own name of a device SDL lists renamed, "Name (2)"; empty when the
// entry has no such suffix.
std::string BaseName(const std::string& listed)
{
    if (listed.size() < 4 || listed.back() != ')')
        return {};
    const auto open = listed.rfind(" (");
    if (open == std::string::npos || open + 2 >= listed.size() - 1)
        return {};
    for (std::size_t i = open + 2; i + 1 < listed.size(); ++i)
        if (listed[i] < '0' || listed[i] > '9')
            return {};
    return listed.substr(0, open);
}

} // namespace

// The entry SDL lists now for a device chosen as `name`: the name itself,
// or, when only renamed copies are there, the newest of them. Empty when
// the device is not there.
std::string ResolveDeviceName(const std::string& name, const std::vector<std::string>& listed)
{
    std::string found;
    for (const std::string& l : listed) {
        if (l == name)
            return l;
        if (BaseName(l) == name)
            found = l;
    }
    return found;
}

std::vector<std::string> ChoosableDeviceNames(const std::vector<std::string>& raw)
{
    std::vector<std::string> names;
    for (const std::string& l : raw) {
        const std::string base = BaseName(l);
        const bool renamed = !base.empty() && std::find(raw.begin(), raw.end(), base) == raw.end();
        const std::string shown = renamed ? base : l;
        if (std::find(names.begin(), names.end(), shown) == names.end())
            names.push_back(shown);
    }
    return names;
}

namespace {

// The device's own rate as the driver reports it; 0 when unknown.
int NativeRate(const std::string& name)
{
    SDL_AudioSpec spec{};
    if (name.empty()) {
#if SDL_VERSION_ATLEAST(2, 24, 0)
        char* defName = nullptr;
        if (SDL_GetDefaultAudioInfo(&defName, &spec, 0) == 0) {
            SDL_free(defName);
            return spec.freq;
        }
#endif
        return 0;
    }
    const std::string wanted = ResolveDeviceName(name, RawDevices());
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* listed = SDL_GetAudioDeviceName(i, 0);
        if (listed && wanted == listed && SDL_GetAudioDeviceSpec(i, 0, &spec) == 0)
            return spec.freq;
    }
    return 0;
}

} // namespace

std::vector<std::string> SdlOutput::PlaybackDevices()
{
    SdlAudioRef sdl;
    return sdl.ok ? ChoosableDeviceNames(RawDevices()) : std::vector<std::string>{};
}

std::string SdlOutput::DriverName()
{
    SdlAudioRef sdl;
    const char* driver = sdl.ok ? SDL_GetCurrentAudioDriver() : nullptr;
    return driver ? driver : "";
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

uint32_t SdlOutput::openNamed(const std::string& name)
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
    if (name.empty())
        return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // A name SDL does not list is still tried: some drivers take names of
    // their own (the disk driver a file).
    std::string listed = ResolveDeviceName(name, RawDevices());
    if (listed.empty())
        listed = name;
    return SDL_OpenAudioDevice(listed.c_str(), 0, &want, &have, 0);
}

bool SdlOutput::openDevice()
{
    SDL_AudioDeviceID dev = openNamed(m_deviceName);
    std::string name = m_deviceName;
    m_fallback = false;
    if (dev == 0 && !m_deviceName.empty() && m_fallbackRule == Fallback::ToDefault) {
        const std::string why = SDL_GetError();
        dev = openNamed({});
        name.clear();
        m_fallback = dev != 0;
        if (dev == 0)
            SDL_SetError("%s", why.c_str());
    }
    if (dev == 0)
        return false;
    m_device = dev;
    m_openName = name;
    m_deviceRate = NativeRate(name);
    m_lost = false;
    SDL_PauseAudioDevice(dev, m_stopped ? 1 : 0);
    return true;
}

void SdlOutput::switchTo(uint32_t dev, const std::string& name)
{
    // The old device is paused first (SDL returns once its callback is
    // out), so the renderer is never called by two devices at once.
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, 1);
    const uint32_t old = m_device;
    m_device = dev;
    m_openName = name;
    m_deviceRate = NativeRate(name);
    m_lost = false;
    SDL_PauseAudioDevice(dev, m_stopped ? 1 : 0);
    if (old != 0)
        SDL_CloseAudioDevice(old);
}

bool SdlOutput::wantedListed() const
{
    return !ResolveDeviceName(m_deviceName, RawDevices()).empty();
}

bool SdlOutput::setDevice(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    Publish publish{*this};
    m_deviceName = name;
    if (!m_renderer || !m_sdlReady || m_device == 0) {
        // Not sounding yet, or lost: the next open or poll takes the new name.
        return true;
    }
    if (m_openName == name && !m_fallback)
        return true;
    if (const uint32_t dev = openNamed(name)) {
        switchTo(dev, name);
        m_fallback = false;
        return true;
    }
    // Missing now: the sound stays where it is until the device appears.
    m_fallback = !name.empty();
    m_lastTry = std::chrono::steady_clock::now();
    return false;
}

void SdlOutput::publish()
{
    OutputStatus st;
    st.wanted = m_deviceName;
    st.device = m_device != 0 ? m_openName : std::string{};
    st.onFallback = m_device != 0 && m_fallback;
    st.lost = m_lost || (m_renderer && m_when == DeviceOpen::OnOpen && m_device == 0);
    st.rate = m_device != 0 ? (m_deviceRate > 0 ? m_deviceRate : kOutputRate) : 0;
    st.bufferFrames = static_cast<int>(m_period);
    std::lock_guard lock(m_snapshotMutex);
    m_snapshot = std::move(st);
    m_snapshotRunning = m_device != 0 && !m_stopped && !m_lost;
    m_snapshotError = m_error;
}

OutputStatus SdlOutput::status() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void SdlOutput::closeDevice()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device); // waits for the callback to return
        m_device = 0;
    }
    m_fallback = false;
}

std::string AudioFailureCause(const std::string& driverAsked, const std::string& driverRunning, int devices,
                              const std::string& sdlError)
{
    std::string lower = sdlError;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string said = sdlError.empty() ? std::string() : " (SDL: " + sdlError + ")";
    const auto isServer = [](const std::string& d) {
        return d == "pulseaudio" || d == "pipewire" || d == "jack";
    };
    if (lower.find("busy") != std::string::npos)
        return "the sound device is busy: another program is using it" + said;
    if (driverRunning.empty()) {
        // No driver started: a sound server asked for (or tried first) is
        // not running, and no sound system stood in for it.
        if (driverAsked.empty() || isServer(driverAsked))
            return "no sound server is running" + said;
        return "the sound driver " + driverAsked + " is not available" + said;
    }
    if (lower.find("connection") != std::string::npos || lower.find("refused") != std::string::npos)
        return "the sound server " + driverRunning + " does not answer" + said;
    if (devices == 0)
        return "no sound device (driver " + driverRunning + " lists none)" + said;
    return "no usable sound device (driver " + driverRunning + ")" + said;
}

namespace {

std::string failureNow()
{
    const char* asked = SDL_getenv("SDL_AUDIODRIVER");
    const char* running = SDL_GetCurrentAudioDriver();
    return AudioFailureCause(asked ? asked : "", running ? running : "",
                             running ? SDL_GetNumAudioDevices(0) : 0, SDL_GetError());
}

} // namespace

bool SdlOutput::openFirstDevice()
{
    if (!m_sdlReady) {
        // SDL would turn SIGINT and SIGTERM into events nobody reads; the
        // program handles its signals itself.
        if (!SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS))
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
            m_error = "No audio output: " + failureNow();
            return false;
        }
        m_sdlReady = true;
        m_addedSeen = g_devicesAdded.load();
    }
    if (openDevice())
        return true;
    m_error = "No audio output: " + failureNow();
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
    Publish publish{*this};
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
    Publish publish{*this};
    closeDevice();
    m_renderer = nullptr;
    m_lost = false;
    releaseSdl();
}

void SdlOutput::stop()
{
    std::lock_guard lock(m_mutex);
    Publish publish{*this};
    m_stopped = true;
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, 1); // returns once the callback is out
}

bool SdlOutput::start()
{
    std::lock_guard lock(m_mutex);
    Publish publish{*this};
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
    Publish publish{*this};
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
        const bool fallback = m_fallback;
        closeDevice();
        m_fallback = fallback;
        m_lost = true;
        m_lastTry = std::chrono::steady_clock::now();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_lost) {
        if (added || now - m_lastTry >= kRetryInterval) {
            m_lastTry = now;
            // The lost device itself, or the wanted one it stood in for;
            // never another in its place.
            const bool toWanted = m_fallback && wantedListed();
            const std::string name = toWanted ? m_deviceName : m_openName;
            if (const uint32_t dev = openNamed(name)) {
                m_openName = name;
                m_fallback = m_fallback && !toWanted;
                m_device = dev;
                m_lost = false;
                SDL_PauseAudioDevice(dev, m_stopped ? 1 : 0);
            }
        }
        return;
    }
    if (m_fallback && m_device != 0 && (added || now - m_lastTry >= kRetryInterval)) {
        m_lastTry = now;
        if (wantedListed()) {
            if (const uint32_t dev = openNamed(m_deviceName)) {
                switchTo(dev, m_deviceName);
                m_fallback = false;
            }
        }
    }
}

bool SdlOutput::running() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshotRunning;
}

std::string SdlOutput::error() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshotError;
}

} // namespace vl::audio
