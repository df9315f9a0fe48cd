#pragma once
// A player on a fresh application folder (with the demo track), its engine on
// the manual output, a recording host, and a virtual clock that fires the
// form's timers and renders the audio in step.

#include "common/listfile.h"
#include "audio/engine.h"
#include "player/app/mainform.h"
#include "tests/shell/fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl::test {

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the form and runs its start-up; audioWorks = false makes the
    // engine's start fail. With fileError, a FileError the start-up ends
    // with is caught into it, as the player's main does; without, it goes on
    // to the test.
    MainForm& start(bool audioWorks = true, std::string* fileError = nullptr);
    // Advances virtual time; the sound rendered meanwhile is appended to
    // `rendered` (interleaved stereo at 44100 Hz).
    void advance(std::int64_t ms);

    RowList read(const std::string& relative);
    void write(const std::string& relative, const RowList& rows);
    std::string path(const std::string& relative) const { return appDir + relative; }

    std::filesystem::path dir;
    std::string appDir;
    audio::Engine engine;
    audio::ManualOutput* output = nullptr;
    FakeHost host;
    std::unique_ptr<MainForm> form;
    std::unique_ptr<ui::VirtualClock> clock;
    std::vector<float> rendered;
    bool started = false;
    // When set, start() gives the engine this output; it wraps the manual
    // output it stores in `inner`, which the clock renders.
    std::function<std::unique_ptr<audio::Output>(audio::ManualOutput*& inner)> outputMaker;
};

} // namespace vl::test
