// The music deck on a 10,000-row playlist: one supervision tick while a track
// plays (with its spectrum frame), the playlist edits (move, delete, drag,
// total) and a start that fills in a missing length, which saves the whole
// ".ml1" file. Prints the median and worst of repeated runs in ms.
// Run from the build folder: bench/music/music_bench
#include "common/listfile.h"
#include "audio/engine.h"
#include "audio/output.h"
#include "player/music/musicdeck.h"
#include "player/app/mainform.h"

#include "bench/benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using vl::bench::Clock;
using vl::bench::Figures;
using vl::bench::measure;

void print(const char* what, Figures f)
{
    std::printf("%-52s median %8.3f ms   worst %8.3f ms\n", what, f.median, f.worst);
}

using QuietHost = vl::bench::QuietHost;

} // namespace

int main()
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vlmusicbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const std::string appDir = dir.string() + "/";
    fs::copy_file(VELMORA_DEMO_TRACK, dir / "demovl.mp3");
    fs::create_directories(dir / "programm");

    constexpr int kRows = 10000;
    vl::RowList rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back("Background track " + std::to_string(i) + ";00:01:16;" + appDir +
                       "demovl.mp3;76");
    vl::SaveList(rows, appDir + "programm/NOT.ml1");

    vl::audio::Engine engine;
    QuietHost host;
    {
        auto* output = new vl::audio::ManualOutput();
        vl::MainForm form(appDir, engine, host, [output](vl::audio::Engine& e) {
            return e.Init(std::unique_ptr<vl::audio::Output>(output));
        });
        if (!form.FormCreate())
            return 1;
        vl::MusicDeck& deck = *form.music;
        auto& pl1 = form.LMDListBox1;
        auto& c = form.controls();
        std::vector<float> period(2 * 1323);

        // Starts with a missing length: the fill-in saves the 10,000 rows twice.
        const Figures fill = measure(20, [&](int) {
            pl1.setField(kRows / 2, vl::MusicDeck::kFieldTime, "");
            pl1.setField(kRows / 2, vl::MusicDeck::kFieldDlinna, "");
            pl1.setItemIndex(kRows / 2);
            deck.LMDListBox1DblClick();
        });

        // 30 ms of sound between ticks, rendered outside the measurement.
        std::vector<double> tickMs;
        for (int i = 0; i < 500; ++i) {
            output->render(period.data(), 1323);
            const auto t0 = Clock::now();
            deck.TimermpTimer();
            tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::sort(tickMs.begin(), tickMs.end());
        const Figures tick{tickMs[tickMs.size() / 2], tickMs.back()};
        c.button("LMDSpeedButton35").click();
        c.timer("faderoutmpstop").fire();

        const Figures up = measure(500, [&](int i) {
            pl1.setItemIndex(kRows / 2 + (i % 2));
            deck.LMDSpeedButton7Click();
        });
        const Figures drag = measure(500, [&](int i) {
            pl1.setItemIndex(100);
            deck.dragStart(pl1, 100);
            deck.dragOver(pl1, i % 2 ? kRows - 1 : 0);
            deck.dragEnd(pl1);
        });
        const Figures total = measure(200, [&](int) { deck.summtimempClick(); });
        const Figures del = measure(200, [&](int) {
            pl1.setItemIndex(kRows / 3);
            deck.LMDSpeedButton21Click();
        });

        std::printf("music deck, PL1 of %d rows\n", kRows);
        print("start with lengths filled in and saved", fill);
        print("TimermpTimer tick while playing (with spectrum)", tick);
        print("move up", up);
        print("drag one row across the list", drag);
        print("full time (summtimempClick)", total);
        print("delete a row and recompute the total", del);
        form.FormClose();
    }
    fs::remove_all(dir);
    return 0;
}
