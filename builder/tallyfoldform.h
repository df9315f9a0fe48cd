#pragma once
// The program builder's window. It lays out the controls, binds them to the
// TallyfoldModel and forwards their events; the behaviour is the model's.

#include "builder/tallyfoldmodel.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeView;

namespace vl::builder {

class TTallyfoldForm : public QWidget {
public:
    // appDir: the builder's folder with a trailing separator. preview: the
    // media player for the preview; a PreviewPlayer on the default device
    // when null.
    explicit TTallyfoldForm(std::string appDir, std::unique_ptr<audio::Preview> preview = nullptr,
                            QWidget* parent = nullptr);
    ~TTallyfoldForm() override;

    TallyfoldModel& model() { return *m_model; }

    // Shows an error to the operator; a modal message box unless replaced.
    std::function<void(const QString&)> reportError;

    // The folder a page's file list shows.
    QString folderOf(ListPage page) const { return m_folders[static_cast<std::size_t>(page)]; }
    // Shows folder in a page's folder tree and file list.
    void showFolder(ListPage page, const QString& folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct PageWidgets {
        QComboBox* drive = nullptr;
        QTreeView* folders = nullptr;
        QListWidget* files = nullptr;
        QListWidget* preview = nullptr;
        QLabel* counter = nullptr;
        QLabel* marker = nullptr;
        QLabel* chosen = nullptr;
        bool revealPending = false; // keep the current folder in view
    };

    // The window's rounded outline; its size never changes.
    void applyShape();
    QWidget* buildListPage(ListPage page);
    QWidget* buildFinishPage();
    void fillFiles(ListPage page);
    void fillPreview(ListPage page);
    void refresh();
    // Runs one operation of the model at the event boundary: a file or
    // preview error is shown to the operator and the operation stops there.
    void run(const std::function<void()>& operation);

    std::unique_ptr<audio::Preview> m_preview;
    std::unique_ptr<TallyfoldModel> m_model;
    QFileSystemModel* m_fsModel = nullptr;
    QTabWidget* m_pager = nullptr;
    std::array<PageWidgets, kListPageCount> m_pages;
    std::array<QString, kListPageCount> m_folders;
    QCheckBox* m_saveAsCurrent = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_message = nullptr;
    QComboBox* m_found = nullptr;
};

} // namespace vl::builder
