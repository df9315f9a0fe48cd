/*
 * Implements one peaking-EQ band. setParams() clamps the values, stores them in atomics and bumps
 * a version with release order. process() on the audio thread reads that version with acquire
 * order and recomputes the coefficients only when it changed. It then filters the block in place
 * with a transposed direct form II biquad, one recursion per channel.
 */
#include "audio/param_eq.h"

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
    // Because m_version starts at 1 and m_seenVersion at 0, the first process() computes
    // coefficients from these defaults.
    const ParamEqParams d;
    m_center.store(d.fCenter);
    m_bandwidth.store(d.fBandwidth);
    m_gain.store(d.fGain);
}

bool ParamEq::setParams(const ParamEqParams& p) noexcept
{
    // Non-finite values are rejected first because std::clamp returns NaN unchanged.
    if (!std::isfinite(p.fCenter) || !std::isfinite(p.fBandwidth) || !std::isfinite(p.fGain))
        return false;
    m_center.store(std::clamp(p.fCenter, 80.0f, kMaxCenter), std::memory_order_relaxed);
    m_bandwidth.store(std::clamp(p.fBandwidth, 1.0f, 36.0f), std::memory_order_relaxed);
    m_gain.store(std::clamp(p.fGain, -15.0f, 15.0f), std::memory_order_relaxed);
    // This release pairs with the acquire in process(), so a block that sees the new version also
    // sees the three stores above it.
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
    const double octaves = m_bandwidth.load(std::memory_order_relaxed) / 12.0;
    const double gainDb = m_gain.load(std::memory_order_relaxed);

    const bool wasBypassed = m_bypass;
    // Bypass happens only at exactly 0 dB; any other gain, however small, filters.
    m_bypass = gainDb == 0.0;
    if (m_bypass)
        return;
    if (wasBypassed) {
        // Coming out of bypass: start from rest rather than from stale state.
        m_z[0][0] = m_z[0][1] = m_z[1][0] = m_z[1][1] = 0.0;
    }

    // A is the square root of the linear peak gain: +6 dB gives A ≈ 1.413, and the gain at the
    // centre is A² ≈ 1.995.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * f0 / kOutputRate;
    const double sinw = std::sin(w0);
    const double cosw = std::cos(w0);
    // The cookbook's bandwidth-in-octaves form of alpha, where w0/sin(w0) corrects for the
    // bilinear warp near Nyquist.
    const double alpha = sinw * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / sinw);
    // Every coefficient is divided by a0, so the recursion below runs with a0 = 1.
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
    if (channels == 2) {
        // Both channels in one pass: two independent recursions keep the
        // FPU busy where one alone would wait on its own results.
        double l1 = m_z[0][0], l2 = m_z[0][1], r1 = m_z[1][0], r2 = m_z[1][1];
        for (size_t i = 0; i < frames; ++i) {
            const double xl = buf[i * 2];
            const double xr = buf[i * 2 + 1];
            // Transposed direct form II: y = b0·x + z1, then z1 = b1·x − a1·y + z2, then z2 = b2·x
            // − a2·y.
            const double yl = m_b0 * xl + l1;
            const double yr = m_b0 * xr + r1;
            l1 = m_b1 * xl - m_a1 * yl + l2;
            r1 = m_b1 * xr - m_a1 * yr + r2;
            l2 = m_b2 * xl - m_a2 * yl;
            r2 = m_b2 * xr - m_a2 * yr;
            buf[i * 2] = static_cast<float>(yl);
            buf[i * 2 + 1] = static_cast<float>(yr);
        }
        // The state is written back so the next block continues the same filter without a click.
        m_z[0][0] = l1;
        m_z[0][1] = l2;
        m_z[1][0] = r1;
        m_z[1][1] = r2;
        return;
    }
    double z1 = m_z[0][0];
    double z2 = m_z[0][1];
    for (size_t i = 0; i < frames; ++i) {
        const double x = buf[i];
        const double y = m_b0 * x + z1;
        z1 = m_b1 * x - m_a1 * y + z2;
        z2 = m_b2 * x - m_a2 * y;
        buf[i] = static_cast<float>(y);
    }
    m_z[0][0] = z1;
    m_z[0][1] = z2;
}

} // namespace vl::audio
