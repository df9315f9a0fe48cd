#pragma once
// A sound device through SDL2: float stereo at 44100 Hz, SDL converting to
// whatever the hardware wants, a period of 64 to 4096 frames (512 unless
// told: no late period under load in the player's bench, and 19 ms from
// PLAY to sound).
//
// Which device: the default one, or the one SDL names `device` (as listed by
// SDL_GetAudioDeviceName). When: with DeviceOpen::OnOpen, open() takes SDL's
// audio and the device, so an engine's Init fails without one (the player).
// With DeviceOpen::OnStart, open() only attaches the engine; the first
// start() takes SDL's audio and the device, and close() gives both back (the
// preview player, which holds no device while it has never sounded).
//
// SDL's audio subsystem is taken with SDL_InitSubSystem and given back with
// SDL_QuitSubSystem, so other SDL audio users in the process (another output
// among them) keep their own reference. SDL_Quit is never called.
//
// A named device that is missing when the output first opens: with
// Fallback::ToDefault the default device plays instead, and poll() moves
// the sound to the named one as soon as SDL lists it. setDevice() moves the
// sound to another device while the engine runs on: the new device is
// opened before the old one is closed, so the gap is about one period.
//
// A lost device (unplugged, the sound server gone) does not end anything:
// poll() notices it, from SDL's device events and the device's status, and
// reopens the same device as soon as one is there (on SDL's "device added"
// event, or by trying again every second); meanwhile nothing sounds, so the
// show's sound never turns up on another device by itself. The engine
// calls poll() from its housekeeping thread, never from the audio callback.
//
// Opening a device asks the sound server and waits on it for as long as it
// hangs. status(), running() and error() never wait behind such a call:
// they read what the last call left (a snapshot of its own lock).

#include "audio/output.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vl::audio {

// SDL lists a device that comes back after it was unplugged as "Name (2)",
// "Name (3)"..., as it does a second device of the same name. The entry
// listed now for a device chosen as `name`: the name itself, or the newest
// renamed copy when only those are there; empty when it is not there.
std::string ResolveDeviceName(const std::string& name, const std::vector<std::string>& listed);
// The names an operator chooses among: a renamed copy whose own name is
// not listed shows under that name.
std::vector<std::string> ChoosableDeviceNames(const std::vector<std::string>& listed);

// Why SDL's audio did not open, in the operator's words: no sound server,
// the device busy, or no device. `driverAsked` is the driver the
// environment names (SDL_AUDIODRIVER, may be empty), `driverRunning` the one
// SDL started (empty when none did), `devices` how many playback devices it
// lists, `sdlError` what SDL_GetError said.
std::string AudioFailureCause(const std::string& driverAsked, const std::string& driverRunning, int devices,
                              const std::string& sdlError);

class SdlOutput final : public Output {
public:
    static constexpr size_t kMinPeriod = 64;
    static constexpr size_t kMaxPeriod = 4096;
    static constexpr size_t kDefaultPeriod = 512;

    enum class DeviceOpen { OnOpen, OnStart };
    enum class Fallback { None, ToDefault };

    explicit SdlOutput(size_t periodFrames = 512, std::string device = {},
                       DeviceOpen when = DeviceOpen::OnOpen, Fallback fallback = Fallback::None);
    ~SdlOutput() override;

    // The playback devices SDL's driver lists now, by the names setDevice
    // and the constructor take. Empty when SDL has no audio.
    static std::vector<std::string> PlaybackDevices();
    // The driver SDL uses for audio (pulseaudio, pipewire, alsa, jack,
    // disk...); empty when SDL has no audio.
    static std::string DriverName();

    bool open(Renderer& r) override;
    void close() override;
    void stop() override;
    bool start() override;
    void poll() override;
    bool running() const override;
    std::string error() const override;
    bool setDevice(const std::string& name) override;
    OutputStatus status() const override;

private:
    static void callback(void* user, uint8_t* stream, int len);
    // Under m_mutex: SDL's audio and the device, both or neither.
    bool openFirstDevice();
    // Opens `name` (empty: the default) paused; 0 when it cannot.
    uint32_t openNamed(const std::string& name);
    // Opens the wanted device, or the default instead when allowed.
    bool openDevice();
    // Moves delivery from the open device to `dev`, opened as `name`.
    void switchTo(uint32_t dev, const std::string& name);
    void closeDevice();
    void releaseSdl();
    bool wantedListed() const;
    // Under m_mutex: copies the state that status(), running() and error()
    // read into the snapshot.
    void publish();
    struct Publish {
        SdlOutput& out;
        ~Publish() { out.publish(); }
    };

    const size_t m_period;
    std::string m_deviceName; // the wanted device; empty: the default
    std::string m_openName;   // the device open now
    const DeviceOpen m_when;
    const Fallback m_fallbackRule;
    bool m_fallback = false;  // the default plays while the wanted is missing
    int m_deviceRate = 0;
    mutable std::mutex m_mutex;
    Renderer* m_renderer = nullptr;
    bool m_sdlReady = false;
    uint32_t m_device = 0;
    bool m_stopped = false;
    bool m_lost = false;
    uint64_t m_addedSeen = 0; // device-added events counted when last polled
    std::chrono::steady_clock::time_point m_lastTry{};
    std::string m_error;

    mutable std::mutex m_snapshotMutex; // guards the three below
    OutputStatus m_snapshot;
    bool m_snapshotRunning = false;
    std::string m_snapshotError;
};

} // namespace vl::audio
