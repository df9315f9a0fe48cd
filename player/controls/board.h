#pragma once
// The board every deck and feature stands on: the window's named controls,
// the audio engine, the host, the installation's and the program's settings
// lists, the four track lists, the shared fade levels, the spectrum and the
// doors to the peers. The application (MainForm) owns the board and the
// decks; a deck takes the board, never the application. UI thread only.

#include "audio/engine.h"
#include "common/settings.h"
#include "common/station.h"
#include "player/controls/analyser.h"
#include "player/controls/controls.h"
#include "player/controls/doors.h"
#include "player/controls/form.h"
#include "player/controls/host.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0xFF0000;

class Board {
    // Declared first: the control references below are bound to it.
    ui::Controls m_controls;
    audio::Engine& m_engine;
    Host& m_host;

public:
    // appDir: the folder of the running program, ending in '/'.
    Board(std::string appDir, audio::Engine& engine, Host& host);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    ui::Controls& controls() noexcept { return m_controls; }
    const ui::Controls& controls() const noexcept { return m_controls; }
    audio::Engine& engine() noexcept { return m_engine; }
    Host& host() noexcept { return m_host; }
    Spectrum& spectrum() noexcept { return m_spectrum; }

    // The current program's file of the given extension.
    std::string programFile(std::string_view ext) const;

    // Writes the list to the current program's file of the given extension
    // (SaveList), as every write-back of a deck does (a slot's volume, a
    // row's mix, a length filled in): at once, or while saves are held,
    // once when the hold ends, with the rows the list holds then. Many
    // actions run in one go (a tick of remote control) so write each list
    // once, not once per action: the file ends with the same content.
    // Throws FileError, except while a program is being loaded
    // (LoadingProgram): a save that fails then does not stop the load; its
    // message is kept, once, for takeLoadErrors. The rows in memory keep
    // the change either way, so the next save that works writes it.
    void saveList(const ui::ListBox& list, std::string_view ext);
    // Holds saves until releaseSaves(); holds nest.
    void holdSaves() noexcept { ++m_saveHolds; }
    // Ends a hold; the outermost writes every list saved meanwhile, each
    // once, in the order first saved. A write that fails is tried after
    // the others and its FileError thrown then (the first, when several).
    void releaseSaves();
    bool savesHeld() const noexcept { return m_saveHolds > 0; }
    // Marks the time a program is loaded into the decks.
    class LoadingProgram {
    public:
        explicit LoadingProgram(Board& board) : m_board(board) { ++m_board.m_loading; }
        ~LoadingProgram() { --m_board.m_loading; }
        LoadingProgram(const LoadingProgram&) = delete;
        LoadingProgram& operator=(const LoadingProgram&) = delete;

    private:
        Board& m_board;
    };
    // The messages of the saves that failed while a program was loaded, one
    // line each (empty when every save worked), and forgets them.
    std::string takeLoadErrors();
    // Total of the "dlinna" fields of a list as time text, or nothing when
    // the list is empty.
    static std::optional<std::string> fullTime(const ui::ListBox& list, int dlinnaField);

    // Unit-level state of the player.
    std::string AppDir;
    std::string CurrentProgram;
    // The running program file, which a portable copy carries along.
    std::string PlayerFile;
    SettingsList progini{DefaultProgIni()};
    SettingsList vlini{DefaultVlIni(kMasterMpPlayer)};
    // This machine's own settings (vl2local.ini): the show's and the
    // pre-listen's sound devices. Read when the board is built.
    StationSettings station;
    FadeLevels levels;
    Doors doors;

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
    // Writes rows, keeping a failure's message while a program loads.
    void writeList(const RowList& rows, const std::string& path);

    Spectrum m_spectrum;
    int m_loading = 0;
    std::vector<std::string> m_loadErrors;
    int m_saveHolds = 0;
    struct HeldSave {
        const ui::ListBox* list;
        std::string path;
    };
    std::vector<HeldSave> m_heldSaves;
};

} // namespace vl
