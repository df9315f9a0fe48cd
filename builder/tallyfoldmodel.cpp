#include "builder/tallyfoldmodel.h"

#include "common/listfile.h"
#include "common/programs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vl::builder {

namespace {

constexpr std::string_view kEnterName = "ENTER NAME PROGRAMM!";
constexpr std::string_view kNameTaken = "ENTER OTHER NAME PROGRAMM!";
constexpr std::string_view kSaved = "PROGRAMM SAVE OK!";
constexpr std::string_view kNotSaved = "PROGRAMM NOT SAVED.";

// The lists go out in this order and the settings file last: a program
// exists once its ".pvl" does, so a save that fails half-way leaves no
// program behind that vl2 would list.
constexpr std::array<ListPage, kListPageCount> kSaveOrder{ListPage::Slots, ListPage::Pl1,
                                                          ListPage::Pl2, ListPage::Velmora};

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TallyfoldModel::TallyfoldModel(audio::Preview& preview)
    : m_preview(preview), m_progini(DefaultProgIni()), m_vlini(DefaultVlIni(kMasterMpBuilder))
{
    for (int i = 0; i < kListPageCount; ++i) {
        const ListPageInfo& info = kListPages[static_cast<std::size_t>(i)];
        ListPageModel& p = m_pages[static_cast<std::size_t>(i)];
        p.list.rows = {std::string(info.demoRow)};
        p.counter.text = "1";
        p.marker.text = "NOT!!!";
    }
}

void TallyfoldModel::FormCreate(std::string appDir)
{
    m_appDir = std::move(appDir);
    m_progini.load(m_appDir + std::string(kSettingsFile));
}

std::string TallyfoldModel::DisplayText(ListPage page, const std::string& row)
{
    return ReadField(row, PageInfo(page).nameField);
}

void TallyfoldModel::FileListBoxExChange(ListPage page, const std::string& path,
                                         const std::string& entryText)
{
    if (path.empty())
        return;
    RowList rows;
    // A file that vanished since the folder was listed must not mark the
    // kind as chosen: the demo row would then be saved as the list.
    if (!LoadList(rows, path))
        throw FileError("Cannot read \"" + path + "\". " + std::strerror(ENOENT));
    ListPageModel& p = this->page(page);
    p.list.rows = std::move(rows);
    p.list.itemIndex = -1;
    p.marker.visible = false;
    p.chosen.text = entryText;
    if (m_preview.hasFileName())
        m_preview.stop();
    p.counter.text = std::to_string(p.list.rows.size());
}

void TallyfoldModel::SelectRow(ListPage page, long long index)
{
    ListBoxModel& list = this->page(page).list;
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < list.rows.size();
    list.itemIndex = inside ? index : -1;
}

void TallyfoldModel::PlayClick(ListPage page)
{
    const ListBoxModel& list = this->page(page).list;
    if (list.itemIndex < 0 || static_cast<std::size_t>(list.itemIndex) >= list.rows.size())
        return;
    // Taken as stored: a relative path opens relative to the working folder.
    const std::string path =
        ReadField(list.rows[static_cast<std::size_t>(list.itemIndex)], PageInfo(page).pathField);
    if (path.empty()) {
        StopClick();
        return;
    }
    if (!m_preview.open(path) || !m_preview.play())
        throw PreviewError(m_preview.error());
}

void TallyfoldModel::StopClick()
{
    if (m_preview.hasFileName())
        m_preview.stop();
}

void TallyfoldModel::showMessage(std::string text)
{
    LMDLabel1.text = std::move(text);
    LMDLabel1.visible = true;
}

std::string TallyfoldModel::playerWarning(const std::string& name) const
{
    // The player's current program as its vl2.ini names it now (SAVE AS and
    // CREATE write it at once; an OPEN only at the player's close).
    SettingsList ini(DefaultProgIni());
    try {
        ini.load(m_appDir + std::string(kSettingsFile));
    } catch (const FileError&) {
        ini.setRows(m_progini.rows());
    }
    const std::string current = ini.field(kCurrentProg, 1);
    std::string warning;
    if (name == current)
        warning = "The player running from this folder has the program \"" + name +
                  "\" open. At its close it saves its own " + name + " over the one saved now.";
    if (ElCheckBox1) {
        warning += warning.empty() ? "" : "\n\n";
        warning += "The player running from this folder writes vl2.ini at its close: \"" + name +
                   "\" will not stay its current program.";
    }
    return warning.empty() ? warning : warning + "\n\nSave anyway?";
}

void TallyfoldModel::AdvSmoothButton2Click()
{
    ComboBox3.clear();
    LMDLabel1.visible = false;

    for (int i = 0; i < kListPageCount; ++i) {
        if (m_pages[static_cast<std::size_t>(i)].marker.visible) {
            showMessage(std::string(kListPages[static_cast<std::size_t>(i)].notSelected));
            return;
        }
    }

    ComboBox3 = EnumeratePrograms(m_appDir);

    const std::string name = AdvEdit2;
    if (name.empty()) {
        showMessage(std::string(kEnterName));
        return;
    }
    // A name that would leave the programs folder, or cannot be a file name,
    // is refused before anything is written.
    if (const auto refusal = CheckProgramName(name)) {
        showMessage(*refusal);
        return;
    }
    if (std::find(ComboBox3.begin(), ComboBox3.end(), name + std::string(kExtSettings)) !=
        ComboBox3.end()) {
        showMessage(std::string(kNameTaken));
        return;
    }

    const std::string folder = ProgramsDir(m_appDir);
    if (!IsFolder(folder))
        throw FileError("Cannot save the program: the folder \"" + folder +
                        "\" does not exist. Start vl2 once from this folder to create it.");

    if (confirm && PlayerRunsIn(m_appDir)) {
        if (const std::string warning = playerWarning(name); !warning.empty() && !confirm(warning)) {
            showMessage(std::string(kNotSaved));
            return;
        }
    }

    for (ListPage p : kSaveOrder)
        SaveList(page(p).list.rows, ProgramFilePath(m_appDir, name, PageInfo(p).extension));
    m_vlini.save(ProgramFilePath(m_appDir, name, kExtSettings));

    m_progini.setField(kCurrentProg, 1, name);
    if (ElCheckBox1)
        m_progini.save(m_appDir + std::string(kSettingsFile));

    showMessage(std::string(kSaved));
}

} // namespace vl::builder
