// The SDL output on SDL's "disk" driver, which writes what a sound card
// would play to a file: the real callback thread, without hardware.
#include "testaudio.h"

#include "audio/sdl_output.h"

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <csignal>
#include <sys/resource.h>

namespace vl::audio::test {
namespace {

constexpr int kRate = kOutputRate;

class SdlDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vlaudio-sdl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        recording = (dir / "out.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
        ASSERT_TRUE(engine.Init()) << "SDL's disk audio driver is not available";
    }

    void TearDown() override
    {
        engine.Free();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void waitUntilStopped(Handle h)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (engine.ChannelIsActive(h) != Active::Stopped &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(engine.ChannelIsActive(h), Active::Stopped);
    }

    // The recording as float stereo frames (the device runs at our format).
    std::vector<float> recorded()
    {
        std::ifstream in(recording, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }

    Engine engine;
    std::filesystem::path dir;
    std::string recording;
};

TEST_F(SdlDisk, PlaysAToneThroughTheDevice)
{
    const auto path = (dir / "tone.wav").string();
    writeAudio(path, kWav16, kRate, 2, kRate / 2, sine(1000, 0.5, kRate));
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(engine.OutputRunning());
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    waitUntilStopped(h);
    EXPECT_EQ(engine.ChannelGetPosition(h), engine.ChannelGetLength(h));
    engine.Free(); // flushes and closes the recording

    const auto out = recorded();
    const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, out.end());
    const size_t start = static_cast<size_t>(first - out.begin()) / 2;
    ASSERT_GE(out.size() / 2, start + 22050);
    // The whole tone came out, without a gap or a change of level.
    for (size_t at = start; at + 4410 <= start + 22050; at += 4410)
        EXPECT_NEAR(amplitude(out, 0, 1000, at, 4410), 0.5, 0.002) << "at frame " << at;
}

TEST_F(SdlDisk, StreamsComeAndGoWhileTheDeviceMixes)
{
    const auto path = (dir / "tone.wav").string();
    writeAudio(path, kWav16, kRate, 2, kRate, sine(1000, 0.5, kRate));
    for (int i = 0; i < 40; ++i) {
        const Handle h = engine.StreamCreateFile(path, i % 2 == 0);
        ASSERT_NE(h, 0u);
        const FxHandle fx = engine.ChannelSetFX(h, FxType::ParamEq, 1);
        ASSERT_TRUE(engine.ChannelPlay(h, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_TRUE(engine.FXSetParameters(fx, ParamEqParams{1000, 3, 6}));
        ASSERT_TRUE(engine.ChannelSetPosition(h, 4000));
        ASSERT_TRUE(engine.StreamFree(h));
    }
    // Still mixing afterwards.
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.ChannelGetPosition(h) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(engine.ChannelGetPosition(h), 0u);
}

TEST_F(SdlDisk, DeviceThatFailsAndComesBackSoundsAgainByItself)
{
    // The disk driver drops its device when a write fails. A limit on file
    // size makes that happen for real: once the recording reaches it, the
    // device is gone; with the limit raised, the reopened device records.
    const auto path = (dir / "tone.wav").string();
    writeAudio(path, kWav16, kRate, 2, 30 * kRate, sine(1000, 0.5, kRate));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 256 * 1024; // under a second of sound
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));

    const auto waitFor = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return !engine.OutputRunning(); })) << "the device was never lost";
    // Nothing is consumed while there is no device: the stream waits.
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Playing);
    const uint64_t atLoss = engine.ChannelGetPosition(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(engine.ChannelGetPosition(h) - atLoss, 4096u * 4) << "the stream ran on without a device";

    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_TRUE(waitFor([&] { return engine.OutputRunning(); })) << "the device never came back";
    ASSERT_TRUE(waitFor([&] { return engine.ChannelGetPosition(h) > atLoss + kRate * 4; }));
    engine.Free();

    // The reopened device starts a fresh recording: the tone, at its level.
    const auto out = recorded();
    const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, out.end());
    const size_t start = static_cast<size_t>(first - out.begin()) / 2;
    ASSERT_GE(out.size() / 2, start + 22050);
    EXPECT_NEAR(amplitude(out, 0, 1000, start + 4410, 4410), 0.5, 0.002);
}


// The disk driver takes a device's name as the file it writes, so two names
// are two devices: the sound moves from one to the other in the middle of a
// file, and together they hold every frame once, in order.
TEST_F(SdlDisk, ASwitchOfDeviceLosesNoFrameAndRestartsNothing)
{
    engine.Free();
    const std::string first = (dir / "first.raw").string(), second = (dir / "second.raw").string();
    ASSERT_TRUE(engine.Init(std::make_unique<SdlOutput>(512, first)));
    const auto path = (dir / "ramp.wav").string();
    writeAudio(path, kWav16, kRate, 2, kRate, ramp());
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    while (engine.ChannelGetPosition(h) < 4u * kRate / 3) // a third of the file, in bytes
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(engine.SetOutputDevice(second));
    EXPECT_EQ(engine.OutputState().device, second);
    waitUntilStopped(h);
    engine.Free();

    std::vector<float> heard;
    for (const std::string& file : {first, second}) {
        recording = file;
        for (float v : recorded())
            if (v != 0.0f) // the devices' silence before and after
                heard.push_back(v);
    }
    ASSERT_EQ(heard.size(), 2u * kRate);
    for (size_t i = 0; i < heard.size() / 2; ++i)
        ASSERT_EQ(heard[2 * i], rampValue(i, 0)) << "frame " << i;
    recording = first;
    EXPECT_LT(recorded().size(), 2u * kRate) << "the first device stopped at the switch";
}

} // namespace
} // namespace vl::audio::test

namespace vl::audio {
namespace {

TEST(DeviceNames, AChosenDeviceIsFoundUnderTheNameSdlGivesItWhenItComesBack)
{
    struct Case {
        std::string chosen;
        std::vector<std::string> listed;
        std::string opened;
    };
    const Case cases[] = {
        {"Card", {"Card", "Card (2)"}, "Card"},           // two alike: the first is the chosen
        {"Card", {"Other", "Card (2)"}, "Card (2)"},       // unplugged and back
        {"Card", {"Card (2)", "Card (3)"}, "Card (3)"},    // the newest copy
        {"Card", {"Cardinal", "Card (x)", "Card ()"}, ""}, // not a renamed copy
        {"Card (2)", {"Card", "Card (2)"}, "Card (2)"},    // a second card chosen by name
        {"Gone", {"Card"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(ResolveDeviceName(c.chosen, c.listed), c.opened);
    }
    EXPECT_EQ(ChoosableDeviceNames({"Card (2)", "Phones", "Phones (2)"}),
              (std::vector<std::string>{"Card", "Phones", "Phones (2)"}));
}

TEST(AudioFailure, TheCauseNamesServerBusyOrNoDevice)
{
    struct Case {
        const char* asked;
        const char* running;
        int devices;
        const char* sdl;
        const char* cause;
    };
    const Case cases[] = {
        {"", "", 0, "No available audio device", "no sound server is running (SDL: No available audio device)"},
        {"pulseaudio", "", 0, "Audio target 'pulseaudio' not available", "no sound server is running"},
        {"pipewire", "", 0, "", "no sound server is running"},
        {"alsa", "", 0, "x", "the sound driver alsa is not available"},
        {"", "alsa", 1, "ALSA: Couldn't open audio device: Device or resource busy",
         "the sound device is busy: another program is using it"},
        {"", "pulseaudio", 1, "Connection refused", "the sound server pulseaudio does not answer"},
        {"", "alsa", 0, "ALSA: Couldn't open audio device: No such file or directory",
         "no sound device (driver alsa lists none)"},
        {"", "alsa", 2, "Invalid argument", "no usable sound device (driver alsa)"},
    };
    for (const Case& c : cases) {
        const std::string cause = AudioFailureCause(c.asked, c.running, c.devices, c.sdl);
        EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << cause;
        if (*c.sdl)
            EXPECT_NE(cause.find(c.sdl), std::string::npos) << cause; // SDL's own words follow
    }
}

TEST(AudioFailure, AnEngineWithoutSdlAudioSaysWhy)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Engine engine;
    EXPECT_FALSE(engine.Init(std::make_unique<SdlOutput>()));
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(engine.OutputError().rfind("No audio output: the sound driver no-such-driver is not available", 0), 0u)
        << engine.OutputError();
}

} // namespace
} // namespace vl::audio
