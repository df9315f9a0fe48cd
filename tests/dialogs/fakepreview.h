#pragma once
// A preview player that records what a dialog asks of it.

#include "player/dialogs/preview.h"

#include <string>
#include <vector>

namespace vl::test {

class FakePreview : public Preview {
public:
    bool hasFileName() const override { return !fileName.empty(); }
    bool open(const std::string& path) override
    {
        fileName = path;
        calls.push_back("open " + path);
        return openSucceeds;
    }
    std::int64_t lengthMs() const override { return length; }
    bool play() override
    {
        calls.push_back("play");
        return playSucceeds;
    }
    void halt() override { calls.push_back("halt"); }
    void stop() override { calls.push_back("stop"); }
    std::string error() const override { return "no device"; }

    std::string fileName;
    std::vector<std::string> calls;
    std::int64_t length = 0;
    bool openSucceeds = true;
    bool playSucceeds = true;
};

} // namespace vl::test
