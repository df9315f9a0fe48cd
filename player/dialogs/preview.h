#pragma once
// The dialogs' preview player (MediaPlayer1): learns a file's length and
// plays it for listening. An interface so the dialog models can be driven
// without a sound device; the application uses the shared media player.

#include <cstdint>
#include <memory>
#include <string>

namespace vl {

class Preview {
public:
    virtual ~Preview() = default;
    // True once any file was opened, even when that open failed.
    virtual bool hasFileName() const = 0;
    // Opens path; false with error() set when it is missing or not audio.
    virtual bool open(const std::string& path) = 0;
    // Length of the open file in whole milliseconds.
    virtual std::int64_t lengthMs() const = 0;
    // Starts or resumes; false with error() set without a device.
    virtual bool play() = 0;
    // Pauses where it is.
    virtual void halt() = 0;
    // Stops and rewinds.
    virtual void stop() = 0;
    virtual std::string error() const = 0;
};

// The shared preview player of media/ (its own SDL device, default output).
std::unique_ptr<Preview> MakeMediaPreview();

} // namespace vl
