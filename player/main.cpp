#include "common/listfile.h"
#include "audio/engine.h"
#include "audio/sdl_output.h"
#include "player/app/mainform.h"
#include "player/remote/remotepanel.h"
#include "player/station/audiopanel.h"
#include "player/view/hotkeyroutes.h"
#include "player/view/mainwindow.h"
#include "player/view/playerlock.h"
#include "player/view/widgets.h"
#include "player/view/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in a terminal)
// close the window like the close button, so the lists and settings are
// saved, and then end the player. The handler only writes a byte; the UI
// thread does the rest.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void closeOnSignals(QWidget& window, vl::view::QtHost& host)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&host] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        // Open message boxes are answered; the operation that opened one
        // finishes first, then the window closes and saves. The signal
        // always ends the player.
        host.requestClose();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    vl::IgnoreWriteSignals();
    // While a deck plays, the window repaints a few small regions 33 times a
    // second (spectrum, meters, position, running title). Over X shared
    // memory Qt makes a round trip to the server before each such frame, so
    // that the server is not reading the segment while it is painted: the UI
    // thread waits on the server and three threads wake per frame. Sending
    // the few kilobytes that changed costs the player and the server less,
    // and scrolling stays a copy on the server.
    qputenv("QT_XCB_NO_MITSHM", "1");
    // Where the desktop offers an X server beside Wayland (Xwayland), the
    // player runs on it unless QT_QPA_PLATFORM says otherwise: there it can
    // place its window where it was left and take the hotkeys through X11
    // when the desktop has no global shortcuts portal (GNOME 43), while the
    // portal serves it as well as a Wayland client.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationDisplayName("Velmora");
    // The launcher's id: a dock on Wayland matches the window to it by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.vl2"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QApplication::setFont(vl::view::uiFont(12));

    const std::string appDir = QCoreApplication::applicationDirPath().toStdString() + "/";
    // Relative rows (those of a portable copy) are found from the player's
    // folder, whatever folder it was started from.
    if (::chdir(appDir.c_str()) != 0)
        std::perror(appDir.c_str());

    // One player per folder; a second start changes nothing and ends.
    vl::view::PlayerLock lock;
    if (!lock.take(appDir)) {
        vl::view::PlayerLock::knock(appDir);
        const std::string text = "The player is already running from this folder:\n" + appDir +
                                 "\n\nThis start ends without changing anything.";
        std::fprintf(stderr, "%s\n", text.c_str());
        QMessageBox box(QMessageBox::Information, "Velmora", QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
        return 1;
    }

    vl::audio::Engine engine;
    vl::view::QtHost host;
    // The show plays on the device this machine's settings choose, with
    // their buffer; when the device is missing, on the default until it
    // appears.
    vl::MainForm* board = nullptr;
    vl::MainForm form(appDir, engine, host, [&board](vl::audio::Engine& e) {
        using vl::audio::SdlOutput;
        return e.Init(std::make_unique<SdlOutput>(board->station.bufferFrames(), board->station.showDevice(),
                                                  SdlOutput::DeviceOpen::OnOpen,
                                                  SdlOutput::Fallback::ToDefault));
    });
    board = &form;
    form.PlayerFile = QCoreApplication::applicationFilePath().toStdString();

    bool audioUp = true;
    std::string startError;
    try {
        audioUp = form.FormCreate();
    } catch (const std::exception& e) {
        // A file that cannot be read or written stops start-up at that step;
        // the window still opens, and the message shows over it.
        startError = e.what();
    }
    if (!audioUp)
        return 1;

    // Device opens and lists wait on the sound server off the UI thread;
    // what follows them comes back here.
    form.audioPanel->setWake([&host, &form] { host.post([&form] { form.audioPanel->takeCalls(); }); });

    // Only F1 is live at start; it switches the other thirteen keys. The
    // routes start once the window is up (below).
    vl::view::HotkeyRoutes hotkeys(form, host);

    // OSC and MIDI: each route that cannot start says so once and the rest
    // works. `/vl2/hotkeys` sets what F1 switches.
    form.remote->onHotkeys = [&hotkeys](bool on) { hotkeys.hotkeys().setOn(on); };
    // An OSC message wakes the UI thread at once after a pause; in a flood
    // the actions run at most once every kRemoteGapMs, merged (see
    // remotepanel.h), so that the window, its repaints and the X server
    // keep their pace and a click is taken between two runs. MIDI is taken
    // at each 30 ms display tick (the window drives the remote timer with
    // it).
    constexpr qint64 kRemoteGapMs = 30;
    QElapsedTimer sinceRemote;
    sinceRemote.start();
    bool remoteDue = false; // a tick is put off until the gap has passed
    const auto remoteTick = [&form, &sinceRemote] {
        sinceRemote.restart();
        form.remote->tick();
    };
    form.remote->wake = [&host, remoteTick, &sinceRemote, &remoteDue] {
        host.post([&host, remoteTick, &sinceRemote, &remoteDue] {
            // One tick put off at a time: each tick lets the sender wake
            // the window again, and ticks put off must not pile up.
            if (remoteDue)
                return;
            const qint64 since = sinceRemote.elapsed();
            if (since >= kRemoteGapMs) {
                remoteTick();
                return;
            }
            remoteDue = true;
            QTimer::singleShot(kRemoteGapMs - since, QCoreApplication::instance(), [&host, remoteTick, &remoteDue] {
                host.post([remoteTick, &remoteDue] {
                    remoteDue = false;
                    remoteTick();
                });
            });
        });
    };

    vl::view::MainWindow window(form);
    host.setWindow(&window);
    window.startTimers();
    lock.listen(&window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    closeOnSignals(window, host);
    window.show();
    // From the event loop, with the window shown: a key another program
    // holds is told over the window, and a signal that comes while that box
    // is open closes the player through the close, which saves.
    // OSC and MIDI start after the keys they can switch.
    QTimer::singleShot(0, &window, [&hotkeys, &window, &form] {
        hotkeys.start();
        form.remote->start(vl::OpenMidiPorts());
        hotkeys.startPortal(window);
    });
    if (!startError.empty())
        QTimer::singleShot(0, &window, [&host, startError] { host.showFileError(startError); });
    return app.exec();
}
