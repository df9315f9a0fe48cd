// Transport, positions, volume and pan, rendered through the manual output.
#include "testaudio.h"

#include <random>
#include <unistd.h>

namespace vl::audio::test {
namespace {

// Files written at this rate play without resampling. Rendering 22050 frames being half a second,
// as the resampling test below relies on, makes it 44100.
constexpr int kRate = kOutputRate;

class Playback : public EngineTest {};

TEST_F(Playback, SineComesOutAtItsAmplitudeOnBothSides)
{
    const auto path = file("sine.wav");
    writeAudio(path, kWav16, kRate, 2, kRate, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    // Half a second is rendered. The window starts at frame 441, ten cycles of 1000 Hz in, and
    // spans 441 * 40 = 17640 frames, which is 400 whole cycles, so the amplitude fit sees no
    // partial cycle.
    const auto out = output->render(22050);
    for (int ch : {0, 1})
        EXPECT_NEAR(amplitude(out, ch, 1000, 441, 441 * 40), 0.5, 0.0005) << "channel " << ch;
}

// One row of the volume and pan table: the attributes to set and the gain each side should show
// relative to the file's 0.5 amplitude.
struct Mix {
    float volume, pan;
    double left, right; // expected gain per side
};

TEST_F(Playback, VolumeScalesAndPanIsABalance)
{
    const auto path = file("sine.wav");
    writeAudio(path, kWav16, kRate, 2, kRate / 2, sine(1000, 0.5, kRate));
    // The rows show pan as a balance: the side pan moves towards keeps the full volume, and the
    // other is scaled by 1 - |pan|. Volume 0.5 at pan 0.5, for example, gives right 0.5 and left
    // 0.5 * 0.5 = 0.25.
    const Mix cases[] = {
        {0.4f, 0.0f, 0.4, 0.4},  {1.0f, -1.0f, 1.0, 0.0}, {1.0f, 1.0f, 0.0, 1.0},
        {1.0f, -0.5f, 1.0, 0.5}, {0.5f, 0.5f, 0.25, 0.5}, {0.0f, 0.0f, 0.0, 0.0},
    };
    for (const Mix& m : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << m.volume << " pan " << m.pan);
        const Handle h = engine.StreamCreateFile(path, false);
        ASSERT_TRUE(engine.ChannelSetAttribute(h, Attrib::Volume, m.volume));
        ASSERT_TRUE(engine.ChannelSetAttribute(h, Attrib::Pan, m.pan));
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        const auto out = output->render(4410);
        // The tolerance is 1% of the expected gain, so 0.5 * 0.4 = 0.2 may be off by 0.002. The
        // 0.1 floor gives a silent side an absolute tolerance of 0.0005 rather than zero.
        EXPECT_NEAR(amplitude(out, 0, 1000, 0, 4410), 0.5 * m.left, 0.005 * std::max(m.left, 0.1));
        EXPECT_NEAR(amplitude(out, 1, 1000, 0, 4410), 0.5 * m.right, 0.005 * std::max(m.right, 0.1));
        // A fully panned-away side must be exactly zero, not merely too quiet to measure.
        if (m.right == 0.0) {
            for (size_t i = 0; i < 4410; ++i)
                ASSERT_EQ(out[i * 2 + 1], 0.0f) << "right side at frame " << i;
        }
        // Each case frees its stream so the next case renders only its own tone.
        engine.StreamFree(h);
    }
}

// Setting an out-of-range value still succeeds but stores the limit: volume 7 reads back 1 and pan
// -3 reads back -1. A NaN is refused and the stored volume stays 1.
TEST_F(Playback, AttributesAreClampedAndReadBack)
{
    const auto path = file("sine.wav");
    writeAudio(path, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    float v = -1;
    ASSERT_TRUE(engine.ChannelGetAttribute(h, Attrib::Volume, v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(engine.ChannelGetAttribute(h, Attrib::Pan, v));
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(engine.ChannelSetAttribute(h, Attrib::Volume, 7.0f));
    ASSERT_TRUE(engine.ChannelGetAttribute(h, Attrib::Volume, v));
    EXPECT_EQ(v, 1.0f);
    EXPECT_TRUE(engine.ChannelSetAttribute(h, Attrib::Pan, -3.0f));
    ASSERT_TRUE(engine.ChannelGetAttribute(h, Attrib::Pan, v));
    EXPECT_EQ(v, -1.0f);
    EXPECT_FALSE(engine.ChannelSetAttribute(h, Attrib::Volume, std::nanf("")));
    ASSERT_TRUE(engine.ChannelGetAttribute(h, Attrib::Volume, v));
    EXPECT_EQ(v, 1.0f);
}

// Constant 0.5 is played for one 512-frame period, then volume drops to 0. The next period must
// fall monotonically from about 0.5 to exactly 0, never by more than 0.5/512 per frame, which is a
// linear glide spread over the whole period.
TEST_F(Playback, VolumeChangeGlidesAcrossOnePeriodWithoutSteps)
{
    const auto path = file("dc.wav");
    writeAudio(path, kWav16, kRate, 2, kRate, [](size_t, int) { return 0.5f; });
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(512);
    ASSERT_TRUE(engine.ChannelSetAttribute(h, Attrib::Volume, 0.0f));
    const auto fade = output->render(512);
    EXPECT_GT(fade[0], 0.49f);
    EXPECT_EQ(fade[511 * 2], 0.0f);
    for (size_t i = 1; i < 512; ++i) {
        const float step = fade[(i - 1) * 2] - fade[i * 2];
        ASSERT_GE(step, 0.0f) << "frame " << i;
        ASSERT_LE(step, 0.5f / 512 + 1e-6f) << "frame " << i;
    }
    const auto after = output->render(512);
    // From the period after the glide on, nothing sounds.
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
}

TEST_F(Playback, MonoAveragesTheChannelsAndSendsThemToBothSides)
{
    // The tone is on the left channel only, so opening the file mono must average it with the
    // silent right channel.
    const auto path = file("left-only.wav");
    const size_t frames = 22050;
    const auto tone = sine(1000, 0.5, kRate);
    writeAudio(path, kWav16, kRate, 2, frames,
               [&](size_t i, int ch) { return ch == 0 ? tone(i, 0) : 0.0f; });

    const Handle mono = engine.StreamCreateFile(path, true);
    ASSERT_NE(mono, 0u);
    // A mono-opened stream counts 2 bytes per frame, one 16-bit channel, even though the file has
    // two.
    EXPECT_EQ(engine.ChannelGetLength(mono), frames * 2); // one channel of 16 bits
    ASSERT_TRUE(engine.ChannelPlay(mono, false));
    auto out = output->render(4410);
    // The average of 0.5 and 0 is 0.25, and it is sent to both sides.
    EXPECT_NEAR(amplitude(out, 0, 1000, 0, 4410), 0.25, 0.001);
    EXPECT_NEAR(amplitude(out, 1, 1000, 0, 4410), 0.25, 0.001);
    engine.StreamFree(mono);

    const Handle stereo = engine.StreamCreateFile(path, false);
    EXPECT_EQ(engine.ChannelGetLength(stereo), frames * 4);
    ASSERT_TRUE(engine.ChannelPlay(stereo, false));
    out = output->render(4410);
    EXPECT_NEAR(amplitude(out, 0, 1000, 0, 4410), 0.5, 0.001);
    // Opened as stereo, the same file keeps the tone on the left and the right stays silent.
    EXPECT_LT(amplitude(out, 1, 1000, 0, 4410), 1e-6);
}

TEST_F(Playback, MonoFileSoundsOnBothSides)
{
    const auto path = file("mono.wav");
    writeAudio(path, kWav16, kRate, 1, 22050, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    // A one-channel file is 2 bytes per frame. Its single channel is copied to both sides at full
    // level, not halved.
    EXPECT_EQ(engine.ChannelGetLength(h), 22050u * 2);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto out = output->render(4410);
    EXPECT_NEAR(amplitude(out, 0, 1000, 0, 4410), 0.5, 0.001);
    EXPECT_NEAR(amplitude(out, 1, 1000, 0, 4410), 0.5, 0.001);
}

TEST_F(Playback, StreamsAreMixedTogether)
{
    const auto a = file("a.wav"), b = file("b.wav");
    writeAudio(a, kWav16, kRate, 2, kRate, sine(1000, 0.3, kRate));
    writeAudio(b, kWav16, kRate, 2, kRate, sine(500, 0.2, kRate));
    const Handle ha = engine.StreamCreateFile(a, false);
    const Handle hb = engine.StreamCreateFile(b, false);
    ASSERT_TRUE(engine.ChannelPlay(ha, false));
    ASSERT_TRUE(engine.ChannelPlay(hb, false));
    // Two streams playing at once are summed. The amplitude is measured separately at each
    // frequency, so each tone must come through at its own level.
    const auto out = output->render(4410);
    EXPECT_NEAR(amplitude(out, 0, 1000, 0, 4410), 0.3, 0.001);
    EXPECT_NEAR(amplitude(out, 0, 500, 0, 4410), 0.2, 0.001);
}

TEST_F(Playback, ResampledFileKeepsPitchAndLevel)
{
    const auto path = file("48k.wav");
    // One second at 48 kHz must come out at 44100 Hz with the tone still at 1000 Hz.
    writeAudio(path, kWav16, 48000, 2, 48000, sine(1000, 0.5, 48000));
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto out = output->render(22050);
    // The measurement starts 4410 frames in and spans 441 * 30 = 13230 frames, 300 whole cycles.
    // The looser 0.0025 tolerance allows for resampling.
    EXPECT_NEAR(amplitude(out, 0, 1000, 4410, 441 * 30), 0.5, 0.0025);
    // Half a second of output is half a second of the file.
    EXPECT_NEAR(static_cast<double>(engine.ChannelGetPosition(h)), 24000.0 * 4, 4.0);
}

// --- lengths and the end of a stream --------------------------------------------

struct Material {
    // One file format under test. `mono` asks StreamCreateFile to fold the channels into one.
    const char* name;
    int format;
    int rate;
    int channels;
    bool mono;
};

// Google Test calls this to describe the parameter in failure messages.
void PrintTo(const Material& m, std::ostream* os)
{
    *os << m.name << " at " << m.rate << " Hz, " << m.channels << " channel(s)"
        << (m.mono ? ", opened mono" : "");
}

class LengthAndEnd : public EngineTest, public testing::WithParamInterface<Material> {};

TEST_P(LengthAndEnd, PositionReachesTheLengthExactlyAndStays)
{
    const Material m = GetParam();
    const auto path = file(m.name);
    // Half a second plus 17 frames, for example 22067 at 44100 Hz.
    const size_t frames = static_cast<size_t>(m.rate) / 2 + 17;
    writeAudio(path, m.format, m.rate, m.channels, frames, sine(440, 0.4, m.rate));
    // 2 bytes per 16-bit sample, times the channels the stream delivers: 2 for a mono file or a
    // mono open, 4 for stereo.
    const uint64_t bytesPerFrame = 2u * (m.mono ? 1u : static_cast<unsigned>(m.channels));
    // The decoder's own count is the truth for lossy formats (encoders may
    // pad); the others keep every frame.
    const bool lossy = m.format == kMp3 || m.format == kVorbis || m.format == kOpus;
    const size_t truth = lossy ? decodedFrames(path) : frames;
    // A guard against the reference decoder returning an implausibly short count.
    ASSERT_GT(truth, frames / 2);

    const Handle h = engine.StreamCreateFile(path, m.mono);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(engine.ChannelGetPosition(h), 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    // renderToEnd drives the output until the stream finishes.
    renderToEnd(h);

    EXPECT_EQ(engine.ChannelIsActive(h), Active::Stopped);
    EXPECT_EQ(engine.ChannelGetLength(h), truth * bytesPerFrame);
    EXPECT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
    // Length in seconds is frames over rate, so 22067 frames at 44100 Hz give 22067 / 44100 s.
    EXPECT_DOUBLE_EQ(engine.ChannelBytes2Seconds(h, engine.ChannelGetLength(h)),
                     static_cast<double>(truth) / m.rate);

    // It stays at the end, also when asked to play on.
    output->render(4410);
    // Play at the end reports success, but the position stays at the length and the stream stays
    // stopped.
    EXPECT_TRUE(engine.ChannelPlay(h, false));
    output->render(4410);
    EXPECT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Stopped);
}

// Each test is named after the first letter of its file name. The letters a to o are all distinct,
// so the names never clash.
INSTANTIATE_TEST_SUITE_P(
    Formats, LengthAndEnd,
    testing::Values(Material{"a.wav", kWav16, 44100, 2, false},
                    Material{"b.wav", kWav16, 48000, 2, false},
                    Material{"c.flac", kFlac, 44100, 2, false},
                    Material{"d.flac", kFlac, 48000, 2, false},
                    Material{"e.mp3", kMp3, 44100, 2, false},
                    Material{"f.mp3", kMp3, 48000, 2, false},
                    Material{"g.mp3", kMp3, 48000, 2, true},
                    Material{"h.wav", kWav16, 44100, 1, false},
                    Material{"i.flac", kFlac, 48000, 2, true},
                    Material{"j.wav", kWav16, 22050, 1, false},
                    Material{"k.wav", kWav16, 32000, 2, false},
                    Material{"l.flac", kFlac, 96000, 2, false},
                    Material{"m.wav", kWav16, 11025, 2, false},
                    Material{"n.ogg", kVorbis, 44100, 2, false},
                    Material{"o.opus", kOpus, 48000, 2, false}),
    [](const auto& info) { return std::string(info.param.name).substr(0, 1); });

// --- pause, stop, seek -------------------------------------------------------------

class Transport : public EngineTest {
protected:
    // Two seconds of 16-bit stereo ramp are written, so positions are 4 bytes per frame and every
    // frame's value is known exactly.
    void SetUp() override
    {
        EngineTest::SetUp();
        path = file("ramp.wav");
        writeAudio(path, kWav16, kRate, 2, 2 * kRate, ramp());
        h = engine.StreamCreateFile(path, false);
        ASSERT_NE(h, 0u);
    }

    // Checks that `out` holds the ramp from frame `first` on.
    static void expectRampFrom(const std::vector<float>& out, size_t first, size_t frames)
    {
        // rampValue gives the exact sample for a frame and channel. Both channels are compared
        // with strict equality, so one lost or repeated frame fails.
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[i * 2], rampValue(first + i, 0)) << "frame " << i;
            ASSERT_EQ(out[i * 2 + 1], rampValue(first + i, 1)) << "frame " << i;
        }
    }

    std::string path;
    Handle h = 0;
};

TEST_F(Transport, PlaySoundsInTheVeryNextFrame)
{
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Playing);
    // Playback starts with no delay: the first three frames rendered are frames 0 to 2 of the
    // file.
    expectRampFrom(output->render(3), 0, 3);
}

TEST_F(Transport, PauseOrStopAndPlayLoseAndRepeatNoSample)
{
    for (const bool useStop : {false, true}) {
        SCOPED_TRACE(useStop ? "stop" : "pause");
        // The position is reset because the previous pass left the stream at frame 3234.
        ASSERT_TRUE(engine.ChannelSetPosition(h, 0));
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        const auto first = output->render(1234);
        ASSERT_TRUE(useStop ? engine.ChannelStop(h) : engine.ChannelPause(h));
        EXPECT_EQ(engine.ChannelIsActive(h), useStop ? Active::Stopped : Active::Paused);
        const auto gap = output->render(777);
        EXPECT_EQ(*std::max_element(gap.begin(), gap.end()), 0.0f);
        // Both pause and stop keep the position where it was, 1234 frames = 4936 bytes, instead of
        // rewinding.
        EXPECT_EQ(engine.ChannelGetPosition(h), 1234u * 4);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        const auto rest = output->render(2000);
        expectRampFrom(first, 0, 1234);
        expectRampFrom(rest, 1234, 2000);
        // 1234 frames before the gap plus 2000 after it make 3234 frames. The 777 silent frames
        // did not advance the position.
        EXPECT_EQ(engine.ChannelGetPosition(h), 3234u * 4);
    }
}

TEST_F(Transport, AfterASeekTheNextSamplesAreThoseFrames)
{
    const uint64_t length = engine.ChannelGetLength(h);
    // 88100 is near the end of the 88200-frame file. Its 64-frame check ends at 88164, still
    // inside the file.
    for (const size_t frame : {size_t{0}, size_t{1}, size_t{12345}, size_t{44107}, size_t{88100}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(engine.ChannelSetPosition(h, frame * 4));
        EXPECT_EQ(engine.ChannelGetPosition(h), frame * 4);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        expectRampFrom(output->render(64), frame, 64);
        // Each pass stops the stream so the next seek starts from a stopped stream.
        ASSERT_TRUE(engine.ChannelStop(h));
    }
    // A byte count inside a frame means that frame.
    ASSERT_TRUE(engine.ChannelSetPosition(h, 1000 * 4 + 3));
    // 4003 bytes lies inside frame 1000, so the position rounds down to 4000.
    EXPECT_EQ(engine.ChannelGetPosition(h), 1000u * 4);
    // Beyond the end fails and leaves the position.
    EXPECT_FALSE(engine.ChannelSetPosition(h, length + 4));
    EXPECT_EQ(engine.ChannelGetPosition(h), 1000u * 4);
    // Exactly the end is the end.
    ASSERT_TRUE(engine.ChannelSetPosition(h, length));
    EXPECT_EQ(engine.ChannelGetPosition(h), length);
}

TEST_F(Transport, SeekInAnMp3LandsOnTheFrame)
{
    // Noise, so that no stretch of the file looks like another.
    const auto mp3 = file("noise.mp3");
    // The fixed seed makes the noise, and so the encoded file, the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    writeAudio(mp3, kMp3, kRate, 2, 20 * kRate, [&](size_t, int) { return noise(rng); });
    // The whole file is decoded independently as the reference. Seeking must give the same samples
    // as decoding from the start.
    const auto reference = decodeAll(mp3);
    const Handle m = engine.StreamCreateFile(mp3, false);
    ASSERT_NE(m, 0u);
    // The targets are 5000 frames, 7 s + 333 = 309033 frames and 19 s = 837900 frames.
    for (const size_t frame : {size_t{5000}, size_t{7 * kRate + 333}, size_t{19 * kRate}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(engine.ChannelSetPosition(m, frame * 4));
        ASSERT_TRUE(engine.ChannelPlay(m, false));
        const auto out = output->render(256);
        ASSERT_TRUE(engine.ChannelStop(m));
        // The reference is interleaved stereo, so frame f starts at index 2f and the 512 compared
        // samples are 256 frames.
        for (size_t i = 0; i < 256 * 2; ++i)
            ASSERT_NEAR(out[i], reference[frame * 2 + i], 1e-6) << "sample " << i;
    }
}

TEST_F(Transport, SeekWhilePlayingAndRestart)
{
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(1000);
    // A seek while playing takes effect in the very next rendered frame.
    ASSERT_TRUE(engine.ChannelSetPosition(h, 30000 * 4));
    expectRampFrom(output->render(100), 30000, 100);
    // Play with restart set goes back to frame 0 even though the stream is already playing.
    ASSERT_TRUE(engine.ChannelPlay(h, true));
    expectRampFrom(output->render(100), 0, 100);
}

TEST_F(Transport, SeekBackFromTheEndPlaysAgain)
{
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    renderToEnd(h);
    ASSERT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
    ASSERT_TRUE(engine.ChannelSetPosition(h, 0));
    EXPECT_EQ(engine.ChannelGetPosition(h), 0u);
    // Seeking back from the end makes the stream playable again but does not start it: it stays
    // stopped until Play.
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Stopped);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    expectRampFrom(output->render(10), 0, 10);
}

// --- handles ---------------------------------------------------------------------------

TEST_F(Transport, InvalidHandlesFailWithoutEffect)
{
    ASSERT_TRUE(engine.StreamFree(h));
    // The stream and effect are created inside a lambda so fx is a live effect handle, used below
    // as a channel handle of the wrong kind.
    const FxHandle fx = [&] {
        const Handle other = engine.StreamCreateFile(path, false);
        return engine.ChannelSetFX(other, FxType::ParamEq, 1);
    }();
    ASSERT_NE(fx, 0u);
    // Four kinds of bad handle: zero, a freed stream, an effect handle and a number never handed
    // out.
    for (const Handle bad : {Handle{0}, h, Handle{fx}, Handle{987654}}) {
        SCOPED_TRACE(bad);
        // Queries that return a count report kError, state queries report Stopped or 0,
        // Bytes2Seconds goes negative, and every action returns false or 0.
        EXPECT_EQ(engine.ChannelGetPosition(bad), kError);
        EXPECT_EQ(engine.ChannelGetLength(bad), kError);
        EXPECT_FALSE(engine.ChannelPlay(bad, false));
        EXPECT_FALSE(engine.ChannelStop(bad));
        EXPECT_FALSE(engine.ChannelPause(bad));
        EXPECT_FALSE(engine.ChannelSetPosition(bad, 0));
        EXPECT_FALSE(engine.ChannelSetAttribute(bad, Attrib::Volume, 0.5f));
        float v = 0;
        EXPECT_FALSE(engine.ChannelGetAttribute(bad, Attrib::Volume, v));
        EXPECT_EQ(engine.ChannelIsActive(bad), Active::Stopped);
        EXPECT_EQ(engine.ChannelGetLevel(bad), 0u);
        float spectrum[512];
        EXPECT_FALSE(engine.ChannelGetData(bad, spectrum));
        EXPECT_LT(engine.ChannelBytes2Seconds(bad, 4), 0.0);
        EXPECT_EQ(engine.ChannelSetFX(bad, FxType::Compressor, 1), 0u);
        EXPECT_FALSE(engine.StreamFree(bad));
    }
    // A handle is never handed out twice.
    for (int i = 0; i < 5; ++i) {
        const Handle again = engine.StreamCreateFile(path, false);
        EXPECT_NE(again, h);
        EXPECT_NE(again, Handle{fx});
    }
}

// Files opened together, now or ahead of time, come back in the order given,
// 0 for one that does not open, each ready to sound; an open begun ahead and
// then dropped leaves no file open.
TEST_F(Transport, FilesOpenedTogetherOrAheadComeBackInTheirOrder)
{
    // Seven ramps of 1000 + 100i frames, so each handle can be matched to its file by length.
    std::vector<std::string> paths;
    for (int i = 0; i < 7; ++i) {
        paths.push_back(file("t" + std::to_string(i) + ".wav"));
        writeAudio(paths.back(), kWav16, kRate, 2, 1000 + 100 * static_cast<size_t>(i), ramp());
    }
    // Index 3 names a file that does not exist, so its handle must be 0 without disturbing the
    // others' order.
    paths[3] = file("missing.wav");
    // Descriptors open on files whose name starts with `prefix`.
    const auto openOn = [](const std::string& prefix) {
        int n = 0;
        // On Linux each entry in /proc/self/fd links to the file it has open. A link that cannot
        // be read leaves an empty path, which matches no prefix.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            n += std::filesystem::read_symlink(e.path(), ec).filename().string().starts_with(prefix);
        }
        return n;
    };
    const auto check = [&](const std::vector<Handle>& handles, const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(handles.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i == 3) {
                EXPECT_EQ(handles[i], 0u);
                continue;
            }
            ASSERT_NE(handles[i], 0u) << i;
            // Slot 6, for example, is 1600 frames, which is 6400 bytes.
            EXPECT_EQ(engine.ChannelGetLength(handles[i]), (1000 + 100 * i) * 4) << i; // 16-bit stereo bytes
        }
        // Playing one handle shows the files are ready to sound, not merely opened.
        ASSERT_TRUE(engine.ChannelPlay(handles[6], false));
        expectRampFrom(output->render(3), 0, 3);
        // Slot 3 is 0 too. Freeing it only returns false, as the handle tests show.
        for (Handle h : handles)
            engine.StreamFree(h);
    };
    check(engine.StreamCreateFiles(paths, false), "together");
    // StreamOpenAhead starts the opens, and StreamAdopt turns them into handles in the same order
    // as the paths.
    auto ahead = engine.StreamOpenAhead(paths, false);
    check(engine.StreamAdopt(*ahead), "ahead");

    // Files of their own, so that streams freed above and closed by the
    // engine's housekeeper in its own time do not count.
    std::vector<std::string> dropped;
    for (int i = 0; i < 7; ++i) {
        dropped.push_back(file("dropped" + std::to_string(i) + ".wav"));
        // These are copies of t0.wav, so they open just like the files above.
        std::filesystem::copy_file(file("t0.wav"), dropped.back());
    }
    auto gone = engine.StreamOpenAhead(dropped, false);
    // Dropping the pending open must close every file it had begun opening.
    gone.reset();
    EXPECT_EQ(openOn("dropped"), 0);
}

TEST(EngineLifecycle, NothingOpensBeforeInitOrAfterFree)
{
    // mkdtemp replaces the X's and creates the directory. This test has no fixture, so it needs a
    // directory of its own.
    char tmpl[] = "/tmp/vlaudio-life-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/t.wav";
    writeAudio(path, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));

    Engine engine;
    // Before Init nothing opens.
    EXPECT_EQ(engine.StreamCreateFile(path, false), 0u);
    auto out = std::make_unique<ManualOutput>();
    // A raw pointer is kept so the test can still render after the engine takes ownership of the
    // output.
    ManualOutput* manual = out.get();
    ASSERT_TRUE(engine.Init(std::move(out)));
    // A second Init on a running engine fails.
    EXPECT_FALSE(engine.Init(std::make_unique<ManualOutput>())); // already running
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    manual->render(512);
    engine.Stop();
    engine.Free();
    // After Free the old handle is invalid and new files do not open until Init is called again.
    EXPECT_EQ(engine.ChannelGetPosition(h), kError);
    EXPECT_EQ(engine.StreamCreateFile(path, false), 0u);

    // And again after Free.
    ASSERT_TRUE(engine.Init(std::make_unique<ManualOutput>()));
    EXPECT_NE(engine.StreamCreateFile(path, false), 0u);
    engine.Free();
    std::filesystem::remove_all(tmpl);
}

} // namespace
} // namespace vl::audio::test
