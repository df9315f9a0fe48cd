// The output going away and coming back, and the engine's Stop and Start.
#include "testaudio.h"

#include <chrono>
#include <thread>

namespace vl::audio::test {
namespace {

constexpr int kRate = kOutputRate;

class Device : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const auto path = file("ramp.wav");
        writeAudio(path, kWav16, kRate, 2, 2 * kRate, ramp());
        h = engine.StreamCreateFile(path, false);
        ASSERT_NE(h, 0u);
    }

    static void expectRampFrom(const std::vector<float>& out, size_t first)
    {
        for (size_t i = 0; i < out.size() / 2; ++i)
            ASSERT_EQ(out[i * 2], rampValue(first + i, 0)) << "frame " << i;
    }

    static bool silent(const std::vector<float>& out)
    {
        return std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
    }

    Handle h = 0;
};

TEST_F(Device, LostDeviceKeepsTheStreamsAndResumesWhenItIsBack)
{
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(1000);
    output->loseDevice();
    EXPECT_FALSE(engine.OutputRunning());

    // The show goes on without sound: the deck can still be worked.
    EXPECT_TRUE(silent(output->render(2000)));
    EXPECT_EQ(engine.ChannelGetPosition(h), 1000u * 4);
    EXPECT_EQ(engine.ChannelIsActive(h), Active::Playing);
    EXPECT_TRUE(engine.ChannelSetAttribute(h, Attrib::Volume, 1.0f));
    engine.Poll(); // no device yet: nothing to reopen
    EXPECT_TRUE(silent(output->render(500)));

    output->restoreDevice();
    engine.Poll();
    EXPECT_TRUE(engine.OutputRunning());
    expectRampFrom(output->render(3000), 1000);
}

TEST_F(Device, HousekeepingReopensTheDeviceByItself)
{
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(700);
    output->loseDevice();
    output->restoreDevice();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!engine.OutputRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(engine.OutputRunning());
    expectRampFrom(output->render(500), 700);
}

TEST_F(Device, InitFailsWithoutADevice)
{
    Engine other;
    auto out = std::make_unique<ManualOutput>();
    out->loseDevice();
    EXPECT_FALSE(other.Init(std::move(out)));
    EXPECT_EQ(other.StreamCreateFile(file("ramp.wav"), false), 0u);
}

TEST_F(Device, StopHaltsTheOutputAndStartResumesIt)
{
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(100);
    engine.Stop();
    EXPECT_TRUE(silent(output->render(300)));
    EXPECT_FALSE(engine.ChannelPlay(h, false));
    EXPECT_EQ(engine.ChannelGetPosition(h), 100u * 4);
    ASSERT_TRUE(engine.Start());
    expectRampFrom(output->render(300), 100);
}

} // namespace
} // namespace vl::audio::test

namespace vl::audio::test {
namespace {

// An output that asks for periods the way a sound card does, without
// waiting for the decoder first.
class EagerOutput final : public Output {
public:
    bool open(Renderer& r) override
    {
        renderer = &r;
        return true;
    }
    void close() override { renderer = nullptr; }
    void stop() override {}
    bool start() override { return true; }
    bool running() const override { return renderer != nullptr; }
    Renderer* renderer = nullptr;
};

TEST(Underruns, APeriodTheDecoderHadNotSuppliedIsCountedTheEndOfAFileIsNot)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vlunder" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "long.wav").string();
    writeAudio(path, kWav16, kOutputRate, 2, 10 * kOutputRate, ramp());
    const std::string shortPath = (dir / "short.wav").string();
    writeAudio(shortPath, kWav16, kOutputRate, 2, 1000, ramp());

    Engine engine;
    auto out = std::make_unique<EagerOutput>();
    EagerOutput* eager = out.get();
    ASSERT_TRUE(engine.Init(std::move(out)));
    std::vector<float> buf(2 * 100000);

    // A short file plays out: its end is no late period.
    const Handle s = engine.StreamCreateFile(shortPath, false);
    ASSERT_TRUE(engine.ChannelPlay(s, false));
    eager->renderer->mix(buf.data(), 4096);
    eager->renderer->mix(buf.data(), 512);
    EXPECT_EQ(engine.Underruns(), 0u);

    // More than the ring can hold at once cannot have been decoded ahead.
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    eager->renderer->mix(buf.data(), 100000);
    EXPECT_EQ(engine.Underruns(), 1u);
    engine.Free();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vl::audio::test

namespace vl::audio::test {
namespace {

// A seek into a compressed file is the decoder thread's work: the position
// reads the target at once, a newer seek replaces one not yet done, and
// what sounds afterwards is exactly the file from the last target on.
TEST_F(EngineTest, ASeekLeftToTheDecoderReadsItsTargetAtOnceAndPlaysFromTheLast)
{
    const auto path = file("ramp.flac");
    writeAudio(path, kFlac, kOutputRate, 2, 8 * kOutputRate, ramp());
    const Handle h = engine.StreamCreateFile(path, false);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(engine.ChannelPlay(h, false));
    output->render(4096);

    const uint64_t first = 4ull * 5 * kOutputRate, last = 4ull * 2 * kOutputRate + 4 * 1234;
    ASSERT_TRUE(engine.ChannelSetPosition(h, first));
    EXPECT_EQ(engine.ChannelGetPosition(h), first);
    ASSERT_TRUE(engine.ChannelSetPosition(h, last));
    EXPECT_EQ(engine.ChannelGetPosition(h), last);
    EXPECT_FALSE(engine.ChannelSetPosition(h, 4ull * 9 * kOutputRate)) << "beyond the length";

    const auto out = output->render(2048);
    const size_t from = last / 4;
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(out[2 * i], rampValue(from + i, 0)) << "frame " << i;
    EXPECT_EQ(engine.ChannelGetPosition(h), last + 4 * 2048);
}

} // namespace
} // namespace vl::audio::test
