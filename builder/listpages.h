#pragma once
// The four list pages of the builder, as data: one row per list kind with
// the names of its controls, its file mask, which fields of its rows hold the
// name and the path, and its texts. The model and the window both read it.

#include <array>
#include <string_view>

namespace vl::builder {

enum class ListPage : int { Velmora = 0, Pl1 = 1, Pl2 = 2, Slots = 3 };
inline constexpr int kListPageCount = 4;

struct ListPageInfo {
    std::string_view caption;     // tab caption
    std::string_view mask;        // file list mask
    std::string_view extension;   // file of the new program this list goes to
    std::string_view drive;       // drive chooser
    std::string_view folder;      // folder tree
    std::string_view files;       // file list
    std::string_view previewList; // preview list
    std::string_view counter;     // row counter beside "Track:"
    std::string_view play;        // media button: preview the selected row
    std::string_view stop;        // media button: stop the preview
    std::string_view marker;      // "NOT!!!" on the Finish page
    std::string_view chosen;      // chosen file's entry on the Finish page
    std::string_view finishCaption;
    std::string_view notSelected; // refusal when no file of this kind is chosen
    int nameField;
    int pathField;
    std::string_view demoRow;     // shown until a file is chosen; never saved
};

inline constexpr std::array<ListPageInfo, kListPageCount> kListPages{{
    {"Velmora List", "*.vl1", ".vl1", "DriveComboBoxEx1", "DirectoryListBoxEx1", "FileListBoxEx1",
     "LMDListBox4", "VrLabel18", "VrMediaButton7", "VrMediaButton8", "VrLabel8", "VrLabel12",
     "Velmora List:", "Velmora List not selected!", 0, 2,
     "demovl;00:01:16;demovl.mp3;0;50;50;15;15;15;15;15;15;15;15;15;0;76"},
    {"Music Player 1 List", "*.ml1", ".ml1", "DriveComboBoxEx2", "DirectoryListBoxEx2",
     "FileListBoxEx2", "LMDListBox1", "VrLabel19", "VrMediaButton2", "VrMediaButton4", "VrLabel9",
     "VrLabel13", "Music Player 1 List:", "Music Player 1 List not selected!", 0, 2,
     "demovl;00:01:16;demovl.mp3;76"},
    {"Music Player 2 List", "*.ml2", ".ml2", "DriveComboBoxEx3", "DirectoryListBoxEx3",
     "FileListBoxEx3", "LMDListBox2", "VrLabel21", "VrMediaButton5", "VrMediaButton6", "VrLabel10",
     "VrLabel14", "Music Player 2 List:", "Music Player 2 List not selected!", 0, 2,
     "demovl;00:01:16;demovl.mp3;76"},
    {"Track Player List", "*.tp1", ".tp1", "DriveComboBoxEx4", "DirectoryListBoxEx4",
     "FileListBoxEx4", "LMDListBox3", "VrLabel23", "VrMediaButton1", "VrMediaButton3", "VrLabel11",
     "VrLabel15", "Track Player List:", "Track Player List not selected!", 2, 0,
     "demovl.mp3;100;demovl"},
}};

inline const ListPageInfo& PageInfo(ListPage page)
{
    return kListPages[static_cast<std::size_t>(page)];
}

} // namespace vl::builder
