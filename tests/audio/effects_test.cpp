// The equaliser band and the compressor, measured on rendered tones.
#include "testaudio.h"

#include "audio/gaincurve.h"

#include <cmath>

namespace vl::audio::test {
namespace {

constexpr int kRate = kOutputRate;

class Effects : public EngineTest {
protected:
    // Plays a one-second tone through `setup` and returns the gain in dB the
    // chain applied to it, measured over the last half second.
    template <typename Setup>
    double gainDb(double freq, double amplitudeIn, Setup setup)
    {
        const auto path = file("tone.wav");
        writeAudio(path, kWavFloat, kRate, 2, kRate, sine(freq, amplitudeIn, kRate));
        const Handle h = engine.StreamCreateFile(path, false);
        EXPECT_NE(h, 0u);
        setup(h);
        EXPECT_TRUE(engine.ChannelPlay(h, false));
        const auto out = output->render(kRate);
        engine.StreamFree(h);
        // 22000 frames hold whole cycles of every tone used here.
        return dB(amplitude(out, 0, freq, 22050, 22000) / amplitudeIn);
    }
};

TEST_F(Effects, EqualiserBandRaisesItsCentreAndLeavesFarTonesAlone)
{
    const auto band = [this](Handle h) {
        const FxHandle fx = engine.ChannelSetFX(h, FxType::ParamEq, 1);
        ASSERT_NE(fx, 0u);
        ASSERT_TRUE(engine.FXSetParameters(fx, ParamEqParams{1000.0f, 3.0f, 15.0f}));
    };
    EXPECT_NEAR(gainDb(1000, 0.1, band), 15.0, 0.5);
    EXPECT_NEAR(gainDb(100, 0.1, band), 0.0, 1.0);
    EXPECT_NEAR(gainDb(8000, 0.1, band), 0.0, 1.0);
}

TEST_F(Effects, EqualiserCutsAndSpreadsWithItsBandwidth)
{
    const auto band = [this](float bandwidth) {
        return [this, bandwidth](Handle h) {
            const FxHandle fx = engine.ChannelSetFX(h, FxType::ParamEq, 1);
            ASSERT_TRUE(engine.FXSetParameters(fx, ParamEqParams{3000.0f, bandwidth, -12.0f}));
        };
    };
    EXPECT_NEAR(gainDb(3000, 0.5, band(3.0f)), -12.0, 0.5);
    // Half an octave above the centre: a one-octave band still cuts there,
    // a quarter-octave band barely does.
    const double wide = gainDb(3000 * std::sqrt(2.0), 0.5, band(12.0f));
    const double narrow = gainDb(3000 * std::sqrt(2.0), 0.5, band(3.0f));
    EXPECT_LT(wide, -3.0);
    EXPECT_GT(narrow, -1.5);
}

TEST_F(Effects, EightBandsAtZeroLeaveTheSignalUntouched)
{
    const auto path = file("ramp.wav");
    writeAudio(path, kWav16, kRate, 2, kRate / 4, ramp());
    const Handle h = engine.StreamCreateFile(path, false);
    for (float centre : {80.f, 250.f, 500.f, 1000.f, 3000.f, 6000.f, 10000.f, 14000.f}) {
        const FxHandle fx = engine.ChannelSetFX(h, FxType::ParamEq, 1);
        ASSERT_TRUE(engine.FXSetParameters(fx, ParamEqParams{centre, 3.0f, 0.0f}));
    }
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto out = output->render(4096);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(out[i * 2], rampValue(i, 0)) << i;
}

TEST_F(Effects, CompressorOutputGainLiftsAQuietTone)
{
    // -30 dBFS is below the default threshold of -20 dB: only the gain acts.
    const double lifted = gainDb(1000, 0.0316, [this](Handle h) {
        const FxHandle fx = engine.ChannelSetFX(h, FxType::Compressor, 1);
        CompressorParams p;
        ASSERT_TRUE(engine.FXGetParameters(fx, p));
        p.fGain = 5.0f;
        ASSERT_TRUE(engine.FXSetParameters(fx, p));
    });
    EXPECT_NEAR(lifted, 5.0, 0.1);
}

TEST_F(Effects, CompressorReducesALoudToneByItsRatio)
{
    // A -5 dBFS tone, threshold -20 dB, ratio 3: 15 dB over becomes 5 dB
    // over, a reduction of 10 dB (the peak follower ripples a little).
    const double gain = gainDb(1000, 0.5623, [this](Handle h) {
        ASSERT_NE(engine.ChannelSetFX(h, FxType::Compressor, 1), 0u);
    });
    EXPECT_NEAR(gain, -10.0, 1.0);
}

TEST_F(Effects, CompressorLooksAheadByItsPredelayAcrossPeriods)
{
    // A step from quiet to loud at frame 1000; the detector hears it 4 ms
    // (176 frames) later and a near-instant attack cuts it at that frame,
    // in whatever periods the frames fall.
    const auto path = file("step.wav");
    constexpr size_t kStep = 1000, kDelay = 176;
    writeAudio(path, kWavFloat, kRate, 2, 4096,
               [](size_t i, int) { return i < kStep ? 0.05f : 0.9f; });
    const Handle h = engine.StreamCreateFile(path, false);
    const FxHandle fx = engine.ChannelSetFX(h, FxType::Compressor, 1);
    CompressorParams p;
    ASSERT_TRUE(engine.FXGetParameters(fx, p));
    p.fAttack = 0.01f;
    p.fRelease = 3000.0f;
    p.fThreshold = -20.0f;
    p.fRatio = 100.0f;
    p.fPredelay = 4.0f;
    ASSERT_TRUE(engine.FXSetParameters(fx, p));
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    std::vector<float> out;
    for (size_t got : {300, 512, 77, 1024, 512}) { // odd period sizes across the wrap
        const auto part = output->render(got);
        out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_NEAR(out[(kStep - 1) * 2], 0.05f, 1e-6);
    EXPECT_NEAR(out[(kStep + kDelay - 1) * 2], 0.9f, 1e-6) << "cut before the predelay";
    EXPECT_LT(out[(kStep + kDelay) * 2], 0.15f) << "not cut at the predelay";
    EXPECT_LT(out[(kStep + kDelay + 500) * 2], 0.15f);
}

TEST_F(Effects, ParametersHaveTheirDefaultsRangesAndTypes)
{
    const auto path = file("t.wav");
    writeAudio(path, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    const FxHandle comp = engine.ChannelSetFX(h, FxType::Compressor, 1);
    const FxHandle eq = engine.ChannelSetFX(h, FxType::ParamEq, 1);
    ASSERT_NE(comp, 0u);
    ASSERT_NE(eq, 0u);
    EXPECT_EQ(engine.ChannelSetFX(h, static_cast<FxType>(3), 1), 0u);

    CompressorParams c;
    c.fGain = 99;
    ASSERT_TRUE(engine.FXGetParameters(comp, c));
    EXPECT_EQ(c.fGain, 0.0f);
    EXPECT_EQ(c.fAttack, 10.0f);
    EXPECT_EQ(c.fRelease, 200.0f);
    EXPECT_EQ(c.fThreshold, -20.0f);
    EXPECT_EQ(c.fRatio, 3.0f);
    EXPECT_EQ(c.fPredelay, 4.0f);

    // Out of range: held at the limit. Not a number: refused, nothing changes.
    ASSERT_TRUE(engine.FXSetParameters(comp, CompressorParams{90, 0, 9000, 5, 0.5f, 10}));
    ASSERT_TRUE(engine.FXGetParameters(comp, c));
    EXPECT_EQ(c.fGain, 60.0f);
    EXPECT_EQ(c.fAttack, 0.01f);
    EXPECT_EQ(c.fRelease, 3000.0f);
    EXPECT_EQ(c.fThreshold, 0.0f);
    EXPECT_EQ(c.fRatio, 1.0f);
    EXPECT_EQ(c.fPredelay, 4.0f);
    EXPECT_FALSE(engine.FXSetParameters(comp, CompressorParams{std::nanf(""), 10, 200, -20, 3, 4}));
    ASSERT_TRUE(engine.FXGetParameters(comp, c));
    EXPECT_EQ(c.fGain, 60.0f);

    ParamEqParams e;
    ASSERT_TRUE(engine.FXSetParameters(eq, ParamEqParams{14000, 3, -15}));
    ASSERT_TRUE(engine.FXGetParameters(eq, e));
    EXPECT_EQ(e.fCenter, 14000.0f);
    EXPECT_EQ(e.fBandwidth, 3.0f);
    EXPECT_EQ(e.fGain, -15.0f);
    ASSERT_TRUE(engine.FXSetParameters(eq, ParamEqParams{5, 99, 40}));
    ASSERT_TRUE(engine.FXGetParameters(eq, e));
    EXPECT_EQ(e.fCenter, 80.0f);
    EXPECT_EQ(e.fBandwidth, 36.0f);
    EXPECT_EQ(e.fGain, 15.0f);

    // A record of the other kind does not fit.
    EXPECT_FALSE(engine.FXGetParameters(eq, c));
    EXPECT_FALSE(engine.FXSetParameters(comp, e));

    // Freeing the stream frees its effects.
    ASSERT_TRUE(engine.StreamFree(h));
    EXPECT_FALSE(engine.FXGetParameters(comp, c));
    EXPECT_FALSE(engine.FXSetParameters(eq, e));
}

TEST_F(Effects, ChangingParametersWhilePlayingTakesEffectInTheNextPeriod)
{
    const auto path = file("tone.wav");
    writeAudio(path, kWavFloat, kRate, 2, kRate, sine(1000, 0.1, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    const FxHandle fx = engine.ChannelSetFX(h, FxType::ParamEq, 1);
    ASSERT_TRUE(engine.FXSetParameters(fx, ParamEqParams{1000, 3, 0}));
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    auto out = output->render(4410);
    EXPECT_NEAR(amplitude(out, 0, 1000, 0, 4410), 0.1, 0.001);
    ASSERT_TRUE(engine.FXSetParameters(fx, ParamEqParams{1000, 3, -15}));
    output->render(4410); // the filter settles
    out = output->render(4410);
    EXPECT_NEAR(dB(amplitude(out, 0, 1000, 0, 4410) / 0.1), -15.0, 0.5);
}

TEST(GainCurve, MatchesThePowerItStandsForOverEveryGainAndRatio)
{
    // The compressor's gain, makeup * (env / threshold)^(1/ratio - 1), worked
    // out through Log2 and Exp2, against the same power in double: from the
    // threshold up to far past full scale, for every threshold and ratio
    // the parameters allow.
    double worst = 0.0;
    for (double thresholdDb : {-60.0, -20.0, -0.5, 0.0})
        for (double ratio : {1.0, 1.01, 3.0, 100.0})
            for (double envDb = thresholdDb - 20.0; envDb <= 60.0; envDb += 0.37) {
                const float env = static_cast<float>(std::pow(10.0, envDb / 20.0));
                const float exponent = static_cast<float>(1.0 / ratio - 1.0);
                const float log2Threshold = static_cast<float>(thresholdDb / 20.0 * std::log2(10.0));
                const float got = Exp2(std::min(exponent * (Log2(env) - log2Threshold), 0.0f));
                const double over = static_cast<double>(env) / std::pow(10.0, thresholdDb / 20.0);
                const double want = over > 1.0 ? std::pow(over, 1.0 / ratio - 1.0) : 1.0;
                worst = std::max(worst, std::fabs(got / want - 1.0));
            }
    EXPECT_LT(worst, 1e-5) << "worst relative error of the gain";
}

TEST(GainCurve, Log2AndExp2AreExactToTheLastPlacesOverTheirRanges)
{
    for (double e = -126.0; e < 128.0; e += 0.0137) {
        const float x = static_cast<float>(std::exp2(e));
        const double want = std::log2(static_cast<double>(x));
        ASSERT_NEAR(Log2(x), want, 1e-6 + 4e-7 * std::fabs(want)) << "Log2 of 2^" << e;
    }
    for (double y = -126.0; y <= 0.0; y += 0.0071) {
        const double want = std::exp2(static_cast<double>(static_cast<float>(y)));
        ASSERT_NEAR(Exp2(static_cast<float>(y)) / want, 1.0, 5e-7) << "Exp2 of " << y;
    }
    EXPECT_EQ(Exp2(0.0f), 1.0f) << "no reduction must be exactly none";
    EXPECT_EQ(Exp2(-500.0f), std::exp2(-126.0f));
}

} // namespace
} // namespace vl::audio::test
