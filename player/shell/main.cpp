/*
 * Starts the player: the Qt application and its font, the audio engine, the host and the form,
 * then the form's start-up. If audio did not come up, main returns 1 and nothing more is created.
 * Otherwise the global keys, then the main window and its timers, are set up, and main returns the
 * result of the Qt event loop.
 */
#include "common/listfile.h"
#include "player/audio/engine.h"
#include "player/shell/mainform.h"
#include "player/shell/hotkeys.h"
#include "player/shell/view/mainwindow.h"
#include "player/shell/view/x11hotkeys.h"
#include "player/shell/view/widgets.h"
#include "player/shell/view/theme.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QApplication::setFont(vl::view::uiFont(12));

    // MainForm expects the program's folder ending in '/'.
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString() + "/";
    vl::audio::Engine engine;
    vl::view::QtHost host;
    vl::MainForm form(appDir, engine, host, [](vl::audio::Engine& e) { return e.Init(); });
    form.PlayerFile = QCoreApplication::applicationFilePath().toStdString();

    bool audioUp = true;
    // A start-up error is shown and leaves audioUp true, so the window still opens.
    try {
        audioUp = form.FormCreate();
    } catch (const std::exception& e) {
        // A file that cannot be read stops start-up at that step; the window
        // still opens.
        host.showFileError(e.what());
    }
    // Returns before any key service or window exists.
    if (!audioUp)
        return 1;

    // Only F1 is live at start; it switches the other thirteen keys.
    vl::view::X11HotkeyService keyService;
    vl::Hotkeys hotkeys(form, keyService);
    keyService.onKeyDown = [&hotkeys](int vk) { vl::view::guarded([&] { hotkeys.keyDownVk(vk); }); };
    hotkeys.start();
    // A session notice is shown only when there is one.
    if (const std::string notice = vl::view::HotkeySessionNotice(keyService.available()); !notice.empty())
        host.showMessage(notice);

    vl::view::MainWindow window(form);
    // The host is given the window before the window's timers start.
    host.setWindow(&window);
    window.startTimers();
    window.show();
    return app.exec();
}
