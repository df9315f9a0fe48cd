// Generates the demo track: 76 seconds of a gentle I-vi-IV-V tune in C major
// (pad, bass, plucked arpeggio and melody, soft hi-hat) as 16-bit stereo WAV
// on standard output. See the README for how demovl.mp3 is made from it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 76.2;
// This packs 128 beats into 76 s, so each beat is 0.59375 s. kSeconds leaves 0.2 s after the last
// bar.
constexpr double kBeat = 76.0 / 128.0; // 32 bars of 4/4
constexpr double kPi = 3.14159265358979323846;

// A MIDI note number becomes Hz with 69 at 440, and each 12 steps doubles the pitch: 81 gives 880.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// start and length are in seconds, and pan runs from -1 (left) to +1 (right). decay is the
// per-second rate of the exponential fall, and harmonics counts the partials summed.
struct Voice {
    double start, length, hz, gain, pan, decay;
    int harmonics;
};

// These helpers write the value's bytes in host byte order.
void put32(std::FILE* f, uint32_t v) { std::fwrite(&v, 4, 1, f); }
void put16(std::FILE* f, uint16_t v) { std::fwrite(&v, 2, 1, f); }

} // namespace

int main()
{
    const int frames = static_cast<int>(kSeconds * kRate);
    std::vector<double> left(frames), right(frames);

    // Chords: C, Am, F, G (root notes and triads).
    const int roots[4] = {48, 45, 41, 43};
    const int triads[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    // Melody on the C major pentatonic, one phrase of 8 beats per two bars.
    const int phrase[2][8] = {{76, 74, 72, 74, 76, 79, 76, 74}, {72, 74, 76, 72, 69, 72, 74, 72}};

    std::vector<Voice> voices;
    for (int bar = 0; bar < 32; ++bar) {
        // The four chords repeat every four bars.
        const int c = bar % 4;
        const double t0 = bar * 4 * kBeat;
        for (int n : triads[c]) // pad
            voices.push_back({t0, 4 * kBeat, midiHz(n), 0.045, 0.0, 0.25, 3});
        // The bass plays the root on beat one and the fifth (root + 7) on beat three, each lasting
        // just under two beats.
        voices.push_back({t0, 1.9 * kBeat, midiHz(roots[c]), 0.20, 0.0, 1.2, 2});
        voices.push_back({t0 + 2 * kBeat, 1.9 * kBeat, midiHz(roots[c] + 7), 0.14, 0.0, 1.2, 2});
        if (bar >= 2) // arpeggio in eighths
            for (int i = 0; i < 8; ++i)
                voices.push_back({t0 + i * kBeat / 2, kBeat, midiHz(triads[c][i % 3] + 12),
                                  0.05, -0.45, 5.0, 3});
        if (bar >= 8 && bar < 28) { // melody
            // Each phrase spans two bars: bars 8 and 9 use phrase 0, bars 10 and 11 phrase 1. The
            // bar's parity picks the first or second half.
            const int* p = phrase[(bar / 2) % 2];
            for (int i = 0; i < 4; ++i) {
                const int note = p[(bar % 2) * 4 + i];
                voices.push_back({t0 + i * kBeat, kBeat * 0.95, midiHz(note), 0.10, 0.35, 2.5, 4});
            }
        }
    }

    for (const Voice& v : voices) {
        const int a = static_cast<int>(v.start * kRate);
        const int n = static_cast<int>(v.length * kRate);
        // This is equal-power panning: pan 0 gives sqrt(0.5) ≈ 0.707 on each side, and pan -0.45
        // gives left sqrt(0.725) and right sqrt(0.275).
        const double gl = v.gain * std::sqrt(0.5 * (1 - v.pan));
        const double gr = v.gain * std::sqrt(0.5 * (1 + v.pan));
        for (int i = 0; i < n && a + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double attack = std::min(1.0, t / 0.01);
            // The envelope rises over 10 ms, then falls over the last 50 ms before the voice ends.
            const double release = std::min(1.0, (v.length - t) / 0.05);
            const double env = attack * release * std::exp(-v.decay * t);
            double s = 0;
            // Harmonic h is weighted 1/h², so the second partial sits at a quarter of the
            // fundamental.
            for (int h = 1; h <= v.harmonics; ++h)
                s += std::sin(2 * kPi * v.hz * h * t) / (h * h);
            left[a + i] += gl * env * s;
            right[a + i] += gr * env * s;
        }
    }

    // Hi-hat: short noise bursts on the off-beats from bar 4.
    uint32_t seed = 12345;
    // Beat 16 is bar 4. Each burst starts half a beat after its beat and lasts kRate/20 frames,
    // which is 50 ms.
    for (int beat = 16; beat < 120; ++beat) {
        const int a = static_cast<int>((beat + 0.5) * kBeat * kRate);
        for (int i = 0; i < kRate / 20 && a + i < frames; ++i) {
            // Each step of this linear congruential generator is read as signed and divided by
            // 2^31, giving noise in [-1, 1).
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<int32_t>(seed) / 2147483648.0);
            const double env = 0.03 * std::exp(-60.0 * i / kRate);
            left[a + i] += env * noise * 0.8;
            right[a + i] += env * noise;
        }
    }

    std::FILE* f = stdout;
    // Each frame takes 4 bytes, two 16-bit channels.
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * 4;
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts the 36 header bytes after this field plus the sample data.
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // The fmt chunk is 16 bytes long: PCM tag 1, 2 channels, the rate, a byte rate of rate × 4, a
    // block align of 4 and 16 bits per sample.
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, kRate);
    put32(f, kRate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The mix fades in over the first 2 s and out over the last 4 s.
        const double fade = std::min({1.0, t / 2.0, (kSeconds - t) / 4.0});
        for (double s : {left[i], right[i]}) {
            // tanh soft-limits the summed voices, and the 0.9 keeps the peaks below full scale.
            const double x = std::tanh(s * fade * 3.2) * 0.9;
            put16(f, static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
        }
    }
    return 0;
}
