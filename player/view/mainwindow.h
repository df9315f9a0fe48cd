#pragma once
// The main window: builds the widgets from the layout table, binds them to
// the model's controls, drives the model's timers and runs the shutdown when
// it closes.
//
// The layout is 1000x800. On a screen whose free area is smaller, the same
// content is drawn scaled down to fit (see windowfit.h): it then stands in a
// graphics view with a scale transform, which paints every widget through
// one scaled painter (text and shapes drawn at the size they show, not a
// scaled bitmap) and maps the mouse back into the layout's coordinates.

#include "player/controls/host.h"
#include "player/app/mainform.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <vector>

class QGraphicsProxyWidget;
class QGraphicsView;
class QMessageBox;
class QScreen;
class QTimer;

namespace vl {
class AddTracksDialog;
class EditProgramDialog;
} // namespace vl

namespace vl::view {

class DialogWindow;
class ScrollTextWidget;

class MainWindow : public QWidget {
public:
    explicit MainWindow(MainForm& form);
    ~MainWindow() override;

    // Drives every model timer with a real timer from now on.
    void startTimers();
    // After a failed start the window closes without the shutdown.
    void skipShutdown() { m_shutdownDone = true; }
    // The scale the layout is drawn at now (1: as it is).
    double viewScale() const { return m_scale; }

protected:
    void closeEvent(QCloseEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void buildWidgets();
    void bindForm();
    void applyStayOnTop(QWidget* w, bool onTop);
    // Places the window for the form's position on the screens there are
    // now, at the scale that screen needs. With `rescue` a window mostly
    // off the screens is brought onto one.
    void place(bool rescue);
    void setScale(double scale, QSize size);
    void watchScreen(QScreen* screen);

    MainForm& m_form;
    // The layout's widgets, 1000x800: a child of the window, or the widget
    // of m_proxy while the window is scaled.
    QWidget* m_content = nullptr;
    QGraphicsView* m_view = nullptr;
    QGraphicsProxyWidget* m_proxy = nullptr;
    // While scaled: the widgets' repaints, each part on its own.
    class ScaledParts;
    std::unique_ptr<ScaledParts> m_parts;
    double m_scale = 1.0;
    // The form's position the window was last placed for, and where that
    // put it: the form keeps a saved place off the screens until the
    // operator moves the window.
    QPoint m_wanted;
    QPoint m_shownAt;
    QScreen* m_screen = nullptr; // the screen Qt last saw the window on
    // The real timer of the 30 ms display tick; it rests while the form says
    // a tick has nothing to do, and any event wakes it (see startTimers).
    QTimer* m_displayTimer = nullptr;
    std::unique_ptr<QObject> m_displayWaker;
    std::vector<ScrollTextWidget*> m_scrolls;
    std::vector<std::pair<ui::Control*, int>> m_listens;
    // The dialogs' models, then their windows (deleted first).
    std::unique_ptr<AddTracksDialog> m_addTracks;
    std::unique_ptr<EditProgramDialog> m_editProgram;
    DialogWindow* m_form2 = nullptr;
    DialogWindow* m_form3 = nullptr;
    bool m_shutdownDone = false;
};

// The Qt side of Host: message boxes and the window's close.
//
// A window blocked by a message box would drop a window manager's close
// request. The host watches for that request on the main window itself:
// with a box open it answers every box and closes the window once the
// operation that showed a box has returned.
class QtHost : public Host, public QAbstractNativeEventFilter {
public:
    QtHost();
    ~QtHost() override;
    void setWindow(QWidget* w) { m_window = w; }
    void showMessage(const std::string& text) override;
    void notify(const std::string& text) override;
    void showSystemError(const std::string& text) override;
    void showFileError(const std::string& text) override;
    void closeMainWindow() override;
    // The work on Qt's thread pool (its threads are waited for when the
    // application ends); done and posted functions as queued events.
    void runInBackground(std::function<void()> work, std::function<void()> done) override;
    void post(std::function<void()> fn) override;

    // The operator (or a signal) asks the player to end: open boxes are
    // answered, and the window closes as soon as no box holds an operation.
    void requestClose();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool anyBoxOpen() const;
    void closeWhenFree();

    QWidget* m_window = nullptr;
    std::vector<QPointer<QMessageBox>> m_boxes; // open boxes, waiting ones included
    int m_waiting = 0;                          // boxes whose operation waits for "Ok"
    bool m_closePending = false;
    unsigned m_wmProtocols = 0;
    unsigned m_wmDeleteWindow = 0;
};

} // namespace vl::view
