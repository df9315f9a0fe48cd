// One mixer change on a 10,000-row Velmora list, including its atomic save of
// the ".vl1" file, and one opening of a row (which runs every change
// operation). Prints the median and worst of repeated runs; the goal for a
// mixer change is under 5 ms, so dragging a slider stays smooth.
// Run from the build folder: bench/velmora/velmora_bench
#include "common/listfile.h"
#include "audio/engine.h"
#include "audio/output.h"
#include "player/app/mainform.h"
#include "player/velmora/velmoradeck.h"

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

using QuietHost = vl::bench::QuietHost;

} // namespace

int main()
{
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/vlvelbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const std::string appDir = dir.string() + "/";
    fs::copy_file(VELMORA_DEMO_TRACK, dir / "demovl.mp3");
    fs::create_directories(dir / "programm");

    constexpr int kRows = 10000;
    vl::RowList rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back("Track number " + std::to_string(i) + ";00:04:10;" + appDir +
                       "demovl.mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;250");
    vl::SaveList(rows, appDir + "programm/NOT.vl1");

    vl::audio::Engine engine;
    QuietHost host;
    {
        vl::MainForm form(appDir, engine, host, [](vl::audio::Engine& e) {
            return e.Init(std::make_unique<vl::audio::ManualOutput>());
        });
        if (!form.FormCreate())
            return 1;
        form.LMDListBox4.click(kRows / 2);

        // A slider dragged through its range: each step is one change with its save.
        auto& eq = form.controls().slider("AdvTrackBar18");
        const Figures change = measure(300, [&](int i) { eq.setPosition(i % 2 ? 30 : 0); });
        std::printf("mixer change + save, %d rows: median %.3f ms, worst %.3f ms (goal < 5 ms)\n",
                    kRows, change.median, change.worst);

        const Figures open = measure(30, [&](int i) { form.LMDListBox4.click(i * 97 % kRows); });
        std::printf("row opening (all change operations and saves), %d rows: median %.3f ms, "
                    "worst %.3f ms\n",
                    kRows, open.median, open.worst);
        const auto bytes = fs::file_size(appDir + "programm/NOT.vl1");
        std::printf("list file: %llu bytes\n", static_cast<unsigned long long>(bytes));
        form.velmora->freeStream();
    }
    engine.Free();
    fs::remove_all(dir);
    return 0;
}
