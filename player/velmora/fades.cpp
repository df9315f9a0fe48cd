/*
 * Binds six fader timers and three buttons of the form to member handlers. On each tick, a handler
 * moves a deck's fade level one unit and sets the stream volume to level/100. The Velmora fades
 * keep FadeInVL here and FadeOutVL on the Velmora deck, while the music fades use the music deck's
 * two levels. An unlit dim lamp cuts a fade short: a fade-in timer just stops, and a fade-out
 * timer pauses or stops the stream at once. The fade-out-to-stop path ends in stopVLAtOnce, which
 * endFadeOutVLStop also uses.
 */
#include "player/velmora/fades.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/music/musicdeck.h"
#include "player/shell/mainform.h"
#include "player/slots/slots.h"
#include "player/velmora/velmoradeck.h"

namespace vl {

namespace {

// STOP ALL walks the slots in this order.
constexpr int kStopAllOrder[] = {10, 9, 1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

Fades::Fades(MainForm& form)
    : faderinvl(form.controls().timer("faderinvl")),
      faderoutvl(form.controls().timer("faderoutvl")),
      faderoutvlstop(form.controls().timer("faderoutvlstop")),
      faderinmp(form.controls().timer("faderinmp")),
      faderoutmp(form.controls().timer("faderoutmp")),
      faderoutmpstop(form.controls().timer("faderoutmpstop")), m_form(form),
      m_dimVL(form.controls().lamp("VrLed3")), m_dimMP(form.controls().lamp("VrLed4"))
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

void Fades::setVolumeVL(int level)
{
    // Maps the 0..100 level onto the engine's 0.0..1.0 volume; for example, 40 becomes 0.4.
    m_form.engine().ChannelSetAttribute(m_form.velmora->StreamVL, audio::Attrib::Volume,
                                        static_cast<float>(level) / 100.0f);
}

void Fades::setVolumeMP(int level)
{
    m_form.engine().ChannelSetAttribute(m_form.music->StreamMP, audio::Attrib::Volume,
                                        static_cast<float>(level) / 100.0f);
}

void Fades::writePositionVL(const std::string& text)
{
    m_form.LMDListBox4.setField(m_form.velmora->RowVL, VelmoraDeck::kFieldPosition, text);
    // The whole list is saved after each write, not only the changed row.
    SaveList(m_form.LMDListBox4.rows(), m_form.programFile(kExtVelmora));
}

// --- Velmora deck ----------------------------------------------------------------------

void Fades::faderinvlTimer()
{
    // The volume is left where the last tick set it.
    if (!m_dimVL.lit()) {
        faderinvl.setEnabled(false);
        return;
    }
    const auto master = m_form.controls().slider("AdvTrackBar21").position();
    // With master 80 and FadeInVL 78, one tick sets 79 and the next sets 80 and stops. If the
    // master is moved below the level, the timer stops without touching the volume.
    if (FadeInVL < master) {
        ++FadeInVL;
        setVolumeVL(FadeInVL);
    }
    if (FadeInVL >= master)
        faderinvl.setEnabled(false);
}

void Fades::faderoutvlTimer()
{
    VelmoraDeck& deck = *m_form.velmora;
    auto& engine = m_form.engine();
    if (!m_dimVL.lit()) {
        faderoutvl.setEnabled(false);
        // Pauses mid-fade: FadeOutVL keeps its level, and no position is written.
        engine.ChannelPause(deck.StreamVL);
        return;
    }
    if (deck.FadeOutVL > 0) {
        --deck.FadeOutVL;
        setVolumeVL(deck.FadeOutVL);
    }
    // A FadeOutVL already at 0 pauses on the first tick and stores the position bar's value as
    // text.
    if (deck.FadeOutVL == 0) {
        faderoutvl.setEnabled(false);
        engine.ChannelPause(deck.StreamVL);
        writePositionVL(
            std::to_string(m_form.controls().slider("AdvTrackBar24").position()));
    }
}

void Fades::stopVLAtOnce()
{
    VelmoraDeck& deck = *m_form.velmora;
    faderoutvlstop.setEnabled(false);
    if (deck.StreamVL != 0)
        m_form.engine().ChannelStop(deck.StreamVL);
    deck.PhaseVL = 0;
    m_form.controls().slider("AdvTrackBar24").setPosition(0);
}

void Fades::faderoutvlstopTimer()
{
    VelmoraDeck& deck = *m_form.velmora;
    // With the lamp unlit, the stream stops at once and the position field is not reset.
    if (!m_dimVL.lit()) {
        stopVLAtOnce();
        m_form.StateVL = "stop";
        deck.LMDListBox4Click();
        return;
    }
    if (deck.FadeOutVL > 0) {
        --deck.FadeOutVL;
        setVolumeVL(deck.FadeOutVL);
    }
    if (deck.FadeOutVL == 0) {
        stopVLAtOnce();
        // The stored position goes back to "0" only after a complete fade.
        writePositionVL("0");
        m_form.StateVL = "stop";
        deck.LMDListBox4Click();
    }
}

void Fades::startFadeOutVLStop()
{
    VelmoraDeck& deck = *m_form.velmora;
    // A running fade-in hands over its level, so FadeInVL 37 under master 80 fades down from 37
    // without a jump. A running fade-out, or a deck not playing, keeps FadeOutVL as it is.
    if (faderinvl.enabled())
        deck.FadeOutVL = FadeInVL;
    else if (!faderoutvl.enabled() && m_form.StateVL == "play")
        // Playing without a fade: the sound stands at the master level, and
        // FadeOutVL may still hold another row's master or the 0 a faded
        // pause left behind.
        deck.FadeOutVL =
            static_cast<int>(m_form.controls().slider("AdvTrackBar21").position());
    // The other two timers are switched off first, so only the stop fade ticks.
    faderoutvl.setEnabled(false);
    faderinvl.setEnabled(false);
    faderoutvlstop.setEnabled(true);
}

bool Fades::endFadeOutVLStop()
{
    // Returns false when no stop fade runs, so callers skip their own clean-up.
    if (!faderoutvlstop.enabled())
        return false;
    stopVLAtOnce();
    return true;
}

// --- music deck ------------------------------------------------------------------------

void Fades::faderinmpTimer()
{
    MusicDeck& deck = *m_form.music;
    if (!m_dimMP.lit()) {
        faderinmp.setEnabled(false);
        return;
    }
    const auto master = m_form.controls().slider("AdvTrackBar1").position();
    if (deck.FadeInMP < master) {
        ++deck.FadeInMP;
        setVolumeMP(deck.FadeInMP);
    }
    if (deck.FadeInMP >= master)
        faderinmp.setEnabled(false);
}

void Fades::faderoutmpTimer()
{
    MusicDeck& deck = *m_form.music;
    // An unlit lamp skips the step and pauses the stream in the same tick.
    if (m_dimMP.lit() && deck.FadeOutMP > 0) {
        --deck.FadeOutMP;
        setVolumeMP(deck.FadeOutMP);
    }
    if (!m_dimMP.lit() || deck.FadeOutMP == 0) {
        faderoutmp.setEnabled(false);
        m_form.engine().ChannelPause(deck.StreamMP);
    }
}

void Fades::faderoutmpstopTimer()
{
    MusicDeck& deck = *m_form.music;
    if (m_dimMP.lit() && deck.FadeOutMP > 0) {
        --deck.FadeOutMP;
        setVolumeMP(deck.FadeOutMP);
    }
    if (!m_dimMP.lit() || deck.FadeOutMP == 0) {
        faderoutmpstop.setEnabled(false);
        // A zero handle skips only the engine call; PhaseMP and the position bar are still reset.
        if (deck.StreamMP != 0)
            m_form.engine().ChannelStop(deck.StreamMP);
        deck.PhaseMP = 0;
        m_form.controls().slider("AdvTrackBar23").setPosition(0);
    }
}

// --- buttons ---------------------------------------------------------------------------

void Fades::LMDSpeedButton3Click()
{
    if (!m_form.controls().lamp("VrLed1").lit())
        m_dimMP.toggle();
}

void Fades::LMDSpeedButton2Click()
{
    if (!m_form.controls().lamp("VrLed5").lit())
        m_dimVL.toggle();
}

void Fades::LMDSpeedButton36Click()
{
    Slots& slots = *m_form.slots;
    // Slots are indexed by their number directly, up to 10, and only those whose PlayingTP entry
    // is 1 are stopped.
    for (int n : kStopAllOrder)
        if (slots.PlayingTP[static_cast<std::size_t>(n)] == 1)
            slots.stop(n);
}

} // namespace vl
