// An eight-hour show in virtual time, played through the controls as an
// operator would: the Velmora deck through its list (playing on, REPEAT and
// AUTOPAUSE, the list taken round from its last row to its first), the music
// deck in the gaps, faded pauses and stops, jingles, mixer edits on the rows
// and changes between two programs. Tracks last a few seconds, so the show
// holds thousands of track changes.
//
// Checked throughout: every track starts at its beginning; a playing track's
// engine position, position bar and time display agree with the virtual time
// since it started; a track that plays to its end is seen ending at the first
// tick after its last frame, and one that sounded alone put exactly its length
// in frames into the output; the list files keep all their rows. After a
// warm-up hour the process's resident memory, descriptors and threads are
// sampled every hour and must not grow.

#include "common/listfile.h"
#include "common/programs.h"
#include "common/settings.h"
#include "player/music/musicdeck.h"
#include "player/controls/controltable.h"
#include "player/slots/slots.h"
#include "player/fades/fades.h"
#include "player/velmora/velmoradeck.h"
#include "tests/audio/testaudio.h"
#include "tests/shell/playerfixture.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace vl {
namespace {

using audio::test::kWav16;
using audio::test::sine;
using audio::test::writeAudio;

constexpr std::int64_t kHour = 3600 * 1000; // ms
constexpr std::int64_t kShow = 8 * kHour;
// The operator looks at the player every 30 ms, in step with the decks'
// supervision ticks (Timervl and Timermp fire at every multiple of 30 ms).
constexpr std::int64_t kStep = 30;
constexpr std::uint64_t kBytesPerSecond = 88200; // 16-bit mono at 44.1 kHz

std::uint64_t framesIn(std::int64_t ms) { return static_cast<std::uint64_t>(ms) * 441 / 10; }

struct ProcessFigures {
    std::int64_t hour = 0;
    long rssKb = 0;
    int fds = 0;
    int threads = 0;
};

int entriesOf(const char* folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

// The process as it settles: a stream just freed keeps its file open until
// the decoder thread, woken by the free, drops its reference, so descriptors
// and threads are the fewest seen over 200 ms of real time.
// The directory listing itself holds one descriptor while it runs.
ProcessFigures sampleProcess(std::int64_t hour)
{
    ProcessFigures f;
    f.hour = hour;
    f.fds = f.threads = std::numeric_limits<int>::max();
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        f.fds = std::min(f.fds, entriesOf("/proc/self/fd"));
        f.threads = std::min(f.threads, entriesOf("/proc/self/task"));
    }
    // What the allocator keeps of freed memory in its pools comes and goes
    // with the moment; given back first, the resident size is what is live.
    ::malloc_trim(0);
    long size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    f.rssKb = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    return f;
}

// One started track of a deck, as the show follows it.
struct Track {
    audio::Handle handle = 0;
    std::string file;
    long long row = -1;
    std::int64_t startedAt = 0;   // virtual ms
    std::uint64_t heardAtStart = 0; // output frames with sound before it started
    bool steady = false;          // neither paused nor moved since it started
    bool alone = false;           // nothing else sounded since it started
    bool ended = false;
};

struct Program {
    std::string name;
    std::size_t rows[4]; // .vl1, .ml1, .ml2, .tp1
};

constexpr std::string_view kLists[4] = {kExtVelmora, kExtPl1, kExtPl2, kExtSlots};

class LongShowTest : public test::PlayerFixture {
protected:
    // Every list save is synced to its disk, and the show saves the lists
    // thousands of times: on a memory file system the syncs cost nothing.
    void SetUp() override
    {
        PlayerFixture::SetUp();
        char tmpl[] = "/dev/shm/vlshowXXXXXX";
        if (!fs::is_directory("/dev/shm") || ::mkdtemp(tmpl) == nullptr)
            return;
        fs::copy_file(dir / "demovl.mp3", fs::path(tmpl) / "demovl.mp3");
        fs::remove_all(dir);
        dir = tmpl;
        appDir = dir.string() + "/";
    }

    // --- material ---------------------------------------------------------------------

    // A Velmora track: a constant sample value, so that every frame it plays
    // is heard (no zero crossings, whatever the equaliser does to it), at a
    // level below the row compressor's threshold.
    std::string velmoraTrack(const std::string& name, std::size_t frames)
    {
        const std::string p = path(name + ".wav");
        writeAudio(p, kWav16, 44100, 1, frames, [](std::size_t, int) { return 0.03f; });
        lengthOf[p] = frames;
        return p;
    }
    std::string toneTrack(const std::string& name, std::size_t frames, double freq)
    {
        const std::string p = path(name + ".wav");
        writeAudio(p, kWav16, 44100, 1, frames, sine(freq, 0.3, 44100));
        lengthOf[p] = frames;
        return p;
    }
    static std::string velmoraRow(const std::string& name, const std::string& file,
                                  std::size_t frames, int pan, int master)
    {
        const std::int64_t seconds = static_cast<std::int64_t>(frames / 44100);
        return name + ";" + FormatLength(seconds) + ";" + file + ";0;" + std::to_string(pan) + ";" +
               std::to_string(master) + ";15;15;15;15;15;15;15;15;15;0;" + std::to_string(seconds);
    }
    static std::string musicRow(const std::string& name, const std::string& file, std::size_t frames)
    {
        const std::int64_t seconds = static_cast<std::int64_t>(frames / 44100);
        return name + ";" + FormatLength(seconds) + ";" + file + ";" + std::to_string(seconds);
    }

    // Program NOT (six Velmora rows, four and two music rows, three slots)
    // and a second program "late" (five, three, one, three), whose settings
    // start it with DIM VL and the music's REPEAT lit.
    void writePrograms()
    {
        const std::size_t vlFrames[6] = {220500, 264600, 326340, 242550, 361620, 291060};
        std::string vl[6];
        for (int i = 0; i < 6; ++i)
            vl[i] = velmoraTrack("v" + std::to_string(i), vlFrames[i]);
        const std::size_t mpFrames[5] = {132300, 220500, 264600, 198450, 308700};
        std::string mp[5];
        for (int i = 0; i < 5; ++i)
            mp[i] = toneTrack("m" + std::to_string(i), mpFrames[i], 300 + 100 * i);
        const std::string j[3] = {toneTrack("j0", 26460, 1200), toneTrack("j1", 44100, 1500),
                                  toneTrack("j2", 61740, 1800)};

        RowList notVl, lateVl;
        for (int i = 0; i < 6; ++i)
            notVl.push_back(velmoraRow("n" + std::to_string(i), vl[i], vlFrames[i], 50, 80));
        for (int i : {3, 5, 1, 0, 4})
            lateVl.push_back(velmoraRow("l" + std::to_string(i), vl[i], vlFrames[i], 30 + 10 * i, 70));
        write("programm/NOT.vl1", notVl);
        write("programm/NOT.ml1", {musicRow("a", mp[0], mpFrames[0]), musicRow("b", mp[1], mpFrames[1]),
                                   musicRow("c", mp[2], mpFrames[2]), musicRow("d", mp[3], mpFrames[3])});
        write("programm/NOT.ml2", {musicRow("e", mp[4], mpFrames[4]), musicRow("a", mp[0], mpFrames[0])});
        write("programm/NOT.tp1", {j[0] + ";100;hey", j[1] + ";80;ho", j[2] + ";60;go"});

        write("programm/late.vl1", lateVl);
        write("programm/late.ml1", {musicRow("d", mp[3], mpFrames[3]), musicRow("e", mp[4], mpFrames[4]),
                                    musicRow("b", mp[1], mpFrames[1])});
        write("programm/late.ml2", {musicRow("c", mp[2], mpFrames[2])});
        write("programm/late.tp1", {j[2] + ";90;go", j[0] + ";70;hey", j[1] + ";100;ho"});
        SettingsList late{DefaultVlIni(kMasterMpPlayer)};
        late.setField(kDimVl, 1, "1");
        late.setField(kRepeatMp, 1, "1");
        late.save(path("programm/late.pvl"));
    }

    // --- driving ----------------------------------------------------------------------

    ui::Controls& c() { return form->controls(); }
    void click(const char* b) { c().button(b).click(); }
    bool lit(const char* l) { return c().lamp(l).lit(); }
    VelmoraDeck& vlDeck() { return *form->velmora; }
    MusicDeck& mpDeck() { return *form->music; }
    std::int64_t now() const { return clock->now(); }
    int chance(int outOf) { return std::uniform_int_distribution<int>(0, outOf - 1)(rng) == 0; }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    bool playing(audio::Handle h) { return engine.ChannelIsActive(h) == audio::Active::Playing; }
    // Nothing but the Velmora deck can be heard.
    bool othersSilent()
    {
        if (playing(mpDeck().StreamMP))
            return false;
        for (int n = 1; n <= Slots::kCount; ++n)
            if (playing(form->slots->StreamTP[static_cast<std::size_t>(n)]))
                return false;
        return true;
    }

    void begin()
    {
        writePrograms();
        start();
        ASSERT_TRUE(started);
        programs = {{"NOT", {6, 4, 2, 3}}, {"late", {5, 3, 1, 3}}};
        // The output is counted rather than kept: eight hours would not fit.
        clock->onAdvance = [this](std::int64_t ms) {
            if (ms % 10 != 0)
                ++unevenPieces; // 44.1 frames per ms: only whole 10 ms pieces stay exact
            const std::size_t frames = framesIn(ms);
            scratch.resize(frames * 2);
            output->render(scratch.data(), frames);
            for (std::size_t i = 0; i < frames; ++i)
                heard += (scratch[2 * i] != 0.0f || scratch[2 * i + 1] != 0.0f) ? 1 : 0;
            renderedFrames += frames;
        };
        // The decks' supervision ticks start and end tracks: the show looks
        // at the deck before and after each of them.
        auto& tv = c().timer("Timervl");
        tv.onTimer = [this, tick = tv.onTimer] {
            endOfVelmoraTrack();
            tick();
            observe();
        };
        auto& tm = c().timer("Timermp");
        tm.onTimer = [this, tick = tm.onTimer] {
            endOfMusicTrack();
            tick();
            observe();
        };
        for (const char* name : {"faderinvl", "faderoutvl", "faderoutvlstop", "faderinmp",
                                 "faderoutmp", "faderoutmpstop"}) {
            auto& t = c().timer(name);
            t.listen([this, &t, was = false]() mutable {
                if (t.enabled() && !was)
                    ++fadesStarted;
                was = t.enabled();
            });
        }
    }

    // A track that played to its end, seen at the tick after its last frame.
    void endOfVelmoraTrack()
    {
        const audio::Handle h = vlDeck().StreamVL;
        if (h == 0 || h != vl.handle || vl.ended)
            return;
        const std::uint64_t length = engine.ChannelGetLength(h);
        if (engine.ChannelGetPosition(h) != length)
            return;
        vl.ended = true;
        ++vlEnded;
        const std::uint64_t frames = length / 2;
        EXPECT_EQ(frames, lengthOf[vl.file]) << vl.file;
        if (vl.steady) {
            const std::uint64_t elapsed = framesIn(now() - vl.startedAt);
            EXPECT_GE(elapsed, frames) << "ended early: " << vl.file;
            EXPECT_LT(elapsed, frames + framesIn(kStep)) << "end seen late: " << vl.file;
        }
        if (vl.alone) {
            EXPECT_EQ(heard - vl.heardAtStart, frames) << "frames heard of " << vl.file;
            ++vlAudited;
        }
    }

    void endOfMusicTrack()
    {
        const audio::Handle h = mpDeck().StreamMP;
        if (h == 0 || h != mp.handle || mp.ended)
            return;
        const std::uint64_t length = engine.ChannelGetLength(h);
        if (engine.ChannelGetPosition(h) != length)
            return;
        mp.ended = true;
        ++mpEnded;
        EXPECT_EQ(length / 2, lengthOf[mp.file]) << mp.file;
        if (mp.steady) {
            const std::uint64_t elapsed = framesIn(now() - mp.startedAt);
            EXPECT_GE(elapsed, length / 2) << "ended early: " << mp.file;
            EXPECT_LT(elapsed, length / 2 + framesIn(kStep)) << "end seen late: " << mp.file;
        }
    }

    // Notices tracks that have just started.
    void observe()
    {
        const audio::Handle v = vlDeck().StreamVL;
        if (v != 0 && v != vl.handle && playing(v)) {
            EXPECT_EQ(engine.ChannelGetPosition(v), 0u) << "a track starts from its beginning";
            const long long previousRow = vl.row;
            // A track that starts inside a fade-in (NXT right after a faded
            // resume) opens at the fade's level, silent at level 0: its
            // frames are not all heard, so it is not counted.
            const bool alone = othersSilent() && !form->fades->faderinvl.enabled();
            vl = {v, vlDeck().FileVL, vlDeck().RowVL, now(), heard, true, alone, false};
            ++vlStarted;
            vlRestartedLast = vl.row == previousRow && vl.row == lastRow(form->LMDListBox4);
        }
        const audio::Handle m = mpDeck().StreamMP;
        if (m != 0 && m != mp.handle && playing(m)) {
            EXPECT_EQ(engine.ChannelGetPosition(m), 0u) << "a track starts from its beginning";
            const long long previousRow = mp.row;
            mp = {m, mpDeck().FileMP, mpDeck().RowMP, now(), heard, true, false, false};
            ++mpStarted;
            mpRestartedLast = mp.row == previousRow && mp.row == lastRow(form->LMDListBox1);
        }
    }
    static long long lastRow(const ui::ListBox& list) { return static_cast<long long>(list.count()) - 1; }

    // Shown position and time against the engine and the virtual clock. Runs
    // right after a supervision tick, which has just written the displays.
    void checkPositions()
    {
        if (now() % 30 != 0)
            return;
        const audio::Handle v = vlDeck().StreamVL;
        if (v == vl.handle && vl.steady && !vl.ended && vlDeck().PhaseVL == Phase::Started &&
            form->velmora->StateVL == VlState::Play && vlDeck().SeekingVL == 0) {
            const std::int64_t elapsed = now() - vl.startedAt;
            const std::uint64_t position = engine.ChannelGetPosition(v);
            const std::uint64_t length = engine.ChannelGetLength(v);
            EXPECT_EQ(position, framesIn(elapsed) * 2) << vl.file << " after " << elapsed << " ms";
            // The tick writes the bar before it turns to the next track: in
            // the tick that started this one the bar still shows the last.
            if (elapsed > 0) {
                EXPECT_EQ(c().slider("AdvTrackBar24").position(), static_cast<std::int64_t>(position));
            }
            const std::int64_t passed = elapsed / 1000;
            const std::int64_t total = static_cast<std::int64_t>(length / kBytesPerSecond);
            EXPECT_EQ(c().label("Label18").text(),
                      "- " + FormatLength(std::max<std::int64_t>(0, total - passed)) + "/" +
                          FormatLength(passed));
            ++positionChecks;
        }
        const audio::Handle m = mpDeck().StreamMP;
        if (m == mp.handle && mp.steady && !mp.ended && mpDeck().PhaseMP == Phase::Started && !lit("VrLed1") &&
            mpDeck().SeekingMP != 1 && vlDeck().PhaseVL != Phase::Started) {
            const std::int64_t elapsed = now() - mp.startedAt;
            const std::uint64_t position = engine.ChannelGetPosition(m);
            EXPECT_EQ(position, framesIn(elapsed) * 2) << mp.file << " after " << elapsed << " ms";
            if (elapsed > 0) {
                EXPECT_EQ(c().slider("AdvTrackBar23").position(), static_cast<std::int64_t>(position));
            }
            if (vlDeck().PhaseVL == Phase::Idle || vlDeck().PhaseVL == Phase::Loaded) {
                const std::int64_t passed = elapsed / 1000;
                const std::int64_t total =
                    static_cast<std::int64_t>(engine.ChannelGetLength(m) / kBytesPerSecond);
                EXPECT_EQ(c().label("Label18").text(),
                          "- " + FormatLength(std::max<std::int64_t>(0, total - passed)) + "/" +
                              FormatLength(passed));
            }
            ++positionChecks;
        }
    }

    // Advances one operator step and runs the checks.
    void step()
    {
        advance(kStep);
        checkPositions();
        // The lists go round: when a deck restarts its last row on its own,
        // the operator takes the list's first row instead.
        if (vlRestartedLast && vlDeck().PhaseVL == Phase::Started && vlMode == Mode::PlayOn) {
            vlRestartedLast = false;
            form->LMDListBox4.doubleClick(0);
            observe();
        }
        if (mpRestartedLast && mpDeck().PhaseMP == Phase::Started && !lit("VrLed2")) {
            mpRestartedLast = false;
            form->LMDListBox1.doubleClick(0);
            observe();
        }
    }
    // Steps until `done` or `ms` have passed; false when a check failed.
    template <typename Done>
    bool stepUntil(std::int64_t ms, Done done)
    {
        for (const std::int64_t until = now() + ms; now() < until && !done();) {
            step();
            if (HasFailure())
                return false;
        }
        return !HasFailure();
    }
    bool wait(std::int64_t ms)
    {
        return stepUntil(ms, [] { return false; });
    }

    void fireSlot()
    {
        const int n = between(1, 3);
        click(kSlotNames[n - 1].button);
        if (form->slots->PlayingTP[static_cast<std::size_t>(n)] == 1)
            ++slotFires;
        vl.alone = false;
    }

    // A mixer change on the opened row: the row takes the bar's value.
    void mixerChange()
    {
        if (vlDeck().RowVL < 0)
            return;
        const int bar = between(0, 10);
        const int value = bar == 0 ? between(0, 100) : bar == 1 ? between(30, 100) : between(0, 30);
        c().slider(kMixerBars[bar]).setPosition(value);
        EXPECT_EQ(form->LMDListBox4.field(vlDeck().RowVL, VelmoraDeck::kFieldPan + bar),
                  std::to_string(c().slider(kMixerBars[bar]).position()));
        ++mixerChanges;
    }

    // --- the acts ---------------------------------------------------------------------

    enum class Mode { PlayOn, Repeat, Autopause };

    void setVelmoraMode(Mode m)
    {
        vlMode = m;
        if (lit("VrLed6") != (m == Mode::Repeat))
            click("LMDSpeedButton39");
        if (lit("VrUserLed12") != (m == Mode::Autopause))
            click("LMDSpeedButton32");
        ASSERT_EQ(lit("VrLed6"), m == Mode::Repeat);
        ASSERT_EQ(lit("VrUserLed12"), m == Mode::Autopause);
    }

    // Velmora PLAY, first taking the list round when its last row was played.
    void velmoraPlay()
    {
        auto& list = form->LMDListBox4;
        if (vlMode != Mode::Repeat && list.itemIndex() == lastRow(list) && vl.row == lastRow(list) &&
            form->velmora->StateVL == VlState::Stop)
            list.click(0);
        click("LMDSpeedButton30");
        observe();
        EXPECT_EQ(form->velmora->StateVL, VlState::Play);
        EXPECT_NE(mpDeck().PhaseMP, Phase::Started) << "PLAY stops the music";
    }

    // Milliseconds left of a stream's track.
    std::int64_t remaining(audio::Handle h)
    {
        const std::uint64_t length = engine.ChannelGetLength(h);
        const std::uint64_t position = engine.ChannelGetPosition(h);
        return position < length ? static_cast<std::int64_t>((length - position) * 1000 / kBytesPerSecond)
                                 : 0;
    }
    // A fade-out to pause moves one volume percent per 40 ms tick. The
    // operator pauses the music only when the track outlasts the fade: the
    // music deck plays on into the next row when its track ends first.
    bool pauseFits(audio::Handle h, bool dim, std::int64_t level)
    {
        return remaining(h) > (dim ? level * 40 : 0) + 500;
    }

    // A faded (with DIM VL) or plain pause of the playing track, and on again.
    bool velmoraPauseAndResume()
    {
        vl.steady = vl.alone = false;
        click("LMDSpeedButton28");
        EXPECT_EQ(form->velmora->StateVL, VlState::Pause);
        if (!stepUntil(5000, [&] { return !form->fades->faderoutvl.enabled(); }))
            return false;
        EXPECT_EQ(engine.ChannelIsActive(vlDeck().StreamVL), audio::Active::Paused);
        const std::uint64_t at = engine.ChannelGetPosition(vlDeck().StreamVL);
        if (!wait(between(10, 60) * kStep))
            return false;
        EXPECT_EQ(engine.ChannelGetPosition(vlDeck().StreamVL), at) << "paused";
        click("LMDSpeedButton28");
        EXPECT_EQ(form->velmora->StateVL, VlState::Play);
        return stepUntil(5000, [&] { return !form->fades->faderinvl.enabled(); });
    }

    bool velmoraSet()
    {
        setVelmoraMode(static_cast<Mode>(sets % 3));
        if (lit("VrLed3") != (sets % 4 != 1))
            click("LMDSpeedButton2"); // DIM VL
        ++sets;
        velmoraPlay();
        const std::int64_t until = now() + between(30, 120) * 1000;
        while (now() < until) {
            if (!wait(kStep))
                return false;
            if (vlDeck().PhaseVL == Phase::Idle && form->velmora->StateVL == VlState::Stop) {
                // AUTOPAUSE has cued the next row: a short gap, then PLAY.
                if (!wait(between(5, 60) * kStep))
                    return false;
                velmoraPlay();
                continue;
            }
            if (form->velmora->StateVL != VlState::Play)
                continue;
            if (chance(300))
                mixerChange();
            if (chance(1500))
                fireSlot();
            if (chance(600)) {
                // The music cannot start while a Velmora track plays.
                click("LMDSpeedButton29");
                EXPECT_NE(mpDeck().PhaseMP, Phase::Started);
                EXPECT_FALSE(playing(mpDeck().StreamMP));
            }
            if (chance(1000) && !velmoraPauseAndResume())
                return false;
        }
        // STOP, faded with DIM VL; the track may run out under the fade.
        if (form->velmora->StateVL == VlState::Play || vlDeck().PhaseVL == Phase::Started) {
            click("LMDSpeedButton37");
            if (!stepUntil(10000, [&] { return vlDeck().PhaseVL == Phase::Idle; }))
                return false;
        }
        EXPECT_EQ(vlDeck().PhaseVL, Phase::Idle);
        EXPECT_EQ(form->velmora->StateVL, VlState::Stop);
        EXPECT_FALSE(playing(vlDeck().StreamVL));
        return true;
    }

    bool musicPauseAndResume()
    {
        mp.steady = false;
        click("LMDSpeedButton27");
        if (!stepUntil(5000, [&] { return !form->fades->faderoutmp.enabled(); }))
            return false;
        EXPECT_EQ(engine.ChannelIsActive(mpDeck().StreamMP), audio::Active::Paused);
        if (!wait(between(10, 60) * kStep))
            return false;
        click("LMDSpeedButton27");
        return stepUntil(5000, [&] { return !form->fades->faderinmp.enabled(); });
    }

    // The music plays while the Velmora deck rests; the next set's PLAY
    // stops it (faded with DIM MP).
    bool interlude()
    {
        if (lit("VrLed4") != (interludes % 2 == 0))
            click("LMDSpeedButton3"); // DIM MP
        ++interludes;
        click("LMDSpeedButton29");
        observe();
        EXPECT_EQ(mpDeck().PhaseMP, Phase::Started);
        if (lit("VrLed2") != (interludes % 3 != 0))
            click("LMDSpeedButton38"); // REPEAT on two interludes in three
        const std::int64_t until = now() + between(10, 60) * 1000;
        while (now() < until) {
            if (!wait(kStep))
                return false;
            if (chance(400))
                fireSlot();
            if (chance(800))
                c().slider("AdvTrackBar1").setPosition(between(30, 60));
            if (chance(500) && mpDeck().PhaseMP == Phase::Started && !lit("VrLed1") &&
                pauseFits(mpDeck().StreamMP, lit("VrLed4"), c().slider("AdvTrackBar1").position()) &&
                !musicPauseAndResume())
                return false;
        }
        if (chance(3)) {
            click("LMDSpeedButton35"); // STOP before the next set
            if (!stepUntil(10000, [&] { return !form->fades->faderoutmpstop.enabled(); }))
                return false;
            EXPECT_FALSE(playing(mpDeck().StreamMP));
        }
        return true;
    }

    std::array<RowList, 4> listsShown()
    {
        return {form->LMDListBox4.rows(), form->LMDListBox1.rows(), form->LMDListBox2.rows(),
                form->LMDListBox3.rows()};
    }

    // Opens the other program from the menu's open panel.
    void switchProgram()
    {
        const std::string from = form->CurrentProgram;
        const Program& to = programs[from == "NOT" ? 1 : 0];
        const auto leaving = listsShown();
        click("AdvSmoothButton1");
        auto& combo = c().combo("ComboBox1");
        const auto& items = combo.items();
        const auto it = std::find(items.begin(), items.end(), to.name + ".pvl");
        ASSERT_NE(it, items.end()) << to.name;
        combo.setItemIndex(static_cast<int>(it - items.begin()));
        click("AdvSmoothButton7");
        ++programOpens;
        ASSERT_EQ(form->CurrentProgram, to.name);
        EXPECT_EQ(c().label("Label31").text(), "PROGRAMM: " + to.name);

        // The program left behind was saved whole; the one opened has every row.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(read("programm/" + from + std::string(kLists[k])), leaving[static_cast<std::size_t>(k)])
                << from << kLists[k];
        const auto shown = listsShown();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(shown[static_cast<std::size_t>(k)].size(), to.rows[k]) << to.name << kLists[k];
            if (const auto left = leftWith.find(to.name); left != leftWith.end()) {
                EXPECT_EQ(shown[static_cast<std::size_t>(k)], left->second[static_cast<std::size_t>(k)])
                    << to.name << kLists[k];
            }
        }
        leftWith[from] = leaving;

        EXPECT_FALSE(playing(vlDeck().StreamVL));
        EXPECT_FALSE(playing(mpDeck().StreamMP));
        EXPECT_TRUE(othersSilent());
        EXPECT_EQ(vlDeck().PhaseVL, Phase::Loaded);
        EXPECT_EQ(mpDeck().PhaseMP, Phase::Loaded);
    }

    // Every list file of both programs parses with all its rows, each
    // Velmora row with its seventeen fields.
    void checkListFiles()
    {
        for (const Program& p : programs) {
            for (int k = 0; k < 4; ++k) {
                const RowList rows = read("programm/" + p.name + std::string(kLists[k]));
                EXPECT_EQ(rows.size(), p.rows[k]) << p.name << kLists[k];
                if (k != 0)
                    continue;
                for (const auto& r : rows)
                    EXPECT_EQ(std::count(r.begin(), r.end(), ';'), 16) << r;
            }
        }
    }

    std::mt19937 rng{20240611};
    std::vector<Program> programs;
    std::map<std::string, std::array<RowList, 4>> leftWith;
    std::map<std::string, std::uint64_t> lengthOf; // file -> frames
    std::vector<float> scratch;
    std::uint64_t heard = 0;
    std::uint64_t renderedFrames = 0;
    int unevenPieces = 0;

    Track vl, mp;
    Mode vlMode = Mode::PlayOn;
    bool vlRestartedLast = false, mpRestartedLast = false;
    int sets = 0, interludes = 0;
    long vlStarted = 0, vlEnded = 0, vlAudited = 0, mpStarted = 0, mpEnded = 0;
    long slotFires = 0, programOpens = 0, fadesStarted = 0, mixerChanges = 0, positionChecks = 0;
};

TEST_F(LongShowTest, EightHoursKeepPositionsExactAndTheProcessFromGrowing)
{
    const auto realStart = std::chrono::steady_clock::now();
    begin();
    ASSERT_FALSE(HasFailure());

    std::vector<ProcessFigures> figures;
    std::int64_t nextSample = kHour;     // the first after the warm-up hour
    std::int64_t nextProgram = 50 * 60000; // every 50 minutes or so
    while (now() < kShow) {
        ASSERT_TRUE(velmoraSet());
        if (now() >= nextSample) {
            // Sampled with the Velmora deck stopped and its next row opened.
            figures.push_back(sampleProcess(nextSample / kHour));
            nextSample += kHour;
        }
        if (now() >= nextProgram) {
            switchProgram();
            ASSERT_FALSE(HasFailure());
            nextProgram += between(40, 60) * 60000;
        }
        ASSERT_TRUE(interlude());
    }

    // The show's end: everything stopped, the lists written as at closing.
    click("LMDSpeedButton37");
    click("LMDSpeedButton36"); // STOP ALL slots
    form->FormClose();
    checkListFiles();

    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    std::printf("[ show     ] %.2f virtual hours in %.1f s of real time\n",
                static_cast<double>(now()) / kHour, realSeconds);
    std::printf("[ show     ] Velmora tracks started %ld, played to their end %ld, of them heard "
                "alone and counted %ld\n",
                vlStarted, vlEnded, vlAudited);
    std::printf("[ show     ] music tracks started %ld, played to their end %ld\n", mpStarted, mpEnded);
    std::printf("[ show     ] sets %d, interludes %d, slot fires %ld, program opens %ld, fades %ld, "
                "mixer changes %ld, position checks %ld\n",
                sets, interludes, slotFires, programOpens, fadesStarted, mixerChanges, positionChecks);
    for (const auto& f : figures)
        std::printf("[ show     ] hour %lld: RSS %ld kB, %d descriptors, %d threads\n",
                    static_cast<long long>(f.hour), f.rssKb, f.fds, f.threads);

    EXPECT_EQ(unevenPieces, 0);
    EXPECT_EQ(renderedFrames, framesIn(now()));
    // The show did what it set out to do.
    EXPECT_GT(vlStarted + mpStarted, 3000);
    EXPECT_GT(vlAudited, 500);
    EXPECT_GT(mpEnded, 500);
    EXPECT_GE(programOpens, 6);
    EXPECT_GT(slotFires, 100);
    EXPECT_GT(fadesStarted, 300);

    // No growth after the warm-up hour. Descriptors and threads are counted
    // exactly: each open stream holds one file, and the engine two threads.
    // Resident memory, with the allocator's free pools given back, moves by a
    // few tens of kB from hour to hour (pages the pools cannot return, what
    // the sample's moment holds). 1 MB over the thousands of track changes
    // after the warm-up catches a leak of some 200 bytes per change; one
    // leaked stream (a 64k-frame ring alone is 256 kB) would be far beyond.
    ASSERT_EQ(figures.size(), 8u);
    const ProcessFigures& first = figures.front();
    for (const auto& f : figures) {
        EXPECT_EQ(f.fds, first.fds) << "hour " << f.hour;
        EXPECT_EQ(f.threads, first.threads) << "hour " << f.hour;
        EXPECT_LE(f.rssKb, first.rssKb + 1024) << "hour " << f.hour;
    }
}

} // namespace
} // namespace vl
