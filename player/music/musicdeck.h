#pragma once
// The music deck: background music from one of two playlists, PL1
// (LMDListBox1) and PL2 (LMDListBox2). The visible list is the active one;
// every operation here acts on it and its selected row.
//
// - Playlists: the PL buttons and lamps, move up / down, delete, drag, and
//   the full time Label29 (summtimempClick). All refused while PhaseMP is 1.
// - Transport: PLAY, PAUSE, STOP, PRE, NXT, REPEAT, AUTOPAUSE, play-selected
//   on double-click, the master bar, the position bar and the supervision
//   TimermpTimer with its end-of-track rules, the time display and the
//   spectrum.
//
// The Velmora deck has priority: while its PhaseVL is 1 the music deck
// refuses to start, pause, stop or step and its supervision is idle. The
// Velmora transport stops the music through LMDSpeedButton35Click.
//
// Fades: the transport sets FadeInMP / FadeOutMP and enables the fader
// timers faderinmp, faderoutmp, faderoutmpstop; their ticks are in Fades.
//
// Ownership: the deck owns StreamMP; whoever replaces it frees the old one
// first, and freeStream() releases it at shutdown. The controls belong to the
// MainForm; the deck wires them in its constructor and must not outlive it.
//
// A FileError from saving a playlist (a length filled in) propagates to the
// caller, which shows it; the operation stops there. While a program loads,
// the load gathers it instead and goes on (Board::saveList).
//
// UI thread only.

#include "player/controls/controls.h"
#include "audio/types.h"
#include "player/controls/doors.h"

#include <set>
#include <string>

namespace vl {

class Board;
namespace ui {
class ListBox;
class Slider;
class Lamp;
class Timer;
} // namespace ui

class MusicDeck : public MusicDoor {
public:
    explicit MusicDeck(Board& form);
    MusicDeck(const MusicDeck&) = delete;
    MusicDeck& operator=(const MusicDeck&) = delete;

    // --- playlists ---------------------------------------------------------------
    void LMDSpeedButton5Click();  // show PL1
    void LMDSpeedButton6Click();  // show PL2
    void LMDSpeedButton7Click();  // move the selected row up
    void LMDSpeedButton18Click(); // move the selected row down
    void LMDSpeedButton21Click(); // delete the selected row
    // Label29 := the total of the visible list's "dlinna" fields; nothing
    // when no list is visible or the visible one is empty.
    void summtimempClick();
    // Drag reorder on either list: press on a row, pointer over a row, release.
    void dragStart(ui::ListBox& list, long long row);
    void dragOver(ui::ListBox& list, long long target);
    void dragEnd(ui::ListBox& list);

    // --- transport -----------------------------------------------------------------
    void LMDSpeedButton29Click(); // PLAY (start)
    void LMDSpeedButton27Click(); // PAUSE / resume
    void LMDSpeedButton35Click(); // STOP; also run by the Velmora PLAY and PAUSE
    void LMDSpeedButton23Click(); // PRE
    void LMDSpeedButton24Click(); // NXT
    void LMDSpeedButton38Click(); // REPEAT
    void LMDSpeedButton31Click(); // AUTOPAUSE
    // Double-click on either list: the selected row plays from its beginning.
    void LMDListBox1DblClick();
    void LMDListBox2DblClick() { LMDListBox1DblClick(); }
    void AdvTrackBar1Change(); // master volume
    void AdvTrackBar23MouseDown();
    void AdvTrackBar23MouseUp();
    void TimermpTimer();

    // The music part of loading a program: PhaseMP := 5 and the selected row
    // of the visible list opened without starting it. With no list visible
    // the deck keeps its track; a visible list without a selected row leaves
    // the deck with no track.
    void loadFromProgram();
    // Frees StreamMP (shutdown, before the engine goes).
    void freeStream();

    // "remaining/passed" of the open stream as time text, whole seconds.
    std::string timeText() const;

    // --- the door for the peers ----------------------------------------------------
    Phase phase() const override { return PhaseMP; }
    // The one place the deck's sound level is set: level / 100.
    void applyLevel(int level) override;
    void pauseSound() override;
    void stopAtOnce() override;

    // --- deck state ------------------------------------------------------------------
    audio::Handle StreamMP = 0;
    std::string FileMP;
    long long RowMP = -1;
    Phase PhaseMP = Phase::Loaded;
    int SeekingMP = 0;
    int CueOnlyMP = 0;

    // Fields of a music row.
    static constexpr int kFieldName = 0, kFieldTime = 1, kFieldPath = 2, kFieldDlinna = 3;

private:
    // PL1 when visible, else PL2 when visible, else none.
    ui::ListBox* visibleList() const;
    Phase phaseVL() const;
    // If faderoutmpstop runs: stop it and the stream at once, PhaseMP := 0,
    // position bar := 0.
    void abortStopFade();
    // Start, step 6: opens the selected row afresh and fills in its lengths.
    void openRow(ui::ListBox& list, long long row);
    void openStream();
    void savePlaylist(const ui::ListBox& list);
    void metersToZero();

    // Next and previous after the row is chosen: cue or play it.
    void stepTo();
    // The end-of-track rules (REPEAT, AUTOPAUSE, next), also for a row whose
    // file did not open.
    void endOfTrack();
    // The row the end-of-track rule would start: the selected one under
    // REPEAT, else the next (the last row restarts itself).
    long long rowToStart() const;

    Board& m_form;
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::ProgressBar& AdvSmoothProgressBar3;
        ui::ProgressBar& AdvSmoothProgressBar4;
        ui::Slider& AdvTrackBar1;
        ui::Slider& AdvTrackBar23;
        ui::Button& LMDSpeedButton18;
        ui::Button& LMDSpeedButton21;
        ui::Button& LMDSpeedButton23;
        ui::Button& LMDSpeedButton24;
        ui::Button& LMDSpeedButton27;
        ui::Button& LMDSpeedButton29;
        ui::Button& LMDSpeedButton31;
        ui::Button& LMDSpeedButton35;
        ui::Button& LMDSpeedButton38;
        ui::Button& LMDSpeedButton5;
        ui::Button& LMDSpeedButton6;
        ui::Button& LMDSpeedButton7;
        ui::Label& Label17;
        ui::Label& Label18;
        ui::Label& Label29;
        ui::Timer& Timermp;
        ui::Lamp& VrLed1;
        ui::Lamp& VrLed2;
        ui::Lamp& VrLed4;
        ui::Lamp& VrLed5;
        ui::Lamp& VrUserLed11;
        ui::Lamp& VrUserLed13;
        ui::Lamp& VrUserLed14;
        ui::Timer& faderinmp;
        ui::Timer& faderoutmp;
        ui::Timer& faderoutmpstop;
        ui::Button& summtimemp;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;
    ui::ListBox& m_pl1;
    ui::ListBox& m_pl2;
    ui::Lamp& m_pause;     // VrLed1
    ui::Lamp& m_repeat;    // VrLed2
    ui::Lamp& m_autopause; // VrUserLed11
    ui::Lamp& m_dim;       // VrLed4
    ui::Lamp& m_pauseVL;   // VrLed5
    ui::Slider& m_master;   // AdvTrackBar1
    ui::Slider& m_position; // AdvTrackBar23
    ui::Timer& m_faderin;
    ui::Timer& m_faderout;
    ui::Timer& m_faderoutstop;
    // Rows that would not play since the last track that did; the operator's
    // own start empties it.
    std::set<long long> m_failedRows;
    bool m_endOfTrack = false; // the end-of-track rules are running
};

} // namespace vl
