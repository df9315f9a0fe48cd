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
#include <vector>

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
    using RowMaker = std::function<std::string(const std::string&, std::int64_t)>;
    // Appends a row for every ticked file, first to last: the row is
    // selected, its length found by the preview and the row made by
    // makeRow; afterRow runs after each append. A file that cannot be stored
    // or opened stops the append there with a message; the rows appended
    // stay. finished(true) when every ticked file was appended.
    //
    // The files are opened off the UI thread (Host::runInBackground); the
    // rows then go in on it, a few per turn of the event loop, in order. An
    // append asked for while one runs is ignored.
    void appendTicked(ui::ListBox& list, RowMaker makeRow, std::function<void()> afterRow,
                      std::function<void(bool all)> finished);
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

private:
    struct Item {
        std::size_t index; // in the file list
        std::string path;
        std::int64_t lengthMs = 0;
        bool opened = false;
        std::string error;
    };
    struct Append {
        ui::ListBox* list = nullptr;
        RowMaker makeRow;
        std::function<void()> afterRow;
        std::function<void(bool)> finished;
        std::vector<Item> items;
        std::size_t refused = SIZE_MAX; // the item whose path cannot be stored
    };
    void appendFrom(const std::shared_ptr<Append>& job, std::size_t k);
    void endAppend(bool all);
    // The append running; the dialog's going ends it (its steps hold it weakly).
    std::shared_ptr<Append> m_append;
};

} // namespace vl
