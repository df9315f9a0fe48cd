#include "player/view/mainwindow.h"

#include "player/dialogs/addtracks.h"
#include "player/dialogs/editprogram.h"
#include "player/view/dialogwindow.h"
#include "player/controls/controltable.h"
#include "player/view/layout.h"
#include "player/view/theme.h"
#include "player/view/windowfit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QStyleOptionGraphicsItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <xcb/xcb.h>

namespace vl::view {

namespace {

const QSize kLayoutSize(1000, 800);

QPainterPath windowShape(const QSize& s, double scale)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, s.width(), s.height()), 14 * scale, 14 * scale);
    return path;
}

// Paints the window's fixed backdrop (body, title strip, sections).
void paintBackdrop(QPainter& p, const QRect& rect)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect, theme::kBody);
    // Title strip: light, so the black caption and hotkey state read well.
    QLinearGradient strip(0, 0, 0, 30);
    strip.setColorAt(0, theme::kStripTop);
    strip.setColorAt(1, theme::kStripBottom);
    p.fillRect(0, 0, rect.width(), 30, strip);
    p.setPen(QColor(0x60, 0x66, 0x70));
    p.drawLine(0, 30, rect.width(), 30);

    for (const Decoration& d : MainDecorations()) {
        const QRect r(d.x, d.y, d.w, d.h);
        switch (d.type) {
        case Decoration::Section:
            p.setBrush(theme::kSection);
            p.setPen(QPen(theme::kSectionEdge, 1));
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            if (d.text) {
                p.setPen(theme::kAccent);
                p.setFont(uiFont(12, true));
                p.drawText(r.adjusted(8, 4, -8, 0), Qt::AlignTop | Qt::AlignLeft, d.text);
            }
            break;
        case Decoration::Caption:
            p.setPen(theme::kDimText);
            p.setFont(uiFont(9, true));
            p.drawText(r, Qt::AlignCenter, d.text);
            break;
        case Decoration::BlackBox:
            p.setBrush(Qt::black);
            p.setPen(QPen(theme::kSectionEdge, 1));
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            break;
        }
    }
}

// The layout's widgets stand on this one.
class Content : public QWidget {
public:
    explicit Content(QWidget* parent) : QWidget(parent)
    {
        setObjectName("content");
        setFixedSize(kLayoutSize);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The backdrop is painted once per size and scale: a control that
        // repaints costs a copy of the rectangle behind it, not the whole
        // drawing again. At the pixel ratio of the screen (the view's scale
        // included), the copy lands pixel for pixel.
        const qreal ratio = paintRatio(this);
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (m_backdrop.size() != pixels || m_backdrop.devicePixelRatio() != ratio) {
            m_backdrop = QPixmap(pixels);
            m_backdrop.setDevicePixelRatio(ratio);
            QPainter bp(&m_backdrop);
            scaleBelowOne(bp, ratio);
            paintBackdrop(bp, rect());
        }
        QPainter p(this);
        p.drawPixmap(e->rect(), m_backdrop,
                     QRectF(QPointF(e->rect().topLeft()) * ratio, QSizeF(e->rect().size()) * ratio));
    }

private:
    QPixmap m_backdrop;
};

// Over the scaled content, one item for each widget that repaints by
// itself (see PartPainter). It paints the content under the widget's
// rectangle, whatever stands there (an open menu or panel included), so the
// picture is the one the proxy beneath would paint, and it takes no input:
// the proxy gets every event.
class PartItem : public QGraphicsItem {
public:
    explicit PartItem(QWidget& content) : m_content(content)
    {
        setFlag(ItemUsesExtendedStyleOption); // option->exposedRect: the part
        setAcceptedMouseButtons(Qt::NoButton);
        setZValue(1);
    }
    void setArea(const QRect& area)
    {
        if (area == m_area)
            return;
        prepareGeometryChange();
        m_area = area;
    }
    QRectF boundingRect() const override { return m_area; }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const QRect part = option->exposedRect.toAlignedRect() & m_area;
        if (part.isEmpty())
            return;
        p->save();
        m_content.render(p, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        p->restore();
    }

private:
    QWidget& m_content;
    QRect m_area; // the widget's rectangle in the content's coordinates
};

// The view that shows the scaled content. Keys and the wheel go to the
// content's widgets; what they leave goes on to the window, as it does when
// the content is not scaled. The view itself never scrolls.
class ScaledView : public QGraphicsView {
public:
    using QGraphicsView::QGraphicsView;

protected:
    void keyPressEvent(QKeyEvent* e) override { toScene(e); }
    void keyReleaseEvent(QKeyEvent* e) override { toScene(e); }
    void wheelEvent(QWheelEvent* e) override
    {
        // As QGraphicsView hands it to the scene, without its scrolling
        // when the widgets leave it.
        e->accept();
        if (!scene())
            return;
        const QPoint angle = e->angleDelta();
        const bool horizontal = std::abs(angle.x()) > std::abs(angle.y());
        QGraphicsSceneWheelEvent w(QEvent::GraphicsSceneWheel);
        w.setWidget(viewport());
        w.setScenePos(mapToScene(e->position().toPoint()));
        w.setScreenPos(e->globalPosition().toPoint());
        w.setButtons(e->buttons());
        w.setModifiers(e->modifiers());
        w.setDelta(horizontal ? angle.x() : angle.y());
        w.setPixelDelta(e->pixelDelta());
        w.setPhase(e->phase());
        w.setInverted(e->isInverted());
        w.setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
        w.setAccepted(false);
        QCoreApplication::sendEvent(scene(), &w);
    }

private:
    void toScene(QEvent* e)
    {
        e->ignore();
        if (scene())
            QCoreApplication::sendEvent(scene(), e);
    }
};

} // namespace

class MainWindow::ScaledParts : public PartPainter {
public:
    ScaledParts(QGraphicsScene& scene, QWidget& content) : m_scene(scene), m_content(content) {}

    void repaintPart(QWidget* w, const QRect& r) override
    {
        if (!w->isVisible())
            return;
        PartItem*& item = m_items[w];
        if (!item) {
            item = new PartItem(m_content);
            m_scene.addItem(item);
        }
        const QPoint at = w->mapTo(&m_content, QPoint(0, 0));
        item->setArea(QRect(at, w->size()));
        item->update(QRectF(r.translated(at)));
    }

private:
    QGraphicsScene& m_scene;
    QWidget& m_content;
    // Owned by the scene. The main window's widgets live as long as it does;
    // a widget made later at the address of one gone takes its item, whose
    // area follows the widget at each repaint.
    std::map<QWidget*, PartItem*> m_items;
};

namespace {

std::vector<QRect> availableAreas(int* primary)
{
    std::vector<QRect> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    *primary = static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen()));
    for (QScreen* s : screens)
        areas.push_back(s->availableGeometry());
    return areas;
}

} // namespace

MainWindow::MainWindow(MainForm& form)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_form(form)
{
    setObjectName("TmainForm1");
    setWindowTitle("Velmora");
    setFixedSize(kLayoutSize);
    setMask(QRegion(windowShape(size(), 1.0).toFillPolygon().toPolygon()));
    setFocusPolicy(Qt::StrongFocus);
    m_content = new Content(this);
    buildWidgets();
    bindForm();
    // The dialogs are made once, hidden, 86 right and 100 below the main
    // window; closing them only hides them.
    m_addTracks = std::make_unique<AddTracksDialog>(form);
    m_editProgram = std::make_unique<EditProgramDialog>(form);
    form.Form2.moveTo(form.mainForm1.left() + 86, form.mainForm1.top() + 100);
    form.Form3.moveTo(form.mainForm1.left() + 86, form.mainForm1.top() + 100);
    m_form2 = new DialogWindow(*m_addTracks);
    m_form3 = new DialogWindow(*m_editProgram);
}

MainWindow::~MainWindow()
{
    SetPartPainter(m_content, nullptr);
    for (auto& [control, id] : m_listens)
        control->unlisten(id);
    delete m_form2;
    delete m_form3;
}

void MainWindow::buildWidgets()
{
    auto& c = m_form.controls();
    std::map<std::string, QWidget*> parents;
    QWidget* spectrumParent = m_content;
    for (const Place& p : MainLayout()) {
        QWidget* parent = p.parent ? parents.at(p.parent) : m_content;
        QWidget* w = nullptr;
        switch (p.kind) {
        case Kind::Button:
            w = new ButtonWidget(c.button(p.name), parent, p.glyph, p.fontPx);
            break;
        case Kind::Label:
            w = new LabelWidget(c.label(p.name), parent, p.fontPx, p.bold, p.align, p.color);
            break;
        case Kind::ScrollText: {
            auto* scroll = new ScrollTextWidget(c.label(p.name), parent);
            m_scrolls.push_back(scroll);
            w = scroll;
            break;
        }
        case Kind::Lamp:
            w = new LampWidget(c.lamp(p.name), parent, p.color);
            break;
        case Kind::HSlider:
            w = new SliderWidget(c.slider(p.name), parent, Qt::Horizontal, p.color);
            break;
        case Kind::VSlider:
            w = new SliderWidget(c.slider(p.name), parent, Qt::Vertical, p.color);
            break;
        case Kind::Meter:
            w = new MeterWidget(c.progress(p.name), parent);
            break;
        case Kind::List:
            w = new ListWidget(c.list(p.name), parent);
            break;
        case Kind::Panel:
            w = new PanelWidget(c.panel(p.name), parent, p.heading, p.prompt);
            parents[p.name] = w;
            break;
        case Kind::Combo:
            w = new ComboWidget(c.combo(p.name), parent);
            break;
        case Kind::Edit:
            w = new EditWidget(c.edit(p.name), parent);
            break;
        case Kind::Progress:
            w = new ProgressWidget(c.progress(p.name), parent,
                                   std::string(p.name) == "AdvSmoothProgressBar1" ? "Current process"
                                                                                  : "Full process");
            break;
        case Kind::Folder:
            w = new FolderChooser(c.label(p.name), parent);
            break;
        }
        w->setGeometry(p.x, p.y, p.w, p.h);
        if (p.kind != Kind::Folder)
            w->setVisible(c.find(p.name)->visible());
    }

    // The spectrum overlays the decks; the drag strip lies over the title.
    auto* spectrum = new SpectrumWidget(m_form.pb1, m_form.spectrum(), spectrumParent);
    spectrum->move(11, 37);
    spectrum->raise();
    auto* strip = new DragStrip(m_form.mainForm1, m_content);
    strip->moves = this;
    strip->setGeometry(157, 0, 776, 30);
    // A drag starts from where the window shows, which is not the form's
    // position when that was off the screens.
    strip->beforeMove = [this] {
        if (QPoint(m_form.mainForm1.left(), m_form.mainForm1.top()) != pos())
            m_form.mainForm1.moveTo(x(), y());
    };
    strip->raise();
    // Overlay panels stand above everything else.
    for (const char* overlay : {"LMDBackPanel2", "LMDBackPanel8", "LMDBackPanel3", "LMDBackPanel4",
                                "LMDBackPanel5", "LMDBackPanel6", "LMDBackPanel7"})
        parents.at(overlay)->raise();

    // About texts.
    auto* about = parents.at("LMDBackPanel8");
    const char* lines[] = {"Velmora 2", "Live-performance audio player", "",
                           "Music deck · Velmora deck · Track player",
                           "Engine: FFmpeg, libsoxr, SDL2, kissfft", "",
                           "Support the project: donations keep it free.",
                           "© Velmora developers. All rights reserved."};
    int y = 50;
    for (const char* line : lines) {
        auto* l = new QLabel(QString::fromUtf8(line), about);
        l->setGeometry(10, y, 375, 22);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(uiFont(y == 50 ? 15 : 12, y == 50));
        l->setStyleSheet("color: #d6dae2; background: transparent;");
        y += 24;
    }
}

void MainWindow::bindForm()
{
    auto& f = m_form.mainForm1;
    const int id = f.listen([this, &f] {
        if (QPoint(f.left(), f.top()) != m_wanted)
            place(false);
        else
            move(m_shownAt);
        applyStayOnTop(this, f.stayOnTop());
    });
    m_listens.emplace_back(&f, id);
    place(true);

    // The free area changes with a panel, a screen added or taken away, or
    // another resolution; moving to another screen is seen in moveEvent.
    for (QScreen* s : QGuiApplication::screens())
        watchScreen(s);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
        watchScreen(s);
        place(true);
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        QTimer::singleShot(0, this, [this] { place(true); });
    });

    // The file check's summary is also the window's title, so the task bar
    // tells it while the player is behind other windows.
    auto& check = m_form.controls().label("checklabel");
    const auto title = [this, &check] {
        setWindowTitle(check.text().empty() ? QStringLiteral("Velmora") : shownText(check.text()));
    };
    m_listens.emplace_back(&check, check.listen(title));
    title();
}

void MainWindow::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { place(true); });
}

void MainWindow::place(bool rescue)
{
    const auto& f = m_form.mainForm1;
    m_wanted = QPoint(f.left(), f.top());
    int primary = 0;
    const std::vector<QRect> areas = availableAreas(&primary);
    // A frameless window has no frame; another has one once it is shown.
    const QMargins frame = isVisible() ? QMargins(geometry().left() - frameGeometry().left(),
                                                  geometry().top() - frameGeometry().top(),
                                                  frameGeometry().right() - geometry().right(),
                                                  frameGeometry().bottom() - geometry().bottom())
                                       : QMargins();
    const WindowPlace at = PlaceWindow(m_wanted, kLayoutSize, frame, areas, primary, rescue);
    setScale(at.scale, at.size);
    m_shownAt = at.topLeft;
    move(m_shownAt);
}

void MainWindow::setScale(double scale, QSize size)
{
    if (scale == m_scale && this->size() == size)
        return;
    m_scale = scale;
    m_content->setProperty(kViewScaleProperty, scale);
    if (scale >= 1.0) {
        if (m_view) {
            SetPartPainter(m_content, nullptr);
            m_parts.reset();
            m_proxy->setWidget(nullptr);
            m_content->setParent(this);
            m_content->move(0, 0);
            m_content->show();
            setFocusProxy(nullptr);
            delete m_view;
            m_view = nullptr;
            m_proxy = nullptr;
        }
    } else {
        if (!m_view) {
            m_view = new ScaledView(this);
            m_view->setFrameShape(QFrame::NoFrame);
            m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // A click on a field of the content gives the view the
            // keyboard, and the scene gives it to the field.
            setFocusProxy(m_view);
            // Only the one item, whose widgets repaint small regions 33 times
            // a second: no index, no state saved around it, the rectangles
            // repainted and nothing more.
            m_view->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
            m_view->setOptimizationFlags(QGraphicsView::DontSavePainterState |
                                         QGraphicsView::DontAdjustForAntialiasing);
            m_view->setRenderHints(QPainter::TextAntialiasing);
            auto* scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(kLayoutSize)), m_view);
            scene->setItemIndexMethod(QGraphicsScene::NoIndex);
            m_view->setScene(scene);
            m_content->setParent(nullptr);
            m_proxy = scene->addWidget(m_content);
            // Repaints of far apart parts stay apart (see PartPainter).
            m_parts = std::make_unique<ScaledParts>(*scene, *m_content);
            SetPartPainter(m_content, m_parts.get());
            m_view->show();
        }
        m_view->setTransform(QTransform::fromScale(scale, scale));
        m_view->setGeometry(QRect(QPoint(0, 0), size));
    }
    setFixedSize(size);
    setMask(QRegion(windowShape(size, scale).toFillPolygon().toPolygon()));
    m_content->update();
}

void MainWindow::applyStayOnTop(QWidget* w, bool onTop)
{
    if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool shown = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown)
        w->show();
}

namespace {

class DisplayWaker : public QObject {
public:
    explicit DisplayWaker(QTimer* display) : m_display(display) {}

    bool eventFilter(QObject* watched, QEvent*) override
    {
        if (watched != m_display && !m_display->isActive())
            m_display->start();
        return false;
    }

private:
    QTimer* m_display;
};

} // namespace

void MainWindow::startTimers()
{
    // The two decks' 30 ms supervision timers tick together, from one real
    // timer: one wake-up, one repaint and one flush per 30 ms, not two. The
    // remote queue is drained on the same tick (MIDI; OSC also wakes it at
    // once), so an idle player has no 10 ms timer of its own.
    ui::Timer* riding = nullptr;
    ui::Timer* remote = nullptr;
    for (ui::Timer* t : m_form.controls().timers()) {
        if (t->name() == "Timermp")
            riding = t;
        else if (t->name() == "remotetimer")
            remote = t;
    }
    for (ui::Timer* t : m_form.controls().timers()) {
        if (t == riding || t == remote)
            continue;
        auto* qt = new QTimer(this);
        qt->setTimerType(Qt::PreciseTimer);
        // A dormant timer (its owner has nothing running for it to watch)
        // wakes nobody; its owner wakes it again.
        const auto syncTimer = [qt, t] {
            qt->setInterval(t->interval());
            const bool run = t->enabled() && !t->dormant();
            if (run && !qt->isActive())
                qt->start();
            else if (!run)
                qt->stop();
        };
        // The marquee steps with the 30 ms display tick, so both repaint
        // in one pass and reach the screen in one flush.
        const bool displayTick = t->name() == "Timervl";
        ui::Timer* rider = displayTick ? riding : nullptr;
        ui::Timer* remoteRider = displayTick ? remote : nullptr;
        connect(qt, &QTimer::timeout, this, [this, qt, t, displayTick, rider, remoteRider] {
            guarded([t] { t->fire(); });
            if (t->dormant())
                qt->stop();
            if (rider && rider->interval() == t->interval())
                guarded([rider] { rider->fire(); }); // fires only while enabled
            if (remoteRider)
                guarded([remoteRider] { remoteRider->fire(); });
            if (displayTick) {
                for (ScrollTextWidget* s : m_scrolls)
                    s->step();
                // This tick has shown everything the last events changed;
                // while nothing plays or scrolls, the next would show nothing.
                if (m_form.displayIdle())
                    qt->stop();
            }
        });
        if (displayTick)
            m_displayTimer = qt;
        m_listens.emplace_back(t, t->listen(syncTimer));
        syncTimer();
    }
    // Everything that can change what the display tick shows runs on this
    // thread as an event: a click, a key, a posted action, another timer.
    // So any event wakes a resting display tick, whose first tick comes
    // 30 ms later, as a running one's would within its period.
    if (m_displayTimer) {
        m_displayWaker = std::make_unique<DisplayWaker>(m_displayTimer);
        QCoreApplication::instance()->installEventFilter(m_displayWaker.get());
    }
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (!m_shutdownDone) {
        m_shutdownDone = true;
        guarded([this] { m_form.FormClose(); });
    }
    m_form2->hide();
    m_form3->hide();
    e->accept();
}

void MainWindow::moveEvent(QMoveEvent*)
{
    // Wherever the move came from (the drag strip, a window manager's
    // Super-drag, a tiling layout), the model holds where the window stands:
    // that is what close saves and what stay-on-top re-applies.
    // Where the window was put for the form's position (a saved place off
    // the screens brought back, a scaled window kept inside its screen) is
    // not a move of the operator's.
    if (!isWindow() || !windowHandle())
        return;
    if (pos() != m_shownAt)
        m_form.mainForm1.moveTo(x(), y());
    if (screen() != m_screen) {
        m_screen = screen();
        place(true); // another screen may need another scale
    }
}

void MainWindow::keyPressEvent(QKeyEvent*)
{
    // Keys typed into the player's own window do nothing of their own.
}

QtHost::QtHost()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* conn = x11->connection();
    const auto intern = [conn](const char* name) -> unsigned {
        auto* r = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const unsigned atom = r ? r->atom : 0;
        std::free(r);
        return atom;
    };
    m_wmProtocols = intern("WM_PROTOCOLS");
    m_wmDeleteWindow = intern("WM_DELETE_WINDOW");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

QtHost::~QtHost()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

namespace {

QMessageBox* makeBox(QWidget* parent, const std::string& text)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle("Velmora");
    box->setText(QString::fromUtf8(text.c_str()));
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

} // namespace

void QtHost::showMessage(const std::string& text)
{
    m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), nullptr), m_boxes.end());
    QPointer<QMessageBox> box = makeBox(m_window, text);
    m_boxes.push_back(box);
    ++m_waiting;
    box->exec();
    --m_waiting;
    delete box.data();
    closeWhenFree();
}

void QtHost::notify(const std::string& text)
{
    const QString t = QString::fromUtf8(text.c_str());
    m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), nullptr), m_boxes.end());
    for (const auto& open : m_boxes)
        if (open && open->isVisible() && open->text() == t)
            return;
    QMessageBox* box = makeBox(m_window, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_boxes.emplace_back(box);
    if (m_closePending) {
        // The player is on its way out: nothing is left to answer.
        box->deleteLater();
        return;
    }
    box->open();
}

bool QtHost::anyBoxOpen() const
{
    return std::any_of(m_boxes.begin(), m_boxes.end(),
                       [](const QPointer<QMessageBox>& b) { return b && b->isVisible(); });
}

void QtHost::requestClose()
{
    m_closePending = true;
    for (const auto& box : m_boxes)
        if (box && box->isVisible())
            box->done(QMessageBox::Ok);
    closeWhenFree();
}

void QtHost::closeWhenFree()
{
    if (!m_closePending || m_waiting > 0 || !m_window)
        return;
    // From the event loop, once the operation that showed the box is over.
    QTimer::singleShot(0, m_window, [w = QPointer<QWidget>(m_window)] {
        if (w)
            w->close();
    });
}

bool QtHost::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_window || m_wmDeleteWindow == 0)
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
    if (cm->format != 32 || cm->type != m_wmProtocols || cm->data.data32[0] != m_wmDeleteWindow)
        return false;
    // The window handle's id, not the widget's: switching stay-on-top makes
    // the platform a new native window.
    QWindow* handle = m_window->windowHandle();
    if (!handle || cm->window != handle->winId() || !anyBoxOpen())
        return false; // the window takes its close as usual
    requestClose();
    return true;
}

void QtHost::showSystemError(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QString(), QString::fromUtf8(text.c_str()), QMessageBox::Ok);
    box.exec();
}

void QtHost::showFileError(const std::string& text)
{
    // Also in the log: a box is gone once answered.
    std::fprintf(stderr, "vl2: %s\n", text.c_str());
    QMessageBox::critical(m_window, "Velmora", QString::fromUtf8(text.c_str()));
}

void QtHost::runInBackground(std::function<void()> work, std::function<void()> done)
{
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { guarded(done); }, Qt::QueuedConnection);
    });
}

void QtHost::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [fn = std::move(fn)] { guarded(fn); }, Qt::QueuedConnection);
}

void QtHost::closeMainWindow()
{
    if (m_window)
        m_window->close();
}

} // namespace vl::view
