#pragma once
// Base-2 logarithm and power for gain curves, written so that a loop over a
// block of frames vectorises: no calls, no branches, no tables.
//
// Log2 is exact to a few units in the last place for every positive normal
// float; Exp2 likewise for y in [-126, 0], the range a gain reduction
// needs (below it, it gives 2^-126).

#include <bit>
#include <cstdint>

namespace vl::audio {

inline float Log2(float x) noexcept
{
    // x = 2^k * m with m in [sqrt(1/2), sqrt(2)): subtracting the bits of
    // sqrt(1/2) carries into the exponent exactly when the mantissa is at or
    // past it.
    const int32_t bits = std::bit_cast<int32_t>(x);
    const int32_t k = (bits - 0x3f3504f3) >> 23;
    const float m = std::bit_cast<float>(bits - k * (int32_t{1} << 23));
    // ln m = 2 atanh(t), t = (m - 1) / (m + 1), |t| <= 0.172: the series to
    // t^9 leaves an error under 1e-9.
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float ln = t * (2.0f + t2 * (2.0f / 3 + t2 * (2.0f / 5 + t2 * (2.0f / 7 + t2 * (2.0f / 9)))));
    return static_cast<float>(k) + ln * 1.44269504088896341f;
}

inline float Exp2(float y) noexcept
{
    y = y < -126.0f ? -126.0f : y;
    y = y > 0.0f ? 0.0f : y;
    // Round to the nearest integer by the float unit itself (1.5 * 2^23),
    // which a vector loop can do where floor() would be a call.
    const float kf = (y + 12582912.0f) - 12582912.0f;
    const float u = (y - kf) * 0.693147180559945309f; // |u| <= ln(2) / 2
    // e^u by its series to u^7: the error is under 1e-8.
    const float p =
        1.0f + u * (1.0f + u * (1.0f / 2 + u * (1.0f / 6 + u * (1.0f / 24 + u * (1.0f / 120 + u * (1.0f / 720 + u * (1.0f / 5040)))))));
    const int32_t k = static_cast<int32_t>(kf);
    return p * std::bit_cast<float>((k + 127) * (int32_t{1} << 23));
}

} // namespace vl::audio
