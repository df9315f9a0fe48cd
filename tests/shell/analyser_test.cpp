/*
 * Checks how Spectrum turns one FFT frame into bar heights clamped to the panel's height, and how
 * bars and peak caps fall between frames at different rates. Each test builds a panel, draws
 * frames through Draw and reads SpectrumBars and SpectrumPeaks.
 */
#include "player/controls/analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vl {
namespace {

// Every bin holds the same value, so bar 0 stands for all of them.
TFFTData frame(float value)
{
    TFFTData d{};
    d.fill(value);
    return d;
}

TEST(Spectrum, BarHeightsScaleAndClampToTheBox)
{
    ui::Panel pb1("pb1");
    pb1.setHeight(154);
    Spectrum s(pb1);
    // The expected heights work out to 1200 pixels per unit: 0.05 gives 60, and 0.2 gives 240,
    // which is over the 154-pixel height.
    TFFTData d{};
    d[0] = 0.05f;    // 60 px
    d[1] = 0.2f;     // 240 px: clamped
    d[2] = -0.025f;  // magnitude taken: 30 px
    d[3] = 1e30f;    // absurd: clamped, no overflow
    // NaN draws no bar at all.
    d[4] = std::numeric_limits<float>::quiet_NaN();
    d[112] = 1.0f;   // beyond the drawn bars
    s.Draw(d, 0, -5);
    EXPECT_EQ(s.SpectrumBars()[0], 60);
    EXPECT_EQ(s.SpectrumBars()[1], 154);
    EXPECT_EQ(s.SpectrumBars()[2], 30);
    EXPECT_EQ(s.SpectrumBars()[3], 154);
    EXPECT_EQ(s.SpectrumBars()[4], 0);
    EXPECT_EQ(s.SpectrumBars()[112], 0);
    // The peak cap starts at the bar's first height.
    EXPECT_EQ(s.SpectrumPeaks()[0], 60);
}

TEST(Spectrum, BarsFallThreeAndCapsOnePixelPerFrame)
{
    ui::Panel pb1("pb1");
    pb1.setHeight(154);
    Spectrum s(pb1);
    s.Draw(frame(1.0f), 0, -5);
    int framesToBase = 0;
    while (s.SpectrumBars()[0] > 0) {
        s.Draw(frame(0.0f), 0, -5);
        ++framesToBase;
        ASSERT_LT(framesToBase, 100);
    }
    // 52 falls of 3 pixels cover 156, which is at least 154; the peak drops 1 per frame, leaving
    // 154 - 52 = 102.
    EXPECT_EQ(framesToBase, 52); // 154 / 3 rounded up: about 1.5 s at 30 ms
    EXPECT_EQ(s.SpectrumPeaks()[0], 154 - 52);
    // 102 more frames take the peak from 102 to 0.
    for (int i = 0; i < 102; ++i)
        s.Draw(frame(0.0f), 0, -5);
    EXPECT_EQ(s.SpectrumPeaks()[0], 0); // 154 frames in all, about 4.6 s
    EXPECT_EQ(s.SpectrumBars()[0], 0);

    // A higher value lifts both at once.
    s.Draw(frame(0.1f), 0, -5);
    // 0.1 × 1200 = 120 pixels.
    EXPECT_EQ(s.SpectrumBars()[0], 120);
    EXPECT_EQ(s.SpectrumPeaks()[0], 120);
}

TEST(Spectrum, HiddenBoxClampsEveryBarToZero)
{
    ui::Panel pb1("pb1");
    // With no height set, even 0.5 (600 pixels) leaves every bar and peak at 0.
    Spectrum s(pb1);
    s.Draw(frame(0.5f), 0, -5);
    for (int i = 0; i < Spectrum::kBars; ++i) {
        EXPECT_EQ(s.SpectrumBars()[i], 0);
        EXPECT_EQ(s.SpectrumPeaks()[i], 0);
    }
    // frames() counts the Draw call even though nothing shows.
    EXPECT_EQ(s.frames(), 1u);
}

} // namespace
} // namespace vl
