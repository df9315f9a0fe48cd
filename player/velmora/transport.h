#pragma once
// The Velmora deck's transport: PLAY, PAUSE, STOP, PRE, NXT, REPEAT,
// AUTOPAUSE, restart on double-click, seeking on the position bar, and the
// 30 ms supervision TimervlTimer with its end-of-track rules, the time
// display, the spectrum and the level meters.
//
// The deck's state (StreamVL, PhaseVL, StateVL, RowVL, CueOnlyVL,
// SeekingVL) lives in VelmoraDeck, the fade levels on the board, the fader
// timers among the board's controls. The music deck is reached through its STOP button's
// click, as the operations call one another. UI thread only.

#include "player/controls/controls.h"
#include <set>
#include <string>

namespace vl {

class Board;
class VelmoraDeck;
namespace ui {
class Timer;
} // namespace ui

class VelmoraTransport {
public:
    VelmoraTransport(Board& form, VelmoraDeck& deck);

    void LMDSpeedButton30Click(); // PLAY
    void LMDSpeedButton28Click(); // PAUSE / resume
    void LMDSpeedButton37Click(); // STOP
    void LMDSpeedButton25Click(); // NXT
    void LMDSpeedButton26Click(); // PRE
    void LMDSpeedButton39Click(); // REPEAT
    void LMDSpeedButton32Click(); // AUTOPAUSE
    void LMDListBox4DblClick();   // restart the selected row
    void AdvTrackBar24MouseDown();
    void AdvTrackBar24MouseUp();
    void TimervlTimer();

private:
    // Ends a running fade-out-to-stop at once; true when one ran.
    bool stopRunningStopFade();
    void step(bool forward); // NXT and PRE
    void musicStop();
    void metersToZero();
    void writePositionZero();
    bool rowSelected() const;
    // The end-of-track rules (REPEAT, AUTOPAUSE, the next row), also for a
    // row whose file did not open.
    void endOfTrack();
    // The row the end-of-track rule would start: the selected one under
    // REPEAT, else the next (the last row restarts itself).
    long long rowToStart() const;
    std::string selectedName() const;

    Board& m_form;
    // The controls this class works with, bound once at construction.
    struct Ui {
        ui::ProgressBar& AdvSmoothProgressBar3;
        ui::ProgressBar& AdvSmoothProgressBar4;
        ui::Slider& AdvTrackBar21;
        ui::Slider& AdvTrackBar24;
        ui::Button& LMDSpeedButton25;
        ui::Button& LMDSpeedButton26;
        ui::Button& LMDSpeedButton28;
        ui::Button& LMDSpeedButton30;
        ui::Button& LMDSpeedButton32;
        ui::Button& LMDSpeedButton35;
        ui::Button& LMDSpeedButton37;
        ui::Button& LMDSpeedButton39;
        ui::Label& Label17;
        ui::Label& Label18;
        ui::Label& Label49;
        ui::Label& Label50;
        ui::Timer& Timervl;
        ui::Lamp& VrLed3;
        ui::Lamp& VrLed5;
        ui::Lamp& VrLed6;
        ui::Lamp& VrUserLed12;
        ui::Timer& faderinvl;
        ui::Timer& faderoutvl;
        ui::Timer& faderoutvlstop;
    };
    static Ui bindUi(ui::Controls& c);
    Ui m_ui;
    VelmoraDeck& m_deck;
    // Rows that would not play since the last track that did; the operator's
    // own start empties it.
    std::set<long long> m_failedRows;
    bool m_endOfTrack = false; // the end-of-track rules are running
};

} // namespace vl
