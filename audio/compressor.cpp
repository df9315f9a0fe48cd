#include "audio/compressor.h"

#include "audio/gaincurve.h"

#include <algorithm>
#include <cmath>

namespace vl::audio {

Compressor::Compressor(int priority)
    : Effect(FxType::Compressor, priority)
{
    const CompressorParams d;
    m_gain.store(d.fGain);
    m_attack.store(d.fAttack);
    m_release.store(d.fRelease);
    m_threshold.store(d.fThreshold);
    m_ratio.store(d.fRatio);
    m_predelay.store(d.fPredelay);
}

bool Compressor::setParams(const CompressorParams& p) noexcept
{
    for (float v : {p.fGain, p.fAttack, p.fRelease, p.fThreshold, p.fRatio, p.fPredelay})
        if (!std::isfinite(v))
            return false;
    constexpr auto r = std::memory_order_relaxed;
    m_gain.store(std::clamp(p.fGain, -60.0f, 60.0f), r);
    m_attack.store(std::clamp(p.fAttack, 0.01f, 500.0f), r);
    m_release.store(std::clamp(p.fRelease, 50.0f, 3000.0f), r);
    m_threshold.store(std::clamp(p.fThreshold, -60.0f, 0.0f), r);
    m_ratio.store(std::clamp(p.fRatio, 1.0f, 100.0f), r);
    m_predelay.store(std::clamp(p.fPredelay, 0.0f, 4.0f), r);
    m_version.fetch_add(1, std::memory_order_release);
    return true;
}

CompressorParams Compressor::params() const noexcept
{
    constexpr auto r = std::memory_order_relaxed;
    return {m_gain.load(r),      m_attack.load(r), m_release.load(r),
            m_threshold.load(r), m_ratio.load(r),  m_predelay.load(r)};
}

void Compressor::updateCoefficients() noexcept
{
    constexpr auto r = std::memory_order_relaxed;
    m_makeup = std::pow(10.0f, m_gain.load(r) / 20.0f);
    m_log2Threshold = m_threshold.load(r) / 20.0f * 3.32192809488736235f; // log2(10)
    m_exponent = 1.0f / m_ratio.load(r) - 1.0f;
    m_attackCoef = std::exp(-1000.0f / (m_attack.load(r) * kOutputRate));
    m_releaseCoef = std::exp(-1000.0f / (m_release.load(r) * kOutputRate));
    const size_t delay = static_cast<size_t>(std::lround(m_predelay.load(r) * kOutputRate / 1000.0f));
    m_delay = std::min(delay, m_delayLine.size() - 1);
}

void Compressor::process(float* buf, size_t frames, int channels) noexcept
{
    const uint32_t v = m_version.load(std::memory_order_acquire);
    if (v != m_seenVersion) {
        m_seenVersion = v;
        updateCoefficients();
    }
    const size_t n = m_delayLine.size();
    const size_t ch = static_cast<size_t>(channels);
    float env = m_env;
    // Write and read positions step together and wrap by a test, not a
    // division per frame.
    size_t write = m_delayPos;
    size_t read = (write + n - m_delay) % n;
    // The detector runs frame by frame; the gain curve, the costly part, is
    // then worked out for a block at a time in a loop the compiler vectorises.
    std::array<float, kBlock> envs;
    for (size_t start = 0; start < frames; start += kBlock) {
        const size_t count = std::min(kBlock, frames - start);
        float* block = buf + start * ch;
        for (size_t i = 0; i < count; ++i) {
            const float* frame = block + i * ch;
            float peak = std::fabs(frame[0]);
            if (channels > 1)
                peak = std::max(peak, std::fabs(frame[1]));

            // The detector input is the peak of m_delay frames ago.
            m_delayLine[write] = peak;
            const float x = m_delayLine[read];
            if (++write == n)
                write = 0;
            if (++read == n)
                read = 0;

            const float coef = x > env ? m_attackCoef : m_releaseCoef;
            env = x + coef * (env - x);
            envs[i] = env;
        }
        // Above the threshold the gain is makeup * (env / threshold)^(1/ratio - 1).
        // The exponent is never positive, so at or below the threshold the
        // power is at least 1, which Exp2 takes as 2^0: the makeup alone.
        std::array<float, kBlock> gains;
        const float makeup = m_makeup, exponent = m_exponent, log2Threshold = m_log2Threshold;
        for (size_t i = 0; i < count; ++i) {
            const float e = envs[i] < 1e-30f ? 1e-30f : envs[i];
            const float y = exponent * (Log2(e) - log2Threshold);
            gains[i] = makeup * Exp2(y);
        }
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < ch; ++c)
                block[i * ch + c] *= gains[i];
    }
    m_delayPos = write;
    // Keep the follower out of denormal range on long silences.
    m_env = env < 1e-20f ? 0.0f : env;
}

} // namespace vl::audio
