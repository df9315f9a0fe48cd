#pragma once
// Values shared by the engine's public operations and its parts.

#include <cstdint>

namespace vl::audio {

// A stream or an effect. 0 is never a valid handle; handles are not reused
// while the engine lives, so a freed handle stays invalid.
using Handle = uint32_t;
using FxHandle = uint32_t;

// Error value of ChannelGetLength and ChannelGetPosition (all bits set).
inline constexpr uint64_t kError = UINT64_MAX;

// Every output runs at this rate, float, two channels interleaved.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

enum class Attrib { Volume = 2, Pan = 3 };

// What ChannelGetInfo answers: bytes = frames x chans x 2, frames at freq.
struct ChannelInfo {
    int freq = 0;  // the file's sample rate
    int chans = 0; // channels counted in byte positions and lengths
};

enum class FxType { Compressor = 1, ParamEq = 7 };

// What ChannelIsActive answers.
enum class Active {
    Stopped = 0, // never played, stopped, at its end, or not a stream
    Playing = 1,
    Stalled = 2, // playing, but the decoder has not kept up (no data right now)
    Paused = 3,
};

// Compressor parameters, with their defaults and ranges:
// gain -60..60 dB, attack 0.01..500 ms, release 50..3000 ms,
// threshold -60..0 dB, ratio 1..100, pre-delay 0..4 ms.
struct CompressorParams {
    float fGain = 0.0f;
    float fAttack = 10.0f;
    float fRelease = 200.0f;
    float fThreshold = -20.0f;
    float fRatio = 3.0f;
    float fPredelay = 4.0f;
};

// One equaliser band: centre 80..16000 Hz, bandwidth 1..36 semitones,
// gain -15..15 dB.
struct ParamEqParams {
    float fCenter = 8000.0f;
    float fBandwidth = 12.0f;
    float fGain = 0.0f;
};

} // namespace vl::audio
