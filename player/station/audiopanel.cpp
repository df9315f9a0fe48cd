/*
 * Holds the AUDIO panel's logic and the test-tone writer. WriteTestTone builds a 16-bit stereo WAV
 * in memory and writes it to a new temporary file. AudioPanel binds the panel's controls in its
 * constructor. Each wait on the sound server (listing devices, moving the show, the pre-listen
 * TEST) goes to m_calls as a background part plus a completion that updates m_devices, m_driver
 * and the message line. showState runs on each audiotimer tick and after choices; it sets the
 * output lamp and figures from the engine's OutputState and says a missing device only once,
 * tracked by m_missingSaid, which chooseShow also resets.
 */
#include "player/station/audiopanel.h"

#include "audio/sdl_output.h"
#include "common/listfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace vl {

namespace {

// Colours by severity, passed to setColor for the message line and the output lamp.
constexpr std::uint32_t kOk = 0x39FF5A;
constexpr std::uint32_t kWarn = 0xFFB020;
constexpr std::uint32_t kFault = 0xFF3B30;
constexpr std::uint32_t kPlain = 0xC8CDD4;

// Appends v in little-endian order, low byte first: v = 16 with 2 bytes gives 0x10 then 0x00.
void PutLe(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An empty device name stands for the system default in every message.
std::string DeviceText(const std::string& name)
{
    return name.empty() ? kSystemDefault : name;
}

} // namespace

std::vector<std::string> SdlDeviceDirectory::playbackDevices()
{
    return audio::SdlOutput::PlaybackDevices();
}

std::string SdlDeviceDirectory::driver()
{
    return audio::SdlOutput::DriverName();
}

std::string WriteTestTone()
{
    // At 44100 Hz this is 26460 frames for 0.6 s, with a 441-frame (10 ms) edge.
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate * 6 / 10;
    constexpr int kEdge = kRate / 100;
    std::string wav;
    // The header is 44 bytes. The RIFF size counts everything after its own field: 36 + 26460 × 4
    // = 105876.
    wav += "RIFF";
    PutLe(wav, 36 + kFrames * 4, 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);            // PCM
    PutLe(wav, 2, 2);            // stereo
    PutLe(wav, kRate, 4);
    // Byte rate is 44100 × 4 = 176400, because each frame holds two channels of 2 bytes; block
    // align is 4 and sample size 16 bits.
    PutLe(wav, kRate * 4, 4);
    PutLe(wav, 4, 2);
    PutLe(wav, 16, 2);
    wav += "data";
    PutLe(wav, kFrames * 4, 4);
    // -12 dB below full scale: 32767 × 10^(-0.6) ≈ 8231.
    const double amp = 32767.0 * std::pow(10.0, -12.0 / 20.0);
    for (int i = 0; i < kFrames; ++i) {
        double gain = 1.0;
        // Gain rises linearly over the first 441 frames and falls over the last 441; this gives
        // the soft edges.
        if (i < kEdge)
            gain = static_cast<double>(i) / kEdge;
        else if (i > kFrames - kEdge)
            gain = static_cast<double>(kFrames - i) / kEdge;
        const auto v = static_cast<std::int16_t>(std::lround(amp * gain * std::sin(2.0 * M_PI * 880.0 * i / kRate)));
        // The same sample goes to the left and the right channel.
        PutLe(wav, static_cast<std::uint16_t>(v), 2);
        PutLe(wav, static_cast<std::uint16_t>(v), 2);
    }
    const char* tmpdir = std::getenv("TMPDIR");
    // mkstemp replaces the trailing XXXXXX in place and creates the file, so path holds the real
    // name afterwards.
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/vl2-tone-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    bool ok = true;
    // write may store fewer bytes than asked, so the loop continues from done. A return of 0 or
    // less ends the loop and the partial file is removed.
    for (std::size_t done = 0; ok && done < wav.size();) {
        const ssize_t n = ::write(fd, wav.data() + done, wav.size() - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

AudioPanel::Ui AudioPanel::bindUi(ui::Controls& c)
{
    return Ui{
        c.panel("AudioPanel"),       c.list("ShowDeviceList"),   c.list("ListenDeviceList"),
        c.label("AudioStatus"),      c.label("AudioMessage"),    c.label("OutputLamp"),
        c.button("AudioMenuButton"), c.button("AudioTestShow"),  c.button("AudioTestListen"),
        c.button("AudioCheck"),      c.button("AudioClose"),     c.timer("audiotimer"),
    };
}

AudioPanel::AudioPanel(Board& form, DeviceDirectory& devices, PreviewMaker makePreview)
    : m_form(form), m_ui(bindUi(form.controls())), m_devices0(&devices),
      m_makePreview(std::move(makePreview))
{
    m_ui.AudioMenuButton.onClick = [this] { open(); };
    m_ui.OutputLamp.onClick = [this] { open(); };
    m_ui.AudioClose.onClick = [this] { close(); };
    m_ui.ShowDeviceList.onClick = [this] { chooseShow(); };
    m_ui.ListenDeviceList.onClick = [this] { chooseListen(); };
    m_ui.AudioTestShow.onClick = [this] { testShow(); };
    m_ui.AudioTestListen.onClick = [this] { testListen(); };
    m_ui.AudioCheck.onClick = [this] {
        if (onCheck)
            onCheck();
    };
    m_ui.audiotimer.onTimer = [this] { tick(); };
    // Device names are shown whole: a name may hold ';'.
    m_ui.ShowDeviceList.setWholeRows(true);
    m_ui.ListenDeviceList.setWholeRows(true);
}

AudioPanel::~AudioPanel()
{
    // Destruction runs the same release as an explicit stop.
    stop();
}

void AudioPanel::start()
{
    // A settings problem is both shown in the panel and printed to stderr; playback then uses the
    // default device.
    if (const std::string& problem = m_form.station.problem(); !problem.empty()) {
        say("The audio settings could not be used (" + problem +
                "): the system's default device plays.",
            kWarn);
        std::fprintf(stderr, "vl2: %s: the default sound device plays\n", problem.c_str());
    }
    m_ui.audiotimer.setEnabled(true);
    showState();
}

void AudioPanel::stop()
{
    // The calls are finished first because testListen's background part uses m_listenTone and the
    // tone path, which are released below.
    m_calls.finish();
    endShowTone();
    m_listenTone.reset();
    if (!m_tonePath.empty()) {
        ::unlink(m_tonePath.c_str());
        m_tonePath.clear();
    }
}

void AudioPanel::open()
{
    m_form.LMDBackPanel2.setVisible(false);
    // The last known list is shown at once; refreshDevices then fetches a fresh one and refills
    // only if it differs.
    fillLists();
    refreshDevices();
    showState();
    m_ui.AudioPanel.setVisible(true);
}

void AudioPanel::close()
{
    m_ui.AudioPanel.setVisible(false);
}

void AudioPanel::refreshDevices()
{
    // Stops a second fetch from starting while one runs, because tick calls this on every period
    // while the panel is visible.
    if (m_listing)
        return;
    m_listing = true;
    struct Listed {
        std::vector<std::string> devices;
        std::string driver;
    };
    auto got = std::make_shared<Listed>();
    // The directory pointer is copied here, so a later setDirectory does not affect a fetch
    // already running.
    DeviceDirectory* directory = m_devices0;
    m_calls.run(
        [directory, got] {
            got->devices = directory->playbackDevices();
            got->driver = directory->driver();
        },
        [this, got] {
            m_listing = false;
            // An unchanged result leaves the lists alone, so they are not rebuilt on every tick.
            if (got->devices == m_devices && got->driver == m_driver)
                return;
            m_devices = std::move(got->devices);
            m_driver = std::move(got->driver);
            fillLists();
        });
}

void AudioPanel::sayWaiting(const std::string& what)
{
    say("Waiting for the sound server: " + what + "...", kWarn);
}

// Shows the devices last listed (refreshDevices).
void AudioPanel::fillLists()
{
    const std::string show = m_form.station.showDevice();
    const std::string listen = m_form.station.listenDevice();

    RowList showRows{kSystemDefault};
    RowList listenRows{kSameAsShow};
    // Row 0 is the default entry and device i sits at row i+1. With devices {A, B}, show "B" gives
    // index 2. Show "C" adds a row "C (missing)" at index 3.
    long long showIndex = show.empty() ? 0 : -1;
    long long listenIndex = listen.empty() ? 0 : -1;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        showRows.push_back(m_devices[i]);
        listenRows.push_back(m_devices[i]);
        if (m_devices[i] == show)
            showIndex = static_cast<long long>(i) + 1;
        if (m_devices[i] == listen)
            listenIndex = static_cast<long long>(i) + 1;
    }
    // A chosen device that is not there now stays chosen: it is listed,
    // marked missing, so the operator sees what the settings hold.
    if (showIndex < 0) {
        showRows.push_back(show + " (missing)");
        showIndex = static_cast<long long>(showRows.size()) - 1;
    }
    if (listenIndex < 0) {
        listenRows.push_back(listen + " (missing)");
        listenIndex = static_cast<long long>(listenRows.size()) - 1;
    }
    m_ui.ShowDeviceList.setRows(std::move(showRows));
    m_ui.ShowDeviceList.setItemIndex(showIndex);
    m_ui.ListenDeviceList.setRows(std::move(listenRows));
    m_ui.ListenDeviceList.setItemIndex(listenIndex);
}

void AudioPanel::save()
{
    try {
        // A failed save is reported, but the new choice stays in effect for this run.
        m_form.station.save(m_form.AppDir + kStationFileName);
    } catch (const std::exception& e) {
        m_form.host().showFileError(e.what());
    }
}

void AudioPanel::chooseShow()
{
    const long long i = m_ui.ShowDeviceList.itemIndex();
    if (i < 0)
        return;
    std::string name;
    if (i > 0) {
        // With two devices, row 3 is the missing row, which already holds the saved choice.
        if (static_cast<std::size_t>(i) > m_devices.size())
            return; // the missing row: already the choice
        name = m_devices[static_cast<std::size_t>(i) - 1];
    }
    if (name == m_form.station.showDevice())
        return;
    m_form.station.setValue("showdevice", name);
    save();
    // Cleared so that showState can report a missing device again for the new choice.
    m_missingSaid = false;
    sayWaiting("moving the show to " + DeviceText(name));
    auto moved = std::make_shared<bool>(false);
    audio::Engine& engine = m_form.engine();
    // SetOutputDevice runs in the background; the completion reports the result and sets
    // m_missingSaid so showState does not repeat the message.
    m_calls.run([&engine, name, moved] { *moved = engine.SetOutputDevice(name); },
                [this, name, moved] {
                    if (!*moved) {
                        m_missingSaid = true;
                        say("\"" + DeviceText(name) + "\" cannot be opened now: the sound stays where it is "
                            "and moves when the device is there.", kWarn);
                    } else
                        say("The show plays on " + DeviceText(name) + ".", kOk);
                    showState();
                });
    showState();
}

void AudioPanel::chooseListen()
{
    const long long i = m_ui.ListenDeviceList.itemIndex();
    if (i < 0)
        return;
    std::string name;
    if (i > 0) {
        if (static_cast<std::size_t>(i) > m_devices.size())
            return;
        name = m_devices[static_cast<std::size_t>(i) - 1];
    }
    if (name == m_form.station.listenDevice())
        return;
    m_form.station.setValue("listendevice", name);
    save();
    // The reset goes through m_calls because the TEST player is touched only inside those calls.
    m_calls.run([this] { m_listenTone.reset(); }); // the next TEST opens the new device
    say(name.empty() ? "Pre-listen follows the show."
                     : "Pre-listen plays on " + name + ", never on the show's output.",
        kOk);
}

void AudioPanel::endShowTone()
{
    if (m_tone != 0) {
        m_form.engine().StreamFree(m_tone);
        m_tone = 0;
    }
}

void AudioPanel::testShow()
{
    endShowTone();
    // Each show test writes a new tone file.
    const std::string path = WriteTestTone();
    if (path.empty()) {
        say("No test tone: the temporary folder cannot be written.", kFault);
        return;
    }
    m_tone = m_form.engine().StreamCreateFile(path, false);
    ::unlink(path.c_str()); // the stream holds the file open
    // A stream that fails to open or play is freed before the fault is reported.
    if (m_tone == 0 || !m_form.engine().ChannelPlay(m_tone, true)) {
        endShowTone();
        say("The test tone cannot play on the show's output.", kFault);
        return;
    }
    say("Test tone on the show's output: " + DeviceText(m_form.engine().OutputState().device) + ".", kPlain);
}

void AudioPanel::testListen()
{
    if (!m_makePreview)
        return;
    const std::string device = m_form.station.previewDevice();
    // A busy m_calls turns the press away, so only one call at a time uses m_listenTone.
    if (m_calls.busy()) {
        sayWaiting("still opening a device; TEST again once it answers");
        return;
    }
    // The tone file is written once and kept in m_tonePath until stop removes it.
    if (m_tonePath.empty())
        m_tonePath = WriteTestTone();
    if (m_tonePath.empty()) {
        say("The pre-listen cannot play on " + DeviceText(device) + ": no test tone (the temporary folder "
            "cannot be written)", kFault);
        return;
    }
    sayWaiting("opening " + DeviceText(device));
    // The TEST player is touched only here, off the UI thread.
    auto failed = std::make_shared<std::optional<std::string>>();
    m_calls.run(
        [this, device, path = m_tonePath, failed] {
            // The player is created for the device named at the press, and kept until chooseListen
            // resets it.
            if (!m_listenTone)
                m_listenTone = m_makePreview(device);
            if (!m_listenTone->open(path) || !m_listenTone->play())
                *failed = m_listenTone->error();
        },
        [this, device, failed] {
            if (*failed)
                say("The pre-listen cannot play on " + DeviceText(device) + ": " + **failed, kFault);
            else
                say("Test tone on the pre-listen: " + DeviceText(device) + ".", kPlain);
        });
}

void AudioPanel::tick()
{
    // A show tone that has played to its end is freed here.
    if (m_tone != 0 && m_form.engine().ChannelIsActive(m_tone) == audio::Active::Stopped)
        endShowTone();
    m_calls.take(); // in case a wake was missed
    // A device plugged in or out shows while the panel is open.
    if (m_ui.AudioPanel.visible())
        refreshDevices();
    showState();
}

void AudioPanel::say(const std::string& text, std::uint32_t color)
{
    m_ui.AudioMessage.setText(text);
    m_ui.AudioMessage.setColor(color);
}

void AudioPanel::showState()
{
    const audio::OutputStatus st = m_form.engine().OutputState();
    const std::string wanted = m_form.station.showDevice();

    std::uint32_t lamp = kOk;
    std::string lampText = "\u25CF OUTPUT";
    // The lamp is a fault when output is lost or no rate is open, a warning on the fallback
    // device, and OK otherwise.
    if (st.lost || st.rate == 0) {
        lamp = kFault;
        lampText = "\u25CF NO OUTPUT";
    } else if (st.onFallback) {
        lamp = kWarn;
        lampText = "\u25CF DEFAULT OUTPUT";
    }
    m_ui.OutputLamp.setText(lampText);
    m_ui.OutputLamp.setColor(lamp);

    if (st.onFallback && !wanted.empty() && !m_missingSaid) {
        m_missingSaid = true;
        say("\"" + wanted + "\" is missing: the system's default device plays until it is back.", kWarn);
        std::fprintf(stderr, "vl2: sound device \"%s\" is missing: the default device plays\n",
                     wanted.c_str());
    } else if (!st.onFallback && m_missingSaid && !st.lost) {
        m_missingSaid = false;
        say("The show plays on " + DeviceText(st.device) + ".", kOk);
    }

    char figures[256];
    // Milliseconds are computed against 44100: 1024 frames gives 23.2 ms.
    if (st.rate > 0)
        std::snprintf(figures, sizeof figures, "%d Hz   BUFFER %d FRAMES (%.1f ms)", st.rate,
                      st.bufferFrames, 1000.0 * st.bufferFrames / 44100.0);
    else
        std::snprintf(figures, sizeof figures, "NO DEVICE OPEN");
    std::string text = "DEVICE: " + (st.rate > 0 ? DeviceText(st.device) : std::string("none")) +
                       (m_driver.empty() ? "" : "   (" + m_driver + ")") + "\n" + figures + "\nLATE PERIODS: " +
                       std::to_string(m_form.engine().Underruns());
    // The label is set only when the text changes.
    if (text != m_ui.AudioStatus.text())
        m_ui.AudioStatus.setText(std::move(text));
}

} // namespace vl
