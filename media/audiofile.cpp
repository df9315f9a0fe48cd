/*
 * Wraps a libsndfile handle. open checks the path and the announced format and keeps the rate,
 * channels and frame count; close resets them. readStereo converts any channel layout to
 * interleaved stereo floats. MediaLengthMs opens a local AudioFile only to compute its length, and
 * the destructor closes it on return.
 */
#include "media/audiofile.h"

#include <sndfile.h>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace vl::media {

AudioFile::~AudioFile()
{
    close();
}

bool AudioFile::open(const std::string& path)
{
    close();
    m_error.clear();
    m_path = path;
    if (path.empty()) {
        m_error = "No file name.";
        return false;
    }
    // libsndfile would open a folder or a device node and fail later in
    // stranger ways; only regular files are audio files here.
    struct stat st{};
    // A failed stat falls through, so sf_open reports the reason itself.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_error = "Cannot open \"" + path + "\": not a file.";
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        m_error = "Cannot open \"" + path + "\": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        m_error = "Cannot open \"" + path + "\": no audio in the file.";
        return false;
    }
    m_file = file;
    m_rate = info.samplerate;
    m_channels = info.channels;
    // A frame count that is not positive, or that equals SF_COUNT_MAX, is stored as 0, which
    // frames() reports as unknown.
    m_frames = (info.frames > 0 && info.frames < SF_COUNT_MAX) ? info.frames : 0;
    return true;
}

void AudioFile::close()
{
    if (m_file)
        sf_close(m_file);
    m_file = nullptr;
    m_rate = 0;
    m_channels = 0;
    m_frames = 0;
}

std::int64_t AudioFile::lengthMs() const noexcept
{
    if (!m_file || m_rate <= 0)
        return 0;
    // For example, 441000 frames at 44100 Hz give 10000 ms. Multiplying first keeps the fraction
    // of a second until the division truncates.
    return m_frames * 1000 / m_rate;
}

std::size_t AudioFile::readStereo(float* out, std::size_t count)
{
    if (!m_file || count == 0)
        return 0;
    if (m_channels == 2)
        return static_cast<std::size_t>(sf_readf_float(m_file, out, static_cast<sf_count_t>(count)));

    // Read the file's own layout into a scratch buffer and spread it to stereo.
    thread_local std::vector<float> scratch;
    // The scratch buffer is per thread and keeps its capacity across calls, so reads of the same
    // size do not reallocate.
    scratch.resize(count * static_cast<std::size_t>(m_channels));
    const auto got = static_cast<std::size_t>(
        std::max<sf_count_t>(0, sf_readf_float(m_file, scratch.data(), static_cast<sf_count_t>(count))));
    const auto ch = static_cast<std::size_t>(m_channels);
    for (std::size_t i = 0; i < got; ++i) {
        const float* in = scratch.data() + i * ch;
        out[2 * i] = in[0];
        out[2 * i + 1] = ch == 1 ? in[0] : in[1];
    }
    return got;
}

bool AudioFile::rewind()
{
    return m_file && sf_seek(m_file, 0, SEEK_SET) == 0;
}

std::int64_t MediaLengthMs(const std::string& path, std::string* error)
{
    AudioFile file;
    if (!file.open(path)) {
        if (error)
            *error = file.error();
        return -1;
    }
    return file.lengthMs();
}

} // namespace vl::media
