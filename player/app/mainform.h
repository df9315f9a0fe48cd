#pragma once
// The player as an application: it owns the board and builds the decks and
// features on it, wires their doors, and runs start-up, shutdown, the
// program load and the window chrome. Runs on the UI thread only.

#include "player/controls/board.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class PortableCopy;
class ProgramPanels;
class Fades;
class FileCheck;
class MusicDeck;
class Slots;
class VelmoraTransport;
class VelmoraDeck;
class AudioPanel;
class SdlDeviceDirectory;
class RemotePanel;

class MainForm : public Board, private ShellDoor {
    std::function<bool(audio::Engine&)> m_initAudio;
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::Button& AdvSmoothButton14;
        ui::Button& AdvSmoothButton17;
        ui::Button& AdvSmoothButton19;
        ui::Button& AdvSmoothButton9;
        ui::Slider& AdvTrackBar1;
        ui::Slider& AdvTrackBar23;
        ui::Slider& AdvTrackBar24;
        ui::Button& LMDSpeedButton1;
        ui::Button& LMDSpeedButton40;
        ui::Label& Label17;
        ui::Label& Label29;
        ui::Label& Label30;
        ui::Label& Label31;
        ui::Label& Label32;
        ui::Label& Label33;
        ui::Lamp& VrLed1;
        ui::Lamp& VrLed2;
        ui::Lamp& VrLed3;
        ui::Lamp& VrLed4;
        ui::Lamp& VrLed5;
        ui::Lamp& VrLed6;
        ui::Lamp& VrUserLed11;
        ui::Lamp& VrUserLed12;
        ui::Lamp& VrUserLed13;
        ui::Lamp& VrUserLed14;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;

public:
    // appDir: the folder of the running program, ending in '/'.
    // initAudio: brings up the engine (the real device, or a test output).
    MainForm(std::string appDir, audio::Engine& engine, Host& host,
             std::function<bool(audio::Engine&)> initAudio);
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Start-up. Returns false when the audio engine could not start: the
    // error box has been shown and the program must end at once, with
    // nothing written. A file error thrown here reaches the caller with the
    // steps done so far kept; the window still opens.
    bool FormCreate();
    // Shutdown: stops and frees all audio, saves the lists, captures the
    // decks and writes the settings. Every file is attempted; a FileError
    // naming all that failed is thrown at the end.
    void FormClose();

    // Chrome.
    void Label32Click();          // MAIN MENU
    void Label33Click();          // SPECTRUM
    void LMDSpeedButton1Click();  // close
    void LMDSpeedButton40Click(); // About
    void AdvSmoothButton19Click(); // About CLOSE
    void AdvSmoothButton9Click(); // PLAYER ONLY TOP

    // Writes the decks' state into the fifteen vlini rows.
    void captureDecks() override;
    // Brings the decks to the state stored in the lists and vlini. A
    // write-back that fails on the way (a slot's volume, the row's mix, a
    // length filled in) does not stop it: the load goes on to the end, and
    // one FileError then names every file that could not be written.
    void loadDecks(bool startUp) override;
    // Loads the current program's settings and four lists, each only if its
    // file exists; with settingsRequired a missing settings file is an
    // error. A file that exists but cannot be read stops the load there with
    // a FileError; it and every file of the program not loaded yet are then
    // kept untouched for the rest of the run, so the rows in memory never
    // replace them.
    void loadProgramFiles(bool settingsRequired) override;
    // Stops every playing slot and both decks at once, and any fade.
    void silenceDecks() override;
    // Starts the file check of the lists as they are now; every program
    // load runs it, and so may the operator at any time.
    void checkFiles() override;

    // True when a tick of the 30 ms display timers (Timervl, Timermp and
    // what rides on them) would find nothing to do: neither deck has a
    // track started, no title scrolls, and the remote deck is quiet. A tick
    // run after the last change has already shown it; the real clock may
    // then rest until the next event.
    bool displayIdle() const;

    // The decks and features, built in this order so every control they
    // bind exists; the doors are wired once all stand.
    std::unique_ptr<Slots> slots;
    std::unique_ptr<ProgramPanels> programs;
    std::unique_ptr<PortableCopy> portable;
    std::unique_ptr<VelmoraDeck> velmora;
    std::unique_ptr<Fades> fades;
    std::unique_ptr<MusicDeck> music;
    std::unique_ptr<VelmoraTransport> transport;
    std::unique_ptr<SdlDeviceDirectory> deviceDirectory;
    std::unique_ptr<AudioPanel> audioPanel;
    std::unique_ptr<FileCheck> fileCheck;
    // OSC and MIDI; their routes start when the window's side calls
    // remote->start().
    std::unique_ptr<RemotePanel> remote;

private:
    void bindChrome();
    void loadListIfPresent(ui::ListBox& list, std::string_view ext);
    void fillDecks(bool startUp);
    // Tells the operator of every backup an in-place save left behind.
    void reportLeftBackups();

    bool m_audioUp = false;
};

} // namespace vl
