#pragma once
// What the browsing dialogs and the program builder need of a player for
// listening to a file before it goes into a list (their MediaPlayer1): open
// it, learn its length, play, halt and stop it. PreviewPlayer is the real
// one; tests pass a recording fake.
//
// Threading: every call comes from the UI thread.

#include <cstdint>
#include <string>

namespace vl::audio {

class Preview {
public:
    virtual ~Preview() = default;
    // True once any file was opened, even when that open failed.
    virtual bool hasFileName() const = 0;
    // Closes the previous file and opens path; false with error() set when
    // it is missing or not audio. Needs no audio device.
    virtual bool open(const std::string& path) = 0;
    // Length of the open file in whole milliseconds; 0 when none is open.
    virtual std::int64_t lengthMs() const = 0;
    // Starts, or resumes after halt(); a file that played to its end starts
    // again from the beginning. False with error() set when no file is open
    // or no audio device can be opened.
    virtual bool play() = 0;
    // Pauses where it is; play() goes on from there.
    virtual void halt() = 0;
    // Stops and goes back to the beginning.
    virtual void stop() = 0;
    // Why the last open() or play() failed: a message for the operator as
    // it stands (an open's names the file).
    virtual std::string error() const = 0;
    // The length in milliseconds that open() would give path, found
    // without touching what is open or playing; false with `error` set when
    // it would not open (a message naming the file, as open()'s). Safe to call from any thread, also while the UI
    // thread uses this preview.
    virtual bool probe(const std::string& path, std::int64_t& lengthMs, std::string& error) const = 0;
};

} // namespace vl::audio
