/*
 * Gives each test a temporary application folder holding a copy of the demo track, then builds the
 * main form on demand over the fixture's engine and host. A virtual clock drives the form's
 * timers, and each advance also renders audio from the manual output into `rendered`. start() must
 * run before advance(), which uses the clock start() creates. TearDown releases the clock, the
 * form and the engine before deleting the folder.
 */
#include "tests/shell/playerfixture.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace vl::test {

void PlayerFixture::SetUp()
{
    char tmpl[] = "/tmp/vlplayerXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    appDir = dir.string() + "/";
    fs::copy_file(VELMORA_DEMO_TRACK, dir / "demovl.mp3");
}

void PlayerFixture::TearDown()
{
    clock.reset();
    form.reset();
    engine.Free();
    // Restores the owner's rights first, so remove_all can still enter and delete the folder if a
    // test took them away.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
}

MainForm& PlayerFixture::start(bool audioWorks, std::string* fileError)
{
    clock.reset(); // before the form whose timers it watches
    form.reset();
    form = std::make_unique<MainForm>(appDir, engine, host, [this, audioWorks](audio::Engine& e) {
        if (!audioWorks)
            return false;
        if (outputMaker)
            return e.Init(outputMaker(output));
        auto out = std::make_unique<audio::ManualOutput>();
        output = out.get();
        return e.Init(std::move(out));
    });
    if (fileError) {
        try {
            started = form->FormCreate();
        } catch (const FileError& e) {
            *fileError = e.what();
            // A start-up that ends in a caught FileError still counts as started.
            started = true;
        }
    } else {
        started = form->FormCreate();
    }
    clock = std::make_unique<ui::VirtualClock>(form->controls().timers());
    clock->onAdvance = [this](std::int64_t ms) {
        if (!output)
            return;
        // 44.1 frames per millisecond: 100 ms gives 100*441/10 = 4410 frames, and the buffer grows
        // by two floats per frame for interleaved stereo.
        const auto frames = static_cast<std::size_t>(ms * 441 / 10);
        const std::size_t at = rendered.size();
        rendered.resize(at + frames * 2);
        output->render(rendered.data() + at, frames);
    };
    return *form;
}

void PlayerFixture::advance(std::int64_t ms) { clock->advance(ms); }

RowList PlayerFixture::read(const std::string& relative)
{
    RowList rows;
    EXPECT_TRUE(LoadList(rows, appDir + relative)) << relative;
    return rows;
}

void PlayerFixture::write(const std::string& relative, const RowList& rows)
{
    fs::create_directories((dir / relative).parent_path());
    SaveList(rows, appDir + relative);
}

} // namespace vl::test
