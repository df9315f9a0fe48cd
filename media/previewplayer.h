#pragma once
// The preview player of the program builder and of the player's browsing
// dialogs: open one audio file, learn its length, play, halt and stop it.
// It stands apart from the stage engine: it opens its own SDL audio device
// and streams from the file on its own decoder thread.
//
// Threading: every public function is called from one thread (the UI
// thread). Behind it the decoder thread reads the file into a ring buffer
// and the SDL callback only copies from that buffer: no file access, lock or
// allocation in the callback.
//
// SDL: the audio subsystem is taken with SDL_InitSubSystem on the first
// play() and given back with SDL_QuitSubSystem when the player is destroyed,
// so another SDL audio user in the same process keeps its own reference.
// SDL_Quit is never called.

#include "media/audiofile.h"
#include "media/ringbuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vl::media {

class PreviewPlayer {
public:
    PreviewPlayer();
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Closes the previous file and opens path. The file name is kept even
    // when the open fails, so hasFileName() tells whether anything was ever
    // opened. Returns false with error() set when the file is missing or not
    // audio. Needs no audio device.
    bool open(const std::string& path);

    // Stops and closes the file and the audio device; the file name stays.
    void close();

    const std::string& fileName() const noexcept { return m_fileName; }
    bool hasFileName() const noexcept { return !m_fileName.empty(); }
    bool isOpen() const noexcept { return m_file.isOpen(); }

    // Length of the open file in whole milliseconds; 0 when none is open.
    std::int64_t lengthMs() const noexcept { return m_file.lengthMs(); }
    // Milliseconds handed to the audio device since the start.
    std::int64_t positionMs() const noexcept;

    // Starts, or resumes after halt(); a file that played to its end starts
    // again from the beginning. Returns false with error() set when no file
    // is open or no audio device can be opened.
    bool play();
    // Pauses where it is; play() goes on from there.
    void halt();
    // Stops and goes back to the beginning.
    void stop();

    // True from play() until halt(), stop() or the end of the file.
    bool isPlaying() const noexcept;

    // Why the last open() or play() failed.
    const std::string& error() const noexcept { return m_error; }

private:
    bool openDevice();
    void closeDevice();
    void startDecoder();
    void stopDecoder();
    void decodeLoop();
    void rewindToStart();
    static void audioCallback(void* self, unsigned char* stream, int len);

    std::string m_fileName;
    std::string m_error;
    AudioFile m_file; // decoder thread's while it runs, UI thread's otherwise

    RingBuffer m_ring;
    std::thread m_decoder;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_decoderRun{false};
    std::atomic<bool> m_decodedAll{false}; // decoder reached the end of file
    std::atomic<bool> m_finished{false};   // callback played out the end
    std::atomic<std::int64_t> m_framesPlayed{0};

    std::uint32_t m_device = 0; // SDL_AudioDeviceID; 0 = none
    int m_deviceRate = 0;
    bool m_sdlAudio = false; // holding a reference on SDL's audio subsystem
    bool m_playing = false;  // device unpaused by play()
};

} // namespace vl::media
