#include "player/programs/programpanels.h"

#include "common/listfile.h"
#include "common/programs.h"
#include "player/controls/controltable.h"
#include "player/controls/board.h"

#include <exception>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vl {

namespace {

constexpr const char* kOtherName = "ENTER OTHER NAME";

// Removes every occurrence of ".pvl" from a program file name, in one pass
// from left to right: what the removal joins together stays.
std::string programNameOf(const std::string& entry)
{
    std::string name;
    std::size_t from = 0;
    for (std::size_t at; (at = entry.find(kExtSettings, from)) != std::string::npos;) {
        name.append(entry, from, at - from);
        from = at + kExtSettings.size();
    }
    name.append(entry, from);
    return name;
}

} // namespace

ProgramPanels::Ui ProgramPanels::bindUi(ui::Controls& c)
{
    // Every control this class touches, looked up once: a name missing from
    // the table fails here, at start-up, with the name in the message.
    return Ui{
        c.edit("AdvEdit1"),
        c.edit("AdvEdit2"),
        c.button("AdvSmoothButton1"),
        c.button("AdvSmoothButton10"),
        c.button("AdvSmoothButton11"),
        c.button("AdvSmoothButton12"),
        c.button("AdvSmoothButton13"),
        c.button("AdvSmoothButton2"),
        c.button("AdvSmoothButton4"),
        c.button("AdvSmoothButton7"),
        c.button("AdvSmoothButton8"),
        c.combo("ComboBox1"),
        c.combo("ComboBox2"),
        c.combo("ComboBox3"),
        c.panel("LMDBackPanel3"),
        c.panel("LMDBackPanel4"),
        c.panel("LMDBackPanel5"),
        c.label("LMDLabel3"),
        c.label("LMDLabel8"),
        c.label("Label17"),
        c.label("Label18"),
        c.label("Label31")
    };
}

ProgramPanels::ProgramPanels(Board& form) : m_form(form), m_ui(bindUi(form.controls()))
{
    m_ui.AdvSmoothButton1.onClick = [this] { AdvSmoothButton1Click(); };
    m_ui.AdvSmoothButton7.onClick = [this] { AdvSmoothButton7Click(); };
    m_ui.AdvSmoothButton8.onClick = [this] { AdvSmoothButton8Click(); };
    m_ui.AdvSmoothButton2.onClick = [this] { AdvSmoothButton2Click(); };
    m_ui.AdvSmoothButton12.onClick = [this] { AdvSmoothButton12Click(); };
    m_ui.AdvSmoothButton13.onClick = [this] { AdvSmoothButton13Click(); };
    m_ui.AdvSmoothButton4.onClick = [this] { AdvSmoothButton4Click(); };
    m_ui.AdvSmoothButton10.onClick = [this] { AdvSmoothButton10Click(); };
    m_ui.AdvSmoothButton11.onClick = [this] { AdvSmoothButton11Click(); };
    m_ui.AdvEdit1.onChange = [this] { m_ui.LMDLabel3.setVisible(false); };
    m_ui.AdvEdit2.onChange = [this] { m_ui.LMDLabel8.setVisible(false); };
}

void ProgramPanels::listPrograms(ui::ComboBox& box)
{
    box.clear();
    for (auto& name : EnumeratePrograms(m_form.AppDir))
        box.addItem(std::move(name));
}

void ProgramPanels::AdvSmoothButton1Click()
{
    m_ui.ComboBox1.clear();
    m_form.LMDBackPanel2.setVisible(false);
    listPrograms(m_ui.ComboBox1);
    if (!m_ui.ComboBox1.items().empty())
        m_ui.ComboBox1.setItemIndex(0);
    m_ui.LMDBackPanel4.setVisible(true);
}

void ProgramPanels::AdvSmoothButton8Click()
{
    m_ui.LMDBackPanel4.setVisible(false);
}

void ProgramPanels::AdvSmoothButton7Click()
{
    // Without a chosen entry there is no program to open; nothing changes.
    const std::string entry = m_ui.ComboBox1.text();
    const std::string name = programNameOf(entry);
    if (entry.empty() || name.empty())
        return;

    // The current program's five files are saved at once (their flushes to
    // disk overlap) and then gone through in their usual order: a file kept
    // untouched is only reported and the open goes on; the first that failed
    // ends the open with its error, as a save one after the other would.
    m_form.doors.shell->captureDecks(); // the settings only
    const auto errors = SaveListsTogether({
        {&m_form.LMDListBox3.rows(), m_form.programFile(kExtSlots)},
        {&m_form.LMDListBox1.rows(), m_form.programFile(kExtPl1)},
        {&m_form.LMDListBox2.rows(), m_form.programFile(kExtPl2)},
        {&m_form.LMDListBox4.rows(), m_form.programFile(kExtVelmora)},
        {&m_form.vlini.rows(), m_form.programFile(kExtSettings)},
    });
    for (const std::exception_ptr& error : errors) {
        if (!error)
            continue;
        try {
            std::rethrow_exception(error);
        } catch (const FileLeftUntouched& e) {
            m_form.host().showFileError(e.what());
        }
    }

    m_form.doors.shell->silenceDecks();

    m_form.LMDListBox4.setTag(-1);
    m_form.LMDListBox1.setTag(-1);
    m_form.LMDListBox2.setTag(-1);

    m_form.CurrentProgram = name;
    // The settings file was listed a moment ago; one that has gone since is
    // an error for the operator.
    m_form.doors.shell->loadProgramFiles(true);
    m_ui.Label31.setText("PROGRAMM: " + m_form.CurrentProgram);
    // A write-back that failed during the load is reported once the open
    // has been done to the end.
    std::exception_ptr unsaved;
    try {
        m_form.doors.shell->loadDecks(false);
    } catch (const FileError&) {
        unsaved = std::current_exception();
    }
    m_ui.Label17.setText("");
    m_ui.Label18.setText("");
    m_ui.LMDBackPanel4.setVisible(false);
    if (unsaved)
        std::rethrow_exception(unsaved);
}

void ProgramPanels::AdvSmoothButton2Click()
{
    listPrograms(m_ui.ComboBox3);
    m_form.LMDBackPanel2.setVisible(false);
    m_ui.LMDBackPanel5.setVisible(true);
    m_ui.AdvEdit2.setText(m_form.CurrentProgram);
}

void ProgramPanels::AdvSmoothButton13Click()
{
    m_ui.LMDBackPanel5.setVisible(false);
}

void ProgramPanels::AdvSmoothButton4Click()
{
    listPrograms(m_ui.ComboBox2);
    m_form.LMDBackPanel2.setVisible(false);
    m_ui.LMDBackPanel3.setVisible(true);
    m_ui.AdvEdit1.setText(m_form.CurrentProgram);
}

void ProgramPanels::AdvSmoothButton11Click()
{
    m_ui.LMDBackPanel3.setVisible(false);
}

bool ProgramPanels::nameAccepted(const std::string& name, const ui::ComboBox& box,
                                 ui::Label& label)
{
    if (const auto why = CheckProgramName(name)) {
        label.setText(*why);
        label.setVisible(true);
        return false;
    }
    for (const auto& entry : box.items()) {
        if (entry == name + std::string(kExtSettings)) {
            label.setText(kOtherName);
            label.setVisible(true);
            return false;
        }
    }
    return true;
}

void ProgramPanels::writeProgramFiles(const std::string& name, const ProgramRows& rows)
{
    // The settings file goes last: it is what makes a program (the open
    // panel lists it, and it takes the name), so a program never exists
    // without its four lists. When one file fails, those this call created
    // are removed again; nothing else has changed.
    const std::string& app = m_form.AppDir;
    const std::pair<const RowList*, std::string_view> files[] = {
        {rows.slots, kExtSlots},   {rows.pl1, kExtPl1},           {rows.pl2, kExtPl2},
        {rows.velmora, kExtVelmora}, {&m_form.vlini.rows(), kExtSettings},
    };
    std::vector<std::string> created;
    try {
        for (const auto& [list, ext] : files) {
            const std::string path = ProgramFilePath(app, name, ext);
            const bool existed = FileExists(path);
            SaveList(*list, path);
            if (!existed)
                created.push_back(path);
        }
    } catch (const FileError&) {
        for (const std::string& path : created)
            ::unlink(path.c_str());
        throw;
    }
}

void ProgramPanels::makeCurrent(const std::string& name)
{
    // The program exists whole by now; vl2.ini names it from here on. When
    // vl2.ini cannot be written, the close writes it again.
    m_form.CurrentProgram = name;
    m_ui.Label31.setText("PROGRAMM: " + name);
    m_form.progini.setField(kCurrentProg, 1, name);
    m_form.progini.save(m_form.AppDir + std::string(kSettingsFile));
}

void ProgramPanels::AdvSmoothButton12Click()
{
    const std::string name = m_ui.AdvEdit2.text();
    if (name.empty())
        return;
    if (!nameAccepted(name, m_ui.ComboBox3, m_ui.LMDLabel8))
        return;

    const std::string demo = m_form.AppDir + std::string(kDemoFile);
    const RowList pl{"demovl;00:01:16;" + demo + ";76"};
    const RowList slotRows{demo + ";100;demovl"};
    const RowList velmoraRows{"demovl;00:01:16;" + demo + ";0;50;50;15;15;15;15;15;15;15;15;15;0;76"};
    // Written before anything in memory changes: a program that could not
    // be written leaves the player on the one it had, with its rows.
    writeProgramFiles(name, {&slotRows, &pl, &pl, &velmoraRows});

    m_form.doors.slots->resetNames();
    const std::pair<ui::ListBox*, const RowList*> lists[] = {
        {&m_form.LMDListBox1, &pl},
        {&m_form.LMDListBox2, &pl},
        {&m_form.LMDListBox3, &slotRows},
        {&m_form.LMDListBox4, &velmoraRows},
    };
    for (const auto& [list, rows] : lists) {
        list->setRows(*rows);
        list->setItemIndex(0);
    }
    std::exception_ptr unsaved;
    try {
        makeCurrent(name);
    } catch (const FileError&) {
        unsaved = std::current_exception();
    }
    m_form.doors.shell->checkFiles();

    m_ui.LMDBackPanel5.setVisible(false);
    const std::string title = "EDIT NEW PROGRAMM: " + name;
    if (m_form.doors.showEditDialog)
        m_form.doors.showEditDialog(title);
    else
        m_form.Form3.setVisible(true);
    if (unsaved)
        std::rethrow_exception(unsaved);
}

void ProgramPanels::AdvSmoothButton10Click()
{
    const std::string name = m_ui.AdvEdit1.text();
    if (name.empty())
        return;
    if (!nameAccepted(name, m_ui.ComboBox2, m_ui.LMDLabel3))
        return;
    writeProgramFiles(name, {&m_form.LMDListBox3.rows(), &m_form.LMDListBox1.rows(),
                             &m_form.LMDListBox2.rows(), &m_form.LMDListBox4.rows()});
    std::exception_ptr unsaved;
    try {
        makeCurrent(name);
    } catch (const FileError&) {
        unsaved = std::current_exception();
    }
    m_form.doors.shell->checkFiles();
    m_ui.LMDBackPanel3.setVisible(false);
    if (unsaved)
        std::rethrow_exception(unsaved);
}

} // namespace vl
