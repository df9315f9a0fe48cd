// The browsing dialogs at show scale: listing a folder of 10,000 files with
// the mask, appending 200 ticked files to a Velmora list of 10,000 rows (one
// preview open and one total per file), and the preview's open of one long
// MP3, which is what every append and every click in the file list costs.
// Prints the median and worst of repeated runs.
// Run from the build folder: bench/dialogs/dialogs_bench
#include "common/listfile.h"
#include "audio/engine.h"
#include "audio/output.h"
#include "player/dialogs/editprogram.h"
#include "player/app/mainform.h"
#include "player/velmora/velmoradeck.h"

#include "bench/benchsupport.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>
#include <thread>
#include <mutex>
#include <functional>
#include <deque>
#include <condition_variable>

namespace {

using vl::bench::Clock;
using vl::bench::Figures;
using vl::bench::measure;

using QuietHost = vl::bench::QuietHost;

// The host as the window has it: work on a thread of its own, its result
// and every posted step queued for the UI thread, which the bench drains
// one event at a time, timing each: the longest is the UI thread's block.
class QueuedHost final : public QuietHost {
public:
    void runInBackground(std::function<void()> work, std::function<void()> done) override
    {
        m_threads.emplace_back([this, work = std::move(work), done = std::move(done)] {
            work();
            post(done);
        });
    }
    void post(std::function<void()> fn) override
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
        m_ready.notify_one();
    }
    // Runs queued events until `idle` holds after one; returns the longest.
    double drainUntil(const std::function<bool()>& idle)
    {
        double longest = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait_for(lock, std::chrono::seconds(30), [this] { return !m_queue.empty(); });
                if (m_queue.empty())
                    return longest;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const auto a = Clock::now();
            fn();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            if (idle())
                return longest;
        }
    }
    ~QueuedHost() override
    {
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
};

// A 440 Hz tone of `seconds`, mono at 44.1 kHz, in the given format.
bool writeTone(const std::string& path, int format, double seconds)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> block(44100);
    const auto total = static_cast<sf_count_t>(seconds * 44100);
    for (sf_count_t at = 0; at < total;) {
        const sf_count_t n = std::min<sf_count_t>(total - at, sf_count_t(block.size()));
        for (sf_count_t i = 0; i < n; ++i)
            block[std::size_t(i)] = 0.3f * std::sin(2 * M_PI * 440 * double(at + i) / 44100);
        sf_write_float(f, block.data(), n);
        at += n;
    }
    sf_close(f);
    return true;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vldlgbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const std::string appDir = dir.string() + "/";
    fs::create_directories(dir / "programm");
    std::ofstream(dir / "demovl.mp3") << "";

    // A folder of 10,000 names, two thirds of them listed by the mask.
    const fs::path many = dir / "many";
    fs::create_directories(many);
    const char* ext[] = {".mp3", ".wav", ".txt"};
    for (int i = 0; i < 10000; ++i)
        std::ofstream(many / ("track " + std::to_string(i) + ext[i % 3]));

    // 200 one-second WAV files and one long MP3.
    const fs::path ticked = dir / "ticked";
    fs::create_directories(ticked);
    for (int i = 0; i < 200; ++i)
        writeTone((ticked / ("cue " + std::to_string(i) + ".wav")).string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
    constexpr double kLongMinutes = 20;
    const std::string longMp3 = (dir / "long.mp3").string();
    const bool haveMp3 = writeTone(longMp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kLongMinutes * 60);

    constexpr int kRows = 10000;
    vl::RowList rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back("Track number " + std::to_string(i) + ";00:04:10;/m/t" + std::to_string(i) +
                       ".mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;250");
    vl::SaveList(rows, appDir + "programm/NOT.vl1");

    vl::audio::Engine engine;
    QueuedHost host;
    {
        vl::MainForm form(appDir, engine, host, [](vl::audio::Engine& e) {
            return e.Init(std::make_unique<vl::audio::ManualOutput>());
        });
        if (!form.FormCreate())
            return 1;
        vl::EditProgramDialog dlg(form);
        auto& files = dlg.CheckFileListBoxEx1;

        const Figures list = measure(20, [&](int) { files.setFolder(many.string()); });
        std::printf("list a folder of 10000 names (%zu listed): median %.2f ms, worst %.2f ms\n",
                    files.count(), list.median, list.worst);

        const Figures listTicked = measure(5, [&](int) { files.setFolder(ticked.string()); });
        std::printf("list a folder of 200 audio files (each recognised by its content): median %.1f ms\n",
                    listTicked.median);
        double longestBlock = 0;
        const Figures append = measure(5, [&](int) {
            dlg.AdvSmoothButton2Click();
            const auto a = Clock::now();
            dlg.AdvSmoothButton5Click(); // ADD TO VL, then the ticks are cleared
            longestBlock = std::max(longestBlock,
                                    std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            longestBlock = std::max(longestBlock,
                                    host.drainUntil([&] { return dlg.CheckFileListBoxEx1.checkedCount() == 0; }));
        });
        std::printf("ADD TO VL of 200 files onto %d rows: median %.1f ms, worst %.1f ms "
                    "(%.2f ms per file); list now %zu rows\n",
                    kRows, append.median, append.worst, append.median / 200, form.LMDListBox4.count());
        std::printf("FIGURE\tADD TO VL, 200 files onto 10,000 rows, longest UI block\t%.3f\tms\t< 16 ms\n",
                    longestBlock);
        std::printf("FIGURE\tADD TO VL, 200 files onto 10,000 rows, to the last row\t%.3f\tms\tbackground\n",
                    append.median);

        if (haveMp3) {
            const Figures open = measure(10, [&](int) { dlg.preview().open(longMp3); });
            std::printf("preview open of a %.0f-minute MP3 (length %lld ms): median %.1f ms, worst %.1f ms\n",
                        kLongMinutes, static_cast<long long>(dlg.preview().lengthMs()), open.median,
                        open.worst);
        } else {
            std::printf("libsndfile here cannot write MP3; long-file open not measured\n");
        }
        form.velmora->freeStream();
    }
    engine.Free();
    fs::remove_all(dir);
    return 0;
}
