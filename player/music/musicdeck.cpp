#include "player/music/musicdeck.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/listedit.h"
#include "player/controls/board.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr const char* kPlaybackError = "Ошибка воспроизведения файла";

// Whole seconds of a byte count of the stream; 0 when the engine has none.
std::int64_t wholeSeconds(const audio::Engine& engine, audio::Handle h, std::uint64_t bytes)
{
    const double s = engine.ChannelBytes2Seconds(h, bytes);
    return s > 0 ? static_cast<std::int64_t>(std::floor(s)) : 0;
}

} // namespace

MusicDeck::Ui MusicDeck::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.progress("AdvSmoothProgressBar3"),
        c.progress("AdvSmoothProgressBar4"),
        c.slider("AdvTrackBar1"),
        c.slider("AdvTrackBar23"),
        c.button("LMDSpeedButton18"),
        c.button("LMDSpeedButton21"),
        c.button("LMDSpeedButton23"),
        c.button("LMDSpeedButton24"),
        c.button("LMDSpeedButton27"),
        c.button("LMDSpeedButton29"),
        c.button("LMDSpeedButton31"),
        c.button("LMDSpeedButton35"),
        c.button("LMDSpeedButton38"),
        c.button("LMDSpeedButton5"),
        c.button("LMDSpeedButton6"),
        c.button("LMDSpeedButton7"),
        c.label("Label17"),
        c.label("Label18"),
        c.label("Label29"),
        c.timer("Timermp"),
        c.lamp("VrLed1"),
        c.lamp("VrLed2"),
        c.lamp("VrLed4"),
        c.lamp("VrLed5"),
        c.lamp("VrUserLed11"),
        c.lamp("VrUserLed13"),
        c.lamp("VrUserLed14"),
        c.timer("faderinmp"),
        c.timer("faderoutmp"),
        c.timer("faderoutmpstop"),
        c.button("summtimemp")
    };
}

MusicDeck::MusicDeck(Board& form)
    : m_form(form), m_ui(bindUi(form.controls())), m_pl1(form.LMDListBox1), m_pl2(form.LMDListBox2),
      m_pause(m_ui.VrLed1), m_repeat(m_ui.VrLed2),
      m_autopause(m_ui.VrUserLed11), m_dim(m_ui.VrLed4),
      m_pauseVL(m_ui.VrLed5), m_master(m_ui.AdvTrackBar1),
      m_position(m_ui.AdvTrackBar23),
      m_faderin(m_ui.faderinmp),
      m_faderout(m_ui.faderoutmp),
      m_faderoutstop(m_ui.faderoutmpstop)
{
    for (ui::ListBox* list : {&m_pl1, &m_pl2}) {
        list->onDragStart = [this, list](long long row) { dragStart(*list, row); };
        list->onDragOver = [this, list](long long row) { dragOver(*list, row); };
        list->onDragEnd = [this, list] { dragEnd(*list); };
    }
    m_pl1.onDoubleClick = [this] { LMDListBox1DblClick(); };
    m_pl2.onDoubleClick = [this] { LMDListBox2DblClick(); };
    m_ui.LMDSpeedButton5.onClick = [this] { LMDSpeedButton5Click(); };
    m_ui.LMDSpeedButton6.onClick = [this] { LMDSpeedButton6Click(); };
    m_ui.LMDSpeedButton7.onClick = [this] { LMDSpeedButton7Click(); };
    m_ui.LMDSpeedButton18.onClick = [this] { LMDSpeedButton18Click(); };
    m_ui.LMDSpeedButton21.onClick = [this] { LMDSpeedButton21Click(); };
    m_ui.summtimemp.onClick = [this] { summtimempClick(); };
    m_ui.LMDSpeedButton29.onClick = [this] { LMDSpeedButton29Click(); };
    m_ui.LMDSpeedButton27.onClick = [this] { LMDSpeedButton27Click(); };
    m_ui.LMDSpeedButton35.onClick = [this] { LMDSpeedButton35Click(); };
    m_ui.LMDSpeedButton23.onClick = [this] { LMDSpeedButton23Click(); };
    m_ui.LMDSpeedButton24.onClick = [this] { LMDSpeedButton24Click(); };
    m_ui.LMDSpeedButton38.onClick = [this] { LMDSpeedButton38Click(); };
    m_ui.LMDSpeedButton31.onClick = [this] { LMDSpeedButton31Click(); };
    m_master.onChange = [this] { AdvTrackBar1Change(); };
    m_position.onMouseDown = [this] { AdvTrackBar23MouseDown(); };
    m_position.onMouseUp = [this] { AdvTrackBar23MouseUp(); };
    m_ui.Timermp.onTimer = [this] { TimermpTimer(); };
}

// --- helpers ---------------------------------------------------------------------------

ui::ListBox* MusicDeck::visibleList() const
{
    if (m_pl1.visible())
        return &m_pl1;
    if (m_pl2.visible())
        return &m_pl2;
    return nullptr;
}

Phase MusicDeck::phaseVL() const { return m_form.doors.velmora->phase(); }

void MusicDeck::applyLevel(int level)
{
    m_form.engine().ChannelSetAttribute(StreamMP, audio::Attrib::Volume,
                                        static_cast<float>(level) / 100.0f);
}

void MusicDeck::pauseSound() { m_form.engine().ChannelPause(StreamMP); }

void MusicDeck::stopAtOnce()
{
    if (StreamMP != 0)
        m_form.engine().ChannelStop(StreamMP);
    PhaseMP = Phase::Idle;
    m_position.setPosition(0);
}

void MusicDeck::metersToZero()
{
    m_ui.AdvSmoothProgressBar3.setPosition(0);
    m_ui.AdvSmoothProgressBar4.setPosition(0);
}

void MusicDeck::abortStopFade()
{
    if (!m_faderoutstop.enabled())
        return;
    m_faderoutstop.setEnabled(false);
    if (StreamMP != 0)
        m_form.engine().ChannelStop(StreamMP);
    PhaseMP = Phase::Idle;
    m_position.setPosition(0);
}

void MusicDeck::savePlaylist(const ui::ListBox& list)
{
    m_form.saveList(list, &list == &m_pl1 ? kExtPl1 : kExtPl2);
}

void MusicDeck::freeStream()
{
    if (StreamMP != 0)
        m_form.engine().StreamFree(StreamMP);
    StreamMP = 0;
}

void MusicDeck::openStream()
{
    auto& engine = m_form.engine();
    StreamMP = engine.StreamCreateFile(FileMP, false);
    // Without a stream the engine reports an error instead of a length; the
    // bar then has no range to move in.
    const std::uint64_t length = engine.ChannelGetLength(StreamMP);
    if (StreamMP == 0 || length == audio::kError || length == 0)
        m_position.setRange(0, 0);
    else
        m_position.setRange(0, static_cast<std::int64_t>(length - 1));
}

void MusicDeck::openRow(ui::ListBox& list, long long row)
{
    auto& engine = m_form.engine();
    RowMP = row;
    freeStream();
    FileMP = ResolveTrackPath(list.field(row, kFieldPath), m_form.AppDir);
    openStream();
    m_form.levels.FadeOutMP = static_cast<int>(m_master.position());
    m_ui.Label17.setText(list.field(row, kFieldName));

    // Lengths the row does not have yet. Without a stream there is no length
    // to write, and the fields stay empty for a later start to fill in.
    const std::uint64_t length = engine.ChannelGetLength(StreamMP);
    if (StreamMP == 0 || length == audio::kError)
        return;
    const std::int64_t seconds = wholeSeconds(engine, StreamMP, length);
    if (list.field(row, kFieldTime).empty()) {
        list.setField(row, kFieldTime, FormatLength(seconds));
        savePlaylist(list);
    }
    if (list.field(row, kFieldDlinna).empty()) {
        list.setField(row, kFieldDlinna, std::to_string(seconds));
        savePlaylist(list);
        summtimempClick();
    }
}

std::string MusicDeck::timeText() const
{
    // Both lengths in whole seconds first, then the difference: 3:10 at
    // 1:00.03 shows 2:10 remaining, not 2:09.
    const auto& engine = m_form.engine();
    const std::uint64_t length = engine.ChannelGetLength(StreamMP);
    const std::uint64_t position = engine.ChannelGetPosition(StreamMP);
    if (length == audio::kError || position == audio::kError)
        return FormatLength(0) + "/" + FormatLength(0);
    const std::int64_t total = wholeSeconds(engine, StreamMP, length);
    const std::int64_t passed = wholeSeconds(engine, StreamMP, position);
    return FormatLength(std::max<std::int64_t>(0, total - passed)) + "/" + FormatLength(passed);
}

// --- playlists ---------------------------------------------------------------------------

void MusicDeck::LMDSpeedButton5Click()
{
    if (PhaseMP == Phase::Started)
        return;
    m_pl1.setVisible(true);
    m_ui.VrUserLed13.setLit(true);
    m_pl2.setVisible(false);
    m_ui.VrUserLed14.setLit(false);
    summtimempClick();
}

void MusicDeck::LMDSpeedButton6Click()
{
    if (PhaseMP == Phase::Started)
        return;
    m_pl2.setVisible(true);
    m_ui.VrUserLed14.setLit(true);
    m_pl1.setVisible(false);
    m_ui.VrUserLed13.setLit(false);
    summtimempClick();
}

void MusicDeck::LMDSpeedButton7Click()
{
    if (ui::ListBox* list = visibleList(); list && PhaseMP != Phase::Started)
        ListEdit::moveUp(*list);
}

void MusicDeck::LMDSpeedButton18Click()
{
    if (ui::ListBox* list = visibleList(); list && PhaseMP != Phase::Started)
        ListEdit::moveDown(*list);
}

void MusicDeck::LMDSpeedButton21Click()
{
    ui::ListBox* list = visibleList();
    if (PhaseMP == Phase::Started || !list || list->count() < 2)
        return;
    ListEdit::remove(*list);
    summtimempClick();
}

void MusicDeck::summtimempClick()
{
    if (ui::ListBox* list = visibleList())
        if (auto t = Board::fullTime(*list, kFieldDlinna))
            m_ui.Label29.setText(*t);
}

void MusicDeck::dragStart(ui::ListBox& list, long long row) { ListEdit::dragStart(list, row); }

void MusicDeck::dragOver(ui::ListBox& list, long long target)
{
    if (PhaseMP != Phase::Started)
        ListEdit::dragOver(list, target);
}

void MusicDeck::dragEnd(ui::ListBox& list) { ListEdit::dragEnd(list); }

// --- transport ---------------------------------------------------------------------------

void MusicDeck::LMDSpeedButton29Click()
{
    if (!m_endOfTrack)
        m_failedRows.clear(); // the operator's start tries every row afresh
    abortStopFade();
    if (phaseVL() == Phase::Started)
        return;
    if (m_faderout.enabled())
        m_faderout.setEnabled(false);
    if (m_pauseVL.lit())
        return;
    m_pause.setLit(false);
    if (PhaseMP == Phase::Loaded)
        PhaseMP = Phase::Idle;

    if (ui::ListBox* list = visibleList()) {
        const long long row = list->itemIndex();
        if (row < 0)
            return;
        if (PhaseMP == Phase::Idle)
            openRow(*list, row);
    }

    if (!m_pause.lit() && !m_faderin.enabled() && !m_faderout.enabled() &&
        !m_faderoutstop.enabled())
        applyLevel(static_cast<int>(m_master.position()));
    else if (m_faderin.enabled())
        // The fade-in sets the volume from its next tick on; until then the
        // stream must already stand at the fade's level. A freshly opened
        // stream stands at full volume, and a paused one at the master the
        // bar was moved to meanwhile: either would sound loud for a moment.
        applyLevel(m_form.levels.FadeInMP);
    PhaseMP = Phase::Started;

    if (CueOnlyMP == 1) {
        CueOnlyMP = 0;
        return;
    }
    if (m_form.engine().ChannelPlay(StreamMP, false)) {
        m_failedRows.clear();
        return;
    }
    // Said once for a run of rows that will not play one after another; an
    // operator's own start always hears it.
    const bool firstOfPass = m_failedRows.empty();
    m_failedRows.insert(RowMP);
    if (!m_endOfTrack || firstOfPass)
        m_form.host().notify(kPlaybackError);
}

void MusicDeck::LMDListBox1DblClick()
{
    abortStopFade();
    if (phaseVL() == Phase::Started)
        return;
    freeStream();
    PhaseMP = Phase::Idle;
    LMDSpeedButton29Click();
}

void MusicDeck::LMDSpeedButton27Click()
{
    if (phaseVL() == Phase::Started || m_pauseVL.lit())
        return;
    if (!m_dim.lit()) {
        const bool resume = m_pause.lit();
        m_pause.setLit(!resume);
        m_faderout.setEnabled(false);
        m_faderin.setEnabled(false);
        if (resume) {
            LMDSpeedButton29Click();
        } else {
            m_form.engine().ChannelPause(StreamMP);
            metersToZero();
        }
        return;
    }

    if (m_faderoutstop.enabled())
        return;
    if (!m_pause.lit()) {
        m_pause.setLit(true);
        // A fade-in turns round from where it stands.
        m_form.levels.FadeOutMP = m_faderin.enabled() ? m_form.levels.FadeInMP : static_cast<int>(m_master.position());
        m_faderout.setEnabled(true);
        m_faderin.setEnabled(false);
        metersToZero();
    } else {
        m_pause.setLit(false);
        m_form.levels.FadeInMP = m_form.levels.FadeOutMP;
        m_faderout.setEnabled(false);
        m_faderin.setEnabled(true);
        LMDSpeedButton29Click();
    }
}

void MusicDeck::LMDSpeedButton35Click()
{
    if (phaseVL() == Phase::Started)
        return;
    ui::ListBox* list = visibleList();
    if (!list || list->itemIndex() < 0)
        return;
    if (m_faderin.enabled())
        m_form.levels.FadeOutMP = m_form.levels.FadeInMP;
    else if (PhaseMP == Phase::Started && !m_pause.lit() && !m_faderout.enabled())
        // Playing without a fade: the sound stands at the master level.
        // m_form.levels.FadeOutMP may still hold an older level (0 after a faded pause, or
        // the master before the bar moved), which would cut the sound or
        // make it jump.
        m_form.levels.FadeOutMP = static_cast<int>(m_master.position());
    m_faderout.setEnabled(false);
    m_faderin.setEnabled(false);
    m_repeat.setLit(false);
    m_pause.setLit(false);
    m_faderoutstop.setEnabled(true);
    metersToZero();
    PhaseMP = Phase::Idle;
}

void MusicDeck::stepTo()
{
    if (m_autopause.lit())
        CueOnlyMP = 1;
    LMDListBox1DblClick();
    // The cue is for this step's own opening only: a start that was refused
    // (the Velmora deck paused, no row selected) must not leave it to
    // swallow a later PLAY.
    CueOnlyMP = 0;
    if (m_autopause.lit()) {
        m_faderoutstop.setEnabled(false);
        m_form.engine().ChannelStop(StreamMP);
        PhaseMP = Phase::Idle;
        m_position.setPosition(0);
        LMDSpeedButton35Click();
    }
    m_repeat.setLit(false);
}

void MusicDeck::LMDSpeedButton23Click()
{
    abortStopFade();
    if (phaseVL() == Phase::Started)
        return;
    if (ui::ListBox* list = visibleList(); list && list->itemIndex() > 0)
        list->setItemIndex(list->itemIndex() - 1);
    stepTo();
}

void MusicDeck::LMDSpeedButton24Click()
{
    abortStopFade();
    if (phaseVL() == Phase::Started)
        return;
    ui::ListBox* list = visibleList();
    if (!list || list->itemIndex() < 0)
        return;
    const long long i = list->itemIndex();
    if (i + 1 >= static_cast<long long>(list->count()))
        LMDSpeedButton35Click();
    else
        list->setItemIndex(i + 1);
    stepTo();
}

void MusicDeck::LMDSpeedButton38Click()
{
    if (m_autopause.lit())
        m_autopause.setLit(false);
    m_repeat.toggle();
}

void MusicDeck::LMDSpeedButton31Click()
{
    m_autopause.toggle();
    if (m_autopause.lit())
        m_repeat.setLit(false);
}

void MusicDeck::AdvTrackBar1Change() { applyLevel(static_cast<int>(m_master.position())); }

void MusicDeck::AdvTrackBar23MouseDown() { SeekingMP = 1; }

void MusicDeck::AdvTrackBar23MouseUp()
{
    SeekingMP = 0;
    if (m_pause.lit()) {
        m_position.setPosition(0);
        return;
    }
    const Phase vl = phaseVL();
    const bool velmoraIdle = vl == Phase::Idle || vl == Phase::Loaded;
    if (!velmoraIdle || PhaseMP == Phase::Idle || m_pauseVL.lit())
        m_position.setPosition(0);
    if (!velmoraIdle)
        return;
    if (StreamMP != 0)
        m_form.engine().ChannelSetPosition(StreamMP,
                                           static_cast<std::uint64_t>(m_position.position()));
    else
        PhaseMP = Phase::Idle;
}

void MusicDeck::TimermpTimer()
{
    if (phaseVL() == Phase::Started || PhaseMP == Phase::Idle || PhaseMP == Phase::Loaded)
        return;
    auto& engine = m_form.engine();
    if (StreamMP == 0) {
        // The row's file did not open and the start has said so. A playing
        // deck goes on as at the end of a track; a paused one counts as
        // stopped. (Without a stream the engine gives the same error value
        // for position and length.)
        if (m_pause.lit()) {
            PhaseMP = Phase::Idle;
            m_position.setPosition(0);
            return;
        }
        endOfTrack();
        if (StreamMP == 0)
            return;
    } else {
        const std::uint64_t position = engine.ChannelGetPosition(StreamMP);
        if (SeekingMP != 1)
            m_position.setPosition(static_cast<std::int64_t>(position));
        // A track that runs out under a fade to pause is left to that fade:
        // it pauses the deck, as the operator asked, and a resume goes on to
        // the next row.
        if (!m_pause.lit() && position == engine.ChannelGetLength(StreamMP))
            endOfTrack();
    }

    m_ui.Label18.setText("- " + timeText());

    if (PhaseMP == Phase::Started && !m_pause.lit()) {
        TFFTData data{};
        engine.ChannelGetData(StreamMP, data.data());
        m_form.spectrum().Draw(data, 0, -5);
    }
}

long long MusicDeck::rowToStart() const
{
    ui::ListBox* list = visibleList();
    if (!list)
        return -1;
    const long long r = list->itemIndex();
    const long long last = static_cast<long long>(list->count()) - 1;
    if (m_repeat.lit() || r < 0 || r == last)
        return r; // REPEAT, and next on the last row, start the selected row again
    return r + 1;
}

void MusicDeck::endOfTrack()
{
    auto& engine = m_form.engine();
    m_endOfTrack = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_endOfTrack};

    // Rows whose files do not open are passed over in the same tick, so the
    // next playable row sounds at once. A row that failed in this pass is
    // never tried again: a pass that finds nothing playable ends stopped.
    const ui::ListBox* list = visibleList();
    const std::size_t rows = list ? list->count() : 0;
    for (std::size_t tries = 0; tries <= rows; ++tries) {
        if (StreamMP == 0 && !m_autopause.lit() && m_failedRows.count(rowToStart()) != 0) {
            PhaseMP = Phase::Idle;
            m_position.setPosition(0);
            return;
        }
        PhaseMP = Phase::Idle;
        if (m_repeat.lit()) {
            LMDListBox1DblClick();
        } else if (m_autopause.lit()) {
            LMDSpeedButton24Click(); // cues the following row
            m_faderoutstop.setEnabled(false);
            engine.ChannelStop(StreamMP);
            m_position.setPosition(0);
            LMDSpeedButton35Click();
        } else {
            LMDSpeedButton24Click();
        }
        if (StreamMP != 0 || PhaseMP != Phase::Started || m_pause.lit())
            break;
    }
    // The bar shows where the track now open stands, not where the last one ended.
    if (StreamMP != 0 && SeekingMP != 1)
        m_position.setPosition(static_cast<std::int64_t>(engine.ChannelGetPosition(StreamMP)));
}

// --- program load ------------------------------------------------------------------------

void MusicDeck::loadFromProgram()
{
    PhaseMP = Phase::Loaded;
    ui::ListBox* list = visibleList();
    if (!list)
        return;
    RowMP = list->itemIndex();
    freeStream();
    if (RowMP < 0) {
        // An empty list or a stored selection beyond its end: nothing to open.
        FileMP.clear();
        m_position.setRange(0, 0);
        return;
    }
    FileMP = ResolveTrackPath(list->field(RowMP, kFieldPath), m_form.AppDir);
    openStream();
}

} // namespace vl
