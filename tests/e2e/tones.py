#!/usr/bin/env python3
"""Where tones start in a recording of the player's output (SDL's disk
driver: float stereo at 44100 Hz, 352800 bytes a second).

    tones.py RAW OFFSET FREQ...

Prints, for each frequency, the first time (seconds after byte OFFSET) at
which a 40 ms block of the left channel holds that tone at an amplitude
above 0.05 (-26 dBFS), or "-" when it never does. Goertzel's filter on
each block, Hann-windowed: the tones the tests use stand 150 Hz (six of a
block's 25 Hz bins) or more apart, where a full-scale neighbour leaks in
below -60 dB. The blocks start every 40 ms, or every TONES_HOP_MS when
that is set (a finer onset, for the benchmarks)."""
import math
import os
import struct
import sys

RATE = 44100
BLOCK = 1764  # 40 ms
LEVEL = 0.05


def main():
    path, offset = sys.argv[1], int(sys.argv[2]) // 8 * 8
    freqs = [float(f) for f in sys.argv[3:]]
    with open(path, 'rb') as f:
        f.seek(offset)
        data = f.read()
    frames = len(data) // 8
    left = struct.unpack('<%df' % (frames * 2), data[:frames * 8])[0::2]
    coeffs = [2 * math.cos(2 * math.pi * fr / RATE) for fr in freqs]
    window = [0.5 - 0.5 * math.cos(2 * math.pi * n / BLOCK) for n in range(BLOCK)]
    found = [None] * len(freqs)
    hop = int(float(os.environ.get('TONES_HOP_MS', '40')) * RATE / 1000) or 1
    for start in range(0, frames - BLOCK + 1, hop):
        block = left[start:start + BLOCK]
        if max(abs(v) for v in block) < LEVEL:
            continue
        block = [v * w for v, w in zip(block, window)]
        for i, c in enumerate(coeffs):
            if found[i] is not None:
                continue
            s1 = s2 = 0.0
            for v in block:
                s1, s2 = v + c * s1 - s2, s1
            power = s1 * s1 + s2 * s2 - c * s1 * s2
            amplitude = 4 * math.sqrt(max(power, 0.0)) / BLOCK  # the window's gain is 1/2
            if amplitude > LEVEL:
                found[i] = start / RATE
        if all(x is not None for x in found):
            break
    print(' '.join('-' if x is None else '%.3f' % x for x in found))


main()
