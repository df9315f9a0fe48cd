/*
 * Wires the edit-program window: ten TP buttons with lamps, three append buttons, preview play and
 * halt, and the file list's double-click. Appends go through TrackDialog::appendTicked, and a
 * complete append clears the ticks through UNCHECK ALL. TP assignments write to the main window's
 * slot list LMDListBox3 and to doors.slots, and they must follow slot order: slot n is refused
 * until slot n - 1 is filled. The constructor takes over the main window's AdvSmoothButton3 and
 * its showEditDialog hook, and the destructor clears both.
 */
#include "player/dialogs/editprogram.h"

#include "common/listrow.h"
#include "player/controls/controltable.h"
#include "player/controls/board.h"

namespace vl {

// Indexed by slot number minus one. The button names do not follow slot order, so this table alone
// ties TP n to its controls.
const EditProgramDialog::TpNames EditProgramDialog::kTp[10] = {
    {"AdvSmoothButton15", "VrUserLed12"}, {"AdvSmoothButton16", "VrUserLed9"},
    {"AdvSmoothButton11", "VrUserLed1"},  {"AdvSmoothButton12", "VrUserLed8"},
    {"AdvSmoothButton13", "VrUserLed3"},  {"AdvSmoothButton14", "VrUserLed7"},
    {"AdvSmoothButton10", "VrUserLed2"},  {"AdvSmoothButton9", "VrUserLed6"},
    {"AdvSmoothButton4", "VrUserLed4"},   {"AdvSmoothButton6", "VrUserLed5"},
};

namespace {

// "BEFORE ADD TP 1" for slot 2, "BEFORE ADD TP 1-n" for slot n + 1.
std::string RefusalText(int n)
{
    // n = 2 gives "BEFORE ADD TP 1" and n = 5 gives "BEFORE ADD TP 1-4". It is only called with n
    // >= 2.
    return n == 2 ? "BEFORE ADD TP 1" : "BEFORE ADD TP 1-" + std::to_string(n - 1);
}

} // namespace

EditProgramDialog::EditProgramDialog(Board& form, std::unique_ptr<audio::Preview> preview)
    : TrackDialog(form, form.Form3, std::move(preview))
{
    auto& c = m_controls;
    c.add<ui::Label>("LMDLabel1").setText("Length:");
    c.add<ui::Label>("LMDLabel2").setText("Size:");
    auto& select = c.add<ui::Label>("LMDLabel3");
    select.setText("Add ONLY SELECT file");
    select.setColor(kRed);
    auto& check = c.add<ui::Label>("LMDLabel7");
    check.setText("Add ONLY CHECK file");
    check.setColor(kRed);

    for (int n = 1; n <= 10; ++n) {
        auto& b = c.add<ui::Button>(kTp[n - 1].button);
        b.setCaption("TP" + std::to_string(n));
        // n is captured by value, so each button assigns its own slot. The pointers kept here
        // serve lamp() and tpButton().
        b.onClick = [this, n] { assignSlot(n); };
        m_tpButtons[static_cast<std::size_t>(n - 1)] = &b;
        m_tpLamps[static_cast<std::size_t>(n - 1)] = &c.add<ui::Lamp>(kTp[n - 1].lamp);
    }
    struct Add {
        const char* name;
        const char* caption;
        void (EditProgramDialog::*op)();
    };
    // Member-function pointers let one loop bind the three append buttons. op is captured by
    // value, so each button calls its own handler.
    for (const Add& a : {Add{"AdvSmoothButton5", "ADD TO VL", &EditProgramDialog::AdvSmoothButton5Click},
                         Add{"AdvSmoothButton7", "ADD TO PL1", &EditProgramDialog::AdvSmoothButton7Click},
                         Add{"AdvSmoothButton1", "ADD TO PL2", &EditProgramDialog::AdvSmoothButton1Click}}) {
        auto& b = c.add<ui::Button>(a.name);
        b.setCaption(a.caption);
        b.onClick = [this, op = a.op] { (this->*op)(); };
    }
    c.add<ui::Button>("VrMediaButton1").onClick = [this] { VrMediaButton1Click(); };
    c.add<ui::Button>("VrMediaButton3").onClick = [this] { VrMediaButton3Click(); };
    c.button("VrMediaButton1").setImage(7);
    CheckFileListBoxEx1.onDoubleClick = [this] { CheckFileListBoxEx1DblClick(); };

    form.controls().button("AdvSmoothButton3").onClick = [this] { openFromMenu(); };
    form.doors.showEditDialog = [this](const std::string& title) { showWithTitle(title); };
}

EditProgramDialog::~EditProgramDialog()
{
    m_form.controls().button("AdvSmoothButton3").onClick = nullptr;
    m_form.doors.showEditDialog = nullptr;
}

void EditProgramDialog::openFromMenu()
{
    // Only the Play state refuses; in any other Velmora state the dialog opens.
    if (m_form.doors.velmora->state() == VlState::Play)
        return;
    showWithTitle("EDIT CURRENT PROGRAMM: " + m_form.CurrentProgram);
    m_form.LMDBackPanel2.setVisible(false);
}

void EditProgramDialog::prepare()
{
    const ui::ListBox& slotList = m_form.LMDListBox3;
    for (int n = 1; n <= 10; ++n) {
        // Slot n counts as filled when the slot list has at least n rows. For example, with 3 rows
        // TP1-TP3 light, and TP4-TP10 go dark with an empty hint.
        const bool exists = slotList.count() >= static_cast<std::size_t>(n);
        lamp(n).setLit(exists);
        tpButton(n).setHint(exists ? slotList.field(n - 1, 2) : std::string());
    }
}

void EditProgramDialog::showWithTitle(const std::string& title)
{
    prepare();
    LMDLabel4.setText(title);
    m_window.setVisible(true);
}

void EditProgramDialog::AdvSmoothButton5Click()
{
    // Unlike the music appends, the Velmora total is refreshed after every row whether or not its
    // list is visible.
    appendTicked(
        m_form.LMDListBox4, VelmoraRow, [this] { m_form.doors.velmora->summtimevlClick(); },
        [this](bool all) {
            if (all)
                AdvSmoothButton3Click();
        });
}

void EditProgramDialog::AdvSmoothButton7Click() { appendMusic(m_form.LMDListBox1); }

void EditProgramDialog::AdvSmoothButton1Click() { appendMusic(m_form.LMDListBox2); }

void EditProgramDialog::appendMusic(ui::ListBox& list)
{
    // Only the visible playlist's total is shown; a hidden list's total
    // would overwrite it.
    appendTicked(
        list, MusicRow,
        [this, &list] {
            if (list.visible() && summtimempClick)
                summtimempClick();
        },
        [this](bool all) {
            if (all)
                AdvSmoothButton3Click();
        });
}

void EditProgramDialog::assignSlot(int n)
{
    const std::string path = CheckFileListBoxEx1.selectedPath();
    if (path.empty())
        return;
    ui::ListBox& slotList = m_form.LMDListBox3;
    // The lamps say which slots are filled; the slot list is checked too,
    // since another program may have been opened while the dialog stood open.
    if (n >= 2 && (!lamp(n - 1).lit() || slotList.count() < static_cast<std::size_t>(n - 1))) {
        m_form.host().showMessage(RefusalText(n));
        return;
    }
    // This check comes after the order test, so an out-of-order request gets the order message. A
    // refused path changes no lamp, hint or row.
    if (refuseUnsafe(path))
        return;
    lamp(n).setLit(true);
    const std::string name = DisplayNameOf(path);
    tpButton(n).setHint(name);
    m_form.doors.slots->setName(n, name);
    const std::string row = SlotRow(path);
    // An existing slot row is replaced. Otherwise the order test has left exactly n - 1 rows, so
    // the appended row lands at index n - 1.
    if (slotList.count() >= static_cast<std::size_t>(n))
        slotList.setRow(static_cast<std::size_t>(n - 1), row);
    else
        slotList.addRow(row);
}

void EditProgramDialog::CheckFileListBoxEx1DblClick()
{
    // The file previously opened is stopped before showSelected opens the new one.
    if (m_preview->hasFileName())
        m_preview->stop();
    // showSelected has already reported an open failure, so only play failures are reported here.
    if (!showSelected())
        return;
    if (!m_preview->play())
        m_form.host().showFileError("Cannot play \"" + CheckFileListBoxEx1.selectedPath() +
                                    "\":\n" + m_preview->error());
}

void EditProgramDialog::VrMediaButton1Click()
{
    // Does nothing with no row selected or no file ever opened. Otherwise it resumes the file the
    // preview last opened.
    if (CheckFileListBoxEx1.itemIndex() < 0 || !m_preview->hasFileName())
        return;
    if (!m_preview->play())
        m_form.host().showFileError("Cannot play:\n" + m_preview->error());
}

void EditProgramDialog::VrMediaButton3Click()
{
    if (m_preview->hasFileName())
        m_preview->halt();
}

void EditProgramDialog::AdvSmoothButton8Click()
{
    // The base hides the window and stops the preview before the slots are reloaded.
    TrackDialog::AdvSmoothButton8Click();
    m_form.doors.slots->loadtpClick();
}

} // namespace vl
