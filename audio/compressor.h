#pragma once
// A feed-forward peak compressor: output gain, attack, release, threshold,
// ratio and pre-delay.
//
// The detector follows the louder channel's peak with the attack and release
// times; above the threshold the level is reduced by the ratio (hard knee);
// the output gain is added last. The pre-delay is the time after the
// threshold is crossed before the attack begins: the detector hears the
// signal that much later. The audio itself is not delayed, so the stream's
// position and what is heard stay in step.

#include "audio/effect.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vl::audio {

class Compressor final : public Effect {
public:
    explicit Compressor(int priority);

    // UI thread. Values outside the ranges of CompressorParams are clamped to
    // them; a value that is not a number makes the call fail.
    bool setParams(const CompressorParams& p) noexcept;
    CompressorParams params() const noexcept;

    void process(float* buf, size_t frames, int channels) noexcept override;

private:
    static constexpr size_t kBlock = 64;

    void updateCoefficients() noexcept;

    std::atomic<float> m_gain, m_attack, m_release, m_threshold, m_ratio, m_predelay;
    std::atomic<uint32_t> m_version{1};

    // Audio thread only.
    uint32_t m_seenVersion = 0;
    float m_makeup = 1.0f;
    float m_log2Threshold = -3.32192809f; // -20 dB
    float m_exponent = 0.0f; // 1/ratio - 1
    float m_attackCoef = 0.0f;
    float m_releaseCoef = 0.0f;
    float m_env = 0.0f;
    size_t m_delay = 0;
    size_t m_delayPos = 0;
    std::array<float, 256> m_delayLine{}; // 4 ms at the output rate fits
};

} // namespace vl::audio
