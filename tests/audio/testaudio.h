#pragma once
// Test material and measurements for the engine tests: files written with
// libsndfile from a generator, FFmpeg's decoding as the reference, an engine on a manual output, and the
// amplitude of one frequency in rendered audio.

#include "audio/engine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vl::audio::test {

// Sample value of channel `ch` at frame `i`.
using Generator = std::function<float(size_t i, int ch)>;

inline constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
inline constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
inline constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
inline constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
inline constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
inline constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;

// Writes `frames` frames; fails the test on error.
void writeAudio(const std::string& path, int format, int rate, int channels, size_t frames,
                const Generator& gen);

Generator sine(double freq, double amplitude, int rate);

// A sample pattern that names its frame: channel 0 is (i % 16000 + 1) / 32768,
// channel 1 its negative. Exact in 16-bit PCM, never zero.
float rampValue(size_t i, int ch);
Generator ramp();

// Frames a file decodes to, counted by FFmpeg's own ffmpeg command.
size_t decodedFrames(const std::string& path);
// Every sample of a file, interleaved, decoded by the ffmpeg command.
std::vector<float> decodeAll(const std::string& path);

// Amplitude of a sine of `freq` Hz in channel ch (0 left, 1 right) of
// interleaved stereo at the output rate, over frames [first, first + count).
// Exact when the window holds whole cycles.
double amplitude(const std::vector<float>& stereo, int ch, double freq, size_t first,
                 size_t count);

double dB(double ratio);

// An engine initialised on a manual output, and a folder for material.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string file(const std::string& name) const;
    // Renders until the stream stops by itself (at most maxFrames); returns
    // everything rendered.
    std::vector<float> renderToEnd(Handle h, size_t maxFrames = 44100 * 20);

    Engine engine;
    ManualOutput* output = nullptr;
    std::filesystem::path dir;
};

} // namespace vl::audio::test
