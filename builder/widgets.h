#pragma once
// Small widgets of the builder window that Qt has no equal for.

#include <QLabel>
#include <QPoint>
#include <QToolButton>

namespace vl::builder {

// A title strip that moves its window: through the window manager when it
// can (QWindow::startSystemMove), otherwise by following the mouse.
class DragLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_manualDrag = false;
    QPoint m_grab; // mouse position relative to the window's corner
};

// A media transport button with its symbol drawn in code.
class MediaButton : public QToolButton {
public:
    enum class Symbol { Play, Stop };
    MediaButton(Symbol symbol, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol m_symbol;
};

} // namespace vl::builder
