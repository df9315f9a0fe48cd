#pragma once
// What the two track-adding dialogs share: the browser's file list with its
// check boxes, the length and size of the selected file, CHECK ALL and
// UNCHECK ALL, the preview player, and the append of the ticked files to a
// list of the main window. Each dialog is a window model of its own (its
// controls have their own names, apart from the main window's); it writes
// straight into the main window's lists. UI thread only.

#include "audio/preview.h"
#include "player/dialogs/filelist.h"
#include "player/controls/controls.h"
#include "player/controls/form.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vl {

class Board;

// Text of a file size: whole kilobytes + " Kb", or whole megabytes + " Mb"
// once the kilobytes exceed 1024 (1 048 576 bytes is still "1024 Kb").
std::string SizeText(std::uintmax_t bytes);

// The rows made from an audio file of length ms at path.
std::string MusicRow(const std::string& path, std::int64_t ms);
std::string VelmoraRow(const std::string& path, std::int64_t ms);
std::string SlotRow(const std::string& path);

// Why path cannot be stored in a list row, or empty when it can: a ';'
// would split its row into wrong fields, a line break would end the row.
std::string UnsafePathReason(const std::string& path);

class TrackDialog {
public:
    // window: the dialog's window model (TForm2 or TForm3) of the main form.
    // The main form must outlive the dialog. preview: MediaPlayer1; a
    // PreviewPlayer on the default device when null.
    TrackDialog(Board& form, ui::Form& window, std::unique_ptr<audio::Preview> preview);
    virtual ~TrackDialog();
    TrackDialog(const TrackDialog&) = delete;
    TrackDialog& operator=(const TrackDialog&) = delete;

    ui::Controls& controls() noexcept { return m_controls; }
    ui::Form& window() noexcept { return m_window; }
    Board& mainForm() noexcept { return m_form; }
    audio::Preview& preview() noexcept { return *m_preview; }

    void AdvSmoothButton2Click(); // CHECK ALL
    void AdvSmoothButton3Click(); // UNCHECK ALL
    // File list click and change: length and size of the selected file.
    void CheckFileListBoxEx1Change();
    // CLOSE: hides the dialog and stops the preview.
    virtual void AdvSmoothButton8Click();

    // The music total of the main window (summtimempClick). By default it
    // presses the main window's hidden "summtimemp" button when it exists.
    std::function<void()> summtimempClick;

protected:
    ui::Controls m_controls;

public:
    CheckFileList& CheckFileListBoxEx1;
    ui::Label& LMDLabel4; // title
    ui::Label& LMDLabel5; // length
    ui::Label& LMDLabel6; // size

protected:
    // Appends a row for every ticked file, first to last: the row is
    // selected, opened in the preview for its length and made by makeRow;
    // afterRow runs after each append. A file that cannot be stored or
    // opened stops the append there with a message; the rows appended stay.
    // Returns true when every ticked file was appended.
    bool appendTicked(ui::ListBox& list,
                      const std::function<std::string(const std::string&, std::int64_t)>& makeRow,
                      const std::function<void()>& afterRow);
    // Opens path in the preview; shows the error box and returns false when
    // it cannot be opened.
    bool openPreview(const std::string& path);
    // Opens the selected file and shows its length and size; false when no
    // file is selected or it cannot be opened.
    bool showSelected();
    // Shows why path cannot be added; true when it was refused.
    bool refuseUnsafe(const std::string& path);
    // Length label from the open file, size label from the file system.
    void showLength();
    void showSize(const std::string& path);

    Board& m_form;
    ui::Form& m_window;
    std::unique_ptr<audio::Preview> m_preview;
};

} // namespace vl
