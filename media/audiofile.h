#pragma once
// One audio file opened for reading with libsndfile, delivered as
// interleaved stereo float frames at the file's own sample rate.
// Not thread-safe: one thread at a time uses an AudioFile.

#include <cstdint>
#include <string>

struct sf_private_tag;

namespace vl::media {

class AudioFile {
public:
    AudioFile() = default;
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens path (closing any previous file). On failure returns false and
    // error() tells why, in words fit for the operator.
    bool open(const std::string& path);
    void close();
    bool isOpen() const noexcept { return m_file != nullptr; }
    const std::string& error() const noexcept { return m_error; }

    int sampleRate() const noexcept { return m_rate; }
    int channels() const noexcept { return m_channels; }
    // Frames as the file announces them; 0 when unknown.
    std::int64_t frames() const noexcept { return m_frames; }
    // Length in whole milliseconds (fraction dropped); 0 when not open.
    std::int64_t lengthMs() const noexcept;

    // Reads up to count frames as interleaved stereo into out (2 * count
    // floats). Mono is doubled to both sides; of more channels the first two
    // are taken. Returns the frames read; fewer than asked means the end.
    std::size_t readStereo(float* out, std::size_t count);

    // Back to the first frame. Returns false when the file cannot seek.
    bool rewind();

private:
    sf_private_tag* m_file = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    std::int64_t m_frames = 0;
    std::string m_error;
    std::string m_path;
};

// Length of an audio file in whole milliseconds without playing it, or -1
// when it cannot be opened (error then tells why, when given).
std::int64_t MediaLengthMs(const std::string& path, std::string* error = nullptr);

} // namespace vl::media
