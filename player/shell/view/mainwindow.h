#pragma once
// The main window: builds the widgets from the layout table, binds them to
// the model's controls, drives the model's timers and runs the shutdown when
// it closes.

#include "player/shell/host.h"
#include "player/shell/mainform.h"

#include <QWidget>
#include <memory>
#include <vector>

namespace vl {
class AddTracksDialog;
class EditProgramDialog;
} // namespace vl

namespace vl::view {

class DialogWindow;

class MainWindow : public QWidget {
public:
    explicit MainWindow(MainForm& form);
    ~MainWindow() override;

    // Drives every model timer with a real timer from now on.
    void startTimers();
    // After a failed start the window closes without the shutdown.
    void skipShutdown() { m_shutdownDone = true; }

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void buildWidgets();
    void bindForm();
    void applyStayOnTop(QWidget* w, bool onTop);

    MainForm& m_form;
    std::vector<std::pair<ui::Control*, int>> m_listens;
    // The dialogs' models, then their windows (deleted first).
    std::unique_ptr<AddTracksDialog> m_addTracks;
    std::unique_ptr<EditProgramDialog> m_editProgram;
    DialogWindow* m_form2 = nullptr;
    DialogWindow* m_form3 = nullptr;
    bool m_shutdownDone = false;
};

// The Qt side of Host: message boxes and the window's close.
class QtHost : public Host {
public:
    void setWindow(QWidget* w) { m_window = w; }
    void showMessage(const std::string& text) override;
    void showSystemError(const std::string& text) override;
    void showFileError(const std::string& text) override;
    void closeMainWindow() override;

private:
    QWidget* m_window = nullptr;
};

} // namespace vl::view
