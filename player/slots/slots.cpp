/*
 * Runs the ten instant-play slots against the audio engine and the Board's controls. The
 * constructor looks up each slot's button, volume bar, label and lamp once and binds them to
 * toggle and volumeChange by slot number. Timer1 runs Timer1Timer, which stops each slot whose
 * position has reached its length, and sleeps while no slot plays. FileTP, StreamTP and PlayingTP
 * are shared by the methods and indexed 1..10. A reload can start with openAhead, which begins
 * opening the list's files; loadRows then takes those opens up if they still match, and otherwise
 * opens the files itself.
 */
#include "player/slots/slots.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/controltable.h"
#include "player/controls/board.h"

#include "audio/engine.h"

namespace vl {

namespace {

// Image indices given to the slot button: the first for a stopped slot, the second for a playing
// one.
constexpr int kImagePlay = 7;
constexpr int kImageStop = 8;
constexpr const char* kPlaybackError = "Ошибка воспроизведения файла";

} // namespace

Slots::Slots(Board& form) : m_form(form)
{
    auto& c = form.controls();
    // Each slot's controls, looked up once: a name missing from the table
    // fails here, at start-up.
    for (int n = 1; n <= kCount; ++n) {
        // Slots are numbered from 1 but kSlotNames starts at 0, so slot 3 reads entry 2.
        const SlotNames& names = kSlotNames[static_cast<std::size_t>(n - 1)];
        m_ui[static_cast<std::size_t>(n)] = {&c.button(names.button), &c.slider(names.volume),
                                             &c.label(names.label), &c.lamp(names.lamp)};
        slotUi(n).button->onClick = [this, n] { toggle(n); };
        slotUi(n).volume->onChange = [this, n] { volumeChange(n); };
    }
    ui::Timer& watch = c.timer("Timer1");
    m_watch = &watch;
    watch.onTimer = [this] { Timer1Timer(); };
    // The end-of-track watch has nothing to do while no slot plays.
    watch.dormantWhen = [this] {
        for (int n = 1; n <= kCount; ++n)
            if (PlayingTP[n] == 1)
                return false;
        return true;
    };
    c.button("loadtp").onClick = [this] { loadtpClick(); };
}

Slots::~Slots() = default;

void Slots::toggle(int n)
{
    // A slot showing no name ignores the press; loadtpClick blanks every name before reloading.
    if (slotUi(n).label->text().empty())
        return;
    if (PlayingTP[n] == 1) {
        stop(n);
        return;
    }
    // Only a successful play marks the slot as playing; after a failure the host shows the error
    // text and the slot stays stopped.
    if (m_form.engine().ChannelPlay(StreamTP[n], false)) {
        PlayingTP[n] = 1;
        // The watch must be woken here, because dormantWhen kept it asleep while no slot played.
        m_watch->wake();
        slotUi(n).button->setImage(kImageStop);
        slotUi(n).lamp->setLit(true);
    } else {
        m_form.host().notify(kPlaybackError);
    }
}

void Slots::stop(int n)
{
    PlayingTP[n] = 0;
    slotUi(n).button->setImage(kImagePlay);
    if (StreamTP[n] != 0)
        m_form.engine().ChannelStop(StreamTP[n]);
    // Rewinding to 0 makes the next press start the track from the beginning.
    m_form.engine().ChannelSetPosition(StreamTP[n], 0);
    slotUi(n).lamp->setLit(false);
}

void Slots::volumeChange(int n)
{
    // The bar's position divided by 100 is the stream volume, so 75 gives 0.75. It is also written
    // to field 1 of the slot's row and the list is saved, so the level is kept.
    const auto pos = slotUi(n).volume->position();
    m_form.engine().ChannelSetAttribute(StreamTP[n], audio::Attrib::Volume,
                                        static_cast<float>(pos) / 100.0f);
    m_form.LMDListBox3.setField(n - 1, 1, std::to_string(pos));
    m_form.saveList(m_form.LMDListBox3, kExtSlots);
}

void Slots::Timer1Timer()
{
    auto& e = m_form.engine();
    for (int n = 1; n <= kCount; ++n)
        if (e.ChannelGetPosition(StreamTP[n]) == e.ChannelGetLength(StreamTP[n]))
            stop(n);
}

void Slots::stopAll()
{
    for (int n = 1; n <= kCount; ++n)
        if (PlayingTP[n] == 1)
            stop(n);
}

std::vector<std::string> Slots::rowFiles() const
{
    const auto& list = m_form.LMDListBox3;
    // The file count is capped at ten: a list of 4 rows gives 4 files and one of 12 rows gives 10.
    // Row n-1 belongs to slot n.
    const int count = static_cast<int>(std::min<std::size_t>(kCount, list.count()));
    std::vector<std::string> files;
    for (int n = 1; n <= count; ++n)
        files.push_back(ResolveSlotTrackPath(list.field(n - 1, 0), n - 1, m_form.AppDir));
    return files;
}

void Slots::openAhead()
{
    // Replaces any open that is still pending.
    m_ahead = m_form.engine().StreamOpenAhead(rowFiles(), false);
}

void Slots::loadRows()
{
    auto& e = m_form.engine();
    const auto& list = m_form.LMDListBox3;
    const std::vector<std::string> files = rowFiles();
    const int count = static_cast<int>(files.size());
    for (int n = 1; n <= count; ++n) {
        slotUi(n).label->setText(list.field(n - 1, 2));
        slotUi(n).volume->setPosition(ReadNumber(list.field(n - 1, 1)));
        FileTP[n] = files[static_cast<std::size_t>(n - 1)];
        PlayingTP[n] = 0;
        if (StreamTP[n] != 0)
            e.StreamFree(StreamTP[n]);
        StreamTP[n] = 0;
    }
    // The slots' files are opened together (or were, while the rest of the
    // program loaded), each ready to sound when this returns.
    const std::unique_ptr<audio::PendingOpen> ahead = std::move(m_ahead);
    const std::vector<audio::Handle> opened =
        ahead && ahead->paths() == files ? e.StreamAdopt(*ahead) : e.StreamCreateFiles(files, false);
    for (int n = 1; n <= count; ++n) {
        StreamTP[n] = opened[static_cast<std::size_t>(n - 1)];
        e.ChannelSetAttribute(StreamTP[n], audio::Attrib::Volume,
                              static_cast<float>(slotUi(n).volume->position()) / 100.0f);
    }
}

void Slots::loadtpClick()
{
    // Playback stops before loadRows frees the streams, and the names are blanked so slots without
    // a row show none.
    stopAll();
    for (int n = 1; n <= kCount; ++n)
        slotUi(n).label->setText("");
    loadRows();
}

void Slots::resetNames()
{
    for (int n = 1; n <= kCount; ++n)
        setName(n, n == 1 ? "demovl" : "");
}

void Slots::freeAll()
{
    // Dropped before the loop so that no open still running outlives the freed slots.
    m_ahead.reset(); // files still being opened ahead are closed

    for (int n = 1; n <= kCount; ++n) {
        if (StreamTP[n] != 0)
            m_form.engine().StreamFree(StreamTP[n]);
        StreamTP[n] = 0;
    }
}

} // namespace vl
