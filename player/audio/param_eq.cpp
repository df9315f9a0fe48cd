/*
 * Implements a peaking-band equaliser: a control thread sets the centre, bandwidth and gain, and
 * the audio thread filters interleaved samples with a biquad built from them. setParams clamps the
 * three values, stores them in atomics, then bumps m_version with release order. process loads the
 * version with acquire order and, when it differs from the last one seen, recomputes the
 * coefficients before filtering. A gain of exactly 0 dB bypasses the filter.
 */
#include "player/audio/param_eq.h"

#include <algorithm>
#include <cmath>

namespace vl::audio {

namespace {

// The band must stay clear of the Nyquist frequency of the output.
constexpr float kMaxCenter = std::min(16000.0f, kOutputRate * 0.45f);

} // namespace

ParamEq::ParamEq(int priority)
    : Effect(FxType::ParamEq, priority)
{
    const ParamEqParams d;
    m_center.store(d.fCenter);
    m_bandwidth.store(d.fBandwidth);
    m_gain.store(d.fGain);
}

// Non-finite input is rejected whole, which leaves all three stored values as they were.
bool ParamEq::setParams(const ParamEqParams& p) noexcept
{
    if (!std::isfinite(p.fCenter) || !std::isfinite(p.fBandwidth) || !std::isfinite(p.fGain))
        return false;
    m_center.store(std::clamp(p.fCenter, 80.0f, kMaxCenter), std::memory_order_relaxed);
    m_bandwidth.store(std::clamp(p.fBandwidth, 1.0f, 36.0f), std::memory_order_relaxed);
    m_gain.store(std::clamp(p.fGain, -15.0f, 15.0f), std::memory_order_relaxed);
    m_version.fetch_add(1, std::memory_order_release);
    return true;
}

ParamEqParams ParamEq::params() const noexcept
{
    return {m_center.load(std::memory_order_relaxed), m_bandwidth.load(std::memory_order_relaxed),
            m_gain.load(std::memory_order_relaxed)};
}

void ParamEq::updateCoefficients() noexcept
{
    const double f0 = m_center.load(std::memory_order_relaxed);
    // Bandwidth counts twelfths of an octave, so 12 gives one octave, and the clamp range 1 to 36
    // spans a twelfth to three octaves.
    const double octaves = m_bandwidth.load(std::memory_order_relaxed) / 12.0;
    const double gainDb = m_gain.load(std::memory_order_relaxed);

    const bool wasBypassed = m_bypass;
    m_bypass = gainDb == 0.0;
    if (m_bypass)
        return;
    if (wasBypassed) {
        // Coming out of bypass: start from rest rather than from stale state.
        m_z[0][0] = m_z[0][1] = m_z[1][0] = m_z[1][1] = 0.0;
    }

    // Amplitude factor from dB: +6 dB gives 10^(6/40) ≈ 1.41, and a negative gain gives its
    // reciprocal, which turns the boost into a cut.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * f0 / kOutputRate;
    const double sinw = std::sin(w0);
    const double cosw = std::cos(w0);
    const double alpha = sinw * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / sinw);
    const double a0 = 1.0 + alpha / a;
    m_b0 = (1.0 + alpha * a) / a0;
    m_b1 = (-2.0 * cosw) / a0;
    m_b2 = (1.0 - alpha * a) / a0;
    m_a1 = (-2.0 * cosw) / a0;
    m_a2 = (1.0 - alpha / a) / a0;
}

void ParamEq::process(float* buf, size_t frames, int channels) noexcept
{
    const uint32_t v = m_version.load(std::memory_order_acquire);
    if (v != m_seenVersion) {
        m_seenVersion = v;
        updateCoefficients();
    }
    if (m_bypass)
        return;
    for (int c = 0; c < channels; ++c) {
        double z1 = m_z[c][0];
        double z2 = m_z[c][1];
        float* p = buf + c;
        for (size_t i = 0; i < frames; ++i, p += channels) {
            const double x = *p;
            // Transposed direct form II: z1 and z2 carry the two state values between samples, and
            // through m_z between calls.
            const double y = m_b0 * x + z1;
            z1 = m_b1 * x - m_a1 * y + z2;
            z2 = m_b2 * x - m_a2 * y;
            *p = static_cast<float>(y);
        }
        m_z[c][0] = z1;
        m_z[c][1] = z2;
    }
}

} // namespace vl::audio
