#pragma once
// The preview player: a Preview on an engine of its own, so a file listened
// to in a dialog or in the builder goes through the same decoder, stream,
// ring and SDL output as the stage, but never into the stage's mix.
//
// The engine starts (Init) at the first open() with an SdlOutput that takes
// SDL's audio and its device only at the first play(). A file can so be
// opened for its length without any device, and opening one file after
// another for their lengths only swaps the stream. Once a file has played,
// close() or the next open() ends the engine (Free) and gives the device
// back; halt() and stop() only pause it.
//
// Threading: every call comes from the UI thread. The engine's threads and
// its audio callback do the rest, under the engine's contract (engine.h):
// the callback takes no lock, allocates nothing and touches no file.

#include "audio/engine.h"
#include "audio/preview.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vl::audio {

class PreviewPlayer final : public Preview {
public:
    // device: SDL's name of the output device to listen on; empty for the
    // system's default device.
    explicit PreviewPlayer(std::string device = {});
    // The device asked for anew at every play(): a pre-listen the operator
    // moves to other headphones follows at its next play.
    explicit PreviewPlayer(std::function<std::string()> deviceOf);
    ~PreviewPlayer() override;
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Preview. The file name is kept even when the open fails.
    bool hasFileName() const override { return !m_fileName.empty(); }
    bool open(const std::string& path) override;
    std::int64_t lengthMs() const override;
    bool play() override;
    void halt() override;
    void stop() override;
    std::string error() const override { return m_error; }
    bool probe(const std::string& path, std::int64_t& lengthMs, std::string& error) const override;

    // Stops and closes the file and the audio device; the file name stays.
    void close();

    const std::string& fileName() const noexcept { return m_fileName; }
    // Milliseconds of the file played since its start.
    std::int64_t positionMs() const;
    // True from play() until halt(), stop() or the end of the file.
    bool isPlaying() const;

private:
    void closeStream();
    std::int64_t bytesToMs(std::uint64_t bytes) const;
    static std::string openFailure(const std::string& path);

    std::string m_device;
    std::function<std::string()> m_deviceOf;
    Engine m_engine;
    bool m_engineUp = false;    // between Init and Free
    bool m_deviceTaken = false; // a play() since Init may hold the device
    Handle m_stream = 0;
    ChannelInfo m_info;
    std::string m_fileName;
    std::string m_error;
};

} // namespace vl::audio
