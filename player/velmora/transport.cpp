#include "player/velmora/transport.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/board.h"
#include "player/velmora/velmoradeck.h"

namespace vl {

namespace {

constexpr const char* kPlaybackError = "Ошибка воспроизведения файла";

} // namespace

VelmoraTransport::Ui VelmoraTransport::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.progress("AdvSmoothProgressBar3"),
        c.progress("AdvSmoothProgressBar4"),
        c.slider("AdvTrackBar21"),
        c.slider("AdvTrackBar24"),
        c.button("LMDSpeedButton25"),
        c.button("LMDSpeedButton26"),
        c.button("LMDSpeedButton28"),
        c.button("LMDSpeedButton30"),
        c.button("LMDSpeedButton32"),
        c.button("LMDSpeedButton35"),
        c.button("LMDSpeedButton37"),
        c.button("LMDSpeedButton39"),
        c.label("Label17"),
        c.label("Label18"),
        c.label("Label49"),
        c.label("Label50"),
        c.timer("Timervl"),
        c.lamp("VrLed3"),
        c.lamp("VrLed5"),
        c.lamp("VrLed6"),
        c.lamp("VrUserLed12"),
        c.timer("faderinvl"),
        c.timer("faderoutvl"),
        c.timer("faderoutvlstop")
    };
}

VelmoraTransport::VelmoraTransport(Board& form, VelmoraDeck& deck)
    : m_form(form), m_ui(bindUi(form.controls())), m_deck(deck)
{
    m_ui.LMDSpeedButton30.onClick = [this] { LMDSpeedButton30Click(); };
    m_ui.LMDSpeedButton28.onClick = [this] { LMDSpeedButton28Click(); };
    m_ui.LMDSpeedButton37.onClick = [this] { LMDSpeedButton37Click(); };
    m_ui.LMDSpeedButton25.onClick = [this] { LMDSpeedButton25Click(); };
    m_ui.LMDSpeedButton26.onClick = [this] { LMDSpeedButton26Click(); };
    m_ui.LMDSpeedButton39.onClick = [this] { LMDSpeedButton39Click(); };
    m_ui.LMDSpeedButton32.onClick = [this] { LMDSpeedButton32Click(); };
    form.LMDListBox4.onDoubleClick = [this] { LMDListBox4DblClick(); };
    auto& bar = m_ui.AdvTrackBar24;
    bar.onMouseDown = [this] { AdvTrackBar24MouseDown(); };
    bar.onMouseUp = [this] { AdvTrackBar24MouseUp(); };
    m_ui.Timervl.onTimer = [this] { TimervlTimer(); };
}

bool VelmoraTransport::rowSelected() const
{
    const long long r = m_form.LMDListBox4.itemIndex();
    return r >= 0 && r < static_cast<long long>(m_form.LMDListBox4.count());
}

std::string VelmoraTransport::selectedName() const
{
    return m_form.LMDListBox4.field(m_form.LMDListBox4.itemIndex(), VelmoraDeck::kFieldName);
}

void VelmoraTransport::musicStop() { m_ui.LMDSpeedButton35.click(); }

void VelmoraTransport::metersToZero()
{
    m_ui.AdvSmoothProgressBar3.setPosition(0);
    m_ui.AdvSmoothProgressBar4.setPosition(0);
}

void VelmoraTransport::writePositionZero()
{
    m_form.LMDListBox4.setField(m_deck.RowVL, VelmoraDeck::kFieldPosition, "0");
    m_form.saveList(m_form.LMDListBox4, kExtVelmora);
}

bool VelmoraTransport::stopRunningStopFade() { return m_form.doors.fades->endFadeOutVLStop(); }

void VelmoraTransport::LMDSpeedButton30Click()
{
    if (!m_endOfTrack)
        m_failedRows.clear(); // the operator's start tries every row afresh
    stopRunningStopFade();
    musicStop();
    m_ui.VrLed5.setLit(false);
    if (!rowSelected())
        return;
    if (m_deck.PhaseVL == Phase::Loaded)
        m_deck.PhaseVL = Phase::Idle;
    if (m_deck.PhaseVL == Phase::Idle)
        m_deck.OpenRowVL(VelmoraDeck::Variant::Play);
    auto& engine = m_form.engine();
    if (!m_ui.faderoutvlstop.enabled() && !m_ui.faderinvl.enabled() &&
        !m_ui.faderoutvl.enabled())
        engine.ChannelSetAttribute(m_deck.StreamVL, audio::Attrib::Volume,
                                   static_cast<float>(m_ui.AdvTrackBar21.position()) / 100.0f);
    else if (m_ui.faderinvl.enabled())
        // The fade-in sets the volume from its next tick on; until then the
        // stream must already stand at the fade's level. A stream opened just
        // now stands at full volume, and a paused one at the master the bar
        // was moved to meanwhile: either would sound loud for a moment.
        engine.ChannelSetAttribute(m_deck.StreamVL, audio::Attrib::Volume,
                                   static_cast<float>(m_form.levels.FadeInVL) / 100.0f);
    m_deck.PhaseVL = Phase::Started;
    if (m_deck.CueOnlyVL == 1) {
        m_deck.CueOnlyVL = 0;
        return;
    }
    m_deck.StateVL = VlState::Play;
    if (engine.ChannelPlay(m_deck.StreamVL, false)) {
        m_failedRows.clear();
        return;
    }
    // Said once for a run of rows that will not play one after another; an
    // operator's own start always hears it.
    const bool firstOfPass = m_failedRows.empty();
    m_failedRows.insert(m_deck.RowVL);
    if (!m_endOfTrack || firstOfPass)
        m_form.host().notify(kPlaybackError);
}

void VelmoraTransport::LMDListBox4DblClick()
{
    if (stopRunningStopFade())
        m_deck.StateVL = VlState::Stop;
    if (m_deck.StreamVL != 0) {
        m_form.engine().StreamFree(m_deck.StreamVL);
        m_deck.StreamVL = 0;
    }
    m_deck.PhaseVL = Phase::Idle;
    LMDSpeedButton30Click();
}

void VelmoraTransport::LMDSpeedButton28Click()
{
    auto& pause = m_ui.VrLed5;
    const bool dim = m_ui.VrLed3.lit();
    if (!dim) {
        if (!pause.lit()) {
            pause.setLit(true);
            m_ui.faderoutvl.setEnabled(false);
            m_ui.faderinvl.setEnabled(false);
            m_form.engine().ChannelPause(m_deck.StreamVL);
            m_deck.StateVL = VlState::Pause;
            m_ui.Label17.setText(selectedName());
            metersToZero();
            musicStop();
        } else {
            pause.setLit(false);
            m_ui.faderoutvl.setEnabled(false);
            m_ui.faderinvl.setEnabled(false);
            m_deck.PhaseVL = Phase::Started;
            if (m_deck.StateVL == VlState::Stop)
                m_ui.Label17.setText(selectedName());
            LMDSpeedButton30Click();
        }
        return;
    }
    if (m_ui.faderoutvlstop.enabled())
        return;
    if (!pause.lit()) {
        pause.setLit(true);
        m_form.levels.FadeOutVL = m_ui.faderinvl.enabled()
                               ? m_form.levels.FadeInVL
                               : static_cast<int>(m_ui.AdvTrackBar21.position());
        if (m_deck.StateVL != VlState::Stop)
            m_ui.faderoutvl.setEnabled(true);
        m_ui.faderinvl.setEnabled(false);
        musicStop();
        m_deck.StateVL = VlState::Pause;
        metersToZero();
    } else {
        pause.setLit(false);
        m_form.levels.FadeInVL = m_deck.PhaseVL == Phase::Idle ? 0 : m_form.levels.FadeOutVL;
        m_ui.faderoutvl.setEnabled(false);
        if (m_deck.PhaseVL == Phase::Started)
            m_ui.faderinvl.setEnabled(true);
        if (m_deck.StateVL == VlState::Stop)
            m_ui.Label17.setText(selectedName());
        m_deck.PhaseVL = Phase::Started;
        LMDSpeedButton30Click();
    }
}

void VelmoraTransport::LMDSpeedButton37Click()
{
    if (!rowSelected())
        return;
    m_form.doors.fades->startFadeOutVLStop();
    m_ui.VrLed6.setLit(false);
    m_ui.VrLed5.setLit(false);
    m_deck.StateVL = VlState::Stop;
    metersToZero();
}

void VelmoraTransport::step(bool forward)
{
    auto& list = m_form.LMDListBox4;
    m_deck.StateVL = VlState::Stop;
    if (stopRunningStopFade())
        writePositionZero();
    if (forward && !rowSelected())
        return;
    const long long r = list.itemIndex();
    const long long last = static_cast<long long>(list.count()) - 1;
    if (forward && r == last)
        LMDSpeedButton37Click();
    const bool autopause = m_ui.VrUserLed12.lit();
    if (autopause)
        m_deck.CueOnlyVL = 1;
    if (forward && r < last)
        list.setItemIndex(r + 1);
    if (!forward && r > 0)
        list.setItemIndex(r - 1);
    LMDListBox4DblClick();
    // The cue is for this step's own opening only: a restart that found no
    // row to open must not leave it to swallow a later PLAY.
    m_deck.CueOnlyVL = 0;
    writePositionZero();
    if (autopause)
        LMDSpeedButton37Click();
    m_ui.VrLed6.setLit(false);
}

void VelmoraTransport::LMDSpeedButton25Click() { step(true); }

void VelmoraTransport::LMDSpeedButton26Click() { step(false); }

void VelmoraTransport::LMDSpeedButton39Click()
{
    m_ui.VrUserLed12.setLit(false);
    m_ui.VrLed6.toggle();
}

void VelmoraTransport::LMDSpeedButton32Click()
{
    m_ui.VrUserLed12.toggle();
    if (m_ui.VrUserLed12.lit())
        m_ui.VrLed6.setLit(false);
}

void VelmoraTransport::AdvTrackBar24MouseDown() { m_deck.SeekingVL = 1; }

void VelmoraTransport::AdvTrackBar24MouseUp()
{
    m_deck.SeekingVL = 0;
    if (m_deck.StreamVL != 0)
        m_form.engine().ChannelSetPosition(
            m_deck.StreamVL, static_cast<std::uint64_t>(m_ui.AdvTrackBar24.position()));
    else
        m_deck.PhaseVL = Phase::Idle;
    if (m_form.doors.music->phase() == Phase::Idle)
        m_ui.Label18.setText("- " + m_deck.timeText());
}

void VelmoraTransport::TimervlTimer()
{
    auto& engine = m_form.engine();
    m_ui.Label50.setText(ToText(m_deck.StateVL));
    m_ui.Label49.setText(std::to_string(static_cast<int>(m_deck.PhaseVL)));
    if (m_deck.StateVL == VlState::Stop || m_deck.StateVL == VlState::Pause)
        metersToZero();
    if (m_deck.PhaseVL == Phase::Idle || m_deck.PhaseVL == Phase::Loaded)
        return;

    auto& bar = m_ui.AdvTrackBar24;
    if (m_deck.StreamVL == 0) {
        // The row's file did not open and PLAY has said so. The show goes on
        // as at the end of a track; a paused or stopping deck waits for the
        // operator.
        if (m_deck.StateVL == VlState::Play && !m_ui.faderoutvlstop.enabled())
            endOfTrack();
    } else {
        const std::uint64_t position = engine.ChannelGetPosition(m_deck.StreamVL);
        if (m_deck.SeekingVL == 0)
            bar.setPosition(static_cast<std::int64_t>(position & 0xFFFFFFFFu));
        // The end-of-track rules go on to the next row, so they are for a
        // deck that plays. A track that runs out under a STOP or PAUSE fading
        // out (StateVL "stop" or "pause", PhaseVL still 1) is left to that
        // fade: it stops or pauses the deck at its end, as the operator asked.
        if (m_deck.StateVL == VlState::Play && position == engine.ChannelGetLength(m_deck.StreamVL))
            endOfTrack();
    }
    if (m_deck.StreamVL == 0)
        return;

    m_ui.Label18.setText("- " + m_deck.timeText());

    if (m_deck.StateVL == VlState::Play) {
        TFFTData data{};
        if (engine.ChannelGetData(m_deck.StreamVL, data.data()))
            m_form.spectrum().Draw(data, 0, -5);
        const std::uint32_t level = engine.ChannelGetLevel(m_deck.StreamVL);
        auto& left = m_ui.AdvSmoothProgressBar3;
        auto& right = m_ui.AdvSmoothProgressBar4;
        left.setMaximum(32768);
        right.setMaximum(32768);
        left.setPosition(level & 0xFFFF);
        right.setPosition(level >> 16);
    }
}

long long VelmoraTransport::rowToStart() const
{
    const long long r = m_form.LMDListBox4.itemIndex();
    if (m_ui.VrLed6.lit() || !rowSelected())
        return r; // REPEAT restarts the selected row
    const long long last = static_cast<long long>(m_form.LMDListBox4.count()) - 1;
    return r == last ? r : r + 1; // NXT on the last row restarts it
}

void VelmoraTransport::endOfTrack()
{
    auto& engine = m_form.engine();
    auto& bar = m_ui.AdvTrackBar24;
    m_endOfTrack = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_endOfTrack};

    // Rows whose files do not open are passed over in the same tick, so the
    // next playable row sounds at once. A row that failed in this pass is
    // never tried again: a pass that finds nothing playable ends idle.
    for (std::size_t tries = 0; tries <= m_form.LMDListBox4.count(); ++tries) {
        const bool autopause = m_ui.VrUserLed12.lit();
        if (m_deck.StreamVL == 0 && !autopause && m_failedRows.count(rowToStart()) != 0) {
            m_deck.PhaseVL = Phase::Idle;
            m_deck.StateVL = VlState::Stop;
            bar.setPosition(0);
            return;
        }
        m_deck.StateVL = VlState::Stop;
        if (m_ui.VrLed6.lit()) {
            LMDListBox4DblClick();
        } else {
            if (autopause) {
                LMDSpeedButton25Click();
                if (m_deck.StreamVL != 0)
                    engine.ChannelStop(m_deck.StreamVL);
                m_deck.PhaseVL = Phase::Idle;
                bar.setPosition(0);
                writePositionZero();
            }
            if (m_ui.VrUserLed12.lit())
                LMDSpeedButton37Click();
            else
                LMDSpeedButton25Click();
        }
        if (m_deck.StreamVL != 0 || m_deck.StateVL != VlState::Play || m_deck.PhaseVL != Phase::Started)
            break;
    }
    // The bar shows where the track now open stands, not where the last one ended.
    if (m_deck.StreamVL != 0 && m_deck.SeekingVL == 0)
        bar.setPosition(
            static_cast<std::int64_t>(engine.ChannelGetPosition(m_deck.StreamVL) & 0xFFFFFFFFu));
}

} // namespace vl
