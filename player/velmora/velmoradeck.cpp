#include "player/velmora/velmoradeck.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/controltable.h"
#include "player/controls/listedit.h"
#include "player/controls/board.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vl {

namespace {

// Order in which an opening and RST run the band change operations:
// eq1, eq2, eq4, eq3, eq5 .. eq8.
constexpr int kBandRunOrder[8] = {1, 2, 4, 3, 5, 6, 7, 8};

// Whole seconds of a byte count of the stream; 0 when the engine has none.
std::int64_t wholeSeconds(const audio::Engine& engine, audio::Handle h, std::uint64_t bytes)
{
    if (bytes == audio::kError)
        return 0;
    const double s = engine.ChannelBytes2Seconds(h, bytes);
    return s > 0 ? static_cast<std::int64_t>(std::floor(s)) : 0;
}

} // namespace

VelmoraDeck::Ui VelmoraDeck::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.slider("AdvTrackBar2"),
        c.slider("AdvTrackBar21"),
        c.slider("AdvTrackBar22"),
        c.slider("AdvTrackBar24"),
        c.button("LMDSpeedButton19"),
        c.button("LMDSpeedButton20"),
        c.button("LMDSpeedButton22"),
        c.button("LMDSpeedButton33"),
        c.button("LMDSpeedButton34"),
        c.label("Label17"),
        c.label("Label18"),
        c.label("Label30"),
        c.lamp("VrLed5"),
        c.lamp("VrLed7"),
        c.button("summtimevl")
    };
}

VelmoraDeck::VelmoraDeck(Board& form)
    : m_form(form), m_ui(bindUi(form.controls())), m_list(form.LMDListBox4), m_mono(m_ui.VrLed7),
      m_position(m_ui.AdvTrackBar24),
      m_pan(m_ui.AdvTrackBar2),
      m_master(m_ui.AdvTrackBar21),
      m_gain(m_ui.AdvTrackBar22)
{
    // The mixer bars in field order 4..14, looked up once.
    for (std::size_t k = 0; k < m_mixer.size(); ++k)
        m_mixer[k] = &form.controls().slider(kMixerBars[k]);
    m_list.onClick = [this] { LMDListBox4Click(); };
    m_list.onDragStart = [this](long long row) { dragStart(row); };
    m_list.onDragOver = [this](long long row) { dragOver(row); };
    m_list.onDragEnd = [this] { dragEnd(); };
    m_ui.LMDSpeedButton20.onClick = [this] { LMDSpeedButton20Click(); };
    m_ui.LMDSpeedButton19.onClick = [this] { LMDSpeedButton19Click(); };
    m_ui.LMDSpeedButton22.onClick = [this] { LMDSpeedButton22Click(); };
    m_ui.summtimevl.onClick = [this] { summtimevlClick(); };
    m_ui.LMDSpeedButton34.onClick = [this] { LMDSpeedButton34Click(); };
    m_ui.LMDSpeedButton33.onClick = [this] { LMDSpeedButton33Click(); };
    for (int band = 1; band <= 8; ++band)
        bandSlider(band).onChange = [this, band] { equalizerChange(band); };
    m_gain.onChange = [this] { AdvTrackBar22Change(); };
    m_master.onChange = [this] { AdvTrackBar21Change(); };
    m_pan.onChange = [this] { AdvTrackBar2Change(); };
}

VelmoraDeck::~VelmoraDeck() = default;

ui::Slider& VelmoraDeck::bandSlider(int band) const
{
    // kMixerBars lists the bars in field order 4..14; band k owns field 6 + k.
    return *m_mixer[static_cast<std::size_t>(2 + band)];
}

void VelmoraDeck::saveList()
{
    if (m_batchDepth > 0) {
        m_savePending = true;
        return;
    }
    m_form.saveList(m_list, kExtVelmora);
}

VelmoraDeck::SaveBatch::~SaveBatch() noexcept(false)
{
    if (--m_deck.m_batchDepth > 0 || !m_deck.m_savePending)
        return;
    m_deck.m_savePending = false;
    // Not while another exception unwinds: that one is the error to report.
    if (std::uncaught_exceptions() == 0)
        m_deck.saveList();
}

void VelmoraDeck::writeAndSave(int field, long long value)
{
    m_list.setField(RowVL, field, std::to_string(value));
    saveList();
}

// --- mixer -------------------------------------------------------------------------

void VelmoraDeck::equalizerChange(int band)
{
    const auto p = bandSlider(band).position();
    auto& engine = m_form.engine();
    audio::ParamEqParams eq;
    if (engine.FXGetParameters(EqFX[band - 1], eq)) {
        eq.fGain = static_cast<float>(p - 15);
        engine.FXSetParameters(EqFX[band - 1], eq);
    }
    writeAndSave(kFieldGain + band, p);
}

void VelmoraDeck::AdvTrackBar22Change()
{
    const auto p = m_gain.position();
    auto& engine = m_form.engine();
    audio::CompressorParams comp;
    if (engine.FXGetParameters(GainFX, comp)) {
        comp.fGain = static_cast<float>(p - 15);
        engine.FXSetParameters(GainFX, comp);
    }
    writeAndSave(kFieldGain, p);
}

void VelmoraDeck::AdvTrackBar21Change()
{
    const auto p = m_master.position();
    applyLevel(static_cast<int>(p));
    writeAndSave(kFieldMaster, p);
}

void VelmoraDeck::AdvTrackBar2Change()
{
    const auto p = m_pan.position();
    if (StreamVL != 0)
        m_form.engine().ChannelSetAttribute(StreamVL, audio::Attrib::Pan,
                                            static_cast<float>(p) / 50.0f - 1.0f);
    writeAndSave(kFieldPan, p);
}

void VelmoraDeck::LMDSpeedButton34Click()
{
    // Takes effect at the next opening of the row; the open stream stays.
    m_mono.toggle();
    m_list.setField(RowVL, kFieldMono, FlagText(m_mono.lit()));
    saveList();
}

void VelmoraDeck::LMDSpeedButton33Click()
{
    SaveBatch batch(*this);
    for (int band : kBandRunOrder)
        bandSlider(band).setPosition(15);
    m_gain.setPosition(15);
    m_master.setPosition(100);
    m_pan.setPosition(50);
    runChangeOperations(true);
}

void VelmoraDeck::runChangeOperations(bool withMaster)
{
    for (int band : kBandRunOrder)
        equalizerChange(band);
    AdvTrackBar22Change();
    AdvTrackBar2Change();
    if (withMaster)
        AdvTrackBar21Change();
}

// --- opening a row -----------------------------------------------------------------

void VelmoraDeck::syncMonoLamp()
{
    const std::string mono = m_list.field(RowVL, kFieldMono);
    if ((mono == "1" && !m_mono.lit()) || (mono == "0" && m_mono.lit()))
        LMDSpeedButton34Click();
}

void VelmoraDeck::openFile()
{
    auto& engine = m_form.engine();
    StreamVL = engine.StreamCreateFile(FileVL, m_mono.lit());
    // The bar counts bytes: 0 .. length - 1 (low 32 bits). Without a stream
    // the engine reports an error instead of a length; the bar then stays at 0.
    const std::uint64_t length = engine.ChannelGetLength(StreamVL);
    const std::uint32_t low = static_cast<std::uint32_t>(length);
    if (length == audio::kError || low == 0)
        m_position.setRange(0, 0);
    else
        m_position.setRange(0, static_cast<std::int64_t>(low) - 1);
}

void VelmoraDeck::putMixOnSliders(long long* masterRead)
{
    for (int i = 0; i < 11; ++i) {
        const std::int32_t value = ReadNumber(m_list.field(RowVL, kFieldPan + i));
        if (i == 1 && masterRead)
            *masterRead = value;
        // A bar that moves runs its change operation: the value reaches the
        // stream where it can and is written back into the row.
        m_mixer[static_cast<std::size_t>(i)]->setPosition(value);
    }
}

void VelmoraDeck::attachEffects()
{
    auto& engine = m_form.engine();
    GainFX = engine.ChannelSetFX(StreamVL, audio::FxType::Compressor, 1);
    for (int k = 0; k < 8; ++k) {
        EqFX[k] = engine.ChannelSetFX(StreamVL, audio::FxType::ParamEq, 1);
        audio::ParamEqParams eq;
        eq.fCenter = kBandCentres[k];
        eq.fBandwidth = 3.0f;
        eq.fGain = 0.0f;
        engine.FXSetParameters(EqFX[k], eq);
    }
}

void VelmoraDeck::freeStream()
{
    if (StreamVL != 0)
        m_form.engine().StreamFree(StreamVL);
    StreamVL = 0;
    GainFX = 0;
    EqFX.fill(0);
}

void VelmoraDeck::applyLevel(int level)
{
    m_form.engine().ChannelSetAttribute(StreamVL, audio::Attrib::Volume,
                                        static_cast<float>(level) / 100.0f);
}

void VelmoraDeck::pauseSound() { m_form.engine().ChannelPause(StreamVL); }

void VelmoraDeck::stopAtOnce()
{
    if (StreamVL != 0)
        m_form.engine().ChannelStop(StreamVL);
    PhaseVL = Phase::Idle;
    m_position.setPosition(0);
}

void VelmoraDeck::writePosition(const std::string& text)
{
    m_list.setField(RowVL, kFieldPosition, text);
    saveList();
}

std::string VelmoraDeck::timeText() const
{
    const auto& engine = m_form.engine();
    const std::int64_t passed = wholeSeconds(engine, StreamVL, engine.ChannelGetPosition(StreamVL));
    const std::int64_t total = wholeSeconds(engine, StreamVL, engine.ChannelGetLength(StreamVL));
    return FormatLength(std::max<std::int64_t>(0, total - passed)) + "/" + FormatLength(passed);
}

void VelmoraDeck::OpenRowVL(Variant variant)
{
    const long long r = m_list.itemIndex();
    if (r < 0 || r >= static_cast<long long>(m_list.count()))
        return;
    const bool play = variant == Variant::Play;
    SaveBatch batch(*this);
    auto& engine = m_form.engine();

    RowVL = r;
    if (play) {
        m_list.setField(RowVL, kFieldPosition, "0");
        saveList();
    } else {
        m_position.setPosition(0);
    }
    freeStream();
    FileVL = ResolveTrackPath(m_list.field(RowVL, kFieldPath), m_form.AppDir);
    syncMonoLamp();
    openFile();
    if (StreamVL != 0)
        engine.ChannelStop(StreamVL);

    // Lengths the row does not have yet. Without a stream there is no length
    // to write, and the fields stay empty for a later opening to fill in.
    const std::uint64_t length = engine.ChannelGetLength(StreamVL);
    if (StreamVL != 0 && length != audio::kError) {
        const std::int64_t seconds = wholeSeconds(engine, StreamVL, length);
        if (m_list.field(RowVL, kFieldTime).empty()) {
            m_list.setField(RowVL, kFieldTime, FormatLength(seconds));
            saveList();
        }
        if (m_list.field(RowVL, kFieldDlinna).empty()) {
            m_list.setField(RowVL, kFieldDlinna, std::to_string(seconds));
            saveList();
            summtimevlClick();
        }
    }

    long long masterRead = 0;
    putMixOnSliders(&masterRead);
    // The fade level lives in 0..100; a stored master beyond it is the bar's
    // clamped value.
    if (!play)
        m_form.levels.FadeOutVL = static_cast<int>(std::clamp<long long>(masterRead, 0, 100));

    if (play || m_form.doors.music->phase() == Phase::Idle)
        m_ui.Label17.setText(m_list.field(RowVL, kFieldName));

    attachEffects();
    runChangeOperations(false);

    if (!play && m_form.doors.music->phase() == Phase::Idle)
        m_ui.Label18.setText("- " + timeText());
}

void VelmoraDeck::LMDListBox4Click()
{
    if (StateVL == VlState::Stop)
        OpenRowVL(Variant::Selection);
}

void VelmoraDeck::summtimevlClick()
{
    if (auto t = Board::fullTime(m_list, kFieldDlinna))
        m_ui.Label30.setText(*t);
}

// --- list edits --------------------------------------------------------------------

void VelmoraDeck::LMDSpeedButton20Click()
{
    if (PhaseVL != Phase::Started)
        ListEdit::moveUp(m_list, &RowVL);
}

void VelmoraDeck::LMDSpeedButton19Click()
{
    if (PhaseVL != Phase::Started)
        ListEdit::moveDown(m_list, &RowVL);
}

void VelmoraDeck::LMDSpeedButton22Click()
{
    // A deleted opened row leaves RowVL at -1: the mixer edits no row until
    // the next opening.
    if (PhaseVL == Phase::Started || !ListEdit::remove(m_list, &RowVL))
        return;
    summtimevlClick();
    LMDListBox4Click();
}

void VelmoraDeck::dragStart(long long row) { ListEdit::dragStart(m_list, row); }

void VelmoraDeck::dragOver(long long target)
{
    if (PhaseVL != Phase::Started)
        ListEdit::dragOver(m_list, target, &RowVL);
}

void VelmoraDeck::dragEnd() { ListEdit::dragEnd(m_list); }

// --- program load ------------------------------------------------------------------

void VelmoraDeck::loadFromProgram(bool startUp)
{
    auto& engine = m_form.engine();
    PhaseVL = Phase::Loaded;
    SaveBatch batch(*this);

    const long long r = m_list.itemIndex();
    freeStream();
    if (r < 0) {
        // An empty list or a stored selection beyond its end: nothing to open.
        RowVL = -1;
        FileVL.clear();
        m_position.setRange(0, 0);
    } else {
        RowVL = r;
        FileVL = ResolveTrackPath(m_list.field(RowVL, kFieldPath), m_form.AppDir);
        syncMonoLamp();
        // No effects yet: gain and bands reach the sound at the next opening.
        openFile();
        putMixOnSliders(nullptr);
    }

    m_position.setPosition(m_form.vlini.number(kScrollVl));
    if (startUp && m_position.position() > 0 && RowVL >= 0)
        m_ui.Label17.setText(m_list.field(RowVL, kFieldName));
    if (StreamVL != 0)
        engine.ChannelSetPosition(StreamVL, static_cast<std::uint64_t>(m_position.position()));
    if (startUp)
        SeekingVL = 0;
    if (m_position.position() > 0)
        m_ui.VrLed5.setLit(true);
}

} // namespace vl
