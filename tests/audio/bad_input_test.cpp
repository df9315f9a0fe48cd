// What an operator can throw at StreamCreateFile, and files that change
// under a playing stream: a handle of 0, or a stream that ends cleanly.
#include "testaudio.h"

#include "audio/decoder.h"
#include "audio/preview_player.h"

#include <fstream>
#include <random>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl::audio::test {
namespace {

constexpr int kRate = kOutputRate;

class BadInput : public EngineTest {
protected:
    void writeBytes(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string randomBytes(size_t n)
    {
        std::mt19937 rng(1234);
        std::string s(n, '\0');
        for (char& c : s)
            c = static_cast<char>(rng());
        return s;
    }

    std::string prefixOf(const std::string& path, size_t n)
    {
        std::ifstream in(path, std::ios::binary);
        std::string s(n, '\0');
        in.read(s.data(), static_cast<std::streamsize>(n));
        s.resize(static_cast<size_t>(in.gcount()));
        return s;
    }

    // Plays to the end and checks the end is clean: stopped, position equal
    // to a length no longer than `atMostFrames` of `bytesPerFrame`.
    void expectCleanEnd(Handle h, uint64_t bytesPerFrame, uint64_t atMostFrames)
    {
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        renderToEnd(h, 44100 * 60);
        EXPECT_EQ(engine.ChannelIsActive(h), Active::Stopped);
        EXPECT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
        EXPECT_LE(engine.ChannelGetLength(h), atMostFrames * bytesPerFrame);
        EXPECT_EQ(engine.ChannelGetLength(h) % bytesPerFrame, 0u);
    }
};

// A FIFO or a device is refused by its type, before anything opens it: an
// open could block, or wake a writer waiting at the other end. The kernel
// reports every open of the FIFO to an inotify watch.
TEST_F(BadInput, FifosAndDevicesAreRefusedWithoutBeingOpened)
{
    const std::string fifo = file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = file("zero.wav");
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    PreviewPlayer preview;
    for (const std::string& path : {fifo, std::string("/dev/zero"), link}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(engine.StreamCreateFile(path, false), 0u);
        EXPECT_FALSE(IsAudioFile(path));
        int64_t ms = -1;
        std::string error;
        EXPECT_FALSE(preview.probe(path, ms, error));
        EXPECT_EQ(error, "Cannot open \"" + path + "\": not a file.");
    }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
    ::close(watch);
}

TEST_F(BadInput, WhatIsNotPlayableGivesHandleZero)
{
    const std::string missing = file("missing.mp3");
    const std::string folder = file("folder.wav");
    std::filesystem::create_directory(folder);
    const std::string empty = file("empty.mp3");
    writeBytes(empty, "");
    const std::string noise = file("noise.mp3");
    writeBytes(noise, randomBytes(200000));
    const std::string text = file("notes.wav");
    writeBytes(text, "RIFF this is not a wave file at all\n");
    const std::string fifo = file("pipe.wav"); // opening it for reading would block
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string wav = file("good.wav");
    writeAudio(wav, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));
    const std::string headerCut = file("header-cut.wav");
    writeBytes(headerCut, prefixOf(wav, 30));

    // A name with a NUL inside (a broken list row) is not the file before it.
    const std::string nulInName = wav + std::string(1, '\0') + "tail.mp3";
    for (const std::string& path : {missing, folder, empty, noise, text, fifo, headerCut, nulInName}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(engine.StreamCreateFile(path, false), 0u);
        EXPECT_EQ(engine.StreamCreateFile(path, true), 0u);
    }
}

// A WAV header written by hand, so that every field can lie.
struct WavHeader {
    uint16_t format = 1; // PCM
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint32_t riffSize = 0; // 0: the true size
    uint32_t dataSize = 0; // 0: the true size
};

std::string craftWav(const WavHeader& h, size_t dataBytes)
{
    std::string s;
    auto u32 = [&s](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&s](uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t block = static_cast<uint32_t>(h.channels) * (h.bits / 8u);
    s += "RIFF";
    u32(h.riffSize ? h.riffSize : static_cast<uint32_t>(36 + dataBytes));
    s += "WAVEfmt ";
    u32(16);
    u16(h.format);
    u16(h.channels);
    u32(h.rate);
    u32(h.rate * block);
    u16(static_cast<uint16_t>(block));
    u16(h.bits);
    s += "data";
    u32(h.dataSize ? h.dataSize : static_cast<uint32_t>(dataBytes));
    for (size_t i = 0; i < dataBytes; ++i)
        s.push_back(static_cast<char>((i * 37) & 0x7f)); // quiet, not silent
    return s;
}

TEST_F(BadInput, LyingHeadersGiveHandleZeroOrAStreamThatEndsCleanly)
{
    struct Case {
        const char* name;
        WavHeader header;
        size_t dataBytes;
        bool playable;
        uint64_t frames; // what the stream holds when playable, at 44100 Hz stereo
    };
    const Case cases[] = {
        {"zero-hz.wav", {.rate = 0}, 4000, false, 0},
        {"one-hz.wav", {.rate = 1}, 4000, false, 0},
        {"huge-rate.wav", {.rate = 0xffffffffu}, 4000, false, 0},
        {"no-channels.wav", {.channels = 0}, 4000, false, 0},
        {"255-channels.wav", {.channels = 255}, 255 * 2 * 100, false, 0},
        {"255-channels-of-nothing.wav", {.channels = 255}, 0, false, 0},
        {"zero-bits.wav", {.bits = 0}, 4000, false, 0},
        {"unknown-format.wav", {.format = 0x7777}, 4000, false, 0},
        // Sizes far beyond the file: what is there plays, then the end.
        {"huge-data.wav", {.dataSize = 0xfffffff0u}, 4000, true, 1000},
        {"huge-riff.wav", {.riffSize = 0xfffffff0u}, 4000, true, 1000},
        {"huge-both.wav", {.riffSize = 0xffffffffu, .dataSize = 0xffffffffu}, 4002, true, 1000},
        {"one-channel.wav", {.channels = 1}, 4000, true, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        writeBytes(path, craftWav(c.header, c.dataBytes));
        const Handle h = engine.StreamCreateFile(path, false);
        if (!c.playable) {
            EXPECT_EQ(h, 0u);
            continue;
        }
        ASSERT_NE(h, 0u);
        const uint64_t bpf = c.header.channels == 1 ? 2 : 4;
        expectCleanEnd(h, bpf, c.frames);
        EXPECT_EQ(engine.ChannelGetLength(h), c.frames * bpf);
        engine.StreamFree(h);
    }
}

TEST_F(BadInput, ContentDecidesNotTheExtension)
{
    const std::string wavAsMp3 = file("really-a-wave.mp3");
    writeAudio(wavAsMp3, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));
    const std::string flacAsWav = file("really-a-flac.wav");
    writeAudio(flacAsWav, kFlac, kRate, 2, 4410, sine(1000, 0.5, kRate));
    const std::string mp3AsOgg = file("really-an-mp3.ogg");
    writeAudio(mp3AsOgg, kMp3, kRate, 2, 10 * kRate, sine(440, 0.5, kRate));
    for (const std::string& path : {wavAsMp3, flacAsWav, mp3AsOgg}) {
        SCOPED_TRACE(path);
        const Handle h = engine.StreamCreateFile(path, false);
        ASSERT_NE(h, 0u);
        expectCleanEnd(h, 4, 10 * kRate);
        EXPECT_GT(engine.ChannelGetLength(h), 0u);
        engine.StreamFree(h);
    }
}

TEST_F(BadInput, WavWithoutFramesIsAStreamAtItsEnd)
{
    const std::string path = file("silent.wav");
    writeAudio(path, kWav16, kRate, 2, 0, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(engine.ChannelGetLength(h), 0u);
    EXPECT_EQ(engine.ChannelGetPosition(h), 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto out = output->render(512);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Stopped);
    EXPECT_EQ(engine.ChannelGetPosition(h), 0u);
}

TEST_F(BadInput, UnreadableFileGivesHandleZero)
{
    const std::string path = file("locked.wav");
    writeAudio(path, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Root reads any file, so the open is tried by a child that has given up
    // root's rights, with an engine of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        Engine own;
        if (!own.Init(std::make_unique<ManualOutput>()))
            _exit(98);
        _exit(own.StreamCreateFile(path, false) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable file must give handle 0";
}

TEST_F(BadInput, PathBytesNeedNotBeUtf8)
{
    const std::string path = file("caf\xe9 \xff\xfe.wav"); // Latin-1 bytes
    writeAudio(path, kWav16, kRate, 2, 4410, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(engine.ChannelGetLength(h), 4410u * 4);
}

TEST_F(BadInput, TruncatedFilesPlayWhatTheyHoldAndEndCleanly)
{
    // MP3 cut mid-frame: the header still announces the whole length.
    const std::string mp3 = file("long.mp3");
    writeAudio(mp3, kMp3, kRate, 2, 10 * kRate, sine(440, 0.5, kRate));
    const std::string mp3Cut = file("cut.mp3");
    writeBytes(mp3Cut, prefixOf(mp3, std::filesystem::file_size(mp3) * 4 / 10 + 77));
    const size_t mp3Truth = decodedFrames(mp3Cut);
    ASSERT_LT(mp3Truth, 5u * kRate);

    const Handle hm = engine.StreamCreateFile(mp3Cut, false);
    ASSERT_NE(hm, 0u);
    expectCleanEnd(hm, 4, 10 * kRate);
    EXPECT_EQ(engine.ChannelGetLength(hm), mp3Truth * 4);

    // WAV cut inside its data, mid-frame.
    const std::string wav = file("long.wav");
    writeAudio(wav, kWav16, kRate, 2, 2 * kRate, sine(440, 0.5, kRate));
    const std::string wavCut = file("cut.wav");
    writeBytes(wavCut, prefixOf(wav, 44 + 30000 * 4 + 3));
    const Handle hw = engine.StreamCreateFile(wavCut, false);
    ASSERT_NE(hw, 0u);
    expectCleanEnd(hw, 4, 30001);
    EXPECT_EQ(engine.ChannelGetLength(hw), 30000u * 4);
}

TEST_F(BadInput, SeekPastTheTrueEndOfATruncatedMp3EndsTheStream)
{
    const std::string mp3 = file("long.mp3");
    writeAudio(mp3, kMp3, kRate, 2, 10 * kRate, sine(440, 0.5, kRate));
    const std::string cut = file("cut.mp3");
    writeBytes(cut, prefixOf(mp3, std::filesystem::file_size(mp3) / 2));
    const Handle h = engine.StreamCreateFile(cut, false);
    ASSERT_NE(h, 0u);
    // 90% of the announced length lies beyond what the file holds.
    const uint64_t target = engine.ChannelGetLength(h) / 40 * 36;
    if (engine.ChannelSetPosition(h, target))
        expectCleanEnd(h, 4, 10 * kRate);
    else
        EXPECT_EQ(engine.ChannelGetPosition(h), 0u);
}

TEST_F(BadInput, FileDeletedWhilePlayingPlaysToItsEnd)
{
    const std::string path = file("gone.wav");
    writeAudio(path, kWav16, kRate, 2, 3 * kRate, ramp());
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(4410);
    ASSERT_TRUE(std::filesystem::remove(path));
    expectCleanEnd(h, 4, 3 * kRate);
    EXPECT_EQ(engine.ChannelGetLength(h), 3u * kRate * 4);
}

TEST_F(BadInput, FileTruncatedWhilePlayingEndsCleanly)
{
    struct Case {
        const char* name;
        int format;
    };
    for (const Case c : {Case{"cut.wav", kWav16}, Case{"cut.flac", kFlac}, Case{"cut.mp3", kMp3}}) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        writeAudio(path, c.format, kRate, 2, 8 * kRate, sine(440, 0.5, kRate));
        const Handle h = engine.StreamCreateFile(path, false);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        output->render(4410);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 4);
        // What was decoded before the cut still plays; then the stream ends
        // where the decoder ran out, at most at the announced length.
        expectCleanEnd(h, 4, 8 * kRate);
        EXPECT_GE(engine.ChannelGetPosition(h), 4410u * 4);
        engine.StreamFree(h);
    }
}

} // namespace
} // namespace vl::audio::test
