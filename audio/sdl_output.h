#pragma once
// A sound device through SDL2: float stereo at 44100 Hz, SDL converting to
// whatever the hardware wants, a period of at most 512 frames.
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
// A lost device (unplugged, the sound server gone) does not end anything:
// poll() notices it, from SDL's device events and the device's status, and
// reopens the same device as soon as one is there (on SDL's "device added"
// event, or by trying again every second). The engine calls poll() from its
// housekeeping thread, never from the audio callback.

#include "audio/output.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace vl::audio {

class SdlOutput final : public Output {
public:
    enum class DeviceOpen { OnOpen, OnStart };

    explicit SdlOutput(size_t periodFrames = 512, std::string device = {},
                       DeviceOpen when = DeviceOpen::OnOpen);
    ~SdlOutput() override;

    bool open(Renderer& r) override;
    void close() override;
    void stop() override;
    bool start() override;
    void poll() override;
    bool running() const override;
    std::string error() const override;

private:
    static void callback(void* user, uint8_t* stream, int len);
    // Under m_mutex: SDL's audio and the device, both or neither.
    bool openFirstDevice();
    bool openDevice();
    void closeDevice();
    void releaseSdl();

    const size_t m_period;
    const std::string m_deviceName; // empty: the default device
    const DeviceOpen m_when;
    mutable std::mutex m_mutex;
    Renderer* m_renderer = nullptr;
    bool m_sdlReady = false;
    uint32_t m_device = 0;
    bool m_stopped = false;
    bool m_lost = false;
    uint64_t m_addedSeen = 0; // device-added events counted when last polled
    std::chrono::steady_clock::time_point m_lastTry{};
    std::string m_error;
};

} // namespace vl::audio
