#include "player/controls/analyser.h"

#include <cmath>

namespace vl {

void Spectrum::Draw(TFFTData FFTData, int X, int Y)
{
    const int height = m_pb1.height();
    for (int i = 0; i < kBars; ++i) {
        // Scale in double and saturate before converting: a wild magnitude
        // (or NaN) must not overflow the integer.
        const double scaled = std::fabs(static_cast<double>(FFTData[i])) * 1200.0;
        int h = (scaled < static_cast<double>(height)) ? static_cast<int>(scaled) : height;
        if (std::isnan(scaled))
            h = 0;
        if (h < m_peaks[i])
            m_peaks[i] -= 1;
        else
            m_peaks[i] = h;
        if (h < m_bars[i])
            m_bars[i] -= 3;
        else
            m_bars[i] = h;
    }
    m_x = X;
    m_y = Y;
    ++m_frames;
    if (onDrawn)
        onDrawn();
}

} // namespace vl
