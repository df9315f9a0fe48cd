/*
 * Stands in for the preview player: open, play and stop append to calls in order, open keeps its
 * path as fileName, openSucceeds and playSucceeds set what open and play return, and error names
 * that path.
 */
#pragma once
// A preview player that records what the builder asks of it.

#include "builder/tallyfoldmodel.h"

#include <string>
#include <vector>

namespace vl::builder {

class FakePreview : public PreviewPort {
public:
    bool hasFileName() const override { return !fileName.empty(); }
    bool open(const std::string& path) override
    {
        fileName = path;
        calls.push_back("open " + path);
        return openSucceeds;
    }
    bool play() override
    {
        calls.push_back("play");
        return playSucceeds;
    }
    void stop() override { calls.push_back("stop"); }
    std::string error() const override { return "cannot open " + fileName; }

    std::string fileName;
    std::vector<std::string> calls;
    bool openSucceeds = true;
    bool playSucceeds = true;
};

} // namespace vl::builder
