#pragma once
// The window of a track-adding dialog (TForm2 or TForm3): a borderless
// window bound to its dialog model and to its window model (position,
// visibility, stay-on-top, drag strip). The browser on the left is a drive
// box, a folder tree and the file list with check boxes; every other control
// is a shell widget bound to the dialog's control of the same name. Created
// once, hidden and shown by the window model, never destroyed by a close.

#include "player/dialogs/trackdialog.h"

#include <QListWidget>
#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QTreeView;

namespace vl::view {

// CheckFileListBoxEx1: one row per file of the model, each with a check box.
class CheckFileListWidget : public QListWidget {
public:
    CheckFileListWidget(CheckFileList& list, QWidget* parent);
    ~CheckFileListWidget() override;

private:
    void sync();
    CheckFileList& m_list;
    int m_listenId;
    bool m_syncing = false;
};

class DialogWindow : public QWidget {
public:
    explicit DialogWindow(TrackDialog& dialog);
    ~DialogWindow() override;

    TrackDialog& dialog() noexcept { return m_dialog; }
    CheckFileListWidget* fileList() noexcept { return m_files; }
    // Shows folder in the drive box, the folder tree and the file list.
    void showFolder(const QString& folder);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void syncWindow();

    TrackDialog& m_dialog;
    ui::Form& m_form;
    int m_formListen;
    QComboBox* m_drives = nullptr;
    QTreeView* m_folders = nullptr;
    QFileSystemModel* m_fsModel = nullptr;
    CheckFileListWidget* m_files = nullptr;
    bool m_revealPending = false; // keep the current folder in view
};

} // namespace vl::view
