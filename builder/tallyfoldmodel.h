#pragma once
// The behaviour of the program builder window, without any widget: the four
// list pages, the preview commands and the save of a new program. The window
// binds its widgets to the control models held here and forwards its events
// to the operations, which keep the names of the controls they belong to.
//
// Errors: a file that cannot be read or written throws vl::FileError, a track
// the preview cannot open or play throws PreviewError. The operation stops
// there; the window reports the text to the operator.

#include "builder/listpages.h"
#include "common/listrow.h"
#include "common/settings.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl::builder {

class PreviewError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the model needs of a media player for the preview. The application
// passes the real preview player; tests pass a recording fake.
class PreviewPort {
public:
    virtual ~PreviewPort() = default;
    // True once any file name was given, even if opening it failed.
    virtual bool hasFileName() const = 0;
    // Opens path, replacing the previous file. False with error() on failure.
    virtual bool open(const std::string& path) = 0;
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual std::string error() const = 0;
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
    explicit TallyfoldModel(PreviewPort& preview);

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

    // "SAVE": writes the new program, or shows why not in LMDLabel1.
    void AdvSmoothButton2Click();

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

    PreviewPort& m_preview;
    std::string m_appDir;
    std::array<ListPageModel, kListPageCount> m_pages;
    SettingsList m_progini;
    const SettingsList m_vlini; // the same fifteen rows for every new program
};

} // namespace vl::builder
