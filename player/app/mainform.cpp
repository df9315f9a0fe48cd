/*
 * Builds the player's application object on the board: it binds the controls it uses, constructs
 * the decks and features, and wires the doors they use to reach each other. FormCreate runs
 * start-up in this order: audio, the stale temporaries, the global settings, the current program's
 * files, then the decks. FormClose stops background work and audio before it saves every list and
 * setting. A program load runs loadProgramFiles, which fills vlini and the four list boxes, and
 * then loadDecks, which turns that stored state into lamps, bars, selections and deck state.
 * captureDecks does the reverse before a save.
 */
#include "player/app/mainform.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/check/filecheck.h"
#include "player/controls/controltable.h"
#include "player/music/musicdeck.h"
#include "player/fades/fades.h"
#include "player/velmora/transport.h"
#include "player/velmora/velmoradeck.h"
#include "player/programs/portablecopy.h"
#include "player/programs/programpanels.h"
#include "player/slots/slots.h"
#include "player/station/audiopanel.h"
#include "player/remote/remotepanel.h"
#include "audio/preview_player.h"

#include <cstdio>
#include <sys/stat.h>

namespace vl {

namespace {

// Shown at start-up when the demo file is absent; start-up carries on after it.
constexpr const char* kMissingDemo = "          No file demovl.mp3 in the program folder.\n"
                                     "Restore the file, else the program will not work correctly.";
// Heads both the stderr line and the error box when the audio engine fails to start, with the
// cause following it.
constexpr const char* kAudioInitFailed = "Ошибка инициализация аудио";

// The folders a portable copy keeps its tracks in, beside the player.
const char* const kPortableTrackFolders[] = {"tp", "mp1", "mp2", "vl"};

// Buttons disabled at start-up when the global settings mark this run as a portable copy, that is
// when the kUsb field is "1".
const char* const kPortableLocked[] = {"AdvSmoothButton1", "AdvSmoothButton2", "AdvSmoothButton3",
                                       "AdvSmoothButton4", "AdvSmoothButton5", "AdvSmoothButton6"};

} // namespace

// The values are taken by position, so their order must match the member order of Ui; each control
// is looked up by its name in the board's table.
MainForm::Ui MainForm::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.button("AdvSmoothButton14"),
        c.button("AdvSmoothButton17"),
        c.button("AdvSmoothButton19"),
        c.button("AdvSmoothButton9"),
        c.slider("AdvTrackBar1"),
        c.slider("AdvTrackBar23"),
        c.slider("AdvTrackBar24"),
        c.button("LMDSpeedButton1"),
        c.button("LMDSpeedButton40"),
        c.label("Label17"),
        c.label("Label29"),
        c.label("Label30"),
        c.label("Label31"),
        c.label("Label32"),
        c.label("Label33"),
        c.lamp("VrLed1"),
        c.lamp("VrLed2"),
        c.lamp("VrLed3"),
        c.lamp("VrLed4"),
        c.lamp("VrLed5"),
        c.lamp("VrLed6"),
        c.lamp("VrUserLed11"),
        c.lamp("VrUserLed12"),
        c.lamp("VrUserLed13"),
        c.lamp("VrUserLed14")
    };
}

// m_ui is bound in the initialiser list after Board is built, so controls() already holds the
// table; the features below are then built one by one, each given the whole form.
MainForm::MainForm(std::string appDir, audio::Engine& engine, Host& host,
                   std::function<bool(audio::Engine&)> initAudio)
    : Board(std::move(appDir), engine, host), m_initAudio(std::move(initAudio)), m_ui(bindUi(controls()))
{
    bindChrome();
    slots = std::make_unique<Slots>(*this);
    programs = std::make_unique<ProgramPanels>(*this);
    portable = std::make_unique<PortableCopy>(*this);
    velmora = std::make_unique<VelmoraDeck>(*this);
    fades = std::make_unique<Fades>(*this);
    music = std::make_unique<MusicDeck>(*this);
    transport = std::make_unique<VelmoraTransport>(*this, *velmora);
    deviceDirectory = std::make_unique<SdlDeviceDirectory>();
    // The panel gets a factory rather than a player, so it can make a PreviewPlayer for whichever
    // output device name it is handed.
    audioPanel = std::make_unique<AudioPanel>(*this, *deviceDirectory, [](const std::string& device) {
        return std::make_unique<audio::PreviewPlayer>(device);
    });
    fileCheck = std::make_unique<FileCheck>(*this);
    // The audio panel's check request goes through checkFiles, so it runs the same
    // FileCheck::start as a program load.
    audioPanel->onCheck = [this] { checkFiles(); };
    remote = std::make_unique<RemotePanel>(*this);
    // The doors are filled only after every feature they point to exists; the shell door is this
    // form itself.
    doors.velmora = velmora.get();
    doors.music = music.get();
    doors.slots = slots.get();
    doors.fades = fades.get();
    doors.shell = this;
}

MainForm::~MainForm() = default;

void MainForm::bindChrome()
{
    m_ui.Label32.onClick = [this] { Label32Click(); };
    m_ui.Label33.onClick = [this] { Label33Click(); };
    m_ui.LMDSpeedButton1.onClick = [this] { LMDSpeedButton1Click(); };
    m_ui.LMDSpeedButton40.onClick = [this] { LMDSpeedButton40Click(); };
    m_ui.AdvSmoothButton19.onClick = [this] { AdvSmoothButton19Click(); };
    m_ui.AdvSmoothButton9.onClick = [this] { AdvSmoothButton9Click(); };
}

// A list file that LoadList does not load leaves the list box's rows as they were.
void MainForm::loadListIfPresent(ui::ListBox& list, std::string_view ext)
{
    RowList rows;
    if (LoadList(rows, programFile(ext)))
        list.setRows(std::move(rows));
}

void MainForm::loadProgramFiles(bool settingsRequired)
{
    ForgetUntouched(ProgramsDir(AppDir));
    // The extensions in the order they load below; step indexes this array, so each ++step must
    // come right after the load of the entry it counts past.
    const std::string_view order[] = {kExtSettings, kExtSlots, kExtPl1, kExtPl2, kExtVelmora};
    std::size_t step = 0;
    try {
        const std::string settings = programFile(kExtSettings);
        // A settings file that does not load is an error only when settingsRequired is set;
        // start-up passes false.
        if (!vlini.load(settings) && settingsRequired)
            throw FileError("Cannot open file \"" + settings + "\". No such file or directory");
        ++step;
        loadListIfPresent(LMDListBox3, kExtSlots);
        // The slots' files open on other cores while the other lists load.
        slots->openAhead();
        ++step;
        loadListIfPresent(LMDListBox1, kExtPl1);
        ++step;
        loadListIfPresent(LMDListBox2, kExtPl2);
        ++step;
        loadListIfPresent(LMDListBox4, kExtVelmora);
    } catch (const FileError&) {
        // From the file that failed onward, each file that exists on disk is kept untouched, and
        // lstat skips the absent ones. For example, a failure reading the first playlist leaves
        // step at 2, so the pl1, pl2 and Velmora files are kept, while the settings and slots,
        // already loaded, are not.
        for (; step < std::size(order); ++step) {
            const std::string path = programFile(order[step]);
            struct stat st{};
            if (::lstat(path.c_str(), &st) == 0)
                KeepUntouched(path);
        }
        // The FileError is rethrown so the caller still sees the failure.
        throw;
    }
}

void MainForm::checkFiles() { fileCheck->start(); }

void MainForm::silenceDecks()
{
    // Slots first, then each deck's stream only when it holds one; a handle of 0 means no stream.
    slots->stopAll();
    if (velmora->StreamVL != 0)
        engine().ChannelStop(velmora->StreamVL);
    if (music->StreamMP != 0)
        engine().ChannelStop(music->StreamMP);
    // A fade still running would act on the next program's streams (a stop
    // fade would even undo its restored position).
    for (ui::Timer* t : {&fades->faderinvl, &fades->faderoutvl, &fades->faderoutvlstop,
                         &fades->faderinmp, &fades->faderoutmp, &fades->faderoutmpstop})
        t->setEnabled(false);
}

void MainForm::reportLeftBackups()
{
    std::string text;
    // The programs folder is searched before the player's own folder, and the reports are joined
    // with a blank line between them.
    for (const std::string& folder : {AppDir + std::string(kProgramsFolder), AppDir}) {
        for (const LeftBackup& left : FindLeftBackups(folder)) {
            text += text.empty() ? "" : "\n\n";
            text += "A save of \"" + left.file + "\" did not end; the file may be incomplete. " +
                    "Its content before that save is kept in \"" + left.backup + "\".";
        }
    }
    if (!text.empty())
        std::fprintf(stderr, "vl2: %s\n", text.c_str());
    // Said once the window is up.
    if (!text.empty())
        host().post([this, text] { host().showMessage(text); });
}

bool MainForm::FormCreate()
{
    // The Velmora deck is marked stopped before anything else, so its state is defined even if
    // start-up returns early.
    velmora->StateVL = VlState::Stop;
    if (!FileExists(AppDir + std::string(kDemoFile)))
        host().showMessage(kMissingDemo);

    LMDListBox4.setTag(-1);
    LMDListBox1.setTag(-1);
    LMDListBox2.setTag(-1);

    // On failure nothing has been written and m_audioUp stays false, so a later FormClose skips
    // the engine teardown.
    if (!m_initAudio(engine())) {
        // The cause on a line of its own, in the box and on stderr.
        const std::string cause =
            engine().OutputError().empty() ? "the sound output did not start" : engine().OutputError();
        std::fprintf(stderr, "vl2: %s: %s\n", kAudioInitFailed, cause.c_str());
        host().showSystemError(std::string(kAudioInitFailed) + "\n" + cause);
        return false;
    }
    m_audioUp = true;
    audioPanel->start();

    // The programs folder is created before anything is cleaned or loaded from it.
    MakeFolders(AppDir + std::string(kProgramsFolder));
    // Temporaries of saves a crash or power loss interrupted, and of a
    // portable copy's tracks when this is such a copy.
    RemoveStaleTemporaries(AppDir + std::string(kProgramsFolder));
    RemoveStaleTemporaries(AppDir);
    for (const char* tracks : kPortableTrackFolders)
        RemoveStaleTemporaries(AppDir + tracks);
    reportLeftBackups();
    // A global settings file that exists but cannot be read is kept untouched for the run, and the
    // error goes on to the caller with the steps done so far kept.
    try {
        progini.load(AppDir + std::string(kSettingsFile));
    } catch (const FileError&) {
        KeepUntouched(AppDir + std::string(kSettingsFile));
        throw;
    }

    // The current program's name comes from field 1 of its key, and the window position from
    // fields 1 and 2 of kPosProg.
    CurrentProgram = progini.field(kCurrentProg, 1);
    mainForm1.moveTo(progini.number(kPosProg, 1), progini.number(kPosProg, 2));

    if (progini.field(kUsb, 1) == "1") {
        m_ui.AdvSmoothButton14.setEnabled(true);
        for (const char* name : kPortableLocked)
            controls().button(name).setEnabled(false);
        m_ui.AdvSmoothButton17.setCaption(kCaptionHardDrive);
    }

    // With false, a program without its settings file still starts.
    loadProgramFiles(false);

    m_ui.Label31.setText("PROGRAMM: " + CurrentProgram);

    // true marks the start-up load: fillDecks then keeps the slot names, which a later program
    // load resets.
    loadDecks(true);
    return true;
}

void MainForm::FormClose()
{
    // A portable copy still running ends here, not invisibly after the window;
    // so does a file check.
    portable->cancel();
    fileCheck->cancel();
    // Nothing from outside acts on a player that is closing.
    remote->stop();
    if (m_audioUp) {
        // The panel and both deck streams are released before the engine stops, and the slots
        // before the engine is freed.
        audioPanel->stop();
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
    // Each save runs inside attempt; a FileError adds its message to errors on its own line, while
    // any other exception still leaves FormClose at once.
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

    // captureDecks must run before vlini is saved, since it is what writes the deck controls into
    // vlini.
    captureDecks();
    attempt([&] { vlini.save(programFile(kExtSettings)); });

    // The window position and the current program go into progini just before it is saved.
    progini.setNumber(kPosProg, mainForm1.left(), 1);
    progini.setNumber(kPosProg, mainForm1.top(), 2);
    progini.setField(kCurrentProg, 1, CurrentProgram);
    attempt([&] { progini.save(AppDir + std::string(kSettingsFile)); });
    if (!errors.empty())
        throw FileError(errors);
}

void MainForm::loadDecks(bool startUp)
{
    {
        // loading is a scope guard: it ends before the errors are collected, and also if fillDecks
        // throws.
        LoadingProgram loading(*this);
        fillDecks(startUp);
    }
    // Every step has been done; what could not be written back is said once.
    if (std::string errors = takeLoadErrors(); !errors.empty())
        throw FileError(errors);
}

void MainForm::fillDecks(bool startUp)
{
    // Each list starts at row 0 before the stored selections are applied below.
    for (auto* list : {&LMDListBox1, &LMDListBox2, &LMDListBox3, &LMDListBox4})
        list->setItemIndex(0);

    if (auto t = fullTime(LMDListBox4, 16))
        m_ui.Label30.setText(*t);
    // Label29 shows the length of whichever playlist is visible at this point; with neither
    // visible it keeps its text.
    ui::ListBox* visiblePl = LMDListBox1.visible() ? &LMDListBox1
                             : LMDListBox2.visible() ? &LMDListBox2
                                                     : nullptr;
    if (visiblePl)
        if (auto t = fullTime(*visiblePl, 3))
            m_ui.Label29.setText(*t);

    if (!startUp)
        slots->resetNames();
    slots->loadRows();

    // Lamps, bars and selections stored with the program.
    m_ui.VrUserLed11.setLit(vlini.flag(kAutopauseMp));
    m_ui.AdvTrackBar1.setPosition(vlini.number(kMasterMp));
    m_ui.VrLed1.setLit(vlini.flag(kPauseMp));
    m_ui.VrLed2.setLit(vlini.flag(kRepeatMp));
    m_ui.VrLed4.setLit(vlini.flag(kDimMp));
    // A value other than "1" or "2" hides both playlists and leaves both lamps unlit.
    const std::string pl = vlini.field(kPlMp, 1);
    LMDListBox1.setVisible(pl == "1");
    m_ui.VrUserLed13.setLit(pl == "1");
    LMDListBox2.setVisible(pl == "2");
    m_ui.VrUserLed14.setLit(pl == "2");
    LMDListBox1.setItemIndex(vlini.number(kIndexPl1));
    LMDListBox2.setItemIndex(vlini.number(kIndexPl2));
    m_ui.VrUserLed12.setLit(vlini.flag(kAutopauseVl));
    m_ui.VrLed5.setLit(vlini.flag(kPauseVl));
    m_ui.VrLed6.setLit(vlini.flag(kRepeatVl));
    m_ui.VrLed3.setLit(vlini.flag(kDimVl));
    LMDListBox4.setItemIndex(vlini.number(kIndexVl));

    // The pause lamp, already set from vlini, decides whether the Velmora deck starts paused or
    // stopped.
    velmora->StateVL = m_ui.VrLed5.lit() ? VlState::Pause : VlState::Stop;
    music->loadFromProgram();
    velmora->loadFromProgram(startUp);
    // The check runs last, on the lists as this load left them.
    checkFiles();
}

bool MainForm::displayIdle() const
{
    // A deck with no track started is either idle or only loaded.
    const auto still = [](Phase p) { return p == Phase::Idle || p == Phase::Loaded; };
    // A form without a remote panel counts as quiet.
    return still(velmora->PhaseVL) && still(music->PhaseMP) && m_ui.Label17.text().empty() &&
           (!remote || remote->quiet());
}

void MainForm::captureDecks()
{
    vlini.setFlag(kAutopauseMp, m_ui.VrUserLed11.lit());
    vlini.setNumber(kMasterMp, m_ui.AdvTrackBar1.position());
    vlini.setFlag(kPauseMp, m_ui.VrLed1.lit());
    vlini.setFlag(kRepeatMp, m_ui.VrLed2.lit());
    vlini.setFlag(kDimMp, m_ui.VrLed4.lit());
    // "1" is saved only when list 1 is visible; otherwise "2" is written, even when both lists are
    // hidden.
    vlini.setField(kPlMp, 1, LMDListBox1.visible() ? "1" : "2");
    vlini.setNumber(kIndexPl1, LMDListBox1.itemIndex());
    vlini.setNumber(kIndexPl2, LMDListBox2.itemIndex());
    vlini.setNumber(kScrollMp, m_ui.AdvTrackBar23.position());
    vlini.setFlag(kAutopauseVl, m_ui.VrUserLed12.lit());
    vlini.setFlag(kPauseVl, m_ui.VrLed5.lit());
    vlini.setFlag(kRepeatVl, m_ui.VrLed6.lit());
    vlini.setFlag(kDimVl, m_ui.VrLed3.lit());
    vlini.setNumber(kIndexVl, LMDListBox4.itemIndex());
    vlini.setNumber(kScrollVl, m_ui.AdvTrackBar24.position());
}

void MainForm::Label32Click()
{
    // The main menu and the spectrum share the space: opening either one closes the other.
    LMDBackPanel2.setVisible(!LMDBackPanel2.visible());
    if (pb1.height() > 0)
        pb1.setHeight(0);
}

void MainForm::Label33Click()
{
    if (LMDBackPanel2.visible())
        LMDBackPanel2.setVisible(false);
    // Toggles the spectrum between hidden (height 0) and Spectrum::kShownHeight.
    pb1.setHeight(pb1.height() == 0 ? Spectrum::kShownHeight : 0);
}

// Closing goes through the host, which owns the main window.
void MainForm::LMDSpeedButton1Click() { host().closeMainWindow(); }

void MainForm::LMDSpeedButton40Click() { LMDBackPanel8.setVisible(true); }

void MainForm::AdvSmoothButton19Click() { LMDBackPanel8.setVisible(false); }

void MainForm::AdvSmoothButton9Click()
{
    // The new state is the opposite of the main window's, and Form2 and Form3 follow it so all
    // three windows match; the caption is red while they stay on top.
    const bool onTop = !mainForm1.stayOnTop();
    mainForm1.setStayOnTop(onTop);
    Form2.setStayOnTop(onTop);
    Form3.setStayOnTop(onTop);
    m_ui.AdvSmoothButton9.setCaptionColor(onTop ? kRed : kBlack);
    LMDBackPanel2.setVisible(false);
}

} // namespace vl
