// Figures of the whole player at show scale: start-up with four 10,000-row
// lists to a shown window, one TimervlTimer tick with its spectrum frame,
// opening a row of a 60-minute MP3, the file check of a 10,000-row program
// with what it costs the UI thread, and the worst audio callback over a
// run with the other core busy and the UI thread busy.
//
// Prints a table; each figure also as a line "FIGURE<TAB>what<TAB>value
// <TAB>unit<TAB>goal" for tools/bench.sh. Usage:
//   player_bench <material folder with hour.mp3> [seconds of the callback run]
// With VL_BENCH_QUIET set, the callback run has no spinning thread and an
// idle UI thread: the machine's own jitter, for comparison.
#include "common/listfile.h"
#include "common/programs.h"
#include "audio/engine.h"
#include "audio/sdl_output.h"
#include "player/controls/controltable.h"
#include "player/controls/host.h"
#include "player/app/mainform.h"
#include "player/check/filecheck.h"
#include "player/slots/slots.h"
#include "player/velmora/velmoradeck.h"
#include "player/view/mainwindow.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using QuietHost = vl::bench::QuietHost;

void figure(const char* what, double value, const char* unit, const char* goal)
{
    std::printf("  %-58s %10.3f %-3s %s\n", what, value, unit, goal);
    std::printf("FIGURE\t%s\t%.3f\t%s\t%s\n", what, value, unit, goal);
    std::fflush(stdout);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An application folder whose program NOT has four lists of `rows` rows
// naming `track`.
std::string makeAppDir(int rows, const std::string& track)
{
    char tmpl[] = "/tmp/vlplayerbenchXXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    fs::copy_file(VELMORA_DEMO_TRACK, dir + "demovl.mp3");
    vl::MakeFolders(dir + "programm");
    vl::RowList vl, pl, tp;
    for (int i = 0; i < rows; ++i) {
        const std::string n = "Track " + std::to_string(i);
        vl.push_back(n + ";01:00:00;" + track + ";0;50;100;15;15;15;15;15;15;15;15;15;0;3600");
        pl.push_back(n + ";01:00:00;" + track + ";3600");
        if (i < 10)
            tp.push_back(track + ";100;" + n);
    }
    vl::SaveList(vl, vl::ProgramFilePath(dir, "NOT", vl::kExtVelmora));
    vl::SaveList(pl, vl::ProgramFilePath(dir, "NOT", vl::kExtPl1));
    vl::SaveList(pl, vl::ProgramFilePath(dir, "NOT", vl::kExtPl2));
    vl::SaveList(tp, vl::ProgramFilePath(dir, "NOT", vl::kExtSlots));
    return dir;
}

// Counts the main window's paint events.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    bool painted = false;
};

void startUp(const std::string& track)
{
    const std::string dir = makeAppDir(10000, track);
    vl::audio::Engine engine;
    QuietHost host;
    const auto t0 = Clock::now();
    vl::audio::ManualOutput* output = nullptr;
    vl::MainForm form(dir, engine, host, [&output](vl::audio::Engine& e) {
        auto out = std::make_unique<vl::audio::ManualOutput>();
        output = out.get();
        return e.Init(std::move(out));
    });
    form.FormCreate();
    vl::view::MainWindow window(form);
    FirstPaint paint;
    window.installEventFilter(&paint);
    window.startTimers();
    window.show();
    while (!paint.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto shown = Clock::now() - t0;
    figure("start-up, four 10,000-row lists, to the painted window", ms(shown), "ms", "< 1000 ms");

    // One supervision tick of a playing Velmora deck, with its spectrum
    // frame and meters, and the window painting what changed.
    auto& c = form.controls();
    c.label("Label33").click();
    c.button("LMDSpeedButton30").click();
    auto& timer = c.timer("Timervl");
    std::vector<double> ticks;
    for (int i = 0; i < 300; ++i) {
        std::vector<float> buf(1323 * 2);
        output->render(buf.data(), 1323); // 30 ms of sound between ticks
        const auto a = Clock::now();
        timer.fire();
        ticks.push_back(ms(Clock::now() - a));
    }
    std::sort(ticks.begin(), ticks.end());
    figure("TimervlTimer with Draw, one tick, median", ticks[ticks.size() / 2], "ms", "< 0.5 ms");
    figure("TimervlTimer with Draw, one tick, worst of 300", ticks.back(), "ms", "< 0.5 ms");

    // One mixer change on the 10,000-row list, with its save.
    std::vector<double> changes;
    auto& band = c.slider("AdvTrackBar18");
    for (int i = 0; i < 60; ++i) {
        const auto a = Clock::now();
        band.setPosition(i % 2 ? 20 : 10);
        changes.push_back(ms(Clock::now() - a));
    }
    std::sort(changes.begin(), changes.end());
    figure("mixer change with its save, 10,000 rows, median", changes[changes.size() / 2], "ms",
           "< 5 ms");

    // Opening the row again (selection variant) on the 60-minute MP3.
    c.button("LMDSpeedButton37").click();
    timer.fire();
    std::vector<double> opens;
    for (int i = 0; i < 9; ++i) {
        const auto a = Clock::now();
        form.velmora->OpenRowVL(vl::VelmoraDeck::Variant::Play);
        opens.push_back(ms(Clock::now() - a));
    }
    std::sort(opens.begin(), opens.end());
    figure("OpenRowVL of a 60-minute MP3 with its effects, median", opens[opens.size() / 2], "ms",
           "< 50 ms");

    // The operator drags the position bar far into a freshly opened
    // 60-minute MP3: the first long seek, the costly one. The UI thread's
    // share of it, until the position the deck reads is the target.
    auto& bar = c.slider("AdvTrackBar24");
    std::vector<double> seeks;
    for (int i = 0; i < 9; ++i) {
        form.velmora->OpenRowVL(vl::VelmoraDeck::Variant::Play);
        bar.mouseDown();
        bar.setPosition(bar.max() / 100 * (50 + 5 * i));
        const auto a = Clock::now();
        bar.mouseUp();
        seeks.push_back(ms(Clock::now() - a));
        std::vector<float> buf(1323 * 2);
        output->render(buf.data(), 1323); // the decoder's part, off the UI thread
    }
    std::sort(seeks.begin(), seeks.end());
    figure("seek on the position bar, 60-minute MP3, UI block, median", seeks[seeks.size() / 2],
           "ms", "< 16 ms");
    figure("seek on the position bar, 60-minute MP3, UI block, worst of 9", seeks.back(), "ms",
           "< 16 ms");

    // OPEN PROGRAMM of a program of four 10,000-row lists (the one loaded:
    // the current one is saved first, then the new one read).
    c.button("LMDSpeedButton37").click();
    timer.fire();
    vl::SaveList(form.vlini.rows(), vl::ProgramFilePath(dir, "NOT", vl::kExtSettings)); // listed by it
    std::vector<double> programOpens;
    for (int i = 0; i < 5; ++i) {
        // Each open starts a file check of its 40,000 rows in the background
        // (about 1.5 s with the files in the page cache); an operator opens
        // the next program later than that, so the next open waits for it
        // with the event loop turning, rather than share the cores with it.
        while (form.fileCheck->running())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        c.button("AdvSmoothButton1").click();
        const auto a = Clock::now();
        c.button("AdvSmoothButton7").click();
        programOpens.push_back(ms(Clock::now() - a));
    }
    std::sort(programOpens.begin(), programOpens.end());
    figure("OPEN PROGRAMM, four 10,000-row lists, UI block, median", programOpens[programOpens.size() / 2],
           "ms", "< 16 ms");
    form.FormClose();
    fs::remove_all(dir);
}

// The file check of a program of 10,000 rows, each naming a file of its
// own (hard links to the demo MP3, every tenth a link to the 60-minute MP3,
// 1 % missing, 1 % not audio), in the shown window: the whole check, and
// the longest the UI thread is held by it (the hand-over of the rows or one
// tick that applies results), and the longest the event loop, painting
// included, went without turning meanwhile. Files are in the page cache:
// a cold drive adds its seek times to the total, not to the UI figures.
void fileCheck(const std::string& hour)
{
    char tmpl[] = "/tmp/vlcheckbenchXXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    fs::copy_file(VELMORA_DEMO_TRACK, dir + "demovl.mp3");
    vl::MakeFolders(dir + "programm");
    vl::MakeFolders(dir + "files");
    {
        std::ofstream(dir + "notes.txt") << "stage notes\n";
    }
    std::array<vl::RowList, 4> lists; // vl1, ml1, ml2, tp1
    const int sizes[4] = {4000, 3000, 2990, 10};
    int n = 0;
    for (int list = 0; list < 4; ++list) {
        for (int i = 0; i < sizes[list]; ++i, ++n) {
            const std::string file = dir + "files/t" + std::to_string(n) + ".mp3";
            if (n % 100 == 8)
                fs::create_hard_link(dir + "notes.txt", file);
            else if (n % 10 == 3)
                fs::create_symlink(hour, file);
            else if (n % 100 != 7) // 7: left missing
                fs::create_hard_link(dir + "demovl.mp3", file);
            const std::string name = "Track " + std::to_string(n);
            const std::string mix = "0;50;100;15;15;15;15;15;15;15;15;15;0;76";
            lists[list].push_back(list == 0   ? name + ";00:01:16;" + file + ";" + mix
                                  : list == 3 ? file + ";100;" + name
                                              : name + ";00:01:16;" + file + ";76");
        }
    }
    vl::SaveList(lists[0], vl::ProgramFilePath(dir, "NOT", vl::kExtVelmora));
    vl::SaveList(lists[1], vl::ProgramFilePath(dir, "NOT", vl::kExtPl1));
    vl::SaveList(lists[2], vl::ProgramFilePath(dir, "NOT", vl::kExtPl2));
    vl::SaveList(lists[3], vl::ProgramFilePath(dir, "NOT", vl::kExtSlots));

    vl::audio::Engine engine;
    QuietHost host;
    vl::MainForm form(dir, engine, host, [](vl::audio::Engine& e) {
        return e.Init(std::make_unique<vl::audio::ManualOutput>());
    });
    // Runs the event loop until the check has ended.
    const auto untilChecked = [&form] {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!form.fileCheck->running())
                loop.quit();
        });
        poll.start(10);
        loop.exec();
    };
    form.FormCreate(); // starts a check of its own: let it end first
    vl::view::MainWindow window(form);
    window.startTimers();
    window.show();
    untilChecked();

    auto& timer = form.controls().timer("checktimer");
    double longestTick = 0;
    int ticks = 0;
    const auto apply = timer.onTimer;
    timer.onTimer = [&] {
        const auto a = Clock::now();
        apply();
        longestTick = std::max(longestTick, ms(Clock::now() - a));
        ++ticks;
    };
    // A 1 ms probe: the longest gap between its turns is the longest the
    // event loop was held.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    auto last = Clock::now();
    double longestGap = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, ms(now - last));
        last = now;
    });

    {
        // The same loop for a second without a check, for comparison.
        probe.start();
        last = Clock::now();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        probe.stop();
        std::printf("  (longest event-loop stall in a second without a check: %.3f ms)\n", longestGap);
        longestGap = 0;
    }
    const auto t0 = Clock::now();
    form.checkFiles();
    const double handOver = ms(Clock::now() - t0);
    probe.start();
    last = Clock::now();
    untilChecked();
    const double total = ms(Clock::now() - t0);
    probe.stop();
    std::printf("  (%d apply ticks; summary \"%s\")\n", ticks, form.fileCheck->summary().c_str());
    figure("file check of a 10,000-row program, to the last mark", total, "ms", "background");
    figure("file check, longest UI-thread block (hand-over or a tick)", std::max(handOver, longestTick),
           "ms", "< 5 ms");
    figure("file check, longest event-loop stall meanwhile, paint incl.", longestGap, "ms", "< 20 ms");
    timer.onTimer = apply;
    form.FormClose();
    fs::remove_all(dir);
}

// Where the time of a slow callback went. The guest kernel's run-queue wait
// of the audio thread says whether our own machine kept it from running;
// the steal time in /proc/stat says whether the hypervisor took the CPU
// from the whole virtual machine.
struct Lapse {
    double stealMs = 0;
    double audioWaitMs = 0;
    long audioMajorFaults = 0; // page faults that had to read from disk
};

long majorFaults(const std::string& task)
{
    if (task.empty())
        return 0;
    // Field 12 of stat; the name (field 2) may hold spaces, so count from ')'.
    std::ifstream in(task + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 12 && rest >> field; ++i) {
    }
    return std::atol(field.c_str());
}

double stealMs()
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    double v[8] = {};
    in >> cpu;
    for (double& x : v)
        in >> x;
    return v[7] * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The audio thread's id: SDL names its playback thread "SDLAudioP<n>".
std::string audioTask()
{
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name.rfind("SDLAudioP", 0) == 0)
            return e.path().string();
    }
    return {};
}

double runQueueWaitMs(const std::string& task)
{
    if (task.empty())
        return 0;
    std::ifstream in(task + "/schedstat");
    double run = 0, wait = 0;
    in >> run >> wait;
    return wait / 1e6;
}

// The real sound output (SDL; the disk driver here) with twelve streams
// playing, one core kept busy by a spinning thread and the UI thread kept
// busy by supervision ticks and spectrum frames.
void worstCallback(const std::string& track, const std::string& music, double seconds)
{
    const std::string dir = makeAppDir(12, track);
    vl::audio::Engine engine;
    QuietHost host;
    vl::MainForm form(dir, engine, host, [](vl::audio::Engine& e) { return e.Init(); });
    if (!form.FormCreate()) {
        std::printf("  no audio output: worst callback not measured\n");
        return;
    }
    auto& c = form.controls();
    c.label("Label33").click();
    c.button("LMDSpeedButton30").click();
    const vl::audio::Handle musicStream = engine.StreamCreateFile(music, false);
    engine.ChannelPlay(musicStream, false);
    for (int n = 1; n <= 10; ++n)
        c.button(vl::kSlotNames[n - 1].button).click();

    std::atomic<bool> run{true};
    const bool quiet = std::getenv("VL_BENCH_QUIET") != nullptr;
    std::thread stress([&] {
        volatile double x = 1;
        while (!quiet && run.load(std::memory_order_relaxed))
            x = x * 1.0000001 + 1e-9;
    });
    engine.takeWorstMixNanos();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto& timervl = c.timer("Timervl");
    auto& timer1 = c.timer("Timer1");
    long ticks = 0;
    // The worst callback of every 100 ms window, to tell rare spikes from a
    // callback that is slow throughout.
    std::vector<double> windows;
    auto window = Clock::now() + std::chrono::milliseconds(100);
    double worstMs = 0;
    const std::string task = audioTask();
    const double period = 512.0 / 44100.0 * 1000.0;
    Lapse last{stealMs(), runQueueWaitMs(task), majorFaults(task)};
    Lapse inSlow, inAll;
    long slowWindowsWithSteal = 0;
    while (Clock::now() < end) {
        timervl.fire();
        timer1.fire();
        QApplication::processEvents();
        if (quiet)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ticks;
        if (Clock::now() >= window) {
            const double w = static_cast<double>(engine.takeWorstMixNanos()) / 1e6;
            windows.push_back(w);
            worstMs = std::max(worstMs, w);
            window += std::chrono::milliseconds(100);
            const Lapse now{stealMs(), runQueueWaitMs(task), majorFaults(task)};
            const Lapse d{now.stealMs - last.stealMs, now.audioWaitMs - last.audioWaitMs,
                          now.audioMajorFaults - last.audioMajorFaults};
            last = now;
            inAll.stealMs += d.stealMs;
            inAll.audioWaitMs += d.audioWaitMs;
            inAll.audioMajorFaults += d.audioMajorFaults;
            if (w > period / 2) {
                inSlow.stealMs += d.stealMs;
                inSlow.audioWaitMs += d.audioWaitMs;
                inSlow.audioMajorFaults += d.audioMajorFaults;
                slowWindowsWithSteal += d.stealMs > 0;
            }
        }
    }
    run = false;
    stress.join();
    const double worst = std::max(worstMs, static_cast<double>(engine.takeWorstMixNanos()) / 1e6);
    std::sort(windows.begin(), windows.end());
    const auto over = std::count_if(windows.begin(), windows.end(), [&](double w) { return w > period / 2; });
    if (!windows.empty())
        std::printf("  (per 100 ms: median worst %.3f ms, 99th %.3f ms; %ld of %zu windows over half a period)\n",
                    windows[windows.size() / 2], windows[windows.size() * 99 / 100], static_cast<long>(over),
                    windows.size());
    std::printf("  (windows over half a period: %ld of %ld had steal time; steal in them %.0f ms,\n"
                "   audio thread's run-queue wait in them %.2f ms, its major page faults %ld;\n"
                "   whole run: steal %.0f ms, wait %.2f ms, major faults %ld%s)\n",
                slowWindowsWithSteal, static_cast<long>(over), inSlow.stealMs, inSlow.audioWaitMs,
                inSlow.audioMajorFaults, inAll.stealMs, inAll.audioWaitMs, inAll.audioMajorFaults,
                task.empty() ? "; audio thread not found" : "");
    char what[128];
    std::snprintf(what, sizeof what, "worst audio callback, %.0f s, 12 streams, core and UI busy", seconds);
    figure(what, worst, "ms", "< half a period (5.8 ms)");
    std::printf("  (%ld busy UI iterations; a period of 512 frames is %.2f ms)\n", ticks, period);
    engine.StreamFree(musicStream);
    form.FormClose();
    fs::remove_all(dir);
}

// The output's buffer against load: for each size, the same twelve
// streams, the spinning core and the busy UI thread for a while, the late
// periods the engine counted, and PLAY to sound: from ChannelPlay to the
// first period that carries the stream, plus the buffer that then plays it.
void buffersUnderLoad(const std::string& track, const std::string& music, double seconds)
{
    for (const size_t frames : {256u, 512u, 1024u, 2048u}) {
        const std::string dir = makeAppDir(12, track);
        vl::audio::Engine engine;
        QuietHost host;
        vl::MainForm form(dir, engine, host, [frames](vl::audio::Engine& e) {
            return e.Init(std::make_unique<vl::audio::SdlOutput>(frames));
        });
        if (!form.FormCreate()) {
            std::printf("  no audio output: buffers not measured\n");
            return;
        }
        auto& c = form.controls();
        c.label("Label33").click();
        c.button("LMDSpeedButton30").click();
        const vl::audio::Handle musicStream = engine.StreamCreateFile(music, false);
        engine.ChannelPlay(musicStream, false);
        for (int n = 1; n <= 10; ++n)
            c.button(vl::kSlotNames[n - 1].button).click();
        std::atomic<bool> run{true};
        std::thread stress([&] {
            volatile double x = 1;
            while (run.load(std::memory_order_relaxed))
                x = x * 1.0000001 + 1e-9;
        });
        const uint64_t before = engine.Underruns();
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        auto& timervl = c.timer("Timervl");
        auto& timer1 = c.timer("Timer1");
        while (Clock::now() < end) {
            timervl.fire();
            timer1.fire();
            QApplication::processEvents();
        }
        const uint64_t late = engine.Underruns() - before;

        std::vector<double> latencies;
        const vl::audio::Handle probe = engine.StreamCreateFile(music, false);
        for (int i = 0; i < 10; ++i) {
            engine.ChannelSetPosition(probe, 0);
            const auto t0 = Clock::now();
            engine.ChannelPlay(probe, false);
            while (engine.ChannelGetPosition(probe) == 0 && Clock::now() - t0 < std::chrono::seconds(2))
                std::this_thread::yield();
            latencies.push_back(ms(Clock::now() - t0) + 1000.0 * static_cast<double>(frames) / 44100.0);
            engine.ChannelPause(probe);
            std::this_thread::sleep_for(std::chrono::milliseconds(37));
        }
        run = false;
        stress.join();
        std::sort(latencies.begin(), latencies.end());
        char what[128];
        std::snprintf(what, sizeof what, "buffer %zu frames: late periods in %.0f s under load", frames, seconds);
        figure(what, static_cast<double>(late), "", "0");
        std::snprintf(what, sizeof what, "buffer %zu frames: PLAY to sound, median of 10", frames);
        figure(what, latencies[latencies.size() / 2], "ms", "< 50 ms");
        engine.StreamFree(probe);
        engine.StreamFree(musicStream);
        form.FormClose();
        fs::remove_all(dir);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string material = argc > 1 ? argv[1] : "/tmp/vl-audio-bench";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const std::string hour = material + "/hour.mp3";
    const std::string music = material + "/music-600s.mp3";
    if (!vl::FileExists(hour) || !vl::FileExists(music)) {
        std::fprintf(stderr, "run audio_bench first: it makes %s and %s\n", hour.c_str(), music.c_str());
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER")) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
    QApplication app(argc, argv);
    std::printf("Velmora player figures (%ld cores)\n", sysconf(_SC_NPROCESSORS_ONLN));
    startUp(hour);
    fileCheck(hour);
    worstCallback(material + "/velmora-600s.mp3", music, seconds);
    buffersUnderLoad(material + "/velmora-600s.mp3", music, seconds); // each buffer size as long as the worst-callback run
    return 0;
}
