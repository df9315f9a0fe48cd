#!/bin/sh
# Remakes the audio seed corpus in fuzz/corpus/audio (committed; run by hand
# only). Each seed is one selector byte, which picks the temporary file's
# extension (low bits: 0 .mp3, 1 .wav, 2 .flac, 3 .ogg, 4 .opus, 5 .aiff)
# and a mono open (0x80), followed by the file. Needs sox with MP3 support,
# and g++ with libsndfile for the Opus seed.
set -eu
cd "$(dirname "$0")"
out=corpus/audio
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

seed() { # seed NAME SELECTOR FILE
    { printf "\\$(printf '%03o' "$2")"; cat "$3"; } >"$out/$1"
}

sox -n -r 8000 -c 1 -b 16 "$tmp/m8k.wav" synth 0.1 sine 440
sox -n -r 44100 -c 2 -b 16 "$tmp/s44k.wav" synth 0.02 sine 1000 sine 500
sox -n -r 22050 -c 1 -e floating-point -b 32 "$tmp/f22k.wav" synth 0.03 sine 300
sox -n -r 8000 -c 1 -C 8 "$tmp/tiny.mp3" synth 0.3 sine 440
sox -n -r 8000 -c 1 "$tmp/tiny.flac" synth 0.2 sine 440
sox -n -r 8000 -c 1 -C -1 "$tmp/tiny.ogg" synth 0.2 sine 440
sox -n -r 8000 -c 2 -b 16 "$tmp/tiny.aiff" synth 0.05 sine 440

cat >"$tmp/opus.c" <<'C'
#include <math.h>
#include <sndfile.h>
int main(int argc, char** argv)
{
    (void)argc;
    SF_INFO info = {0};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    SNDFILE* f = sf_open(argv[1], SFM_WRITE, &info);
    if (!f)
        return 1;
    float buf[1600];
    for (int i = 0; i < 1600; ++i)
        buf[i] = 0.5f * sinf(6.2831853f * 440.0f * i / 8000.0f);
    sf_writef_float(f, buf, 1600);
    sf_close(f);
    return 0;
}
C
cc -O1 -o "$tmp/opus" "$tmp/opus.c" -lsndfile -lm
"$tmp/opus" "$tmp/tiny.opus"

seed wav-mono-8k 1 "$tmp/m8k.wav"
seed wav-mono-8k-as-mono 129 "$tmp/m8k.wav"
seed wav-stereo-44k 1 "$tmp/s44k.wav"
seed wav-stereo-44k-as-mono 129 "$tmp/s44k.wav"
seed wav-float-22k 1 "$tmp/f22k.wav"
seed mp3-8k 0 "$tmp/tiny.mp3"
seed flac-8k 2 "$tmp/tiny.flac"
seed ogg-vorbis-8k 3 "$tmp/tiny.ogg"
seed opus-8k 4 "$tmp/tiny.opus"
seed aiff-stereo-8k 133 "$tmp/tiny.aiff"

# Broken files: cut short, lying headers, the wrong extension.
head -c 30 "$tmp/m8k.wav" >"$tmp/cut-header.wav"
seed broken-wav-header-cut 1 "$tmp/cut-header.wav"
head -c 700 "$tmp/m8k.wav" >"$tmp/cut-data.wav"
seed broken-wav-data-cut 1 "$tmp/cut-data.wav"
python3 - "$tmp" <<'PY'
import struct, sys
d = sys.argv[1]
w = bytearray(open(d + "/m8k.wav", "rb").read())
big = bytearray(w); big[40:44] = struct.pack("<I", 0xFFFFFFF0)
open(d + "/data-size-huge.wav", "wb").write(big)
odd = bytearray(w); odd[22:24] = struct.pack("<H", 7); odd[24:28] = struct.pack("<I", 999)
open(d + "/odd-format.wav", "wb").write(odd)
m = open(d + "/tiny.mp3", "rb").read()
open(d + "/half.mp3", "wb").write(m[: len(m) // 2])
PY
seed broken-wav-data-size-huge 1 "$tmp/data-size-huge.wav"
seed broken-wav-7ch-999hz 1 "$tmp/odd-format.wav"
seed broken-mp3-half 0 "$tmp/half.mp3"
seed wav-named-mp3 0 "$tmp/m8k.wav"
head -c 400 "$tmp/tiny.flac" >"$tmp/cut.flac"
seed broken-flac-cut 2 "$tmp/cut.flac"
head -c 1500 "$tmp/tiny.ogg" >"$tmp/cut.ogg"
seed broken-ogg-cut 3 "$tmp/cut.ogg"
