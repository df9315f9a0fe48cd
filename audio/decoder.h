#pragma once
// Reads one audio file and delivers its audio at the output rate.
//
// libsndfile decodes (MP3, WAV, FLAC, OGG/Vorbis, Opus ...); files at another
// rate go through libsoxr. The output has one channel for a mono stream (all
// file channels averaged) and two otherwise (a file with more than two
// channels gives its first two).
//
// Threading: not thread-safe. Its owner (Stream) serialises every call with
// its decoder mutex; calls do file I/O and may take milliseconds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
typedef struct soxr* soxr_t;

namespace vl::audio {

class Decoder {
public:
    // nullptr when the path is not a regular readable file in a format the
    // decoder knows, or the file declares no usable audio.
    static std::unique_ptr<Decoder> open(const std::string& path, bool mono);
    ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    int fileRate() const noexcept { return m_fileRate; }
    int fileChannels() const noexcept { return m_fileChannels; }
    int outChannels() const noexcept { return m_outChannels; }
    // Frames the file's header announces (may be wrong for MP3).
    uint64_t announcedFrames() const noexcept { return m_announced; }

    // Decodes up to maxFrames output-rate frames into dst (outChannels()
    // interleaved). Returns fewer only at the end; 0 once everything is out.
    size_t read(float* dst, size_t maxFrames);

    // True once the file is exhausted and every frame has been read out.
    bool finished() const noexcept { return m_finished; }

    // True once the file itself is exhausted (its true length is known).
    bool fileEnded() const noexcept { return m_fileEnded; }

    // File frames consumed so far, counted from the start of the file.
    uint64_t fileFramesRead() const noexcept { return m_filePos; }

    // Moves to the file frame `frame`; the next read() starts there.
    bool seek(uint64_t frame);

private:
    Decoder() = default;
    size_t pullFile(); // refills m_in from the file; returns frames added

    SNDFILE* m_file = nullptr;
    soxr_t m_soxr = nullptr;
    int m_fileRate = 0;
    int m_fileChannels = 0;
    int m_outChannels = 0;
    bool m_mono = false;
    bool m_seekable = false;
    uint64_t m_announced = 0;

    uint64_t m_filePos = 0;
    bool m_fileEnded = false;
    bool m_finished = false;

    std::vector<float> m_raw; // file frames, file channels
    std::vector<float> m_in;  // file frames, out channels
    size_t m_inPos = 0;       // frames of m_in already consumed
    size_t m_inLen = 0;       // frames held in m_in
};

} // namespace vl::audio
