/*
 * Runs the six fader timers of the Velmora and music decks and the DIM and STOP ALL buttons. Each
 * tick moves one of the board's shared levels a step and passes it to the deck's door. A fade-in
 * climbs to the master slider and a fade-out falls to 0, then pauses or stops the deck. Clearing
 * the deck's DIM lamp ends the fade early. The transports set the level before enabling a timer,
 * and startFadeOutVLStop does this for a STOP.
 */
#include "player/fades/fades.h"

#include "player/controls/board.h"

namespace vl {

namespace {

// STOP ALL walks the slots in this order.
constexpr int kStopAllOrder[] = {10, 9, 1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

// Each control is looked up once by its name, and the timer and button callbacks capture this.
Fades::Fades(Board& form)
    : faderinvl(form.controls().timer("faderinvl")),
      faderoutvl(form.controls().timer("faderoutvl")),
      faderoutvlstop(form.controls().timer("faderoutvlstop")),
      faderinmp(form.controls().timer("faderinmp")),
      faderoutmp(form.controls().timer("faderoutmp")),
      faderoutmpstop(form.controls().timer("faderoutmpstop")), m_form(form),
      m_dimVL(form.controls().lamp("VrLed3")), m_dimMP(form.controls().lamp("VrLed4")),
      m_pauseVL(form.controls().lamp("VrLed5")), m_pauseMP(form.controls().lamp("VrLed1")),
      m_masterVL(form.controls().slider("AdvTrackBar21")),
      m_masterMP(form.controls().slider("AdvTrackBar1")),
      m_positionVL(form.controls().slider("AdvTrackBar24"))
{
    faderinvl.onTimer = [this] { faderinvlTimer(); };
    faderoutvl.onTimer = [this] { faderoutvlTimer(); };
    faderoutvlstop.onTimer = [this] { faderoutvlstopTimer(); };
    faderinmp.onTimer = [this] { faderinmpTimer(); };
    faderoutmp.onTimer = [this] { faderoutmpTimer(); };
    faderoutmpstop.onTimer = [this] { faderoutmpstopTimer(); };
    auto& c = form.controls();
    c.button("LMDSpeedButton3").onClick = [this] { LMDSpeedButton3Click(); };
    c.button("LMDSpeedButton2").onClick = [this] { LMDSpeedButton2Click(); };
    c.button("LMDSpeedButton36").onClick = [this] { LMDSpeedButton36Click(); };
}

// --- Velmora deck ----------------------------------------------------------------------

void Fades::faderinvlTimer()
{
    // Without DIM the fade-in ends where it stands, and the volume is left at the current level.
    if (!m_dimVL.lit()) {
        faderinvl.setEnabled(false);
        return;
    }
    const auto master = m_masterVL.position();
    int& level = m_form.levels.FadeInVL;
    if (level < master) {
        ++level;
        m_form.doors.velmora->applyLevel(level);
    }
    // Checked apart from the step, so lowering the master below the level ends the fade with no
    // step: master 40 and level 55 leaves the level at 55 and switches the timer off.
    if (level >= master)
        faderinvl.setEnabled(false);
}

void Fades::faderoutvlTimer()
{
    VelmoraDoor& deck = *m_form.doors.velmora;
    int& level = m_form.levels.FadeOutVL;
    // Clearing DIM pauses at once at the current level, and no position is written.
    if (!m_dimVL.lit()) {
        faderoutvl.setEnabled(false);
        deck.pauseSound();
        return;
    }
    if (level > 0) {
        --level;
        deck.applyLevel(level);
    }
    if (level == 0) {
        faderoutvl.setEnabled(false);
        deck.pauseSound();
        // The position slider is stored as text, so a later resume can find where the pause
        // happened.
        deck.writePosition(std::to_string(m_positionVL.position()));
    }
}

void Fades::stopVLAtOnce()
{
    faderoutvlstop.setEnabled(false);
    m_form.doors.velmora->stopAtOnce();
}

void Fades::faderoutvlstopTimer()
{
    VelmoraDoor& deck = *m_form.doors.velmora;
    int& level = m_form.levels.FadeOutVL;
    // Clearing DIM during a STOP fade stops the deck at once and reopens the selected row.
    if (!m_dimVL.lit()) {
        stopVLAtOnce();
        deck.setState(VlState::Stop);
        deck.reopenSelected();
        return;
    }
    if (level > 0) {
        --level;
        deck.applyLevel(level);
    }
    if (level == 0) {
        stopVLAtOnce();
        // Stopping rewinds the track, so "0" is stored and not the slider's position.
        deck.writePosition("0");
        deck.setState(VlState::Stop);
        deck.reopenSelected();
    }
}

void Fades::startFadeOutVLStop()
{
    FadeLevels& levels = m_form.levels;
    // A running fade-in passes its current level on: at FadeInVL 30 with master 80, the fade-out
    // starts from 30. A deck that is already fading out keeps its FadeOutVL.
    if (faderinvl.enabled())
        levels.FadeOutVL = levels.FadeInVL;
    else if (!faderoutvl.enabled() && m_form.doors.velmora->state() == VlState::Play)
        // Playing without a fade: the sound stands at the master level, and
        // FadeOutVL may still hold another row's master or the 0 a faded
        // pause left behind.
        levels.FadeOutVL = static_cast<int>(m_masterVL.position());
    // The other two timers are switched off first, so only the stop fade writes the volume.
    faderoutvl.setEnabled(false);
    faderinvl.setEnabled(false);
    faderoutvlstop.setEnabled(true);
}

bool Fades::endFadeOutVLStop()
{
    if (!faderoutvlstop.enabled())
        return false;
    stopVLAtOnce();
    return true;
}

// --- music deck ------------------------------------------------------------------------

void Fades::faderinmpTimer()
{
    if (!m_dimMP.lit()) {
        faderinmp.setEnabled(false);
        return;
    }
    const auto master = m_masterMP.position();
    int& level = m_form.levels.FadeInMP;
    if (level < master) {
        ++level;
        m_form.doors.music->applyLevel(level);
    }
    if (level >= master)
        faderinmp.setEnabled(false);
}

void Fades::faderoutmpTimer()
{
    MusicDoor& deck = *m_form.doors.music;
    int& level = m_form.levels.FadeOutMP;
    // The level only steps while DIM is lit. Clearing DIM or reaching 0 pauses the deck, and
    // unlike the Velmora fade no position is stored.
    if (m_dimMP.lit() && level > 0) {
        --level;
        deck.applyLevel(level);
    }
    if (!m_dimMP.lit() || level == 0) {
        faderoutmp.setEnabled(false);
        deck.pauseSound();
    }
}

void Fades::faderoutmpstopTimer()
{
    MusicDoor& deck = *m_form.doors.music;
    int& level = m_form.levels.FadeOutMP;
    if (m_dimMP.lit() && level > 0) {
        --level;
        deck.applyLevel(level);
    }
    // Ends the same way as the music pause fade, but stops the deck instead of pausing it.
    if (!m_dimMP.lit() || level == 0) {
        faderoutmpstop.setEnabled(false);
        deck.stopAtOnce();
    }
}

// --- buttons ---------------------------------------------------------------------------

void Fades::LMDSpeedButton3Click()
{
    // While the pause lamp is lit the click is ignored, so DIM cannot change during a pause.
    if (!m_pauseMP.lit())
        m_dimMP.toggle();
}

void Fades::LMDSpeedButton2Click()
{
    if (!m_pauseVL.lit())
        m_dimVL.toggle();
}

void Fades::LMDSpeedButton36Click()
{
    SlotsDoor& slots = *m_form.doors.slots;
    // Only slots that report playing are stopped, in the fixed order of kStopAllOrder.
    for (int n : kStopAllOrder)
        if (slots.playing(n))
            slots.stop(n);
}

} // namespace vl
