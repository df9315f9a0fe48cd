#pragma once
// Fades and dimming of both decks: the six 40 ms fader timers, the DIM MP /
// DIM VL buttons with their lamps, and STOP ALL.
//
// A fade moves its level by 1 volume percent per tick (25 % a second) and
// sets the stream's volume to level / 100 each time; the engine glides each
// change across one period, so a fade has no audible steps.
//
// The transports start the fades: they set the level first (FadeInVL,
// FadeOutVL, FadeInMP, FadeOutMP) and enable one timer, having switched the
// deck's other fader timers off. The timers act on the current stream
// handles; a missing stream only makes the engine calls fail.
//
// State: the four levels live on the board (FadeLevels); the decks are
// reached only through their doors (applyLevel, pauseSound, stopAtOnce ...),
// the slots through theirs. The object wires the board's controls in its
// constructor and must not outlive the board. UI thread only.

#include "player/controls/doors.h"

#include <string>

namespace vl {

class Board;
namespace ui {
class Timer;
class Lamp;
class Slider;
} // namespace ui

class Fades : public FadesDoor {
public:
    explicit Fades(Board& form);
    Fades(const Fades&) = delete;
    Fades& operator=(const Fades&) = delete;

    // --- one tick of each timer -----------------------------------------------------
    void faderinvlTimer();      // Velmora fade-in towards the master slider
    void faderoutvlTimer();     // Velmora fade-out to pause
    void faderoutvlstopTimer(); // Velmora fade-out to stop
    void faderinmpTimer();      // music fade-in towards the master bar
    void faderoutmpTimer();     // music fade-out to pause
    void faderoutmpstopTimer(); // music fade-out to stop

    // --- buttons ----------------------------------------------------------------------
    void LMDSpeedButton3Click();  // DIM MP: refused while the music is paused
    void LMDSpeedButton2Click();  // DIM VL: refused while the Velmora deck is paused
    void LMDSpeedButton36Click(); // STOP ALL: every playing slot, TP10, TP9, TP1 .. TP8

    // --- for the Velmora transport ----------------------------------------------------
    // STOP's fade: FadeOutVL := FadeInVL when a fade-in runs, or the master
    // slider's position when the deck plays without a fade; faderinvl and
    // faderoutvl off; faderoutvlstop on. The tick stops the deck: at once
    // without DIM VL, after the fade with it.
    void startFadeOutVLStop() override;
    // Ends a running fade-out-to-stop at once (stopVLAtOnce). True when one
    // ran, so the caller can finish its own part (position field, StateVL).
    bool endFadeOutVLStop() override;
    // faderoutvlstop off, StreamVL stopped, PhaseVL := 0, position bar 0.
    void stopVLAtOnce();

    // The six timers, for the transports to enable and test.
    ui::Timer& faderinvl;
    ui::Timer& faderoutvl;
    ui::Timer& faderoutvlstop;
    ui::Timer& faderinmp;
    ui::Timer& faderoutmp;
    ui::Timer& faderoutmpstop;

private:
    Board& m_form;
    ui::Lamp& m_dimVL;   // VrLed3
    ui::Lamp& m_dimMP;   // VrLed4
    ui::Lamp& m_pauseVL; // VrLed5: DIM VL is refused while it is lit
    ui::Lamp& m_pauseMP; // VrLed1: DIM MP is refused while it is lit
    ui::Slider& m_masterVL;   // AdvTrackBar21: the Velmora fade-in's target
    ui::Slider& m_masterMP;   // AdvTrackBar1: the music fade-in's target
    ui::Slider& m_positionVL; // AdvTrackBar24: written when a fade pauses
};

} // namespace vl
