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
// State: FadeInVL lives here; FadeOutVL, StreamVL and PhaseVL belong to the
// Velmora deck, FadeInMP, FadeOutMP, StreamMP and PhaseMP to the music deck.
// The object wires the form's controls in its constructor and must not
// outlive the form. UI thread only.

#include <string>

namespace vl {

class MainForm;
namespace ui {
class Timer;
class Lamp;
} // namespace ui

class Fades {
public:
    explicit Fades(MainForm& form);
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
    void startFadeOutVLStop();
    // Ends a running fade-out-to-stop at once (stopVLAtOnce). True when one
    // ran, so the caller can finish its own part (position field, StateVL).
    bool endFadeOutVLStop();
    // faderoutvlstop off, StreamVL stopped, PhaseVL := 0, position bar 0.
    void stopVLAtOnce();

    // Fade-in level of the Velmora deck, 0..100.
    int FadeInVL = 0;

    // The six timers, for the transports to enable and test.
    ui::Timer& faderinvl;
    ui::Timer& faderoutvl;
    ui::Timer& faderoutvlstop;
    ui::Timer& faderinmp;
    ui::Timer& faderoutmp;
    ui::Timer& faderoutmpstop;

private:
    void setVolumeVL(int level);
    void setVolumeMP(int level);
    // Writes `text` into the "position" field of row RowVL and saves ".vl1".
    void writePositionVL(const std::string& text);

    MainForm& m_form;
    ui::Lamp& m_dimVL; // VrLed3
    ui::Lamp& m_dimMP; // VrLed4
};

} // namespace vl
