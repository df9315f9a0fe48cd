// The engine against FFmpeg's own decoding, on a corpus of every kind of file
// a user has, made here with sox and the ffmpeg command: the length after
// playing to the end, the whole file sample for sample (offset 0), seeks that
// give what continuous playback gives there, and the downmix of 5.1.
#include "testaudio.h"

#include <soxr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace vl::audio::test {
namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* name;    // file name in the corpus
    const char* source;  // src44.wav, src48.wav or src51.wav
    const char* options; // ffmpeg encoding options
    int rate;            // the file's rate
    int channels;        // the file's channels
    double tolerance;    // largest difference from the reference (0: exact)
    // Codecs that fill bands with noise from a generator running through the
    // whole file (AAC's PNS, Opus's folding) cannot give the same noise after
    // a seek; for them a seek is measured by its signal-to-difference ratio.
    double seekSnrDb = 0;
    // The encoded stream goes into a WAV whose header says 16-bit PCM at the
    // file's rate and channels, as DTS-CD rips and some MP3 saves have it.
    bool pcmHeader = false;
};

// Lossless files must come out bit for bit, and lossy ones too, as long as no
// resampler stands between; resampled ones within the resampler's rounding.
// The first AAC file is encoded without noise substitution, so that its
// seeks can be exact.
const Kind kKinds[] = {
    {"aac.m4a", "src44.wav", "-c:a aac -b:a 128k -aac_pns 0", 44100, 2, 0},
    {"aac-pns48.m4a", "src48.wav", "-c:a aac -b:a 128k", 48000, 2, 2e-4, 12},
    {"alac.m4a", "src44.wav", "-c:a alac", 44100, 2, 0},
    {"alac.caf", "src48.wav", "-c:a alac", 48000, 2, 2e-4},
    {"wma.wma", "src44.wav", "-c:a wmav2 -b:a 128k", 44100, 2, 0},
    {"cbr.mp3", "src44.wav", "-c:a libmp3lame -b:a 128k", 44100, 2, 0},
    {"vbr.mp3", "src44.wav", "-c:a libmp3lame -q:a 4", 44100, 2, 0},
    {"vbr-no-xing.mp3", "src44.wav", "-c:a libmp3lame -q:a 5 -write_xing 0", 44100, 2, 0},
    {"mono.mp3", "src44.wav", "-c:a libmp3lame -b:a 64k -ac 1", 44100, 1, 0},
    {"mp3-48k.mp3", "src48.wav", "-c:a libmp3lame -b:a 160k", 48000, 2, 2e-4},
    {"mp2.mp2", "src48.wav", "-c:a mp2 -b:a 192k", 48000, 2, 2e-4},
    {"flac16.flac", "src44.wav", "-c:a flac -sample_fmt s16", 44100, 2, 0},
    {"flac24.flac", "src48.wav", "-c:a flac -sample_fmt s32", 48000, 2, 2e-4},
    {"vorbis.ogg", "src44.wav", "-c:a libvorbis -q:a 4", 44100, 2, 0},
    {"opus.opus", "src48.wav", "-c:a libopus -b:a 128k", 48000, 2, 2e-4, 40},
    {"u8.wav", "src44.wav", "-c:a pcm_u8", 44100, 2, 0},
    {"s16.wav", "src44.wav", "-c:a pcm_s16le", 44100, 2, 0},
    {"s24.wav", "src48.wav", "-c:a pcm_s24le", 48000, 2, 2e-4},
    {"f32.wav", "src44.wav", "-c:a pcm_f32le", 44100, 2, 0},
    {"ext51.wav", "src51.wav", "-c:a pcm_s16le", 44100, 6, 1e-6},
    {"s16.aiff", "src44.wav", "-c:a pcm_s16be", 44100, 2, 0},
    {"dts-as-pcm.wav", "src44.wav", "-c:a dts -strict -2 -f dts", 44100, 2, 0, 0, true},
    {"mp3-as-pcm.wav", "src44.wav", "-c:a libmp3lame -b:a 128k -f mp3", 44100, 2, 0, 0, true},
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

void putLe(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// `data` behind a canonical WAV header declaring 16-bit PCM.
void writePcmWav(const std::string& path, const std::string& data, int rate, int channels)
{
    std::string h = "RIFF";
    putLe(h, static_cast<uint32_t>(36 + data.size()), 4);
    h += "WAVEfmt ";
    putLe(h, 16, 4);
    putLe(h, 1, 2); // PCM
    putLe(h, static_cast<uint32_t>(channels), 2);
    putLe(h, static_cast<uint32_t>(rate), 4);
    putLe(h, static_cast<uint32_t>(rate * channels * 2), 4);
    putLe(h, static_cast<uint32_t>(channels * 2), 2);
    putLe(h, 16, 2);
    h += "data";
    putLe(h, static_cast<uint32_t>(data.size()), 4);
    std::ofstream(path, std::ios::binary) << h << data;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// FFmpeg's decoding of a whole file, interleaved float at its own rate and
// channels: the reference.
std::vector<float> ffmpegDecode(const std::string& path)
{
    const std::string raw = path + ".f32";
    if (run("ffmpeg -v error -y -i " + quoted(path) + " -f f32le -c:a pcm_f32le " + quoted(raw)) !=
        0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// What the engine should play of `ref`: the channels as stereo (5.1 by the
// ITU coefficients), at the output rate.
std::vector<float> expectedOutput(const std::vector<float>& ref, int rate, int channels)
{
    const size_t ch = static_cast<size_t>(channels);
    const size_t frames = ref.size() / ch;
    std::vector<float> stereo(frames * 2);
    const float k = 0.70710678f;
    for (size_t i = 0; i < frames; ++i) {
        const float* f = &ref[i * ch];
        if (ch == 1) {
            stereo[i * 2] = stereo[i * 2 + 1] = f[0];
        } else if (ch == 2) {
            stereo[i * 2] = f[0];
            stereo[i * 2 + 1] = f[1];
        } else { // FL FR FC LFE BL BR
            stereo[i * 2] = f[0] + k * f[2] + k * f[4];
            stereo[i * 2 + 1] = f[1] + k * f[2] + k * f[5];
        }
    }
    if (rate == kOutputRate)
        return stereo;
    const size_t outFrames = frames * kOutputRate / static_cast<size_t>(rate) + 1;
    std::vector<float> out(outFrames * 2);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_oneshot(rate, kOutputRate, 2, stereo.data(), frames, nullptr, out.data(), outFrames,
                 &done, &io, &q, nullptr);
    out.resize(done * 2);
    return out;
}

// Signal of `b` over its difference from `a`, in dB.
double snrDb(const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom,
             size_t frames)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < frames * 2; ++i) {
        const double d = double(a[aFrom * 2 + i]) - double(b[bFrom * 2 + i]);
        signal += double(b[bFrom * 2 + i]) * double(b[bFrom * 2 + i]);
        noise += d * d;
    }
    return noise == 0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

double maxDiff(const std::vector<float>& a, size_t aFrom, const std::vector<float>& b,
               size_t bFrom, size_t frames)
{
    double worst = 0;
    for (size_t i = 0; i < frames * 2; ++i)
        worst = std::max(worst, std::fabs(double(a[aFrom * 2 + i]) - double(b[bFrom * 2 + i])));
    return worst;
}

class Corpus : public EngineTest, public testing::WithParamInterface<Kind> {
public:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/vlaudio-corpus-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_dir = tmpl;
        // Sweeps under pink noise, eight seconds: no stretch looks like another,
        // so a shifted sample shows.
        const std::string synth =
            " synth 8 sine 220-1760 sine 331-2500 synth 8 pinknoise mix vol 0.4";
        ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + quoted(s_dir + "/src44.wav") + synth), 0);
        ASSERT_EQ(run("sox -n -r 48000 -c 2 -b 24 " + quoted(s_dir + "/src48.wav") + synth), 0);
        // 5.1: a tone of its own in every channel.
        ASSERT_EQ(run("sox -n -r 44100 -c 6 -b 16 " + quoted(s_dir + "/src51.wav") +
                      " synth 8 sine 300 sine 500 sine 700 sine 100 sine 1100 sine 1300 vol 0.3"),
                  0);
        for (const Kind& k : kKinds) {
            const std::string layout = k.channels == 6 ? " -channel_layout 5.1" : "";
            const std::string name = s_dir + "/" + k.name + (k.pcmHeader ? ".raw" : "");
            ASSERT_EQ(run("ffmpeg -v error -y -i " + quoted(s_dir + "/" + k.source) + " " +
                          k.options + layout + " " + quoted(name)),
                      0)
                << k.name;
            if (k.pcmHeader)
                writePcmWav(s_dir + "/" + k.name, readAll(name), k.rate, k.channels);
        }
        // Leading junk before the first MP3 frame: zeros and stray bytes.
        std::ifstream in(s_dir + "/cbr.mp3", std::ios::binary);
        std::string mp3((std::istreambuf_iterator<char>(in)), {});
        std::string junk(3000, '\0');
        std::mt19937 rng(5);
        for (size_t i = 1500; i < junk.size(); ++i)
            junk[i] = static_cast<char>(rng() & 0x7f);
        std::ofstream(s_dir + "/junk.mp3", std::ios::binary) << junk << mp3;
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }

    static std::string s_dir;
};

std::string Corpus::s_dir;

TEST_P(Corpus, MatchesFfmpegWholeAndAfterSeeks)
{
    const Kind k = GetParam();
    const std::string path = s_dir + "/" + k.name;
    const std::vector<float> ref = ffmpegDecode(path);
    const size_t refFrames = ref.size() / static_cast<size_t>(k.channels);
    ASSERT_GT(refFrames, 7u * static_cast<size_t>(k.rate));
    const std::vector<float> expected = expectedOutput(ref, k.rate, k.channels);
    const uint64_t bpf = 2u * static_cast<uint64_t>(k.channels);

    // The whole file, played to its end.
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const std::vector<float> whole = renderToEnd(h, 44100 * 12);
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Stopped);
    EXPECT_EQ(engine.ChannelGetLength(h), refFrames * bpf);
    EXPECT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
    const size_t outFrames = expected.size() / 2;
    ASSERT_GE(whole.size() / 2, outFrames);
    const double wholeDiff = maxDiff(whole, 0, expected, 0, outFrames);
    EXPECT_LE(wholeDiff, k.tolerance) << "whole file";
    // Nothing after the end.
    for (size_t i = outFrames * 2; i < whole.size(); ++i)
        ASSERT_EQ(whole[i], 0.0f) << "after the end, sample " << i;

    // Seeks: what follows is what continuous playback gave there.
    double seekDiff = 0;
    double seekSnr = 999;
    const size_t span = 8192;
    for (const double at : {0.0, 0.013, 0.2, 0.37777, 0.5, 0.61234, 0.9}) {
        const uint64_t frame = static_cast<uint64_t>(at * static_cast<double>(refFrames));
        SCOPED_TRACE(testing::Message() << "seek to frame " << frame);
        ASSERT_TRUE(engine.ChannelSetPosition(h, frame * bpf));
        EXPECT_EQ(engine.ChannelGetPosition(h), frame * bpf);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        const auto out = output->render(span);
        ASSERT_TRUE(engine.ChannelStop(h));
        const size_t from = static_cast<size_t>(
            (frame * kOutputRate + static_cast<uint64_t>(k.rate) - 1) / static_cast<uint64_t>(k.rate));
        const size_t n = std::min(span, outFrames - from);
        if (k.seekSnrDb > 0) {
            const double snr = snrDb(out, 0, whole, from, n);
            EXPECT_GE(snr, k.seekSnrDb);
            seekSnr = std::min(seekSnr, snr);
            // One codec frame away is far worse: the seek is on its frame.
            EXPECT_LT(snrDb(out, 0, whole, from + 1024, n - 1024), snr - 6);
        } else {
            const double d = maxDiff(out, 0, whole, from, n);
            EXPECT_LE(d, k.tolerance);
            seekDiff = std::max(seekDiff, d);
        }
    }
    // Seek, then play to the end: the length is the same.
    ASSERT_TRUE(engine.ChannelSetPosition(h, refFrames / 2 * bpf));
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    renderToEnd(h, 44100 * 12);
    EXPECT_EQ(engine.ChannelGetLength(h), refFrames * bpf);
    EXPECT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
    std::printf("  %-16s %8zu frames at %d Hz: whole %.2g, seeks %.2g (%.0f dB)\n", k.name,
                refFrames, k.rate, wholeDiff, seekDiff, seekSnr);
}

INSTANTIATE_TEST_SUITE_P(Formats, Corpus, testing::ValuesIn(kKinds), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
});

TEST_F(Corpus, MonoOpenOfFiveOneAveragesEveryChannel)
{
    const std::string path = s_dir + "/ext51.wav";
    const Handle h = engine.StreamCreateFile(path, true);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto out = output->render(4410);
    for (const double f : {300.0, 500.0, 700.0, 100.0, 1100.0, 1300.0})
        EXPECT_NEAR(amplitude(out, 0, f, 0, 4410), 0.3 / 6, 0.002) << f << " Hz";
    EXPECT_EQ(engine.ChannelGetLength(h), 8u * 44100 * 2);
}

TEST_F(Corpus, FiveOneIsDownmixedByTheItuCoefficients)
{
    const Handle h = engine.StreamCreateFile(s_dir + "/ext51.wav", false);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(engine.ChannelGetLength(h), 8u * 44100 * 12);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto out = output->render(4410);
    struct Tone {
        double hz, left, right;
    };
    // FL FR FC LFE BL BR
    for (const Tone t : {Tone{300, 1, 0}, Tone{500, 0, 1}, Tone{700, 0.7071, 0.7071},
                         Tone{100, 0, 0}, Tone{1100, 0.7071, 0}, Tone{1300, 0, 0.7071}}) {
        SCOPED_TRACE(t.hz);
        EXPECT_NEAR(amplitude(out, 0, t.hz, 0, 4410), 0.3 * t.left, 0.002);
        EXPECT_NEAR(amplitude(out, 1, t.hz, 0, 4410), 0.3 * t.right, 0.002);
    }
}

TEST_F(Corpus, LeadingJunkBeforeTheFirstMp3FrameIsPassedOver)
{
    const std::string path = s_dir + "/junk.mp3";
    const std::vector<float> ref = ffmpegDecode(path);
    ASSERT_FALSE(ref.empty());
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto whole = renderToEnd(h, 44100 * 12);
    EXPECT_EQ(engine.ChannelGetLength(h), ref.size() * 2);
    ASSERT_GE(whole.size(), ref.size());
    EXPECT_EQ(maxDiff(whole, 0, ref, 0, ref.size() / 2), 0.0);
}

// WAV headers that do not tell the length: a data size of 0xFFFFFFFF (a
// header written ahead by a pipe), of 0, or beyond the file's end. The length
// known at open, before anything is played, is FFmpeg's decoded count.
TEST_F(Corpus, WavLengthAtOpenIsTheDecodedCountWhateverTheDataSizeSays)
{
    const std::string wav = readAll(s_dir + "/s16.wav");
    const size_t dataAt = wav.find("data");
    ASSERT_NE(dataAt, std::string::npos);
    const std::string trailer = "LIST\4\0\0\0INFO";
    struct Case {
        const char* name;
        uint32_t dataSize;
        bool chunkAfter; // another chunk follows the data
    };
    const uint32_t held = static_cast<uint32_t>(wav.size() - dataAt - 8);
    for (const Case& c : {Case{"ffffffff.wav", 0xffffffffu, false}, Case{"zero.wav", 0, false},
                          Case{"past-end.wav", held * 3, false},
                          Case{"chunk-after.wav", held, true}}) {
        SCOPED_TRACE(c.name);
        std::string bytes = wav;
        bytes.replace(dataAt + 4, 4, std::string{});
        std::string size;
        putLe(size, c.dataSize, 4);
        bytes.insert(dataAt + 4, size);
        if (c.chunkAfter)
            bytes += trailer;
        const std::string path = s_dir + "/" + c.name;
        std::ofstream(path, std::ios::binary) << bytes;
        const size_t refFrames = ffmpegDecode(path).size() / 2;
        ASSERT_GT(refFrames, 7u * 44100);
        const Handle h = engine.StreamCreateFile(path, false);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(engine.ChannelGetLength(h), refFrames * 4);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        renderToEnd(h, 44100 * 12);
        EXPECT_EQ(engine.ChannelGetLength(h), refFrames * 4);
        engine.StreamFree(h);
    }
}

} // namespace
} // namespace vl::audio::test
