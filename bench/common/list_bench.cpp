// Load and save of a 10,000-row Velmora list: prints the median and worst of
// repeated runs. Run from the build folder: bench/common/list_bench
#include "common/listfile.h"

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

} // namespace

int main()
{
    char tmpl[] = "/tmp/vlbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    // The list file lives inside the new temporary folder, which is removed at the end.
    const std::string file = std::string(tmpl) + "/big.vl1";

    vl::RowList rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back("Track number " + std::to_string(i) + ";00:03:25;/home/operator/Music/show/Track " +
                       std::to_string(i) + ".mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;205");
    // One save before timing, so every timed save replaces an existing file.
    vl::SaveList(rows, file);

    const Figures save = measure(50, [&](int i) {
        // Each run edits field 7 of a different row: i*37 % 10000 gives rows 0, 37, 74, …; run 3
        // writes "3" into row 111, so each save writes changed content.
        vl::WriteListField(rows, std::size_t(i * 37 % 10000), 7, std::to_string(i % 31));
        vl::SaveList(rows, file);
    });
    const Figures load = measure(50, [&](int) {
        // A fresh list each run, so loads do not pile up rows.
        vl::RowList loaded;
        vl::LoadList(loaded, file);
    });

    std::printf("%-36s %10s %10s %8s\n", "10,000-row Velmora list", "median ms", "worst ms", "goal ms");
    std::printf("%-36s %10.2f %10.2f %8s\n", "save (atomic, flushed to disk)", save.median, save.worst, "< 10");
    std::printf("%-36s %10.2f %10.2f %8s\n", "load", load.median, load.worst, "< 10");
    // Tab-separated FIGURE lines with the same medians, for tools that read them.
    std::printf("FIGURE\t10,000-row Velmora list: save, median\t%.3f\tms\t< 10 ms\n", save.median);
    std::printf("FIGURE\t10,000-row Velmora list: load, median\t%.3f\tms\t< 10 ms\n", load.median);
    std::printf("file size: %ld bytes\n", static_cast<long>(std::filesystem::file_size(file)));
    std::filesystem::remove_all(tmpl);
    return 0;
}
