#pragma once
// One band of a parametric equaliser: the standard peaking biquad (the audio
// EQ cookbook's "peakingEQ"), centre in Hz, bandwidth in semitones
// (octaves = semitones / 12), gain in dB. At the centre frequency the gain is
// exactly the band's gain. A band at 0 dB is bypassed.

#include "audio/effect.h"

#include <atomic>
#include <cstdint>

namespace vl::audio {

class ParamEq final : public Effect {
public:
    explicit ParamEq(int priority);

    // UI thread. Values outside the ranges of ParamEqParams are clamped to
    // them; a value that is not a number makes the call fail.
    bool setParams(const ParamEqParams& p) noexcept;
    ParamEqParams params() const noexcept;

    void process(float* buf, size_t frames, int channels) noexcept override;

private:
    void updateCoefficients() noexcept;

    std::atomic<float> m_center;
    std::atomic<float> m_bandwidth;
    std::atomic<float> m_gain;
    std::atomic<uint32_t> m_version{1};

    // Audio thread only.
    uint32_t m_seenVersion = 0;
    bool m_bypass = true;
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_z[2][2] = {{0, 0}, {0, 0}}; // transposed direct form II, per channel
};

} // namespace vl::audio
