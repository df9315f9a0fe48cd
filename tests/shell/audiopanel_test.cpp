// The AUDIO panel: the show's and the pre-listen's devices kept in this
// machine's own settings file, the output lamp, the TEST tones and CHECK.
// The output here plays the part of a sound server's devices; the real
// switching is exercised end to end on a sound server's null sinks.

#include "player/check/filecheck.h"
#include "player/station/audiopanel.h"
#include "tests/audio/fakepreview.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vl::test {
namespace {

// Devices by name, as a sound server offers them; the wanted one may be
// missing, and then the default plays until it appears.
class StudioOutput final : public audio::Output {
public:
    StudioOutput(std::vector<std::string> present, std::string wanted)
        : m_present(std::move(present)), m_wanted(std::move(wanted))
    {
        take();
    }
    audio::ManualOutput inner;

    bool open(audio::Renderer& r) override { return inner.open(r); }
    void close() override { inner.close(); }
    void stop() override { inner.stop(); }
    bool start() override { return inner.start(); }
    bool running() const override { return inner.running(); }
    bool setDevice(const std::string& name) override
    {
        std::lock_guard lock(m_mutex);
        m_wanted = name;
        ++switches;
        return take();
    }
    audio::OutputStatus status() const override
    {
        std::lock_guard lock(m_mutex);
        return {m_wanted, m_device, m_fallback, false, 44100, 512};
    }
    // The device is plugged in; the output moves to it if it is wanted.
    void appear(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_present.push_back(name);
        if (m_fallback)
            take();
    }
    int switches = 0;

private:
    bool take()
    {
        const bool there = m_wanted.empty() ||
                           std::find(m_present.begin(), m_present.end(), m_wanted) != m_present.end();
        m_fallback = !there;
        if (there)
            m_device = m_wanted;
        return there;
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_present;
    std::string m_wanted, m_device;
    bool m_fallback = false;
};

class ListedDevices final : public DeviceDirectory {
public:
    std::vector<std::string> names{"Stage PA", "Headphones"};
    std::vector<std::string> playbackDevices() override { return names; }
    std::string driver() override { return "test"; }
};

class AudioPanelTest : public PlayerFixture {
protected:
    // Starts the player with the devices of `names` present and the show's
    // device read from vl2local.ini.
    MainForm& startWith(std::vector<std::string> present)
    {
        outputMaker = [this, present](audio::ManualOutput*& inner) {
            StationSettings station;
            station.load(appDir + kStationFileName);
            auto out = std::make_unique<StudioOutput>(present, station.showDevice());
            studio = out.get();
            inner = &out->inner;
            return out;
        };
        MainForm& f = start();
        f.audioPanel->setDirectory(devices);
        f.audioPanel->setPreviewMaker([this](const std::string& device) {
            previewDevices.push_back(device);
            auto p = std::make_unique<audio::test::FakePreview>();
            preview = p.get();
            return p;
        });
        return f;
    }
    // The check's worker runs in real time: wait for it, then let the timer
    // apply its results.
    void finishCheck()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (form->fileCheck->running() && std::chrono::steady_clock::now() < deadline) {
            if (form->fileCheck->workerDone())
                advance(20);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(form->fileCheck->running()) << "the check never ended";
    }
    // Ends this player so the next start() reads the files afresh.
    void stopPlayer()
    {
        clock.reset();
        form.reset();
        engine.Free();
        output = nullptr;
    }
    ui::Label& label(const char* name) { return form->controls().label(name); }
    ui::ListBox& list(const char* name) { return form->controls().list(name); }
    ui::Button& button(const char* name) { return form->controls().button(name); }
    std::string stationFile() { return ReadWholeFile(path(kStationFileName)); }

    double rmsOf(std::size_t fromSample)
    {
        double sum = 0;
        for (std::size_t i = fromSample; i < rendered.size(); ++i)
            sum += rendered[i] * rendered[i];
        return rendered.size() > fromSample ? std::sqrt(sum / double(rendered.size() - fromSample)) : 0;
    }

    ListedDevices devices;
    StudioOutput* studio = nullptr;
    audio::test::FakePreview* preview = nullptr;
    std::vector<std::string> previewDevices;
};

TEST_F(AudioPanelTest, TheChosenDevicesAreKeptInTheirOwnFileAndTheShowMovesAtOnce)
{
    devices.names = {"Stage PA", "USB;Headphones"};
    startWith({"Stage PA", "USB;Headphones"});
    button("AudioMenuButton").click();
    ASSERT_TRUE(form->controls().panel("AudioPanel").visible());
    EXPECT_EQ(list("ShowDeviceList").rows(), (RowList{kSystemDefault, "Stage PA", "USB;Headphones"}));
    EXPECT_EQ(list("ShowDeviceList").itemIndex(), 0);
    EXPECT_EQ(list("ListenDeviceList").rows(), (RowList{kSameAsShow, "Stage PA", "USB;Headphones"}));
    // A name may hold ';': the lists show rows whole, not as fields.
    EXPECT_TRUE(list("ShowDeviceList").wholeRows());
    EXPECT_TRUE(list("ListenDeviceList").wholeRows());

    list("ShowDeviceList").click(1);
    EXPECT_EQ(engine.OutputState().device, "Stage PA");
    list("ListenDeviceList").click(2);
    EXPECT_EQ(stationFile(), "showdevice;Stage PA\r\nlistendevice;USB;Headphones\r\n");
    EXPECT_EQ(form->station.previewDevice(), "USB;Headphones");

    // vl2.ini, which other tools read, never holds them.
    form->FormClose();
    EXPECT_EQ(ReadWholeFile(path("vl2.ini")).find("device"), std::string::npos);

    // The next start plays on the chosen device from the first period.
    stopPlayer();
    startWith({"Stage PA", "USB;Headphones"});
    EXPECT_EQ(engine.OutputState().device, "Stage PA");
    EXPECT_EQ(studio->switches, 0);
    button("AudioMenuButton").click();
    EXPECT_EQ(list("ShowDeviceList").itemIndex(), 1);
    EXPECT_EQ(list("ListenDeviceList").itemIndex(), 2);
}

TEST_F(AudioPanelTest, AMissingDeviceIsSaidOnceAndTheLampFollowsItBack)
{
    WriteFileAtomic(path(kStationFileName), "showdevice;USB Interface\r\n");
    startWith({"Built-in"});
    advance(1000);
    EXPECT_EQ(label("OutputLamp").text(), "\u25CF DEFAULT OUTPUT");
    const std::string said = label("AudioMessage").text();
    EXPECT_NE(said.find("\"USB Interface\" is missing"), std::string::npos) << said;
    EXPECT_TRUE(host.messages.empty()) << "no box stops the show for it";

    // The operator reads it, it is not said again on every tick.
    label("AudioMessage").setText("");
    advance(3000);
    EXPECT_EQ(label("AudioMessage").text(), "");

    // Listed while missing, so the operator sees what is chosen.
    button("AudioMenuButton").click();
    EXPECT_EQ(list("ShowDeviceList").rows().back(), "USB Interface (missing)");

    studio->appear("USB Interface");
    advance(1000);
    EXPECT_EQ(label("OutputLamp").text(), "\u25CF OUTPUT");
    EXPECT_EQ(label("OutputLamp").color(), 0x39FF5Au);
    EXPECT_NE(label("AudioMessage").text().find("plays on USB Interface"), std::string::npos);
    EXPECT_EQ(stationFile(), "showdevice;USB Interface\r\n") << "the choice is not rewritten";
}

TEST_F(AudioPanelTest, ASettingsFileThatCannotBeUsedLeavesTheDefaultAndLosesNothing)
{
    struct Case {
        const char* what;
        bool folder;
        std::string bytes;
        bool said;
    };
    const Case cases[] = {
        {"missing", false, "", false},
        {"empty", false, "\r\n\r\n", true},
        {"a folder", true, "", true},
        {"unknown rows", false, "oscport;9000\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path(kStationFileName));
        if (c.folder)
            std::filesystem::create_directory(path(kStationFileName));
        else if (std::string(c.what) != "missing")
            WriteFileAtomic(path(kStationFileName), c.bytes);
        startWith({"Stage PA"});
        advance(1000);
        EXPECT_EQ(engine.OutputState().device, "");
        EXPECT_EQ(label("OutputLamp").text(), "\u25CF OUTPUT");
        EXPECT_EQ(!label("AudioMessage").text().empty(), c.said) << label("AudioMessage").text();
        form->FormClose();
        if (!c.folder && std::string(c.what) != "missing") {
            EXPECT_EQ(stationFile(), c.bytes) << "kept as it was";
        }
        // A choice keeps the rows this version does not know.
        if (std::string(c.what) == "unknown rows") {
            form->audioPanel->open();
            list("ShowDeviceList").click(1);
            EXPECT_EQ(stationFile(), "oscport;9000\r\nshowdevice;Stage PA\r\n");
        }
        stopPlayer();
    }
}

TEST_F(AudioPanelTest, TestTonesSoundOnTheirOwnDevices)
{
    WriteFileAtomic(path(kStationFileName), "listendevice;Headphones\r\n");
    startWith({"Stage PA", "Headphones"});
    const std::size_t mark = rendered.size();
    button("AudioTestShow").click();
    advance(300);
    EXPECT_GT(rmsOf(mark), 0.1) << "the tone sounds on the show's output";
    advance(1500);
    const std::size_t after = rendered.size();
    advance(300);
    EXPECT_EQ(rmsOf(after), 0.0) << "and ends";

    const std::size_t before = rendered.size();
    button("AudioTestListen").click();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(previewDevices, (std::vector<std::string>{"Headphones"}));
    ASSERT_EQ(preview->calls.size(), 2u);
    EXPECT_EQ(preview->calls[1], "play");
    advance(300);
    EXPECT_EQ(rmsOf(before), 0.0) << "the pre-listen tone never reaches the show";
}

// A sound server that does not answer: the TEST and a device choice wait
// for it off the UI thread, the panel says so, and what follows them comes
// once it answers.
TEST_F(AudioPanelTest, CallsIntoAHungSoundServerWaitOffTheUiThread)
{
    WriteFileAtomic(path(kStationFileName), "listendevice;Headphones\r\n");
    startWith({"Stage PA", "Headphones"});
    std::mutex server;
    std::unique_lock hung(server);
    std::atomic<int> woken{0};
    form->audioPanel->setWake([&woken] { ++woken; });
    form->audioPanel->setPreviewMaker([&](const std::string& device) -> std::unique_ptr<audio::Preview> {
        std::lock_guard answers(server); // the device opens once the server answers
        previewDevices.push_back(device);
        auto p = std::make_unique<audio::test::FakePreview>();
        preview = p.get();
        return p;
    });
    auto& message = label("AudioMessage");
    button("AudioTestListen").click(); // returns: the UI thread does not wait
    EXPECT_EQ(message.text(), "Waiting for the sound server: opening Headphones...");
    EXPECT_TRUE(form->audioPanel->waiting());
    button("AudioTestListen").click();
    EXPECT_NE(message.text().find("still opening a device"), std::string::npos) << message.text();
    advance(2000); // the display and the panel's timer go on
    EXPECT_TRUE(form->audioPanel->waiting());

    const std::string said = message.text();
    hung.unlock();
    for (int i = 0; i < 500 && woken == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(woken, 1);
    EXPECT_EQ(message.text(), said) << "only the UI thread says what came of it";
    form->audioPanel->takeCalls();
    EXPECT_EQ(message.text(), "Test tone on the pre-listen: Headphones.");
    EXPECT_FALSE(form->audioPanel->waiting());
    EXPECT_EQ(previewDevices, std::vector<std::string>{"Headphones"}); // one TEST, not two
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->calls.back(), "play");

    form->audioPanel->setWake(nullptr);
    button("AudioMenuButton").click(); // lists the devices
    button("AudioClose").click();
    form->audioPanel->setWake([&woken] { ++woken; });
    list("ShowDeviceList").click(1);
    EXPECT_NE(message.text().find("Waiting for the sound server: moving the show to Stage PA"), std::string::npos)
        << message.text();
    form->audioPanel->stop(); // waits for the call, then what follows it
    EXPECT_EQ(engine.OutputState().device, "Stage PA");
    EXPECT_EQ(message.text(), "The show plays on Stage PA.");
    form->audioPanel->setWake(nullptr);
}

TEST_F(AudioPanelTest, CheckRunsTheFileCheck)
{
    startWith({});
    finishCheck();
    ASSERT_EQ(form->fileCheck->summary().find("missing"), std::string::npos) << form->fileCheck->summary();
    std::filesystem::remove(path("demovl.mp3"));
    button("AudioMenuButton").click();
    button("AudioCheck").click();
    finishCheck();
    EXPECT_NE(form->fileCheck->summary().find("missing"), std::string::npos) << form->fileCheck->summary();
    button("AudioClose").click();
    EXPECT_FALSE(form->controls().panel("AudioPanel").visible());
}

} // namespace
} // namespace vl::test
