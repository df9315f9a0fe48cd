/*
 * Shared helpers for the audio engine tests. writeAudio puts the output of a generator (a sine or
 * a signed ramp) into a file through libsndfile, and decodedFrames and decodeAll read files back
 * through the ffprobe and ffmpeg commands for comparison. amplitude measures how strong one
 * frequency is in a stereo render, and dB converts a ratio. EngineTest gives each test a temporary
 * directory and an engine on a ManualOutput whose blocks the test renders itself, with SetUp
 * running before any of its other members.
 */
#include "testaudio.h"

#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace vl::audio::test {

// Writes in chunks of 4096 frames, passing the generator the absolute frame index done + i so the
// signal runs on across chunks; 10000 frames are written as 4096, 4096 and 1808.
void writeAudio(const std::string& path, int format, int rate, int channels, size_t frames,
                const Generator& gen)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<float> buf(4096 * static_cast<size_t>(channels));
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(4096, frames - done);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buf[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = gen(done + i, c);
        ASSERT_EQ(sf_writef_float(f, buf.data(), static_cast<sf_count_t>(n)),
                  static_cast<sf_count_t>(n));
        done += n;
    }
    sf_close(f);
}

Generator sine(double freq, double amplitude, int rate)
{
    return [=](size_t i, int) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq *
                                                       static_cast<double>(i) / rate));
    };
}

float rampValue(size_t i, int ch)
{
    // Values are k / 32768 with k from 1 to 16000, never zero and exact in 16-bit PCM, so a
    // decoded ramp can be compared with ==; frame 16000 starts over at 1/32768, and the right
    // channel is the negative of the left.
    const float v = static_cast<float>(i % 16000 + 1) / 32768.0f;
    return ch == 0 ? v : -v;
}

Generator ramp()
{
    return [](size_t i, int ch) { return rampValue(i, ch); };
}

namespace {

// FFmpeg's decoding of a file, interleaved float at its own rate and channel
// count, through the ffmpeg command; the channel count through ffprobe.
std::vector<float> ffmpegDecode(const std::string& path, int& channels)
{
    channels = 0;
    // The path is quoted so that spaces pass to the command as a single argument.
    const std::string q = "'" + path + "'";
    if (FILE* p = popen(("ffprobe -v error -select_streams a:0 -show_entries stream=channels "
                         "-of csv=p=0 " + q).c_str(), "r")) {
        if (std::fscanf(p, "%d", &channels) != 1)
            channels = 0;
        pclose(p);
    }
    std::vector<float> all;
    // Without a channel count from ffprobe, nothing is decoded and the result is empty.
    if (channels <= 0)
        return all;
    FILE* p = popen(("ffmpeg -v error -i " + q + " -map 0:a:0 -f f32le -c:a pcm_f32le -").c_str(), "r");
    if (!p)
        return all;
    float buf[4096];
    size_t n;
    while ((n = std::fread(buf, sizeof(float), 4096, p)) > 0)
        all.insert(all.end(), buf, buf + n);
    pclose(p);
    return all;
}

} // namespace

size_t decodedFrames(const std::string& path)
{
    int channels = 0;
    const auto all = ffmpegDecode(path, channels);
    // E.g. 88200 floats from a two-channel file are 44100 frames.
    return channels > 0 ? all.size() / static_cast<size_t>(channels) : 0;
}

std::vector<float> decodeAll(const std::string& path)
{
    int channels = 0;
    return ffmpegDecode(path, channels);
}

double amplitude(const std::vector<float>& stereo, int ch, double freq, size_t first,
                 size_t count)
{
    // Correlates one channel with a cosine and a sine at freq over count frames; 2 * |sum| / count
    // is the peak level of that frequency whatever its phase, so over whole cycles a sine of peak
    // 0.5 gives 0.5. Frames are taken to be at kOutputRate.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = stereo[(first + i) * 2 + static_cast<size_t>(ch)];
        const double w = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / kOutputRate;
        re += x * std::cos(w);
        im += x * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

double dB(double ratio)
{
    // A ratio of 2 gives about 6.02 dB and 0.5 about -6.02 dB.
    return 20.0 * std::log10(ratio);
}

void EngineTest::SetUp()
{
    char tmpl[] = "/tmp/vlaudio-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // output keeps a plain pointer after the unique_ptr moves into the engine, so tests can call
    // render themselves.
    auto out = std::make_unique<ManualOutput>(512);
    output = out.get();
    ASSERT_TRUE(engine.Init(std::move(out)));
}

void EngineTest::TearDown()
{
    engine.Free();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string EngineTest::file(const std::string& name) const
{
    return (dir / name).string();
}

std::vector<float> EngineTest::renderToEnd(Handle h, size_t maxFrames)
{
    std::vector<float> all;
    // Renders blocks of 4410 frames until the channel stops or maxFrames is reached, so the result
    // can run up to 4409 frames past either point.
    for (size_t done = 0; done < maxFrames && engine.ChannelIsActive(h) != Active::Stopped;
         done += 4410) {
        const auto block = output->render(4410);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

} // namespace vl::audio::test
