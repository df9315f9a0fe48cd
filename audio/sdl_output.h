#pragma once
// The default sound device through SDL2: float stereo at 44100 Hz, SDL
// converting to whatever the hardware wants, a period of at most 512 frames.
//
// A lost device (unplugged, the sound server gone) does not end anything:
// poll() notices it, from SDL's device events and the device's status, and
// reopens the default device as soon as one is there (on SDL's "device
// added" event, or by trying again every second). The engine calls poll()
// from its housekeeping thread, never from the audio callback.

#include "audio/output.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace vl::audio {

class SdlOutput final : public Output {
public:
    explicit SdlOutput(size_t periodFrames = 512);
    ~SdlOutput() override;

    bool open(Renderer& r) override;
    void close() override;
    void stop() override;
    void start() override;
    void poll() override;
    bool running() const override;

private:
    static void callback(void* user, uint8_t* stream, int len);
    bool openDevice(); // under m_mutex
    void closeDevice();

    const size_t m_period;
    mutable std::mutex m_mutex;
    Renderer* m_renderer = nullptr;
    bool m_sdlReady = false;
    uint32_t m_device = 0;
    bool m_stopped = false;
    bool m_lost = false;
    std::chrono::steady_clock::time_point m_lastTry{};
};

} // namespace vl::audio
