// libFuzzer harness for the engine's open path. The first input byte picks
// the file's extension (low bits) and a mono open (high bit); the rest is the
// file. Each input is written to a temporary file, opened with
// StreamCreateFile and, when that gives a handle, played, seeked to the
// middle and freed, with the audio rendered through a manual output.
//
// One engine serves the whole process: its threads start once.
#include "audio/engine.h"
#include "audio/output.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vl::audio::Engine;
using vl::audio::ManualOutput;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

constexpr const char* kExtensions[] = {".mp3", ".wav", ".flac", ".ogg", ".opus", ".aiff"};
constexpr std::size_t kRenderFrames = 4096;

struct Rig {
    Engine* engine = nullptr;
    ManualOutput* output = nullptr;
    std::string dir;
    std::vector<float> buffer;
};

Rig& rig()
{
    // Never destroyed: the engine's threads run until the process ends.
    static Rig* r = [] {
        auto* made = new Rig;
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl-audio-fuzz-XXXXXX";
        if (!::mkdtemp(dir.data()))
            std::abort();
        made->dir = dir;
        made->engine = new Engine();
        auto out = std::make_unique<ManualOutput>(512);
        made->output = out.get();
        if (!made->engine->Init(std::move(out)))
            std::abort();
        made->buffer.resize(kRenderFrames * vl::audio::kOutputChannels);
        std::atexit([] { ::rmdir(rig().dir.c_str()); });
        return made;
    }();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Rig& r = rig();
    const std::uint8_t select = data[0];
    const bool mono = (select & 0x80) != 0;
    const std::string path = r.dir + "/input" + kExtensions[(select & 0x7F) % 6];

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1)
        std::abort();
    std::fclose(f);

    Engine& e = *r.engine;
    const vl::audio::Handle h = e.StreamCreateFile(path, mono);
    if (h != 0) {
        const std::uint64_t length = e.ChannelGetLength(h);
        check(length != vl::audio::kError);
        check(e.ChannelPlay(h, false));
        r.output->render(r.buffer.data(), kRenderFrames);
        (void)e.ChannelGetLevel(h);
        (void)e.ChannelGetPosition(h);

        const std::uint64_t now = e.ChannelGetLength(h);
        (void)e.ChannelSetPosition(h, now / 2);
        (void)e.ChannelPlay(h, false);
        r.output->render(r.buffer.data(), kRenderFrames);
        float spectrum[512];
        check(e.ChannelGetData(h, spectrum));
        (void)e.ChannelBytes2Seconds(h, e.ChannelGetPosition(h));
        check(e.StreamFree(h));
        check(e.ChannelGetLength(h) == vl::audio::kError);
    }
    ::unlink(path.c_str());
    return 0;
}
