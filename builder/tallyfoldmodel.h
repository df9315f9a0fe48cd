#pragma once
// The behaviour of the program builder window, without any widget: the four
// list pages, the preview commands and the save of a new program. The window
// binds its widgets to the control models held here and forwards its events
// to the operations, which keep the names of the controls they belong to.
//
// Errors: a file that cannot be read or written throws vl::FileError, a track
// the preview cannot open or play throws PreviewError. The operation stops
// there; the window reports the text to the operator.

#include "audio/preview.h"
#include "builder/listpages.h"
#include "common/listrow.h"
#include "common/settings.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl::builder {

class PreviewError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LabelModel {
    std::string text;
    bool visible = true;
};

struct ListBoxModel {
    RowList rows;
    long long itemIndex = -1; // selected row, -1 = none
};

// The controls of one list page and its two markers on the Finish page.
struct ListPageModel {
    ListBoxModel list;   // preview list (LMDListBox4, 1, 2, 3)
    LabelModel counter;  // VrLabel18, 19, 21, 23
    LabelModel marker;   // "NOT!!!": VrLabel8 to VrLabel11
    LabelModel chosen;   // VrLabel12 to VrLabel15
};

class TallyfoldModel {
public:
    // preview: the media player of the preview; it must outlive the model.
    explicit TallyfoldModel(audio::Preview& preview);

    // Window creation: appDir is the builder's own folder with a trailing
    // separator. Loads its "vl2.ini" when it exists (throws FileError when it
    // exists but cannot be read; the built-in rows then stay).
    void FormCreate(std::string appDir);
    const std::string& appDir() const noexcept { return m_appDir; }

    // A page's file list changed. path is the selected file (empty when the
    // list has no selection), entryText the entry as the file list shows it.
    void FileListBoxExChange(ListPage page, const std::string& path, const std::string& entryText);

    // The operator selected a row of a preview list (-1 = none).
    void SelectRow(ListPage page, long long index);

    // A page's play button: previews the selected row's track.
    void PlayClick(ListPage page);
    // A page's stop button, and every change of tab page.
    void StopClick();
    void AdvSmoothTabPager1Change() { StopClick(); }

    // "SAVE": writes the new program, or shows why not in LMDLabel1. While a
    // player runs from the same folder, a save over its current program or
    // one that makes the new program current is first put to confirm: the
    // player writes its own program and vl2.ini at its close.
    void AdvSmoothButton2Click();

    // Asked with a warning before a save the running player would undo;
    // true goes on with the save, false leaves everything as it was. Without
    // it the save goes on.
    std::function<bool(const std::string& warning)> confirm;

    // Controls.
    ListPageModel& page(ListPage p) { return m_pages[static_cast<std::size_t>(p)]; }
    const ListPageModel& page(ListPage p) const { return m_pages[static_cast<std::size_t>(p)]; }
    bool ElCheckBox1 = false;          // "SAVE AS CURRENT PROGRAMM"
    std::string AdvEdit2;              // "NEW NAME PROGRAMM"
    LabelModel LMDLabel1{{}, false};   // the red message label
    std::vector<std::string> ComboBox3; // settings files found by the last "SAVE"

    const SettingsList& progini() const noexcept { return m_progini; }
    const SettingsList& vlini() const noexcept { return m_vlini; }

    // The text a preview list shows for a row: its name field.
    static std::string DisplayText(ListPage page, const std::string& row);

private:
    void showMessage(std::string text);
    // What the running player would undo of a save under name; empty when nothing.
    std::string playerWarning(const std::string& name) const;

    audio::Preview& m_preview;
    std::string m_appDir;
    std::array<ListPageModel, kListPageCount> m_pages;
    SettingsList m_progini;
    const SettingsList m_vlini; // the same fifteen rows for every new program
};

} // namespace vl::builder
