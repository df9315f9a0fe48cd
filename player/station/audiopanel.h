#pragma once
// The AUDIO panel: which sound device carries the show and which one the
// operator listens on (the dialogs' and the builder's pre-listen), the
// output's figures (device, rate, buffer, late periods), a TEST tone on
// either device, and the CHECK of every file of the program.
//
// The choice is kept in this machine's settings (vl2local.ini, see
// common/station.h), never in vl2.ini. A chosen show device that is missing
// at start is said once, in the panel and in the output lamp of the title
// strip (OutputLamp, which opens the panel); the default plays meanwhile and
// the output moves to the chosen device by itself when it appears.
//
// UI thread only. The device list comes from a DeviceDirectory (SDL's real
// drivers in the player, a list in tests). Every call that can wait on the
// sound server (listing the devices, moving the show to another device,
// opening the pre-listen's device for its TEST) runs off the UI thread
// (SoundServerCalls) while the panel says it is waiting for the sound
// server; the player sets `wake` for that. The pre-listen's TEST player is
// then touched only by those calls.

#include "audio/preview.h"
#include "player/controls/board.h"
#include "player/station/soundcalls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

// The playback devices the sound system offers now.
class DeviceDirectory {
public:
    virtual ~DeviceDirectory() = default;
    virtual std::vector<std::string> playbackDevices() = 0;
    // The sound system's driver (pulseaudio, pipewire, alsa, jack...).
    virtual std::string driver() = 0;
};

// SDL's devices, through the desktop's sound server.
class SdlDeviceDirectory final : public DeviceDirectory {
public:
    std::vector<std::string> playbackDevices() override;
    std::string driver() override;
};

// Makes the player that sounds the pre-listen TEST on a device.
using PreviewMaker = std::function<std::unique_ptr<audio::Preview>(const std::string& device)>;

// Texts of the panel's first row of each list.
inline constexpr const char* kSystemDefault = "(system default)";
inline constexpr const char* kSameAsShow = "(same as the show)";

class AudioPanel {
    struct Ui {
        ui::Panel& AudioPanel;
        ui::ListBox& ShowDeviceList;
        ui::ListBox& ListenDeviceList;
        ui::Label& AudioStatus;
        ui::Label& AudioMessage;
        ui::Label& OutputLamp;
        ui::Button& AudioMenuButton;
        ui::Button& AudioTestShow;
        ui::Button& AudioTestListen;
        ui::Button& AudioCheck;
        ui::Button& AudioClose;
        ui::Timer& audiotimer;
    };
    static Ui bindUi(ui::Controls& c);

public:
    AudioPanel(Board& form, DeviceDirectory& devices, PreviewMaker makePreview);
    // Tests list devices of their own.
    void setDirectory(DeviceDirectory& devices) { m_devices0 = &devices; }
    void setPreviewMaker(PreviewMaker make) { m_makePreview = std::move(make); }
    ~AudioPanel();
    AudioPanel(const AudioPanel&) = delete;
    AudioPanel& operator=(const AudioPanel&) = delete;

    // After the engine has started: says what the settings file or the
    // output had to say, and shows the output's state.
    void start();
    // Before the engine ends: the TEST tone and its player go.
    void stop();

    void open();          // AUDIO in the main menu, or a click on the lamp
    void close();         // CLOSE
    void chooseShow();    // a click in the show's device list
    void chooseListen();  // a click in the pre-listen's device list
    void testShow();      // TEST SHOW
    void testListen();    // TEST PRE-LISTEN
    void tick();          // audiotimer: the figures, the lamp, the tone's end

    // CHECK: runs the check of every file of the program.
    std::function<void()> onCheck;
    // Called from another thread when a call into the sound server ended:
    // the window posts takeCalls() to the UI thread. Unset (tests), the
    // calls run on the UI thread.
    void setWake(std::function<void()> wake) { m_calls.wake = std::move(wake); }
    void takeCalls() { m_calls.take(); }
    // Whether a call into the sound server is still waited for.
    bool waiting() const { return m_calls.busy(); }

    // The device list shown, as the directory gave it.
    const std::vector<std::string>& devices() const noexcept { return m_devices; }

private:
    void fillLists();
    void refreshDevices();
    void sayWaiting(const std::string& what);
    void save();
    void showState();
    void say(const std::string& text, std::uint32_t color);
    void endShowTone();

    Board& m_form;
    Ui m_ui;
    DeviceDirectory* m_devices0;
    PreviewMaker m_makePreview;
    std::vector<std::string> m_devices;
    std::string m_driver;
    std::string m_lastSaid;
    bool m_missingSaid = false;
    audio::Handle m_tone = 0;
    std::unique_ptr<audio::Preview> m_listenTone;
    std::string m_tonePath;
    bool m_listing = false; // a device list is being fetched
    // Last: its thread ends first, before what its calls use.
    SoundServerCalls m_calls;
};

// Writes a short tone (880 Hz, 0.6 s, -12 dBFS, soft edges) as a WAV file
// in the system's temporary folder and returns its path; empty on failure.
std::string WriteTestTone();

} // namespace vl
