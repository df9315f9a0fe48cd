// Prints what the builder and the preview player cost at show scale:
// 10,000-row lists chosen, shown and saved, and a 60-minute MP3 measured
// and started. Figures only; nothing here passes or fails.

#include "builder/tallyfoldform.h"
#include "builder/tallyfoldmodel.h"
#include "common/listfile.h"
#include "audio/preview_player.h"

#include <QApplication>
#include <QListWidget>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace vl;
using namespace vl::builder;

namespace {

// Times one call of f with the steady clock and returns milliseconds; each figure below is a
// single run, not the median of repeated runs that measure in benchsupport gives.
double Ms(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A preview that opens, plays and probes nothing and always reports success with a length of 0 ms,
// so the model and window timings exclude any audio decoding.
class NoPreview : public audio::Preview {
public:
    bool hasFileName() const override { return false; }
    bool open(const std::string&) override { return true; }
    std::int64_t lengthMs() const override { return 0; }
    bool play() override { return true; }
    void halt() override {}
    void stop() override {}
    std::string error() const override { return {}; }
    bool probe(const std::string&, std::int64_t& lengthMs, std::string&) const override
    {
        lengthMs = 0;
        return true;
    }
};

// Mono at 8 kHz: as long as a show track, but quick to encode.
bool WriteMp3(const fs::path& path, int seconds)
{
    // One block holds exactly one second at 8000 frames per second, so the loop below writes
    // `seconds` copies of it: 3600 seconds gives 28,800,000 frames.
    constexpr int kRate = 8000;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> block(kRate);
    // A 440 Hz sine at amplitude 0.3, computed once for the block and reused for every second.
    for (int i = 0; i < kRate; ++i)
        block[std::size_t(i)] = 0.3f * float(std::sin(2 * M_PI * 440 * i / kRate));
    for (int s = 0; s < seconds; ++s)
        sf_writef_float(f, block.data(), kRate);
    sf_close(f);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, so Qt takes the offscreen platform and needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // mkdtemp replaces the XXXXXX in place, so tmpl then names the created folder; if it fails the
    // bench exits with 1.
    char tmpl[] = "/tmp/vlbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    fs::create_directories(root / "programm");
    // Ends in '/', so file and folder names can be appended directly.
    const std::string appDir = root.string() + "/";

    constexpr int kRows = 10000;
    RowList velmora, music, slotRows;
    // Velmora rows carry 16 semicolon-separated fields and music rows 4; both lists get the same
    // 10,000 row indices.
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        velmora.push_back("Track " + n + ";00:03:00;/music/show/track " + n +
                          ".mp3;0;50;100;15;15;15;15;15;15;15;15;15;0;180");
        music.push_back("Song " + n + ";00:03:00;/music/bg/song " + n + ".mp3;180");
    }
    // The slot list is ten rows of three fields each.
    for (int i = 0; i < 10; ++i)
        slotRows.push_back("/jingles/j" + std::to_string(i) + ".wav;100;j" + std::to_string(i));
    SaveList(velmora, root / "big.vl1");
    SaveList(music, root / "big.ml1");
    SaveList(music, root / "big.ml2");
    SaveList(slotRows, root / "big.tp1");

    NoPreview preview;
    TallyfoldModel model(preview);
    model.FormCreate(appDir);
    // One timing over all four pages: each gets the path root/"big" plus that page's extension,
    // and the name "big".
    const double choose = Ms([&] {
        for (ListPage p : {ListPage::Velmora, ListPage::Pl1, ListPage::Pl2, ListPage::Slots})
            model.FileListBoxExChange(p, (root / ("big" + std::string(PageInfo(p).extension))).string(),
                                      "big");
    });
    // These fields are set before the save click; the label printed afterwards shows what the save
    // reported.
    model.AdvEdit2 = "bench";
    model.ElCheckBox1 = true;
    const double save = Ms([&] { model.AdvSmoothButton2Click(); });
    std::printf("model: choose 3 x %d rows + 10 slots  %8.2f ms\n", kRows, choose);
    std::printf("model: save the five files (%s)     %8.2f ms\n", model.LMDLabel1.text.c_str(), save);

    {
        // Scoped so that the form and its widgets are destroyed before the MP3 part starts.
        TTallyfoldForm form(appDir, std::make_unique<NoPreview>());
        form.reportError = [](const QString& e) { std::printf("error: %s\n", qPrintable(e)); };
        form.showFolder(ListPage::Velmora, QString::fromStdString(root.string()));
        auto* files = form.findChild<QListWidget*>("FileListBoxEx1");
        auto* shown = form.findChild<QListWidget*>("LMDListBox4");
        // Selecting row 0 of the file list picks big.vl1; the time covers loading it and filling
        // the shown list, whose count is printed.
        const double pick = Ms([&] { files->setCurrentRow(0); });
        std::printf("window: choose and show %d rows       %8.2f ms (%d shown)\n", kRows, pick,
                    shown->count());
    }

    const fs::path mp3 = root / "hour.mp3";
    // 3600 one-second blocks make the 60-minute file.
    const double make = Ms([&] { WriteMp3(mp3, 3600); });
    std::printf("made a 60-minute MP3 (%.1f MB)         %8.0f ms\n",
                double(fs::file_size(mp3)) / 1e6, make);
    std::int64_t length = 0;
    // The player is built inside the lambda, so its construction and destruction are counted in
    // the probe time.
    const double probe = Ms([&] {
        audio::PreviewPlayer prober;
        prober.open(mp3);
        length = prober.lengthMs();
    });
    std::printf("preview: length of the 60-minute MP3  %8.2f ms (%lld ms)\n", probe, (long long)length);

    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio::PreviewPlayer player;
    const double start = Ms([&] { player.open(mp3); player.play(); });
    std::printf("preview: open and start it            %8.2f ms (%s)\n", start,
                player.isPlaying() ? "playing" : player.error().c_str());
    const double stop = Ms([&] { player.stop(); });
    std::printf("preview: stop                         %8.2f ms\n", stop);

    // Removes the whole temporary tree, the lists and the MP3 included.
    fs::remove_all(root);
    return 0;
}
