#pragma once
// The spectrum analyser's state: 112 bars with falling peak caps. Draw()
// computes one frame; the view paints the arrays as they stand.

#include "player/controls/controls.h"

#include <array>
#include <functional>

namespace vl {

using TFFTData = std::array<float, 513>;

class Spectrum {
public:
    static constexpr int kBars = 112;
    static constexpr int kWidth = 448;
    static constexpr int kShownHeight = 154;

    // pb1 is the paint box whose height (0 hidden, 154 shown) bounds the bars.
    explicit Spectrum(ui::Panel& pb1) : m_pb1(pb1) {}

    // One frame: bars rise at once and fall 3 px a frame, caps 1 px a frame,
    // each clamped to the box height. X, Y offset the drawing (the bars stand
    // on a base line -Y pixels above the bottom).
    void Draw(TFFTData FFTData, int X, int Y);

    const std::array<int, 129>& SpectrumBars() const noexcept { return m_bars; }
    const std::array<int, 129>& SpectrumPeaks() const noexcept { return m_peaks; }
    int drawX() const noexcept { return m_x; }
    int drawY() const noexcept { return m_y; }
    // Frames drawn so far; the view repaints when it changes.
    unsigned frames() const noexcept { return m_frames; }
    // Told after every frame, for the view.
    std::function<void()> onDrawn;

private:
    ui::Panel& m_pb1;
    std::array<int, 129> m_bars{};
    std::array<int, 129> m_peaks{};
    int m_x = 0;
    int m_y = -5;
    unsigned m_frames = 0;
};

} // namespace vl
