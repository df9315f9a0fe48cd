#pragma once
// Shared by the benchmark programs: timing repeated runs, and a host that
// shows nothing.

#include "player/controls/host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vl::bench {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median, worst; // milliseconds
};

// Runs fn(i) for i in [0, runs) and returns the median and worst time.
template <typename Fn>
Figures measure(int runs, Fn fn)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Messages go nowhere; file errors to stderr, so a broken run is seen.
class QuietHost : public Host {
public:
    void showMessage(const std::string&) override {}
    void showSystemError(const std::string&) override {}
    void showFileError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void closeMainWindow() override {}
};

} // namespace vl::bench
