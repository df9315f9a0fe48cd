#pragma once
// The player's main window, as a model: every named control, the shell's
// state (AppDir, CurrentProgram, the settings lists), start-up and shutdown,
// the window chrome, the menu panel, the spectrum and the level meters.
// The decks plug into it. Runs on the UI thread only.

#include "common/settings.h"
#include "audio/engine.h"
#include "player/shell/controls.h"
#include "player/shell/form.h"
#include "player/shell/host.h"
#include "player/shell/analyser.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class PortableCopy;
class ProgramPanels;
class Fades;
class MusicDeck;
class Slots;
class VelmoraTransport;
class VelmoraDeck;

inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0xFF0000;

class MainForm {
    // Declared first: the control references below are bound to it.
    ui::Controls m_controls;
    audio::Engine& m_engine;
    Host& m_host;
    std::function<bool(audio::Engine&)> m_initAudio;

public:
    // appDir: the folder of the running program, ending in '/'.
    // initAudio: brings up the engine (the real device, or a test output).
    MainForm(std::string appDir, audio::Engine& engine, Host& host,
             std::function<bool(audio::Engine&)> initAudio);
    ~MainForm();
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
    void captureDecks();
    // Brings the decks to the state stored in the lists and vlini.
    void loadDecks(bool startUp);
    // Loads the current program's settings and four lists, each only if its
    // file exists; with settingsRequired a missing settings file is an
    // error. A file that exists but cannot be read stops the load there with
    // a FileError; it and every file of the program not loaded yet are then
    // kept untouched for the rest of the run, so the rows in memory never
    // replace them.
    void loadProgramFiles(bool settingsRequired);
    // Stops every playing slot and both decks at once, and any fade.
    void silenceDecks();

    // Total of the "dlinna" fields of a list as time text, or nothing when
    // the list is empty.
    static std::optional<std::string> fullTime(const ui::ListBox& list, int dlinnaField);

    std::string programFile(std::string_view ext) const;

    ui::Controls& controls() noexcept { return m_controls; }
    const ui::Controls& controls() const noexcept { return m_controls; }
    audio::Engine& engine() noexcept { return m_engine; }
    Host& host() noexcept { return m_host; }
    Spectrum& spectrum() noexcept { return m_spectrum; }

    // Unit-level state of the shell.
    std::string AppDir;
    std::string CurrentProgram;
    // The running program file, which a portable copy carries along.
    std::string PlayerFile;
    std::string StateVL = "stop";
    SettingsList progini{DefaultProgIni()};
    SettingsList vlini{DefaultVlIni(kMasterMpPlayer)};

    // The decks.
    std::unique_ptr<Slots> slots;
    std::unique_ptr<ProgramPanels> programs;
    std::unique_ptr<PortableCopy> portable;

    // Windows: the main window and the two dialogs.
    ui::Form& mainForm1;
    ui::Form& Form2;
    ui::Form& Form3;

    // The lists.
    ui::ListBox& LMDListBox1;
    ui::ListBox& LMDListBox2;
    ui::ListBox& LMDListBox3;
    ui::ListBox& LMDListBox4;

    ui::Panel& pb1;
    ui::Panel& LMDBackPanel1;
    ui::Panel& LMDBackPanel2;
    ui::Panel& LMDBackPanel8;

private:
    Spectrum m_spectrum;

public:
    // The Velmora deck; created last, so every control it wires exists.
    std::unique_ptr<VelmoraDeck> velmora;
    // The fader timers of both decks, DIM and STOP ALL; then the music deck.
    std::unique_ptr<Fades> fades;
    std::unique_ptr<MusicDeck> music;
    std::unique_ptr<VelmoraTransport> transport;

private:
    void bindChrome();
    void loadListIfPresent(ui::ListBox& list, std::string_view ext);

    bool m_audioUp = false;
};

} // namespace vl
