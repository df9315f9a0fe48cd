/*
 * Binds Qt widgets to ui-layer controls and paints each one by hand from the control's current
 * values. Most widgets derive from BoundWidget: its constructor registers a listener on the
 * control, the control calls sync() on change, sync() copies visibility and state and requests a
 * repaint through UpdatePart, and the destructor removes the listener. UpdatePart goes through a
 * PartPainter kept as a pointer property on the top-level window when one is set, and otherwise
 * through QWidget::update. The fast-moving widgets (slider, meter, spectrum) build their look from
 * pixmaps or an image drawn once and remember what they last painted, so that sync can repaint
 * only the strip that changed. User input flows back to the controls inside guarded(), which
 * reports a std::exception on stderr and in a message box so that it never leaves through the Qt
 * event loop.
 */
#include "player/view/widgets.h"

#include "player/view/theme.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QStorageInfo>
#include <QTreeView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWindow>
#include <QMessageBox>
#include <cstdio>
#include <QSignalBlocker>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

namespace vl::view {

// Converts UTF-8 to a QString, keeping at most 2048 bytes so that painting never measures an
// oversized string.
QString shownText(std::string_view text)
{
    // No control shows more than a few hundred characters; measuring and
    // eliding a megabyte name from a broken list on every paint would
    // stall the window. Cut at a character boundary.
    constexpr std::size_t kMaxBytes = 2048;
    if (text.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        // A byte of the form 10xxxxxx continues a UTF-8 sequence, so stepping back over such bytes
        // stops on the lead byte of the character that crosses the limit, and that character is
        // dropped whole. For example, if a 3-byte character occupies bytes 2047..2049, text[2048]
        // is a continuation byte, cut stops at 2047, and the kept bytes 0..2046 end just before
        // that character. Indexing text[2048] is in range because this branch only runs when the
        // size is above 2048.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut);
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Copies one rectangle of a face drawn once (a pixmap the widget's size, at
// its pixel ratio) to the same place on the widget.
void putFace(QPainter& p, const QPixmap& face, const QRect& r, qreal dpr)
{
    // The source rectangle is in the pixmap's device pixels. For example, r = (10,0,20,30) at
    // ratio 2 reads pixmap pixels (20,0,40,60). An empty intersection with the dirty area draws
    // nothing.
    if (!r.isEmpty())
        p.drawPixmap(r, face, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}

} // namespace

// Walks from w up through its parents, and the first widget carrying the scale property supplies
// the scale. A null w, or a chain where no widget has the property, gives 1.0.
qreal viewScale(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        const QVariant scale = w->property(kViewScaleProperty);
        if (scale.isValid())
            return scale.toReal();
    }
    return 1.0;
}

namespace {
constexpr const char* kPartPainterProperty = "vlPartPainter";
}

void SetPartPainter(QWidget* top, PartPainter* painter)
{
    // The pointer is stored as an integer and the property does not own it: the painter must
    // outlive the window, or be cleared by passing null. Clearing removes the property, so
    // UpdatePart falls back to QWidget::update.
    top->setProperty(kPartPainterProperty,
                     painter ? QVariant::fromValue(reinterpret_cast<quintptr>(painter)) : QVariant());
}

void UpdatePart(QWidget* w, const QRect& r)
{
    // The painter is looked up on the top-level window, so one PartPainter serves every widget
    // inside that window.
    const QVariant painter = w->window()->property(kPartPainterProperty);
    if (!painter.isValid()) {
        if (r.isEmpty())
            w->update();
        else
            w->update(r);
        return;
    }
    // On both paths an empty rectangle stands for the whole widget: update() with no argument on
    // one path, and w->rect() on the other.
    reinterpret_cast<PartPainter*>(painter.value<quintptr>())->repaintPart(w, r.isEmpty() ? w->rect() : r);
}

// For example, a screen ratio of 2.0 with a view scale of 0.75 gives 1.5, so a cached pixmap holds
// 1.5 device pixels per widget unit.
qreal paintRatio(const QWidget* w) { return w->devicePixelRatioF() * viewScale(w); }

void scaleBelowOne(QPainter& p, qreal ratio)
{
    // Only ratios below 1 scale the painter; a ratio of 1 or more leaves it untouched.
    if (ratio < 1.0)
        p.scale(ratio, ratio);
}

void guarded(const std::function<void()>& fn)
{
    // Only std::exception and the types derived from it are caught here. The message goes to
    // stderr and to a modal box that has no parent window.
    try {
        fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vl2: %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Velmora"), QString::fromUtf8(e.what()));
    }
}

BoundWidget::BoundWidget(ui::Control& control, QWidget* parent)
    : QWidget(parent), m_control(control)
{
    // The object name is taken from the control's name, so each widget can be found by the name
    // its control carries.
    setObjectName(QString::fromStdString(control.name()));
    // The listener calls the virtual sync(). Because it only fires after construction, it reaches
    // the derived widget's override. Derived constructors call sync() themselves to pick up the
    // control's starting state.
    m_listenId = control.listen([this] { sync(); });
}

// Removing the listener here means the control never calls sync() on a widget that has been
// destroyed.
BoundWidget::~BoundWidget() { m_control.unlisten(m_listenId); }

void BoundWidget::sync()
{
    setVisible(m_control.visible());
    // This is a whole-widget repaint. SliderWidget and MeterWidget do not call this base version;
    // they repaint only their changed strip.
    UpdatePart(this);
}

namespace {

void drawGlyph(QPainter& p, Glyph g, const QRectF& r, QColor color)
{
    const QPointF c = r.center();
    // The glyph size is 28% of the shorter side and is centred in the rectangle. For example, a
    // 40x30 rectangle gives s = 8.4, so the Play triangle runs from c.x - 6.72 to c.x + 8.4.
    const qreal s = std::min(r.width(), r.height()) * 0.28;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (g) {
    case Glyph::Play: {
        QPainterPath path;
        path.moveTo(c.x() - s * 0.8, c.y() - s);
        path.lineTo(c.x() + s, c.y());
        path.lineTo(c.x() - s * 0.8, c.y() + s);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::Stop:
        p.drawRect(QRectF(c.x() - s * 0.85, c.y() - s * 0.85, s * 1.7, s * 1.7));
        break;
    case Glyph::Pause:
        p.drawRect(QRectF(c.x() - s * 0.85, c.y() - s * 0.9, s * 0.6, s * 1.8));
        p.drawRect(QRectF(c.x() + s * 0.25, c.y() - s * 0.9, s * 0.6, s * 1.8));
        break;
    case Glyph::Up:
    case Glyph::Down: {
        // d flips the triangle. For Up (d = -1) the base sits at c.y + 0.5s and the tip at c.y -
        // 0.7s, so the triangle points up; Down mirrors it.
        const qreal d = g == Glyph::Up ? -1 : 1;
        QPainterPath path;
        path.moveTo(c.x() - s, c.y() - d * s * 0.5);
        path.lineTo(c.x() + s, c.y() - d * s * 0.5);
        path.lineTo(c.x(), c.y() + d * s * 0.7);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::Cross:
    case Glyph::Close: {
        // Cross always uses its own fixed pen colour, while Close uses the colour passed in. Both
        // are stroked with a pen, so the brush set above has no effect on them.
        QPen pen(g == Glyph::Cross ? QColor(0xe5, 0x39, 0x35) : color, 2.2, Qt::SolidLine,
                 Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
        p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() - s));
        break;
    }
    case Glyph::About:
        p.setFont(uiFont(13, true));
        p.setPen(color);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("i"));
        break;
    case Glyph::None:
        break;
    }
}

} // namespace

ButtonWidget::ButtonWidget(ui::Button& b, QWidget* parent, Glyph glyph, int fontPx)
    : BoundWidget(b, parent), m_button(b), m_glyph(glyph), m_fontPx(fontPx)
{
    setCursor(Qt::PointingHandCursor);
    // Pulls the initial hint, enabled state and visibility from the button.
    sync();
}

void ButtonWidget::sync()
{
    BoundWidget::sync();
    setToolTip(QString::fromUtf8(m_button.hint().c_str()));
    // A disabled QWidget receives no mouse events, so a disabled button cannot be clicked;
    // paintEvent reads enabled() again to choose the dim ink.
    setEnabled(m_button.enabled());
}

void ButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel border pen on pixel centres, so the border stays
    // sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    const bool enabled = m_button.enabled();
    // While the button is pressed, the gradient's two ends are swapped so that it looks pushed in.
    g.setColorAt(0, m_down ? theme::kButtonBottom : theme::kButtonTop);
    g.setColorAt(1, m_down ? theme::kButtonTop : theme::kButtonBottom);
    p.setBrush(g);
    p.setPen(QPen(theme::kSectionEdge, 1));
    p.drawRoundedRect(r, 4, 4);

    const QColor ink = enabled ? theme::kText : theme::kDimText;
    Glyph glyph = m_glyph;
    // A few of the button's image values replace the glyph given to the constructor; any other
    // value keeps that glyph.
    switch (m_button.image()) {
    case 7: glyph = Glyph::Play; break;
    case 8: glyph = Glyph::Stop; break;
    case 9: glyph = Glyph::Up; break;
    case 10: glyph = Glyph::Down; break;
    case 11: glyph = Glyph::Cross; break;
    default: break;
    }
    if (glyph != Glyph::None) {
        QColor c = ink;
        if (glyph == Glyph::Play)
            c = enabled ? QColor(0x4c, 0xe0, 0x6a) : ink;
        else if (glyph == Glyph::Stop || glyph == Glyph::Pause)
            c = QColor(0xff, 0x8a, 0x3d);
        drawGlyph(p, glyph, r, c);
    }
    if (!m_button.caption().empty()) {
        // A caption colour other than black is an operator-visible state (red).
        const auto cc = m_button.captionColor();
        // A caption colour of 0 falls back to the ink, so a default caption dims along with the
        // button.
        p.setPen(cc != 0 ? rgb(cc) : ink);
        p.setFont(uiFont(m_fontPx, true));
        p.drawText(r.adjusted(3, 1, -3, -1), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromUtf8(m_button.caption().c_str()));
    }
}

void ButtonWidget::mousePressEvent(QMouseEvent* e)
{
    // Only the left button arms a click; the press by itself does not click.
    if (e->button() == Qt::LeftButton) {
        m_down = true;
        update();
    }
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_down)
        return;
    // The pressed look is cleared before the click runs, so the button is repainted as raised even
    // if the click throws.
    m_down = false;
    update();
    // The click fires only when the release lands inside the button; pressing, sliding off and
    // releasing cancels it.
    if (rect().contains(e->position().toPoint()))
        guarded([this] { m_button.click(); });
}

LabelWidget::LabelWidget(ui::Label& l, QWidget* parent, int fontPx, bool bold,
                         Qt::Alignment align, QColor colorOverride)
    : BoundWidget(l, parent), m_label(l), m_fontPx(fontPx), m_bold(bold), m_align(align),
      m_override(colorOverride)
{
    // The pointing cursor depends on onClick as it stands at construction; setting onClick later
    // does not change the cursor.
    if (l.onClick)
        setCursor(Qt::PointingHandCursor);
    sync();
}

void LabelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour override applies only when the label's colour is 0; any other colour is painted
    // as given.
    p.setFont(uiFont(m_fontPx, m_bold));
    const auto c = m_label.color();
    // Black text means "the normal ink" on dark panels unless told otherwise.
    p.setPen(m_override.isValid() && c == 0 ? m_override : rgb(c));
    p.drawText(rect(), m_align, shownText(m_label.text()));
}

// A label that answers clicks takes the press, so that its release comes to
// it wherever the window's widgets stand (in a scaled view, an ignored press
// sends the release nowhere).
void LabelWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_label.onClick)
        e->accept();
    else
        e->ignore();
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // This handler is reached only after the press was accepted, which happens only for labels
    // that have onClick set.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        guarded([this] { m_label.click(); });
}

ScrollTextWidget::ScrollTextWidget(ui::Label& l, QWidget* parent)
    : BoundWidget(l, parent), m_label(l)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // it fills its whole rectangle
    sync();
}

void ScrollTextWidget::sync()
{
    BoundWidget::sync();
    // Resetting the offset and restarting the clock makes every change to the control start the
    // text again from the right edge.
    m_offset = 0;
    m_clock.restart();
}

void ScrollTextWidget::step()
{
    if (m_label.text().empty() || !isVisible())
        return;
    // The text moves one pixel for each 40 ms on the clock, whatever rate step() is called at. A
    // repaint is requested only when the whole-pixel offset changes.
    const int offset = static_cast<int>(m_clock.elapsed() / 40);
    if (offset != m_offset) {
        m_offset = offset;
        UpdatePart(this);
    }
}

void ScrollTextWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QString text = shownText(m_label.text());
    if (text.isEmpty())
        return;
    const qreal dpr = paintRatio(this);
    // The text pixmap is rebuilt only when the shown text or the paint ratio changes; every other
    // paint reuses it.
    if (text != m_shown || m_text.isNull() || m_text.devicePixelRatio() != dpr) {
        const QFont font = uiFont(15, true);
        const int tw = QFontMetrics(font).horizontalAdvance(text);
        // The pixmap is 4 units wider than the text, and the width recovered below subtracts the
        // same 4.
        m_text = QPixmap(QSize(tw + 4, height()) * dpr);
        m_text.setDevicePixelRatio(dpr);
        m_text.fill(Qt::black);
        QPainter tp(&m_text);
        scaleBelowOne(tp, dpr);
        tp.setFont(font);
        tp.setPen(theme::kLime);
        tp.drawText(QRect(0, 0, tw + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        m_shown = text;
    }
    const int tw = static_cast<int>(m_text.width() / dpr) - 4;
    const int span = width() + tw;
    // x runs from the right edge leftwards and wraps once the whole text has passed. For example,
    // a 200-pixel widget with 300-pixel text gives span = 500: at offset 0 the text starts at x =
    // 200, and at offset 500 it starts there again.
    const int x = width() - (m_offset % span);
    p.drawPixmap(x, 0, m_text);
}

LampWidget::LampWidget(ui::Lamp& lamp, QWidget* parent, QColor on)
    : BoundWidget(lamp, parent), m_lamp(lamp), m_on(on)
{
    sync();
}

void LampWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The gradient's centre sits up and to the left of the middle, which gives the lamp a
    // highlight. A lit lamp goes from lighter to the base colour; an unlit one uses two darker
    // shades of the same colour.
    QRadialGradient g(r.center() - QPointF(r.width() * 0.15, r.height() * 0.15), r.width() * 0.7);
    if (m_lamp.lit()) {
        g.setColorAt(0, m_on.lighter(170));
        g.setColorAt(1, m_on);
    } else {
        g.setColorAt(0, m_on.darker(300));
        g.setColorAt(1, m_on.darker(600));
    }
    p.setBrush(g);
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    p.drawEllipse(r);
}

SliderWidget::SliderWidget(ui::Slider& s, QWidget* parent, Qt::Orientation o, QColor fill)
    : BoundWidget(s, parent), m_slider(s), m_orientation(o), m_fill(fill)
{
    setCursor(Qt::PointingHandCursor);
    sync();
}

int SliderWidget::thumbPixel() const
{
    // Clamping the span to at least 1 keeps the division finite when min equals max, which puts
    // the thumb at the start.
    const double span = static_cast<double>(std::max<std::int64_t>(1, m_slider.max() - m_slider.min()));
    const double frac = static_cast<double>(m_slider.position() - m_slider.min()) / span;
    const int length = m_orientation == Qt::Horizontal ? width() - 10 : height() - 10;
    // The result counts quarter pixels along the track. For example, range 0..100 at position 25
    // on a widget 210 wide gives a length of 200, so the result is 0.25 * 4 * 200 = 200 quarters,
    // which is 50 pixels.
    return std::max(0, static_cast<int>(std::lround(frac * 4 * std::max(0, length)))); // quarter pixels: antialiased
}

QRectF SliderWidget::thumbRect(int quarterPixel) const
{
    const double along = quarterPixel / 4.0;
    if (m_orientation == Qt::Horizontal)
        return QRectF(5 + along - 4, height() / 2.0 - 7, 8, 14);
    return QRectF(width() / 2.0 - 8, height() - 5 - along - 4, 16, 8);
}

QRect SliderWidget::thumbStrip(int quarterPixel) const
{
    // The thumb, its antialiased edge, and the end of the fill under it.
    const QRect t = thumbRect(quarterPixel).toAlignedRect().adjusted(-2, -2, 2, 2);
    return m_orientation == Qt::Horizontal ? QRect(t.left(), 0, t.width(), height())
                                           : QRect(0, t.top(), width(), t.height());
}

void SliderWidget::sync()
{
    // BoundWidget::sync is not called here, because its whole-widget repaint would defeat the
    // strip repaint below.
    setVisible(m_control.visible());
    // A negative m_paintedPixel gets a whole repaint. Otherwise the bounding rectangle of the old
    // strip and the new one also covers the fill that changed between them.
    if (const int px = thumbPixel(); px != m_paintedPixel) {
        // Only the strip the thumb left and the one it moved to, and the
        // fill between them, change.
        if (m_paintedPixel < 0)
            UpdatePart(this);
        else
            UpdatePart(this, thumbStrip(m_paintedPixel) | thumbStrip(px));
        // paintEvent sets m_paintedPixel again to the position it actually drew.
        m_paintedPixel = px;
    }
}

std::int64_t SliderWidget::valueAt(QPointF p) const
{
    // The inverse of thumbPixel. For example, range 0..100 on a widget 210 wide with x = 105 gives
    // frac 0.5 and value 50. Points beyond the ends clamp to min or max, and a vertical slider
    // reads from the bottom up.
    const double span = static_cast<double>(m_slider.max() - m_slider.min());
    double frac;
    if (m_orientation == Qt::Horizontal)
        frac = (p.x() - 5) / std::max(1, width() - 10);
    else
        frac = 1.0 - (p.y() - 5) / std::max(1, height() - 10);
    frac = std::clamp(frac, 0.0, 1.0);
    return m_slider.min() + static_cast<std::int64_t>(std::llround(frac * span));
}

void SliderWidget::makeFaces()
{
    const qreal dpr = paintRatio(this);
    const bool h = m_orientation == Qt::Horizontal;
    const QRectF track = h ? QRectF(5, height() / 2.0 - 2, width() - 10, 4)
                           : QRectF(width() / 2.0 - 2, 5, 4, height() - 10);
    // Both faces are the size of the widget. m_empty holds only the groove, and m_full holds the
    // groove with the fill drawn over it.
    for (QPixmap* face : {&m_empty, &m_full}) {
        *face = QPixmap(size() * dpr);
        face->setDevicePixelRatio(dpr);
        face->fill(Qt::transparent);
        QPainter p(face);
        scaleBelowOne(p, dpr);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0c, 0x0d, 0x10));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 2, 2);
        if (face == &m_full) {
            p.setBrush(m_fill);
            p.drawRoundedRect(track, 2, 2);
        }
    }
    // The thumb drawn at each quarter-pixel phase, its pixmap placed on whole
    // pixels.
    for (int phase = 0; phase < 4; ++phase) {
        const QRectF t = thumbRect(phase);
        // Each phase is drawn with its top-left corner floored and moved out 1 pixel, and the
        // pixmap is 3 units larger than the thumb, so the antialiased edge fits inside it.
        const QPointF origin(std::floor(t.left()) - 1, std::floor(t.top()) - 1);
        QPixmap& thumb = m_thumbs[static_cast<std::size_t>(phase)];
        thumb = QPixmap((QSizeF(t.width() + 3, t.height() + 3) * dpr).toSize());
        thumb.setDevicePixelRatio(dpr);
        thumb.fill(Qt::transparent);
        QPainter p(&thumb);
        scaleBelowOne(p, dpr);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = t.translated(-origin);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(0xf0, 0xf2, 0xf5));
        g.setColorAt(1, QColor(0x8d, 0x94, 0xa0));
        p.setBrush(g);
        p.setPen(QPen(QColor(0, 0, 0, 180), 1));
        p.drawRoundedRect(r, 2, 2);
    }
}

void SliderWidget::paintEvent(QPaintEvent* e)
{
    // A position bar moves a quarter pixel many times a second: it is put
    // together from faces drawn once, the filled groove up to the thumb and
    // the empty one past it, and the thumb on top.
    const qreal dpr = paintRatio(this);
    // The faces are rebuilt only when the widget's size or paint ratio changes.
    if (m_empty.size() != size() * dpr)
        makeFaces();
    const int q = thumbPixel();
    m_paintedPixel = q;
    const bool h = m_orientation == Qt::Horizontal;
    // The fill ends under the thumb's middle; where it is cut is hidden.
    const int cut = h ? static_cast<int>(std::floor(5 + q / 4.0))
                      : static_cast<int>(std::ceil(height() - 5 - q / 4.0));
    const QRect filled = h ? QRect(0, 0, cut, height()) : QRect(0, cut, width(), height() - cut);
    const QRect empty = h ? QRect(cut, 0, width() - cut, height()) : QRect(0, 0, width(), cut);
    QPainter p(this);
    const QRect dirty = e->rect();
    putFace(p, m_full, filled & dirty, dpr);
    putFace(p, m_empty, empty & dirty, dpr);
    // Phase 0 of the cached thumbs sits at quarter pixel 0; the others
    // follow it by whole pixels.
    const QRectF t = thumbRect(q);
    const QRectF t0 = thumbRect(q % 4);
    // The cached thumb for phase q % 4 is moved by the whole-pixel difference between the two
    // positions. For example, q = 50 uses phase 2: t.left is 13.5 and t0.left is 1.5, so the
    // origin is floor(1.5) - 1 + 12 = 12, and the thumb inside the pixmap lands at 13.5.
    const QPointF origin(std::floor(t0.left()) - 1 + (t.left() - t0.left()),
                         std::floor(t0.top()) - 1 + (t.top() - t0.top()));
    p.drawPixmap(origin, m_thumbs[static_cast<std::size_t>(q % 4)]);
}

void SliderWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Dragging starts before the control is told about the press, so moves are followed even if
    // mouseDown throws.
    m_dragging = true;
    guarded([&] {
        // mouseDown comes before the first setPosition, so the control knows that a drag is under
        // way when the position changes.
        m_slider.mouseDown();
        m_slider.setPosition(valueAt(e->position()));
    });
}

void SliderWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (m_dragging)
        guarded([&] { m_slider.setPosition(valueAt(e->position())); });
}

void SliderWidget::mouseReleaseEvent(QMouseEvent* e)
{
    // Only a left release ends the drag, matching the press that started it.
    if (!m_dragging || e->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    guarded([&] { m_slider.mouseUp(); });
}

void SliderWidget::wheelEvent(QWheelEvent* e)
{
    // One notch of 120 units moves the position by one step, and scrolling up increases it. Deltas
    // smaller than 120 round to 0 and move nothing.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0)
        guarded([&] { m_slider.setPosition(m_slider.position() + steps); });
}

MeterWidget::MeterWidget(ui::ProgressBar& bar, QWidget* parent) : BoundWidget(bar, parent), m_bar(bar)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // it fills its whole rectangle
    sync();
}

int MeterWidget::barPixels() const
{
    const double frac = m_bar.maximum() > 0
                            ? std::clamp(static_cast<double>(m_bar.position()) / m_bar.maximum(), 0.0, 1.0)
                            : 0.0;
    // The fraction scales the inner height, which is the height minus the 1-pixel border at top
    // and bottom. For example, a height of 102 with position 30 of 60 gives 50 lit rows. A maximum
    // of 0 or less shows an empty meter.
    return static_cast<int>((height() - 2) * frac);
}

void MeterWidget::sync()
{
    // BoundWidget::sync is not called here, so that only the changed rows are repainted.
    setVisible(m_control.visible());
    if (const int px = barPixels(); px != m_paintedPixels) {
        // Only the rows between the old top of the bar and the new one.
        if (m_paintedPixels < 0) {
            UpdatePart(this);
        } else {
            const int lo = std::min(px, m_paintedPixels), hi = std::max(px, m_paintedPixels);
            // For example, a meter 102 high going from 50 to 60 lit rows repaints y = 41 with
            // height 10, which is rows 41..50, the newly lit part.
            UpdatePart(this, QRect(0, height() - 1 - hi, width(), hi - lo));
        }
        m_paintedPixels = px;
    }
}

void MeterWidget::paintFace(QPainter& p, int lit) const
{
    p.fillRect(rect(), QColor(0x0a, 0x0b, 0x0d));
    p.setPen(theme::kSectionEdge);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    // lit rows are filled upwards from just above the bottom border.
    p.fillRect(QRect(1, height() - 1 - lit, width() - 2, lit), theme::kLime);
    // Segment lines give the meter its LED look.
    p.setPen(QColor(0x0a, 0x0b, 0x0d));
    // Lines every 4 rows from the bottom, in the background colour, cut both the lit and the dark
    // areas into segments.
    for (int y = height() - 4; y > 0; y -= 4)
        p.drawLine(1, y, width() - 2, y);
}

void MeterWidget::paintEvent(QPaintEvent* e)
{
    // The meter moves every 30 ms while a deck plays: it is put together from
    // two faces drawn once, dark above the bar and lit from its top down.
    const qreal dpr = paintRatio(this);
    const QSize pixels = size() * dpr;
    if (m_dark.size() != pixels) {
        for (QPixmap* face : {&m_dark, &m_lit}) {
            *face = QPixmap(pixels);
            face->setDevicePixelRatio(dpr);
            QPainter fp(face);
            scaleBelowOne(fp, dpr);
            // m_lit is the face completely lit and m_dark has nothing lit; paintEvent cuts between
            // the two at the bar's top.
            paintFace(fp, face == &m_lit ? height() - 2 : 0);
        }
    }
    const int h = barPixels();
    // paintEvent records the height it drew so that the next sync measures its change from here.
    m_paintedPixels = h;
    const int top = height() - 1 - h;
    QPainter p(this);
    const QRect dirty = e->rect();
    putFace(p, m_dark, QRect(0, 0, width(), top) & dirty, dpr);
    putFace(p, m_lit, QRect(0, top, width(), height() - top) & dirty, dpr);
}

ProgressWidget::ProgressWidget(ui::ProgressBar& bar, QWidget* parent, QString caption)
    : BoundWidget(bar, parent), m_bar(bar), m_caption(std::move(caption))
{
    sync();
}

void ProgressWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(uiFont(11, true));
    p.setPen(theme::kDimText);
    // The caption takes the top 16 units and the track starts at y = 18.5; the half unit puts the
    // 1-pixel border on pixel centres.
    p.drawText(QRect(0, 0, width(), 16), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    const QRectF track(0.5, 18.5, width() - 1, height() - 19);
    p.setPen(QPen(theme::kSectionEdge, 1));
    p.setBrush(QColor(0x0a, 0x0b, 0x0d));
    p.drawRoundedRect(track, 3, 3);
    // A maximum of 0 or less leaves the track empty; positions outside the range clamp to an empty
    // or full bar.
    const double frac = m_bar.maximum() > 0
                            ? std::clamp(static_cast<double>(m_bar.position()) / m_bar.maximum(), 0.0, 1.0)
                            : 0.0;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kAccent);
    p.drawRoundedRect(QRectF(track.left() + 1, track.top() + 1, (track.width() - 2) * frac, track.height() - 2), 2, 2);
}

FolderChooser::FolderChooser(ui::Label& path, QWidget* parent)
    : QWidget(parent), m_path(path), m_drives(new QComboBox(this)), m_tree(new QTreeView(this)),
      m_fs(new QFileSystemModel(this))
{
    setObjectName("DirectoryListBoxEx1");
    m_drives->setObjectName("DriveComboBoxEx1");
    m_drives->setFont(uiFont(12));
    // The machine's mounted volumes stand in for drives, with the home folder first.
    m_drives->addItem(QDir::homePath(), QDir::homePath());
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !v.isReadOnly() && v.rootPath() != QDir::homePath())
            m_drives->addItem(v.rootPath() + "  (" + v.displayName() + ")", v.rootPath());
    // The model lists only folders. Its root is "/", so any folder offered by the combo can be
    // found in the tree.
    m_fs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_fs->setRootPath("/");
    m_tree->setModel(m_fs);
    // Only the name column stays visible.
    for (int col = 1; col < m_fs->columnCount(); ++col)
        m_tree->hideColumn(col);
    m_tree->setHeaderHidden(true);
    m_tree->setFont(uiFont(12));
    m_tree->setStyleSheet("QTreeView { background: #101216; color: #d6dae2; border: 1px solid #383e4a; }"
                          "QTreeView::item:selected { background: #1f5f7a; }");
    m_drives->setStyleSheet("QComboBox { background: #101216; color: #d6dae2; border: 1px solid #383e4a; }");
    connect(m_drives, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { choose(m_drives->itemData(i).toString()); });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { choose(m_fs->filePath(index)); });
    // Starts at the home folder, which also sets the label.
    choose(QDir::homePath());
}

void FolderChooser::choose(const QString& folder)
{
    const QModelIndex index = m_fs->index(folder);
    // Moving the current index emits currentChanged, which calls choose() again with the same
    // folder. The inequality check stops that second call from recursing.
    if (index.isValid() && m_tree->currentIndex() != index) {
        m_tree->setCurrentIndex(index);
        m_tree->scrollTo(index);
    }
    // The label is set even when the model has no index for the folder, in which case the tree
    // stays where it was.
    guarded([&] { m_path.setText(folder.toStdString()); });
}

void FolderChooser::resizeEvent(QResizeEvent*)
{
    // The combo takes the top 26 units, and the tree fills the rest from y = 32.
    m_drives->setGeometry(0, 0, width(), 26);
    m_tree->setGeometry(0, 32, width(), height() - 32);
}

ListWidget::ListWidget(ui::ListBox& list, QWidget* parent) : QAbstractScrollArea(parent), m_list(list)
{
    setObjectName(QString::fromStdString(list.name()));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Control changes update visibility and the scroll range; row changes update the range and
    // keep the selection in view.
    m_listenId = list.listen([this] {
        setVisible(m_list.visible());
        syncScroll();
        viewport()->update();
    });
    m_rowsId = list.listenRows([this](long long, long long) {
        syncScroll();
        viewport()->update();
    });
    // A mark only repaints: the operator's scroll position stays.
    m_marksId = list.listenMarks([this] { viewport()->update(); });
    setVisible(list.visible());
    syncScroll();
}

ListWidget::~ListWidget()
{
    m_list.unlisten(m_listenId);
    m_list.unlistenRows(m_rowsId);
    m_list.unlistenMarks(m_marksId);
}

void ListWidget::syncScroll()
{
    const int rowH = m_list.itemHeight();
    // The range lets the last page fill the view. For example, 100 rows of 20 units in a view 200
    // high gives 10 visible rows and a range of 0..90. At least one row always counts as visible.
    const int visibleRows = std::max(1, viewport()->height() / rowH);
    const auto count = static_cast<int>(m_list.count());
    verticalScrollBar()->setRange(0, std::max(0, count - visibleRows));
    verticalScrollBar()->setPageStep(visibleRows);
    // Keep the selected row in view when the selection moves from code.
    const long long sel = m_list.itemIndex();
    int top = verticalScrollBar()->value();
    if (sel >= 0 && (sel < top || sel >= top + visibleRows))
        top = static_cast<int>(sel < top ? sel : sel - visibleRows + 1);
    verticalScrollBar()->setValue(top);
}

void ListWidget::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    syncScroll();
}

void ListWidget::scrollContentsBy(int, int)
{
    // The pixel deltas are ignored: the scroll bar's value is the index of the top row, and the
    // list is told about it.
    m_list.setTopIndex(verticalScrollBar()->value());
    viewport()->update();
}

long long ListWidget::rowAt(int y) const
{
    // For example, with rows 20 high and a top row of 10, y = 45 gives row 12. A y below the last
    // row gives -1.
    const long long row = verticalScrollBar()->value() + y / m_list.itemHeight();
    return row < static_cast<long long>(m_list.count()) ? row : -1;
}

void ListWidget::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), theme::kListBack);
    p.setFont(uiFont(12));
    const int rowH = m_list.itemHeight();
    const int top = verticalScrollBar()->value();
    const int w = viewport()->width();
    const auto& rows = m_list.rows();
    for (int y = 0, i = top; y < viewport()->height() && i < static_cast<int>(rows.size());
         y += rowH, ++i) {
        const QRect r(0, y, w, rowH);
        // The selected row gets its own background, other odd rows are striped, and even rows keep
        // the list background.
        if (i == m_list.itemIndex())
            p.fillRect(r, theme::kListSelect);
        else if (i % 2)
            p.fillRect(r, QColor(0x16, 0x19, 0x1e));
        // A row whose file is missing or will not play is red throughout.
        const bool marked = m_list.mark(static_cast<std::size_t>(i)) != ui::RowMark::None;
        p.setPen(marked ? theme::kMarked : theme::kText);
        const std::string& row = rows[static_cast<std::size_t>(i)];
        // In whole-row mode each row is a single text elided to the width; otherwise field 0 and
        // field 1 fill the two columns.
        if (m_list.wholeRows()) {
            p.drawText(QRect(4, y, w - 8, rowH), Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(shownText(row), Qt::ElideRight, w - 8));
            continue;
        }
        const QString name = shownText(ReadField(row, 0));
        const QString time = shownText(ReadField(row, 1));
        // Columns: "name" 200 px, "time" 70 px right-aligned.
        p.drawText(QRect(4, y, 196, rowH), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(name, Qt::ElideRight, 196));
        p.setPen(marked ? theme::kMarked : theme::kDimText);
        p.drawText(QRect(200, y, 66, rowH), Qt::AlignVCenter | Qt::AlignRight, time);
    }
}

void ListWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const long long row = rowAt(e->position().toPoint().y());
    // A press below the last row leaves m_pressed false, so the moves and the release that follow
    // do nothing.
    if (row < 0)
        return;
    m_pressed = true;
    guarded([&] {
        // The drag start is reported before the click, and both run inside one guard, so an
        // exception from the drag start skips the click.
        if (m_list.onDragStart)
            m_list.onDragStart(row);
        m_list.click(row);
    });
}

void ListWidget::mouseMoveEvent(QMouseEvent* e)
{
    // Rows are reported only while a press that began on a row is held, and only if a drag-over
    // handler is set.
    if (!m_pressed || !m_list.onDragOver)
        return;
    const long long row = rowAt(e->position().toPoint().y());
    if (row >= 0)
        guarded([&] { m_list.onDragOver(row); });
}

void ListWidget::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_list.onDragEnd)
        guarded([&] { m_list.onDragEnd(); });
}

void ListWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    const long long row = rowAt(e->position().toPoint().y());
    if (row >= 0)
        guarded([&] { m_list.doubleClick(row); });
}

SpectrumWidget::SpectrumWidget(ui::Panel& pb1, Spectrum& spectrum, QWidget* parent)
    : BoundWidget(pb1, parent), m_pb1(pb1), m_spectrum(spectrum)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Every frame the spectrum draws is pushed straight into render(), without waiting for a
    // control change.
    m_spectrum.onDrawn = [this] { render(); };
    sync();
}

void SpectrumWidget::sync()
{
    // The width is always Spectrum::kWidth; the height follows the panel, and a height of 0 hides
    // the widget.
    resize(Spectrum::kWidth, m_pb1.height());
    setVisible(m_pb1.height() > 0);
    // Setting m_whole makes the render below redraw and repaint the entire frame.
    m_whole = true;
    render();
}

void SpectrumWidget::render()
{
    // 112 bars and caps every 30 ms. The frame keeps what is shown; only the
    // rows of a bar that moved are written again (a few rows of 3 px for most
    // bars in most frames), and only the rows that changed are repainted.
    const int h = m_pb1.height();
    const int w = Spectrum::kWidth;
    const auto& bars = m_spectrum.SpectrumBars();
    const auto& peaks = m_spectrum.SpectrumPeaks();
    const int X = m_spectrum.drawX();
    const int base = h + m_spectrum.drawY(); // the row under the bars
    if (m_frame.size() != QSize(w, h)) {
        // A height of 0 leaves a null image, and render() then draws nothing until the height
        // changes.
        m_frame = h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
        m_whole = true;
    }
    if (m_frame.isNull())
        return;
    // Moving the drawing origin or the base line invalidates every row, so the whole frame is
    // redrawn instead of compared.
    const bool whole = m_whole || X != m_shownX || base != m_shownBase;
    if (whole)
        m_frame.fill(Qt::black);
    const QRgb yellow = theme::kYellow.rgb(), lime = theme::kLime.rgb(), black = qRgb(0, 0, 0);
    // The first lit row of a bar; base when it is not drawn (at 0 or below
    // nothing goes under the base line).
    const auto barTop = [base](int bar) { return bar > 0 ? base - bar : base; };
    // Rows changed, per group of 16 bars: the low bars jump far, the high
    // ones a row or two, so a rectangle per group repaints a fraction of one
    // rectangle over all of them.
    constexpr int kGroup = 16;
    static_assert(Spectrum::kBars % kGroup == 0);
    std::array<int, Spectrum::kBars / kGroup> groupTop, groupBottom;
    groupTop.fill(h);
    groupBottom.fill(-1);
    for (int i = 0; i < Spectrum::kBars; ++i) {
        // Bar i takes 3 columns, from X + 4i to X + 4i + 2, with a gap column after it, clipped to
        // the image. A bar entirely off the image is skipped.
        const int x0 = std::max(X + 4 * i, 0), x1 = std::min(X + 4 * i + 2, w - 1);
        if (x0 > x1)
            continue;
        const int cap = base - peaks[i], top = barTop(bars[i]);
        int lo = 0, hi = h - 1;
        if (!whole) {
            const int oldCap = m_shownBase - m_shownPeaks[i], oldTop = barTop(m_shownBars[i]);
            if (cap == oldCap && top == oldTop)
                continue;
            // Only rows between the highest and the lowest of the old and new top and cap change.
            // For example, with base 40 and a bar going from 8 to 10 under a cap of 12, the rows
            // are 28..32; rows 33..39 were lit before and are lit now.
            lo = std::min({cap, oldCap, top, oldTop});
            hi = std::max({cap, oldCap, top, oldTop});
        }
        lo = std::max(lo, 0);
        hi = std::min(hi, h - 1);
        for (int y = lo; y <= hi; ++y) {
            // The bar is drawn over its cap.
            const QRgb c = (y >= top && y < base) ? lime : (y == cap ? yellow : black);
            auto* line = reinterpret_cast<QRgb*>(m_frame.scanLine(y));
            std::fill(line + x0, line + x1 + 1, c);
        }
        const auto g = static_cast<std::size_t>(i / kGroup);
        groupTop[g] = std::min(groupTop[g], lo);
        groupBottom[g] = std::max(groupBottom[g], hi);
    }
    // The values that were drawn are kept so that the next call can find which rows moved.
    m_shownBars = bars;
    m_shownPeaks = peaks;
    m_shownX = X;
    m_shownBase = base;
    m_whole = false;
    if (whole) {
        UpdatePart(this);
        return;
    }
    QRegion dirty;
    for (std::size_t g = 0; g < groupTop.size(); ++g)
        if (groupBottom[g] >= groupTop[g]) {
            // Group g covers bars 16g..16g+15, which is columns X + 64g through X + 64(g+1) - 1
            // clipped to the image, and its rows are the union of the changed rows of its bars.
            const int left = std::max(X + 4 * kGroup * static_cast<int>(g), 0);
            const int right = std::min(X + 4 * kGroup * static_cast<int>(g + 1) - 1, w - 1);
            if (left <= right)
                dirty += QRect(left, groupTop[g], right - left + 1, groupBottom[g] - groupTop[g] + 1);
        }
    for (const QRect& r : dirty)
        UpdatePart(this, r);
}

void SpectrumWidget::paintEvent(QPaintEvent* e)
{
    if (m_frame.isNull())
        return;
    QPainter p(this);
    // Qt hands a copy of 96 rows or more to its thread pool in pieces, which
    // for a strip of a few kilobytes costs two threads waking every frame
    // and more than the copy itself; taller strips go in bands.
    constexpr int kBand = 64;
    for (const QRect& r : e->region())
        for (int y = r.top(); y <= r.bottom(); y += kBand) {
            // For example, a dirty rectangle 150 rows high is copied as bands of 64, 64 and 22
            // rows.
            const QRect band(r.left(), y, r.width(), std::min(kBand, r.bottom() + 1 - y));
            p.drawImage(band, m_frame, band);
        }
}

DragStrip::DragStrip(ui::Form& form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setObjectName("Image1");
    // The strip paints nothing of its own: with no system background, whatever lies under it shows
    // through.
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::SizeAllCursor);
}

// The form moves by the mouse's way in screen pixels: in a scaled window
// the strip's own units are larger or smaller than those.
void DragStrip::mousePressEvent(QMouseEvent* e)
{
    // A Wayland client cannot place its window: the compositor moves it, and
    // the form keeps the place it had (the client is never told where).
    if (e->button() == Qt::LeftButton && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // The window moved is that of moves when it is set, or else this strip's own window. If
        // there is no handle, or the system move is refused, the press falls through to the form's
        // own drag below.
        QWindow* handle = (moves ? moves : window())->windowHandle();
        if (handle && handle->startSystemMove())
            return;
    }
    const qreal s = viewScale(this);
    // For example, with a view scale of 1.5 a press at x = 10 reaches the form as 15.
    m_form.dragMouseDown(qRound(e->position().x() * s), qRound(e->position().y() * s));
}

void DragStrip::mouseMoveEvent(QMouseEvent* e)
{
    // beforeMove runs on each move while the form reports that a drag is in progress, and then the
    // form moves.
    if (m_form.Draging && beforeMove)
        beforeMove();
    const qreal s = viewScale(this);
    m_form.dragMouseMove(qRound(e->position().x() * s), qRound(e->position().y() * s));
}

void DragStrip::mouseReleaseEvent(QMouseEvent*) { m_form.dragMouseUp(); }

PanelWidget::PanelWidget(ui::Panel& panel, QWidget* parent, QString heading, QString prompt)
    : BoundWidget(panel, parent), m_heading(std::move(heading)), m_prompt(std::move(prompt))
{
    sync();
}

void PanelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x2e, 0x34, 0x40));
    g.setColorAt(1, QColor(0x1c, 0x20, 0x27));
    p.setBrush(g);
    p.setPen(QPen(theme::kAccent.darker(140), 1.5));
    // The border is inset 1 unit so that the 1.5-unit pen is not clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    if (!m_heading.isEmpty()) {
        p.setPen(theme::kAccent);
        p.setFont(uiFont(16, true));
        p.drawText(QRect(0, 10, width(), 24), Qt::AlignHCenter, m_heading);
    }
    if (!m_prompt.isEmpty()) {
        p.setPen(theme::kText);
        p.setFont(uiFont(12, true));
        p.drawText(QRect(0, 44, width(), 20), Qt::AlignHCenter, m_prompt);
    }
}

namespace {
// A single field style shared by the combo box and the line edit, so that both look the same.
const char* const kFieldStyle =
    "background: #101216; color: #d6dae2; border: 1px solid #383e4a; border-radius: 3px;"
    "padding: 2px 6px; selection-background-color: #1f5f7a;";
}

ComboWidget::ComboWidget(ui::ComboBox& box, QWidget* parent)
    : BoundWidget(box, parent), m_box(box), m_combo(new QComboBox(this))
{
    m_combo->setFont(uiFont(13));
    m_combo->setStyleSheet(QString("QComboBox {") + kFieldStyle + "}");
    connect(m_combo, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { guarded([&] { m_box.setItemIndex(index); }); });
    sync();
}

void ComboWidget::sync()
{
    BoundWidget::sync();
    // The inner combo takes its geometry on every sync, because this widget has no resize handler.
    m_combo->setGeometry(rect());
    // The items are rebuilt on every sync, and signals are blocked meanwhile so that the clear and
    // the index change emit nothing.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    for (const auto& item : m_box.items())
        m_combo->addItem(QString::fromUtf8(item.c_str()));
    m_combo->setCurrentIndex(m_box.itemIndex());
}

EditWidget::EditWidget(ui::Edit& edit, QWidget* parent)
    : BoundWidget(edit, parent), m_edit(edit), m_line(new QLineEdit(this))
{
    m_line->setFont(uiFont(13));
    m_line->setStyleSheet(QString("QLineEdit {") + kFieldStyle + "}");
    // textEdited fires only for the operator's typing, never for the setText in sync(), so text
    // set by code does not echo back to the control.
    connect(m_line, &QLineEdit::textEdited, this, [this](const QString& text) {
        guarded([&] { m_edit.setText(text.toStdString()); });
    });
    sync();
}

void EditWidget::sync()
{
    BoundWidget::sync();
    const QString text = QString::fromUtf8(m_edit.text().c_str());
    // Setting only changed text keeps the operator's cursor when the control echoes back the text
    // that was just typed.
    if (m_line->text() != text)
        m_line->setText(text);
}

void EditWidget::resizeEvent(QResizeEvent*)
{
    // The line edit always fills the whole widget.
    m_line->setGeometry(rect());
}

} // namespace vl::view
