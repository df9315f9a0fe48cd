// The preview player on its own engine, played through SDL's "disk" driver
// (a file that receives what a sound card would play) or through no device.

#include "audio/preview_player.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace vl::audio {
namespace {

// Sample i of channel c of the generated tones: never near zero, so silence
// written by the device in pauses and gaps is told apart from the tone.
float ToneSample(std::size_t i, int c)
{
    // Channel 0 stays between 0.15 and 0.45 and channel 1 is always exactly 0.1 above it, so a
    // swapped, dropped or duplicated channel shows in the output as well as any silence.
    return 0.3f + 0.1f * static_cast<float>(c) +
           0.15f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0));
}

// Writes frames of ToneSample through libsndfile at the given rate and channel count; the default
// format stores the floats unchanged, so the tests can compare output with ToneSample exactly.
void WriteTone(const fs::path& path, std::size_t frames, int rate, int channels,
               int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE returns only from this helper, so the calling test goes on and then fails at its
    // own open of the missing file.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Interleaved layout: sample c of frame i sits at i * channels + c, so with three channels
    // frame 2, channel 1 is at index 7.
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = ToneSample(i, c);
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

// Polls until done() holds; the limit only keeps a broken player from
// hanging the run, it is not a speed requirement.
bool WaitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so each test gets a directory of its own and no
        // output file of one test is read by another.
        char tmpl[] = "/tmp/vlpreviewXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Every test that sets SDL_AUDIODRIVER directly relies on this reset, so a disk, dummy or
    // unknown driver does not carry over into the next test.
    void TearDown() override
    {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        fs::remove_all(dir);
    }

    // Sends every device this test opens to a raw file of float stereo frames.
    void UseDiskOutput(const fs::path& out)
    {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    }

    // The frames of a disk output that are not silence.
    static std::vector<float> SoundedFrames(const fs::path& out)
    {
        // Reads whole stereo float frames; a trailing partial frame fails the read and is dropped.
        // A frame counts as sounded when either channel is nonzero, which ToneSample never is.
        std::ifstream in(out, std::ios::binary);
        std::vector<float> all;
        float frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame))
            if (frame[0] != 0.0f || frame[1] != 0.0f)
                all.insert(all.end(), frame, frame + 2);
        return all;
    }

    // The interleaved stereo a device should receive for the first frames of a tone, e.g. frames =
    // 2 gives ToneSample(0,0), ToneSample(0,1), ToneSample(1,0), ToneSample(1,1).
    static std::vector<float> ExpectedStereo(std::size_t frames)
    {
        std::vector<float> v;
        for (std::size_t i = 0; i < frames; ++i) {
            v.push_back(ToneSample(i, 0));
            v.push_back(ToneSample(i, 1));
        }
        return v;
    }

    fs::path dir;
};

TEST_F(PreviewTest, LengthInWholeMilliseconds)
{
    // The cases show that the length is truncated, not rounded: 47999 frames at 48000 Hz is 999.98
    // ms and gives 999, 495992 at 8000 Hz is 61999 ms, and a single frame at 48000 Hz gives 0.
    struct Case { std::size_t frames; int rate; std::int64_t ms; };
    for (const Case c : {Case{44100, 44100, 1000}, Case{495992, 8000, 61999}, Case{1, 48000, 0},
                         Case{47999, 48000, 999}}) {
        // Each case overwrites the same file and opens it in a new player, so no length is kept
        // from an earlier case.
        const fs::path p = dir / "tone.wav";
        WriteTone(p, c.frames, c.rate, 1);
        PreviewPlayer player;
        ASSERT_TRUE(player.open(p)) << player.error();
        EXPECT_EQ(player.lengthMs(), c.ms) << c.frames << " frames at " << c.rate;
    }
}

TEST_F(PreviewTest, EveryChannelLayoutPlaysAsStereo)
{
    const fs::path out = dir / "out.raw";
    UseDiskOutput(out);
    for (int channels : {1, 2, 3}) {
        const fs::path p = dir / ("tone" + std::to_string(channels) + ".wav");
        WriteTone(p, 100, 44100, channels);
        {
            // The player lives only in this block, so its device is closed and the output written
            // before SoundedFrames reads it.
            PreviewPlayer player;
            ASSERT_TRUE(player.open(p)) << player.error();
            ASSERT_TRUE(player.play()) << player.error();
            ASSERT_TRUE(WaitFor([&] { return !player.isPlaying(); }));
        }
        // Mono on both sides; of three channels the first two.
        const std::vector<float> sounded = SoundedFrames(out);
        // Each round expects exactly 100 sounded frames, two floats each, so the device opened in
        // this round has to replace what the round before wrote to the same file.
        ASSERT_EQ(sounded.size(), 2u * 100) << channels;
        // The first, a middle and the last frame of the tone.
        for (std::size_t i : {std::size_t{0}, std::size_t{57}, std::size_t{99}}) {
            EXPECT_FLOAT_EQ(sounded[2 * i], ToneSample(i, 0)) << channels;
            EXPECT_FLOAT_EQ(sounded[2 * i + 1], ToneSample(i, channels == 1 ? 0 : 1)) << channels;
        }
    }
}

TEST_F(PreviewTest, FilesThatAreNotAudioAreRefusedWithAReason)
{
    std::ofstream(dir / "text.mp3") << "this is not an MPEG stream\n";
    std::ofstream(dir / "empty.wav");
    fs::create_directory(dir / "folder.wav");
    // A missing file, text under an audio extension, a zero-byte file and a directory must each
    // fail to open, with an error that names the path.
    for (const fs::path& p : {dir / "missing.wav", dir / "text.mp3", dir / "empty.wav", dir / "folder.wav"}) {
        PreviewPlayer player;
        EXPECT_FALSE(player.open(p));
        EXPECT_NE(player.error().find(p.string()), std::string::npos) << player.error();
        // A failed open still keeps the name it was given.
        EXPECT_TRUE(player.hasFileName());
        EXPECT_EQ(player.fileName(), p.string());
        EXPECT_EQ(player.lengthMs(), 0);
        EXPECT_FALSE(player.play());
        EXPECT_FALSE(player.isPlaying());
        // halt and stop with nothing open must pass without failing the test.
        player.halt();
        player.stop();
    }
    // A player that was never opened has no file name, and an empty path does not open.
    PreviewPlayer player;
    EXPECT_FALSE(player.hasFileName());
    EXPECT_FALSE(player.open(""));
    EXPECT_FALSE(player.play());
}

TEST_F(PreviewTest, NoAudioDeviceFailsPlayButKeepsTheLength)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const fs::path p = dir / "tone.wav";
    WriteTone(p, 22050, 44100, 2);
    PreviewPlayer player;
    ASSERT_TRUE(player.open(p));
    // 22050 frames at 44100 Hz is 500 ms: the length comes from the file even without a device.
    EXPECT_EQ(player.lengthMs(), 500);
    EXPECT_FALSE(player.play());
    EXPECT_NE(player.error().find("No audio output"), std::string::npos) << player.error();
    EXPECT_FALSE(player.isPlaying());
    player.halt();
    player.stop();
    // The failed play must not leave SDL's audio subsystem initialised.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(PreviewTest, PlaysOnTheDeviceItIsGivenOrSaysItIsMissing)
{
    WriteTone(dir / "tone.wav", 4410, 44100, 2);
    // SDL's disk driver takes a device's name for the file it writes: the
    // preview sounds there, and the default device hears nothing of it.
    const fs::path deflt = dir / "default.raw";
    const fs::path named = dir / "prelisten.raw";
    UseDiskOutput(deflt);
    {
        // The player is built with a device name, which the disk driver uses as the path it writes
        // to.
        PreviewPlayer player(named.string());
        ASSERT_TRUE(player.open(dir / "tone.wav"));
        ASSERT_TRUE(player.play()) << player.error();
        ASSERT_TRUE(WaitFor([&] { return !player.isPlaying(); }));
    }
    EXPECT_EQ(SoundedFrames(named), ExpectedStereo(4410));
    EXPECT_FALSE(fs::exists(deflt));

    // The dummy driver has its default device only.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // With the dummy driver, a name it does not list makes play fail, while the 4410-frame file
    // still reports 100 ms.
    PreviewPlayer player("no such device");
    ASSERT_TRUE(player.open(dir / "tone.wav"));
    EXPECT_EQ(player.lengthMs(), 100);
    EXPECT_FALSE(player.play());
    EXPECT_NE(player.error().find("No audio output"), std::string::npos) << player.error();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(PreviewTest, PlaysEveryFrameOnceToTheEnd)
{
    const fs::path out = dir / "out.raw";
    UseDiskOutput(out);
    // Longer than a stream's ring, so the decoder thread has to keep up.
    const std::size_t frames = 100000;
    WriteTone(dir / "tone.wav", frames, 44100, 2);
    {
        PreviewPlayer player;
        ASSERT_TRUE(player.open(dir / "tone.wav"));
        ASSERT_TRUE(player.play()) << player.error();
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(WaitFor([&] { return !player.isPlaying(); }));
        // At the end, the position reaches the length exactly.
        EXPECT_EQ(player.positionMs(), player.lengthMs());
    }
    EXPECT_EQ(SoundedFrames(out), ExpectedStereo(frames));
}

TEST_F(PreviewTest, HaltResumesWhereItWasAndStopStartsOver)
{
    const fs::path out = dir / "out.raw";
    UseDiskOutput(out);
    const std::size_t frames = 44100;
    WriteTone(dir / "tone.wav", frames, 44100, 2);
    {
        PreviewPlayer player;
        ASSERT_TRUE(player.open(dir / "tone.wav"));
        ASSERT_TRUE(player.play()) << player.error();
        // Halts once more than 100 ms have played, so a part of the tone is already out.
        ASSERT_TRUE(WaitFor([&] { return player.positionMs() > 100; }));
        player.halt();
        EXPECT_FALSE(player.isPlaying());
        const auto halted = player.positionMs();
        // The position must not move during 50 ms of halt: nothing is consumed while halted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(player.positionMs(), halted);
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(WaitFor([&] { return !player.isPlaying(); }));
    }
    // Halting loses and repeats nothing.
    EXPECT_EQ(SoundedFrames(out), ExpectedStereo(frames));

    // Removed so that no frame from the first half can be read as part of the second.
    fs::remove(out);
    {
        PreviewPlayer player;
        ASSERT_TRUE(player.open(dir / "tone.wav"));
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(WaitFor([&] { return player.positionMs() > 100; }));
        player.stop();
        // stop rewinds to 0, unlike halt.
        EXPECT_EQ(player.positionMs(), 0);
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(WaitFor([&] { return !player.isPlaying(); }));
        // A file that played out starts again from the beginning.
        ASSERT_TRUE(player.play());
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(WaitFor([&] { return !player.isPlaying(); }));
    }
    const std::vector<float> sounded = SoundedFrames(out);
    const std::vector<float> whole = ExpectedStereo(frames);
    // A cut-off start, then the whole file twice.
    ASSERT_GT(sounded.size(), 2 * whole.size());
    // E.g. a stop after 5000 frames gives 2 * (5000 + 44100 + 44100) floats, and cut is 10000
    // floats, the first 5000 frames.
    const std::size_t cut = sounded.size() - 2 * whole.size();
    EXPECT_TRUE(std::equal(sounded.begin(), sounded.begin() + long(cut), whole.begin()));
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), sounded.begin() + long(cut)));
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), sounded.end() - long(whole.size())));
}

TEST_F(PreviewTest, HoldsTheDeviceOnlyFromPlayUntilTheNextFile)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // a.wav lasts 1000 ms and b.wav 100 ms, so lengthMs shows which one is open.
    WriteTone(dir / "a.wav", 44100, 44100, 1);
    WriteTone(dir / "b.wav", 4410, 44100, 1);
    PreviewPlayer player;
    // Files opened for their lengths take no device.
    ASSERT_TRUE(player.open(dir / "a.wav"));
    ASSERT_TRUE(player.open(dir / "b.wav"));
    EXPECT_EQ(player.lengthMs(), 100);
    // Opening files, even two in a row, must not start SDL audio.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    ASSERT_TRUE(player.play()) << player.error();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    player.stop();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "stop gave the device back";
    // The next file gives it back until it plays.
    ASSERT_TRUE(player.open(dir / "a.wav"));
    EXPECT_EQ(player.lengthMs(), 1000);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    ASSERT_TRUE(player.play()) << player.error();
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(PreviewTest, ProgramStillEndsOnSignalsAfterPlaying)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    WriteTone(dir / "tone.wav", 4410, 44100, 1);
    PreviewPlayer player;
    ASSERT_TRUE(player.open(dir / "tone.wav"));
    ASSERT_TRUE(player.play()) << player.error();
    for (int sig : {SIGTERM, SIGINT}) {
        struct sigaction action{};
        // A null new action only reads the handler currently set.
        ASSERT_EQ(::sigaction(sig, nullptr, &action), 0);
        // The check assumes both handlers were at SIG_DFL before the test, and that play must not
        // replace them.
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << sig << " taken over by SDL";
    }
}

TEST_F(PreviewTest, LeavesAnotherAudioUserRunning)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The test starts SDL audio itself before the player does; after the player is gone, SDL audio
    // must still be running, and the test's own SDL_QuitSubSystem must end it.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    WriteTone(dir / "tone.wav", 4410, 44100, 1);
    {
        PreviewPlayer player;
        ASSERT_TRUE(player.open(dir / "tone.wav"));
        ASSERT_TRUE(player.play()) << player.error();
        // Opening another file closes the device of the first.
        ASSERT_TRUE(player.open(dir / "tone.wav"));
        EXPECT_FALSE(player.isPlaying());
        ASSERT_TRUE(player.play());
    }
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

} // namespace
} // namespace vl::audio
