#pragma once
// Where the engine's mix goes: the sound device, or a test's buffer.
//
// An output pulls periods of float stereo at 44100 Hz from its Renderer (the
// engine). Threading: open/close/stop/start come from the UI thread, poll()
// from the engine's housekeeping thread; implementations make these safe
// against each other. Renderer::mix() runs on the output's audio context.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vl::audio {

class Renderer {
public:
    // Audio context: writes exactly `frames` stereo frames to out. Never
    // blocks, allocates or reads a file.
    virtual void mix(float* out, size_t frames) noexcept = 0;
    // Outputs that are not real time (tests) call this before mix(): it
    // waits until every playing stream has `frames` frames decoded, or has
    // reached its end, so what comes out does not depend on thread timing.
    virtual void awaitDecoded(size_t frames) = 0;

protected:
    ~Renderer() = default;
};

// What an output is doing, for the operator's panel.
struct OutputStatus {
    std::string wanted;    // the device asked for; empty: the default
    std::string device;    // the device open now; empty: the default or none
    bool onFallback = false; // the wanted device is missing: the default plays
    bool lost = false;     // no device at all: nothing sounds until one is back
    int rate = 0;          // the device's rate, 0 while none is open
    int bufferFrames = 0;  // frames per period the device asks for
};

class Output {
public:
    virtual ~Output() = default;

    // Starts delivering periods to r. False when there is no device.
    virtual bool open(Renderer& r) = 0;
    // Ends delivery; once it returns, r is not called again.
    virtual void close() = 0;
    // Halts and resumes delivery on purpose (the engine's Stop and Start).
    // start() is false when delivery cannot resume because no device could
    // be opened (an output that opens its device on start; see SdlOutput).
    virtual void stop() = 0;
    virtual bool start() = 0;
    // Housekeeping, off the audio context: notice a lost device and reopen
    // it when it is back.
    virtual void poll() {}
    // True while periods are being delivered: open, not stopped, device present.
    virtual bool running() const = 0;
    // Why the last open() or start() failed, in words for the operator;
    // empty when the output has no more to say.
    virtual std::string error() const { return {}; }
    // Moves delivery to another device (empty: the default) without stopping
    // the renderer: streams keep their positions. False when the output
    // cannot change device; a wanted device that is missing is taken up
    // when it appears, and the default plays meanwhile.
    virtual bool setDevice(const std::string& /*name*/) { return false; }
    virtual OutputStatus status() const { return {}; }
};

// An output driven by the caller, for tests and benchmarks: render() mixes
// exactly the frames asked for, in periods of at most periodFrames, after the
// decoder has supplied them. Its device can be made to vanish and return, to
// exercise the engine's recovery without hardware.
class ManualOutput final : public Output {
public:
    explicit ManualOutput(size_t periodFrames = 512);

    // Writes `frames` stereo frames to out. While closed, stopped or with the
    // device lost it writes silence and the engine is not asked (its streams
    // do not move), as with a dead sound card.
    void render(float* out, size_t frames);
    std::vector<float> render(size_t frames);

    // The device disappears: delivery stops until poll() reopens it after
    // restoreDevice().
    void loseDevice();
    void restoreDevice();

    bool open(Renderer& r) override;
    void close() override;
    void stop() override;
    bool start() override;
    void poll() override;
    bool running() const override;

    size_t periodFrames() const noexcept { return m_period; }

private:
    const size_t m_period;
    mutable std::mutex m_mutex; // open/close/poll against render
    Renderer* m_renderer = nullptr;
    bool m_stopped = false;
    bool m_lost = false;      // delivery stopped by the device's loss
    bool m_available = true;  // a device exists to reopen
};

} // namespace vl::audio
