#include "player/app/mainform.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/controltable.h"
#include "player/music/musicdeck.h"
#include "player/fades/fades.h"
#include "player/velmora/transport.h"
#include "player/velmora/velmoradeck.h"
#include "player/programs/portablecopy.h"
#include "player/programs/programpanels.h"
#include "player/slots/slots.h"

#include <sys/stat.h>

namespace vl {

namespace {

constexpr const char* kMissingDemo = "          No file demovl.mp3 in the program folder.\n"
                                     "Restore the file, else the program will not work correctly.";
constexpr const char* kAudioInitFailed = "Ошибка инициализация аудио";

const char* const kPortableLocked[] = {"AdvSmoothButton1", "AdvSmoothButton2", "AdvSmoothButton3",
                                       "AdvSmoothButton4", "AdvSmoothButton5", "AdvSmoothButton6"};

} // namespace

MainForm::MainForm(std::string appDir, audio::Engine& engine, Host& host,
                   std::function<bool(audio::Engine&)> initAudio)
    : Board(std::move(appDir), engine, host), m_initAudio(std::move(initAudio))
{
    bindChrome();
    slots = std::make_unique<Slots>(*this);
    programs = std::make_unique<ProgramPanels>(*this);
    portable = std::make_unique<PortableCopy>(*this);
    velmora = std::make_unique<VelmoraDeck>(*this);
    fades = std::make_unique<Fades>(*this);
    music = std::make_unique<MusicDeck>(*this);
    transport = std::make_unique<VelmoraTransport>(*this, *velmora);
    doors.velmora = velmora.get();
    doors.music = music.get();
    doors.slots = slots.get();
    doors.fades = fades.get();
    doors.shell = this;
}

MainForm::~MainForm() = default;

void MainForm::bindChrome()
{
    controls().label("Label32").onClick = [this] { Label32Click(); };
    controls().label("Label33").onClick = [this] { Label33Click(); };
    controls().button("LMDSpeedButton1").onClick = [this] { LMDSpeedButton1Click(); };
    controls().button("LMDSpeedButton40").onClick = [this] { LMDSpeedButton40Click(); };
    controls().button("AdvSmoothButton19").onClick = [this] { AdvSmoothButton19Click(); };
    controls().button("AdvSmoothButton9").onClick = [this] { AdvSmoothButton9Click(); };
}

void MainForm::loadListIfPresent(ui::ListBox& list, std::string_view ext)
{
    RowList rows;
    if (LoadList(rows, programFile(ext)))
        list.setRows(std::move(rows));
}

void MainForm::loadProgramFiles(bool settingsRequired)
{
    ForgetUntouched(ProgramsDir(AppDir));
    const std::string_view order[] = {kExtSettings, kExtSlots, kExtPl1, kExtPl2, kExtVelmora};
    std::size_t step = 0;
    try {
        const std::string settings = programFile(kExtSettings);
        if (!vlini.load(settings) && settingsRequired)
            throw FileError("Cannot open file \"" + settings + "\". No such file or directory");
        ++step;
        loadListIfPresent(LMDListBox3, kExtSlots);
        ++step;
        loadListIfPresent(LMDListBox1, kExtPl1);
        ++step;
        loadListIfPresent(LMDListBox2, kExtPl2);
        ++step;
        loadListIfPresent(LMDListBox4, kExtVelmora);
    } catch (const FileError&) {
        for (; step < std::size(order); ++step) {
            const std::string path = programFile(order[step]);
            struct stat st{};
            if (::lstat(path.c_str(), &st) == 0)
                KeepUntouched(path);
        }
        throw;
    }
}

void MainForm::silenceDecks()
{
    slots->stopAll();
    if (velmora->StreamVL != 0)
        engine().ChannelStop(velmora->StreamVL);
    if (music->StreamMP != 0)
        engine().ChannelStop(music->StreamMP);
    // A fade still running would act on the next program's streams (a stop
    // fade would even undo its restored position).
    for (const char* t : {"faderinvl", "faderoutvl", "faderoutvlstop", "faderinmp", "faderoutmp",
                          "faderoutmpstop"})
        controls().timer(t).setEnabled(false);
}

bool MainForm::FormCreate()
{
    velmora->StateVL = VlState::Stop;
    if (!FileExists(AppDir + std::string(kDemoFile)))
        host().showMessage(kMissingDemo);

    LMDListBox4.setTag(-1);
    LMDListBox1.setTag(-1);
    LMDListBox2.setTag(-1);

    if (!m_initAudio(engine())) {
        host().showSystemError(kAudioInitFailed);
        return false;
    }
    m_audioUp = true;

    MakeFolders(AppDir + std::string(kProgramsFolder));
    // Temporaries of saves a crash or power loss interrupted.
    RemoveStaleTemporaries(AppDir + std::string(kProgramsFolder));
    RemoveStaleTemporaries(AppDir);
    try {
        progini.load(AppDir + std::string(kSettingsFile));
    } catch (const FileError&) {
        KeepUntouched(AppDir + std::string(kSettingsFile));
        throw;
    }

    CurrentProgram = progini.field(kCurrentProg, 1);
    mainForm1.moveTo(progini.number(kPosProg, 1), progini.number(kPosProg, 2));

    if (progini.field(kUsb, 1) == "1") {
        controls().button("AdvSmoothButton14").setEnabled(true);
        for (const char* name : kPortableLocked)
            controls().button(name).setEnabled(false);
        controls().button("AdvSmoothButton17").setCaption(kCaptionHardDrive);
    }

    loadProgramFiles(false);

    controls().label("Label31").setText("PROGRAMM: " + CurrentProgram);

    loadDecks(true);
    return true;
}

void MainForm::FormClose()
{
    // A portable copy still running ends here, not invisibly after the window.
    portable->cancel();
    if (m_audioUp) {
        velmora->freeStream();
        music->freeStream();
        engine().Stop();
        slots->freeAll();
        engine().Free();
        m_audioUp = false;
    }

    // Every file is attempted even when an earlier one fails: one unwritable
    // list must not cost the others. The errors are reported together.
    std::string errors;
    const auto attempt = [&errors](auto&& save) {
        try {
            save();
        } catch (const FileError& e) {
            errors += errors.empty() ? "" : "\n";
            errors += e.what();
        }
    };
    attempt([&] { SaveList(LMDListBox3.rows(), programFile(kExtSlots)); });
    attempt([&] { SaveList(LMDListBox1.rows(), programFile(kExtPl1)); });
    attempt([&] { SaveList(LMDListBox2.rows(), programFile(kExtPl2)); });
    attempt([&] { SaveList(LMDListBox4.rows(), programFile(kExtVelmora)); });

    captureDecks();
    attempt([&] { vlini.save(programFile(kExtSettings)); });

    progini.setNumber(kPosProg, mainForm1.left(), 1);
    progini.setNumber(kPosProg, mainForm1.top(), 2);
    progini.setField(kCurrentProg, 1, CurrentProgram);
    attempt([&] { progini.save(AppDir + std::string(kSettingsFile)); });
    if (!errors.empty())
        throw FileError(errors);
}

void MainForm::loadDecks(bool startUp)
{
    for (auto* list : {&LMDListBox1, &LMDListBox2, &LMDListBox3, &LMDListBox4})
        list->setItemIndex(0);

    if (auto t = fullTime(LMDListBox4, 16))
        controls().label("Label30").setText(*t);
    ui::ListBox* visiblePl = LMDListBox1.visible() ? &LMDListBox1
                             : LMDListBox2.visible() ? &LMDListBox2
                                                     : nullptr;
    if (visiblePl)
        if (auto t = fullTime(*visiblePl, 3))
            controls().label("Label29").setText(*t);

    if (!startUp)
        for (int k = 0; k < 10; ++k)
            controls().label(kSlotNames[k].label).setText(k == 0 ? "demovl" : "");
    slots->loadRows();

    // Lamps, bars and selections stored with the program.
    auto& c = controls();
    c.lamp("VrUserLed11").setLit(vlini.flag(kAutopauseMp));
    c.slider("AdvTrackBar1").setPosition(vlini.number(kMasterMp));
    c.lamp("VrLed1").setLit(vlini.flag(kPauseMp));
    c.lamp("VrLed2").setLit(vlini.flag(kRepeatMp));
    c.lamp("VrLed4").setLit(vlini.flag(kDimMp));
    const std::string pl = vlini.field(kPlMp, 1);
    LMDListBox1.setVisible(pl == "1");
    c.lamp("VrUserLed13").setLit(pl == "1");
    LMDListBox2.setVisible(pl == "2");
    c.lamp("VrUserLed14").setLit(pl == "2");
    LMDListBox1.setItemIndex(vlini.number(kIndexPl1));
    LMDListBox2.setItemIndex(vlini.number(kIndexPl2));
    c.lamp("VrUserLed12").setLit(vlini.flag(kAutopauseVl));
    c.lamp("VrLed5").setLit(vlini.flag(kPauseVl));
    c.lamp("VrLed6").setLit(vlini.flag(kRepeatVl));
    c.lamp("VrLed3").setLit(vlini.flag(kDimVl));
    LMDListBox4.setItemIndex(vlini.number(kIndexVl));

    velmora->StateVL = c.lamp("VrLed5").lit() ? VlState::Pause : VlState::Stop;
    music->loadFromProgram();
    velmora->loadFromProgram(startUp);
}

void MainForm::captureDecks()
{
    auto& c = controls();
    vlini.setFlag(kAutopauseMp, c.lamp("VrUserLed11").lit());
    vlini.setNumber(kMasterMp, c.slider("AdvTrackBar1").position());
    vlini.setFlag(kPauseMp, c.lamp("VrLed1").lit());
    vlini.setFlag(kRepeatMp, c.lamp("VrLed2").lit());
    vlini.setFlag(kDimMp, c.lamp("VrLed4").lit());
    vlini.setField(kPlMp, 1, LMDListBox1.visible() ? "1" : "2");
    vlini.setNumber(kIndexPl1, LMDListBox1.itemIndex());
    vlini.setNumber(kIndexPl2, LMDListBox2.itemIndex());
    vlini.setNumber(kScrollMp, c.slider("AdvTrackBar23").position());
    vlini.setFlag(kAutopauseVl, c.lamp("VrUserLed12").lit());
    vlini.setFlag(kPauseVl, c.lamp("VrLed5").lit());
    vlini.setFlag(kRepeatVl, c.lamp("VrLed6").lit());
    vlini.setFlag(kDimVl, c.lamp("VrLed3").lit());
    vlini.setNumber(kIndexVl, LMDListBox4.itemIndex());
    vlini.setNumber(kScrollVl, c.slider("AdvTrackBar24").position());
}

void MainForm::Label32Click()
{
    LMDBackPanel2.setVisible(!LMDBackPanel2.visible());
    if (pb1.height() > 0)
        pb1.setHeight(0);
}

void MainForm::Label33Click()
{
    if (LMDBackPanel2.visible())
        LMDBackPanel2.setVisible(false);
    pb1.setHeight(pb1.height() == 0 ? Spectrum::kShownHeight : 0);
}

void MainForm::LMDSpeedButton1Click() { host().closeMainWindow(); }

void MainForm::LMDSpeedButton40Click() { LMDBackPanel8.setVisible(true); }

void MainForm::AdvSmoothButton19Click() { LMDBackPanel8.setVisible(false); }

void MainForm::AdvSmoothButton9Click()
{
    const bool onTop = !mainForm1.stayOnTop();
    mainForm1.setStayOnTop(onTop);
    Form2.setStayOnTop(onTop);
    Form3.setStayOnTop(onTop);
    controls().button("AdvSmoothButton9").setCaptionColor(onTop ? kRed : kBlack);
    LMDBackPanel2.setVisible(false);
}

} // namespace vl
