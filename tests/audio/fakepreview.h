#pragma once
// A preview player that records what a dialog or the builder asks of it,
// for the tests of both. open() and play() fail on request, and error() then
// tells which failed, as the real player does.

#include "audio/preview.h"

#include <string>
#include <vector>

namespace vl::audio::test {

class FakePreview : public Preview {
public:
    bool hasFileName() const override { return !fileName.empty(); }
    bool open(const std::string& path) override
    {
        fileName = path;
        calls.push_back("open " + path);
        lastError = openSucceeds ? "" : "cannot open " + path;
        return openSucceeds;
    }
    std::int64_t lengthMs() const override { return length; }
    bool play() override
    {
        calls.push_back("play");
        lastError = playSucceeds ? "" : "no device";
        return playSucceeds;
    }
    void halt() override { calls.push_back("halt"); }
    void stop() override { calls.push_back("stop"); }
    std::string error() const override { return lastError; }
    bool probe(const std::string& path, std::int64_t& lengthMs, std::string& error) const override
    {
        lengthMs = length;
        error = openSucceeds ? "" : "cannot open " + path;
        return openSucceeds;
    }

    std::string fileName;
    std::vector<std::string> calls; // "open <path>", "play", "halt", "stop"
    std::int64_t length = 0;
    bool openSucceeds = true;
    bool playSucceeds = true;
    std::string lastError;
};

} // namespace vl::audio::test
