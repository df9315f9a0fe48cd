/*
 * A label that drags its top-level window, and a tool button that paints its own play or stop
 * face. On a left press, DragLabel first asks the window system to move the window. Only when that
 * is refused does it track the cursor itself from press to release. MediaButton draws a gradient
 * face with an outline that turns amber under the mouse, and a play triangle or stop square that
 * is dimmed when disabled.
 */
#include "builder/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace vl::builder {

void DragLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    // When the window system accepts the move it runs the drag itself, so no manual tracking is
    // set up.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        m_manualDrag = false;
        return;
    }
    m_manualDrag = true;
    // m_grab keeps the cursor's offset from the frame's corner. For example, a press at (500,300)
    // with the frame at (400,250) gives (100,50), so that point stays under the cursor.
    m_grab = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void DragLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_manualDrag && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - m_grab);
    else
        QLabel::mouseMoveEvent(event);
}

void DragLabel::mouseReleaseEvent(QMouseEvent* event)
{
    m_manualDrag = false;
    QLabel::mouseReleaseEvent(event);
}

MediaButton::MediaButton(Symbol symbol, QWidget* parent) : QToolButton(parent), m_symbol(symbol)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void MediaButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool down = isDown();
    const bool hot = underMouse();

    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0, down ? QColor(0x1a, 0x1e, 0x25) : QColor(0x3a, 0x41, 0x4d));
    face.setColorAt(1, down ? QColor(0x2a, 0x30, 0x3a) : QColor(0x1f, 0x24, 0x2c));
    p.setPen(QPen(hot ? QColor(0xf0, 0xb6, 0x4a) : QColor(0x4a, 0x52, 0x60), 1));
    p.setBrush(face);
    p.drawRoundedRect(r, 6, 6);

    const QColor glyph = m_symbol == Symbol::Play ? QColor(0x7d, 0xd3, 0x8a) : QColor(0xe8, 0x6a, 0x5c);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? glyph : glyph.darker(200));
    const QPointF c = r.center() + (down ? QPointF(0.5, 0.5) : QPointF());
    // The glyph scales with the shorter side: a 32×32 button gives r 30×30 and s 7.8.
    const qreal s = std::min(r.width(), r.height()) * 0.26;
    if (m_symbol == Symbol::Play) {
        QPainterPath tri;
        tri.moveTo(c + QPointF(-s * 0.8, -s));
        tri.lineTo(c + QPointF(s * 1.1, 0));
        tri.lineTo(c + QPointF(-s * 0.8, s));
        tri.closeSubpath();
        p.drawPath(tri);
    } else {
        p.drawRoundedRect(QRectF(c - QPointF(s * 0.85, s * 0.85), QSizeF(s * 1.7, s * 1.7)), 2, 2);
    }
}

} // namespace vl::builder
