// Figures of the audio engine: mixing CPU against bare decoding, opening
// hour-long files, frames from play to sound, and memory with twelve long
// streams open. Prints a table; asserts nothing.
//
// Run from the build folder: bench/audio/audio_bench [material folder [1-5|paced]]
// (a number runs that figure alone, in this process; "paced" runs only the
// real-time show, for a profiler)
// The material (about 1.3 GB of generated MP3 and WAV) is written once into
// the folder (default /tmp/vl-audio-bench) and reused by later runs.
#include "audio/decoder.h"
#include "audio/engine.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vl::audio;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string g_dir;

// --- material ------------------------------------------------------------------

// Something like music: a few detuned partials under a slow swell and a little
// noise, so the MP3 encoder has real work and the decoder a real bit stream.
void generate(const std::string& path, int format, int rate, double seconds)
{
    if (fs::exists(path))
        return;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    const std::string tmp = path + ".part";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(tmp.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", tmp.c_str(), sf_strerror(nullptr));
        std::exit(1);
    }
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        double level = 0.35; // about 160 kbit/s
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(path)));
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const double base = 110.0 * (1.0 + (rng() % 12) / 12.0);
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> buf(8192 * 2);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(8192, frames - done);
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / rate;
            const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.1 * t);
            double s = 0;
            for (int k = 1; k <= 5; ++k)
                s += std::sin(2 * std::numbers::pi * base * k * 1.003 * t) / k;
            const float v = static_cast<float>(0.25 * swell * s);
            buf[i * 2] = v + noise(rng);
            buf[i * 2 + 1] = v * 0.8f + noise(rng);
        }
        sf_writef_float(f, buf.data(), static_cast<sf_count_t>(n));
        done += n;
    }
    sf_close(f);
    fs::rename(tmp, path);
}

const int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
const int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

struct Track {
    std::string path;
    const char* kind;
};

// The twelve streams of a show: the Velmora track, the music track and ten
// slots (five MP3, three WAV, two MP3 at 48 kHz that need resampling).
std::vector<Track> showTracks(double seconds)
{
    std::vector<Track> t;
    const std::string tag = std::to_string(static_cast<int>(seconds));
    const auto add = [&](const std::string& name, int format, int rate, const char* kind) {
        const std::string path = g_dir + "/" + name + "-" + tag + "s" +
                                 ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ? ".mp3" : ".wav");
        generate(path, format, rate, seconds);
        t.push_back({path, kind});
    };
    add("velmora", kMp3, 44100, "MP3 44.1k");
    add("music", kMp3, 44100, "MP3 44.1k");
    for (int i = 1; i <= 5; ++i)
        add("slot" + std::to_string(i), kMp3, 44100, "MP3 44.1k");
    for (int i = 6; i <= 8; ++i)
        add("slot" + std::to_string(i), kWav, 44100, "WAV 44.1k");
    for (int i = 9; i <= 10; ++i)
        add("slot" + std::to_string(i), kMp3, 48000, "MP3 48k");
    return t;
}

// --- measuring -------------------------------------------------------------------

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

void row(const char* what, double figure, const char* unit, const char* goal)
{
    std::printf("  %-52s %10.3f %-4s %s\n", what, figure, unit, goal);
    std::printf("FIGURE\t%s\t%.3f\t%s\t%s\n", what, figure, unit, goal); // for tools/bench.sh
    std::fflush(stdout);
}

// Runs fn in a child process so each figure starts from a clean process.
void isolated(const std::function<void()>& fn)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// --- 1: mixing CPU ------------------------------------------------------------------

struct Figures {
    double mix;       // CPU seconds of the mixing thread per second of audio
    double total;     // CPU seconds of the process per second of audio
    double mixKernel; // of mix, the part spent in the kernel (waking, sleeping)
};

double threadKernelSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds per second of audio of decoding the tracks with the engine's
// own decoder alone (FFmpeg, and libsoxr for the 48 kHz ones), on this
// thread: back to back, or 512 frames of each track per period in real time.
// What the engine adds on top is the rings, the threads, the effects and
// the mixing.
double bareDecode(const std::vector<Track>& tracks, double seconds, bool paced)
{
    std::vector<std::unique_ptr<vl::audio::Decoder>> files;
    for (const Track& t : tracks)
        files.push_back(vl::audio::Decoder::open(t.path, false));
    std::vector<float> buf(4096 * 2);
    const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (paced) {
        const auto periods = static_cast<size_t>(seconds * kOutputRate / 512);
        const auto periodTime = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(512.0 / kOutputRate));
        auto next = Clock::now();
        for (size_t p = 0; p < periods; ++p) {
            for (auto& f : files)
                if (f)
                    f->read(buf.data(), 512);
            next += periodTime;
            std::this_thread::sleep_until(next);
        }
    } else {
        for (auto& f : files) {
            auto left = static_cast<size_t>(seconds * kOutputRate);
            while (f && left > 0) {
                const size_t n = f->read(buf.data(), std::min<size_t>(4096, left));
                if (n == 0)
                    break;
                left -= n;
            }
        }
    }
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    return cpu / seconds;
}

// Plays the twelve tracks for `seconds` through a manual output and measures.
Figures runShow(const std::vector<Track>& tracks, double seconds, bool paced)
{
    Engine engine;
    auto out = std::make_unique<ManualOutput>(512);
    ManualOutput* manual = out.get();
    engine.Init(std::move(out));
    std::vector<Handle> handles;
    for (const Track& t : tracks)
        handles.push_back(engine.StreamCreateFile(t.path, false));
    const float centres[] = {80, 250, 500, 1000, 3000, 6000, 10000, 14000};
    engine.ChannelSetFX(handles[0], FxType::Compressor, 1);
    for (int b = 0; b < 8; ++b) {
        const FxHandle fx = engine.ChannelSetFX(handles[0], FxType::ParamEq, 1);
        engine.FXSetParameters(fx, ParamEqParams{centres[b], 3.0f, b % 2 ? 4.0f : -3.0f});
    }
    for (Handle h : handles) {
        engine.ChannelSetAttribute(h, Attrib::Volume, 0.3f);
        engine.ChannelPlay(h, false);
    }

    std::vector<float> period(512 * 2);
    const auto periods = static_cast<size_t>(seconds * kOutputRate / 512);
    const auto periodTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(512.0 / kOutputRate));
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double k0 = threadKernelSeconds();
    auto next = Clock::now();
    for (size_t i = 0; i < periods; ++i) {
        manual->render(period.data(), 512);
        if (paced) {
            next += periodTime;
            std::this_thread::sleep_until(next);
        }
    }
    const double mix = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    const double kernel = threadKernelSeconds() - k0;
    const double total = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    engine.Free();
    const double audio = static_cast<double>(periods) * 512 / kOutputRate;
    return {mix / audio, total / audio, kernel / audio};
}

void mixingCpu()
{
    constexpr double kSeconds = 120.0;
    constexpr double kPacedSeconds = 30.0;
    const auto tracks = showTracks(180.0);
    std::printf("1. Twelve streams, %.0f s of audio each, median of 5 (Velmora track with compressor and\n"
                "   eight active bands, music, ten slots: 5 MP3, 3 WAV, 2 MP3 at 48 kHz)\n",
                kSeconds);

    // Fast-forward: periods rendered back to back, alternating with bare
    // decoding of the same frames by the decoder alone; medians of five rounds, as
    // other work on the machine moves single figures a lot.
    // The ratio is taken within each round, engine against the bare decoding
    // just before it, so that the machine's speed drifting between rounds
    // (other guests on the host) cancels out.
    std::vector<double> bares, mixes, totals, ratios;
    for (int round = 0; round < 5; ++round) {
        bares.push_back(bareDecode(tracks, kSeconds, false));
        const Figures f = runShow(tracks, kSeconds, false);
        mixes.push_back(f.mix);
        totals.push_back(f.total);
        ratios.push_back(f.total / bares.back());
    }
    const double bare = median(bares);
    const Figures fast{median(mixes), median(totals), 0};
    // Real time: one period every 11.6 ms, as a sound card asks for them, so
    // threads wake and sleep as in a show; the decoder alone paced the same.
    const Figures paced = runShow(tracks, kPacedSeconds, true);
    const double barePaced = bareDecode(tracks, kPacedSeconds, true);

    row("mixing (callback thread) share of one core", 100 * fast.mix, "%", "goal < 3 %");
    row("engine total (decode, resample, mix) share", 100 * fast.total, "%", "");
    row("the engine's decoder alone, same frames, share", 100 * bare, "%", "");
    row("engine total / its decoder alone", median(ratios), "x", "goal <= 1.5 x");
    std::printf("   (ratios of the five rounds: %.2f %.2f %.2f %.2f %.2f)\n", ratios[0], ratios[1], ratios[2],
                ratios[3], ratios[4]);
    // The same without the two 48 kHz tracks: what the engine adds when no
    // resampling is needed.
    {
        std::vector<Track> native;
        for (const Track& t : tracks)
            if (std::string(t.kind).find("48k") == std::string::npos)
                native.push_back(t);
        std::vector<double> r;
        for (int round = 0; round < 5; ++round) {
            const double b = bareDecode(native, kSeconds, false);
            r.push_back(runShow(native, kSeconds, false).total / b);
        }
        row("  the same, the ten 44.1 kHz tracks only", median(r), "x", "");
    }
    std::printf("   in real time (%.0f s, periods paced like a sound card):\n", kPacedSeconds);
    row("mixing (callback thread) share of one core", 100 * paced.mix, "%", "goal < 3 %");
    row("  of which in the kernel (waking and sleeping every period)", 100 * paced.mixKernel, "%", "");
    row("engine total share of one core", 100 * paced.total, "%", "");
    row("the engine's decoder alone, paced the same way", 100 * barePaced, "%", "");
    row("engine total / its decoder alone (paced)", paced.total / barePaced, "x", "goal <= 1.5 x");
}

// --- 2: opening hour-long files -------------------------------------------------------

void openLongFiles()
{
    std::printf("2. Opening a 60-minute file (median of 21, file in the page cache)\n");
    const std::string mp3 = g_dir + "/hour.mp3";
    const std::string wav = g_dir + "/hour.wav";
    generate(mp3, kMp3, 44100, 3600);
    generate(wav, kWav, 44100, 3600);

    Engine engine;
    engine.Init(std::make_unique<ManualOutput>());
    for (const auto& [path, name] : {std::pair{mp3, "MP3"}, std::pair{wav, "WAV"}}) {
        std::vector<double> create, bare, seek;
        for (int i = 0; i < 21; ++i) {
            auto c0 = Clock::now();
            const Handle h = engine.StreamCreateFile(path, false);
            create.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
            c0 = Clock::now();
            engine.ChannelSetPosition(h, engine.ChannelGetLength(h) / 100 * (50 + i * 2) / 4 * 4);
            seek.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
            engine.StreamFree(h);

            SF_INFO info{};
            c0 = Clock::now();
            SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
            bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
            sf_close(f);
        }
        const std::string what = std::string("StreamCreateFile, ") + name;
        row(what.c_str(), median(create), "ms", "goal < 50 ms");
        row("  bare sf_open of the same file", median(bare), "ms", "");
        row("  ratio StreamCreateFile / sf_open", median(create) / median(bare), "x", "");
        row("  ChannelSetPosition to 50..90 % (with pre-fill)", median(seek), "ms", "");
    }
    engine.Free();
}

// --- 3: play to sound -------------------------------------------------------------------

void playLatency()
{
    std::printf("3. Frames from ChannelPlay to the first sounding sample (manual output,\n"
                "   period 512; 0 = the first frame of the next period)\n");
    const auto tracks = showTracks(180.0);
    Engine engine;
    auto out = std::make_unique<ManualOutput>(512);
    ManualOutput* manual = out.get();
    engine.Init(std::move(out));
    std::vector<float> period(512 * 2);
    size_t worst = 0;
    std::vector<double> playUs;
    int trials = 0;
    for (int round = 0; round < 10; ++round) {
        for (const Track& t : tracks) {
            const Handle h = engine.StreamCreateFile(t.path, false);
            // Land somewhere inside the track, as a seek by the operator would.
            engine.ChannelSetPosition(h, engine.ChannelGetLength(h) / 97 * (round * 7 + 3) / 4 * 4);
            const auto c0 = Clock::now();
            engine.ChannelPlay(h, false);
            playUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - c0).count());
            manual->render(period.data(), 512);
            size_t first = 512;
            for (size_t i = 0; i < 512; ++i)
                if (period[i * 2] != 0.0f || period[i * 2 + 1] != 0.0f) {
                    first = i;
                    break;
                }
            worst = std::max(worst, first);
            ++trials;
            engine.StreamFree(h);
        }
    }
    engine.Free();
    char what[80];
    std::snprintf(what, sizeof what, "worst of %d opens and seeks", trials);
    row(what, static_cast<double>(worst), "fr", "goal 0 (next period)");
    row("ChannelPlay call itself (median)", median(playUs), "us", "");
}

// --- 4: memory ---------------------------------------------------------------------------

void memory()
{
    std::printf("4. Resident memory with twelve 10-minute streams open and playing\n");
    const auto tracks = showTracks(600.0);
    const long before = statusKb("VmRSS:");
    Engine engine;
    auto out = std::make_unique<ManualOutput>(512);
    ManualOutput* manual = out.get();
    engine.Init(std::move(out));
    std::vector<Handle> handles;
    for (const Track& t : tracks) {
        handles.push_back(engine.StreamCreateFile(t.path, false));
        engine.ChannelPlay(handles.back(), false);
    }
    std::vector<float> period(512 * 2);
    for (int i = 0; i < 44100 * 10 / 512; ++i) // ten seconds of show
        manual->render(period.data(), 512);
    const long during = statusKb("VmRSS:");
    const long peak = statusKb("VmHWM:");
    engine.Free();
    row("resident set of the whole process", during / 1024.0, "MB", "goal < 150 MB");
    row("peak resident set", peak / 1024.0, "MB", "");
    row("of which the engine and its streams", (during - before) / 1024.0, "MB", "");
}

} // namespace

// --- 5: decoding CPU per format, against the ffmpeg command ------------------------

double childCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

void decodeCpu()
{
    struct Format {
        const char* name;
        const char* file;
        const char* options;
    };
    const Format formats[] = {
        {"MP3 192k", "dec.mp3", "-c:a libmp3lame -b:a 192k"},
        {"AAC M4A 192k", "dec-aac.m4a", "-c:a aac -b:a 192k"},
        {"ALAC M4A", "dec-alac.m4a", "-c:a alac"},
        {"WMA 192k", "dec.wma", "-c:a wmav2 -b:a 192k"},
        {"FLAC 16", "dec.flac", "-c:a flac"},
        {"Vorbis q5", "dec.ogg", "-c:a libvorbis -q:a 5"},
        {"Opus 160k (48 kHz, resampled)", "dec.opus", "-c:a libopus -b:a 160k"},
        {"WAV 16", "dec.wav", "-c:a pcm_s16le"},
    };
    const std::string src = g_dir + "/dec-src.wav";
    if (!fs::exists(src) &&
        std::system(("sox -n -r 44100 -c 2 -b 16 '" + src +
                     "' synth 60 sine 110-880 sine 165-1320 synth 60 pinknoise mix vol 0.4")
                        .c_str()) != 0)
        return;
    std::printf("decoding one minute of stereo, CPU ms (engine decoder alone, ffmpeg -threads 1 -f null):\n");
    for (const Format& f : formats) {
        const std::string path = g_dir + "/" + f.file;
        if (!fs::exists(path) && std::system(("ffmpeg -v error -y -i '" + src + "' " + f.options +
                                              " '" + path + "'").c_str()) != 0)
            continue;
        double engine = 1e9, ffmpeg = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double c0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            auto d = Decoder::open(path, false);
            std::vector<float> buf(4096 * 2);
            while (d && d->read(buf.data(), 4096) > 0) {
            }
            engine = std::min(engine, cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0);
            const double k0 = childCpuSeconds();
            if (std::system(("ffmpeg -v error -threads 1 -i '" + path + "' -f null -").c_str()) != 0)
                break;
            ffmpeg = std::min(ffmpeg, childCpuSeconds() - k0);
        }
        const std::string what = std::string("decode ") + f.name + ": engine";
        row(what.c_str(), engine * 1000, "ms", "");
        const std::string ref = std::string("decode ") + f.name + ": ffmpeg -f null";
        row(ref.c_str(), ffmpeg * 1000, "ms", "(same file; includes process start)");
    }
}

int main(int argc, char** argv)
{
    g_dir = argc > 1 ? argv[1] : "/tmp/vl-audio-bench";
    fs::create_directories(g_dir);
    // Material first, so generating it does not land inside a measurement.
    showTracks(180.0);
    showTracks(600.0);
    generate(g_dir + "/hour.mp3", kMp3, 44100, 3600);
    generate(g_dir + "/hour.wav", kWav, 44100, 3600);

    const std::function<void()> figures[] = {mixingCpu, openLongFiles, playLatency, memory,
                                             decodeCpu};
    std::printf("Velmora audio engine figures (%ld cores)\n", sysconf(_SC_NPROCESSORS_ONLN));
    if (argc > 2 && std::string(argv[2]) == "paced") {
        const Figures f = runShow(showTracks(180.0), 20.0, true);
        std::printf("paced: mix %.3f %%, total %.3f %%\n", 100 * f.mix, 100 * f.total);
        return 0;
    }
    if (argc > 2) {
        const int only = std::atoi(argv[2]);
        if (only >= 1 && only <= 5)
            figures[only - 1]();
        return 0;
    }
    for (const auto& f : figures)
        isolated(f);
    return 0;
}
