// Level meter and spectrum of a playing stream.
#include "testaudio.h"

namespace vl::audio::test {
namespace {

// The files are written at the output rate, so the bin and time arithmetic below uses one rate,
// 44100 going by the 22050-frame half second.
constexpr int kRate = kOutputRate;

// A level packs the left channel into the low 16 bits and the right into the high 16, and full
// scale reads 32768.
uint32_t leftOf(uint32_t level) { return level & 0xFFFF; }
uint32_t rightOf(uint32_t level) { return level >> 16; }

class Analysis : public EngineTest {};

TEST_F(Analysis, SpectrumPeakSitsInTheBinOfTheFrequency)
{
    // With 1024 points a bin is kRate/1024 wide, so the peak bin is round(freq*1024/kRate). For
    // example, 1000 Hz gives 23.22, which rounds to 23, and 1378.125 Hz gives exactly 32.
    for (const double freq : {100.0, 1000.0, 1378.125, 5000.0, 15000.0}) {
        SCOPED_TRACE(freq);
        const auto path = file("tone.wav");
        writeAudio(path, kWavFloat, kRate, 2, kRate / 2, sine(freq, 1.0, kRate));
        const Handle h = engine.StreamCreateFile(path, false);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        // Output is rendered first so that the analyser has samples to read.
        output->render(4096);
        float spectrum[512];
        ASSERT_TRUE(engine.ChannelGetData(h, spectrum));
        const size_t peak = static_cast<size_t>(std::max_element(spectrum, spectrum + 512) - spectrum);
        // A unit sine centred on a bin reads 0.5 there.
        EXPECT_EQ(peak, static_cast<size_t>(std::lround(freq * 1024 / kRate)));
        if (freq == 1378.125) { // bin 32 exactly
            EXPECT_NEAR(spectrum[32], 0.5, 0.005);
        }
        engine.StreamFree(h);
    }
}

TEST_F(Analysis, SpectrumIsTakenBeforeVolumeAndReadsZeroWhenStopped)
{
    const auto path = file("tone.wav");
    writeAudio(path, kWavFloat, kRate, 2, kRate, sine(1378.125, 1.0, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    // With the volume at 0.1, bin 32 still reads 0.5, which shows the spectrum is taken before the
    // volume is applied.
    ASSERT_TRUE(engine.ChannelSetAttribute(h, Attrib::Volume, 0.1f));
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(4096);
    float spectrum[512];
    ASSERT_TRUE(engine.ChannelGetData(h, spectrum));
    EXPECT_NEAR(spectrum[32], 0.5, 0.005);
    ASSERT_TRUE(engine.ChannelStop(h));
    ASSERT_TRUE(engine.ChannelGetData(h, spectrum));
    EXPECT_EQ(*std::max_element(spectrum, spectrum + 512), 0.0f);
}

TEST_F(Analysis, LevelOfAFullScaleSineIsFullScaleWhateverTheVolumeAndPan)
{
    const auto path = file("tone.wav");
    writeAudio(path, kWavFloat, kRate, 2, kRate,
               [](size_t i, int ch) { return sine(1000, ch == 0 ? 1.0 : 0.5, kRate)(i, ch); });
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelSetAttribute(h, Attrib::Volume, 0.3f));
    ASSERT_TRUE(engine.ChannelSetAttribute(h, Attrib::Pan, -1.0f));
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(2048);
    const uint32_t level = engine.ChannelGetLevel(h);
    // Up to 68 below full scale is allowed in case the sampled points miss the crest.
    EXPECT_GE(leftOf(level), 32700u);
    EXPECT_LE(leftOf(level), 32768u);
    EXPECT_NEAR(rightOf(level), 16384.0, 70.0);
    ASSERT_TRUE(engine.ChannelPause(h));
    EXPECT_EQ(engine.ChannelGetLevel(h), 0u);
}

TEST_F(Analysis, LevelCoversTheLast20Milliseconds)
{
    // Half a second of a loud tone, then silence.
    const auto path = file("burst.wav");
    // 22050 frames of tone are followed by silence. A 20 ms window is about 882 frames, so at 800
    // frames into the silence it still holds tone, and at 900 it holds none.
    writeAudio(path, kWavFloat, kRate, 2, kRate, [](size_t i, int ch) {
        return i < 22050 ? sine(1000, 0.8, kRate)(i, ch) : 0.0f;
    });
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(22050 + 800); // 18 ms into the silence
    EXPECT_NEAR(leftOf(engine.ChannelGetLevel(h)), 0.8 * 32768, 30.0);
    output->render(100); // 20.3 ms into it
    EXPECT_EQ(engine.ChannelGetLevel(h), 0u);
}

TEST_F(Analysis, MonoStreamReportsTheSameLevelOnBothSides)
{
    const auto path = file("tone.wav");
    writeAudio(path, kWavFloat, kRate, 2, kRate,
               [](size_t i, int ch) { return ch == 0 ? sine(1000, 0.8, kRate)(i, ch) : 0.0f; });
    // The stream is opened as mono: a left channel of 0.8 and a right of 0 average to 0.4 on both
    // sides.
    const Handle h = engine.StreamCreateFile(path, true);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(2048);
    const uint32_t level = engine.ChannelGetLevel(h);
    EXPECT_NEAR(leftOf(level), 0.4 * 32768, 20.0);
    EXPECT_EQ(leftOf(level), rightOf(level));
}

TEST_F(Analysis, LevelIsTakenAfterEffects)
{
    const auto path = file("tone.wav");
    writeAudio(path, kWavFloat, kRate, 2, kRate, sine(1000, 0.1, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    const FxHandle fx = engine.ChannelSetFX(h, FxType::Compressor, 1);
    CompressorParams p;
    ASSERT_TRUE(engine.FXGetParameters(fx, p));
    p.fGain = 6.0f; // -20 dBFS is at the threshold: only the gain acts
    p.fThreshold = 0.0f;
    ASSERT_TRUE(engine.FXSetParameters(fx, p));
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(4096);
    // A gain of 6 dB is 10^(6/20), or about 1.9953, times the 0.1 amplitude.
    EXPECT_NEAR(leftOf(engine.ChannelGetLevel(h)), 0.1 * 1.9953 * 32768, 20.0);
}

TEST_F(Analysis, AStreamNobodyMetersComesBackToTrueFiguresAtOnce)
{
    // Long unread (a jingle), a stream keeps no history; the first read after
    // that must not show stale samples, and the next period is metered again.
    const auto path = file("steps.wav");
    // Ten seconds at the bin-32 frequency: amplitude 0.9 for 4 s, then 0.2.
    writeAudio(path, kWavFloat, kRate, 2, 10 * kRate, [](size_t i, int) {
        const float level = i < 4 * kRate ? 0.9f : 0.2f; // loud, then quiet
        return level * static_cast<float>(std::sin(2 * 3.14159265358979 * 1378.125 * i / kRate));
    });
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(5 * kRate); // 5 s unread: the loud part is long gone
    const uint32_t first = engine.ChannelGetLevel(h);
    // The first read after 5 s without reads may show nothing above the quiet level.
    EXPECT_LE(leftOf(first), 0.2 * 32768 + 20) << "a stale loud sample was read back";
    output->render(2048);
    EXPECT_NEAR(leftOf(engine.ChannelGetLevel(h)), 0.2 * 32768, 20.0);
    float spectrum[512];
    ASSERT_TRUE(engine.ChannelGetData(h, spectrum));
    // The spectrum reads half the amplitude, so 0.2 gives 0.1, just as 1.0 gave 0.5 above.
    EXPECT_NEAR(spectrum[32], 0.1, 0.002);
}

} // namespace
} // namespace vl::audio::test
