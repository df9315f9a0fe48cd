#pragma once
// Thin widgets bound to the control models: they paint the model's state and
// forward the operator's events to it. No deck logic lives here.

#include "player/controls/controls.h"
#include "player/controls/form.h"
#include "player/controls/analyser.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <string_view>

class QPainter;

class QTimer;
class QComboBox;
class QLineEdit;
class QTreeView;
class QFileSystemModel;

namespace vl::view {

// A model's text as a control shows it: UTF-8, cut to a length no control
// can show anyway.
QString shownText(std::string_view text);

// Runs one event handler; a file error or other failure is shown in the
// standard error box and the operation stops there.
void guarded(const std::function<void()>& fn);

// A window drawn scaled down (see MainWindow) marks its content widget with
// the scale under this property name.
inline constexpr const char* kViewScaleProperty = "vlViewScale";
// The scale the widget is drawn at on screen: 1 unless it stands in a
// scaled window's content.
qreal viewScale(const QWidget* w);
// Device pixels per unit of the widget's own coordinates: the screen's
// pixel ratio times viewScale. Faces drawn once are drawn at this ratio, so
// that they land pixel for pixel on the screen.
qreal paintRatio(const QWidget* w);
// Qt paints into a pixmap whose pixel ratio is below 1 as if it were 1: a
// painter on a face drawn at such a ratio is scaled by this instead.
void scaleBelowOne(QPainter& p, qreal ratio);

// Repaints parts of the widgets of one top-level widget in its own way. A
// scaled graphics view merges every repaint of its one item within a turn
// of the event loop into one rectangle around them all: a running title at
// the top and a meter at the bottom would repaint most of the window 33
// times a second. The scaled main window repaints each part on its own.
class PartPainter {
public:
    virtual ~PartPainter() = default;
    virtual void repaintPart(QWidget* w, const QRect& r) = 0;
};
// Sets the part painter of a top-level widget's widgets; nullptr: none.
void SetPartPainter(QWidget* top, PartPainter* painter);
// QWidget::update of the rectangle (all of the widget when empty), through
// the part painter of the widget's top-level widget when it has one.
void UpdatePart(QWidget* w, const QRect& r = QRect());

// Base: keeps the widget in step with its control (visibility, repaint).
class BoundWidget : public QWidget {
public:
    BoundWidget(ui::Control& control, QWidget* parent);
    ~BoundWidget() override;

protected:
    virtual void sync();
    ui::Control& m_control;

private:
    int m_listenId;
};

enum class Glyph { None, Play, Stop, Up, Down, Cross, Close, About, Pause };

class ButtonWidget : public BoundWidget {
public:
    // glyph is drawn unless the model names a picture of the image list
    // (7 play, 8 stop, 9 up, 10 down, 11 delete).
    ButtonWidget(ui::Button& b, QWidget* parent, Glyph glyph = Glyph::None, int fontPx = 11);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void sync() override;

private:
    ui::Button& m_button;
    Glyph m_glyph;
    int m_fontPx;
    bool m_down = false;
};

class LabelWidget : public BoundWidget {
public:
    LabelWidget(ui::Label& l, QWidget* parent, int fontPx, bool bold, Qt::Alignment align,
                QColor colorOverride = QColor());

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    ui::Label& m_label;
    int m_fontPx;
    bool m_bold;
    Qt::Alignment m_align;
    QColor m_override;
};

// Label17: the text scrolls from right to left in a black panel.
class ScrollTextWidget : public BoundWidget {
public:
    ScrollTextWidget(ui::Label& l, QWidget* parent);

public:
    // One step of the scroll, taken with the window's 30 ms tick so the
    // marquee repaints in the same pass as the rest (25 pixels a second).
    void step();

protected:
    void paintEvent(QPaintEvent*) override;
    void sync() override;

private:
    ui::Label& m_label;
    QElapsedTimer m_clock;
    int m_offset = 0;
    // The text drawn once per change; each step of the scroll is a copy.
    QPixmap m_text;
    QString m_shown;
};

class LampWidget : public BoundWidget {
public:
    LampWidget(ui::Lamp& lamp, QWidget* parent, QColor on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::Lamp& m_lamp;
    QColor m_on;
};

class SliderWidget : public BoundWidget {
public:
    SliderWidget(ui::Slider& s, QWidget* parent, Qt::Orientation o, QColor fill);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

    // Repaints only when the thumb lands on another pixel: a position bar
    // that moves a few bytes each tick costs nothing between pixels.
    void sync() override;

private:
    std::int64_t valueAt(QPointF p) const;
    int thumbPixel() const;
    // The strip around the thumb at a quarter-pixel position: what changes
    // when the thumb moves.
    QRect thumbStrip(int quarterPixel) const;
    QRectF thumbRect(int quarterPixel) const;
    void makeFaces();
    ui::Slider& m_slider;
    Qt::Orientation m_orientation;
    QColor m_fill;
    bool m_dragging = false;
    int m_paintedPixel = -1;
    // Drawn once per size: the groove alone, the groove filled end to end,
    // and the thumb at each quarter-pixel phase along the track.
    QPixmap m_empty, m_full;
    std::array<QPixmap, 4> m_thumbs;
};

class MeterWidget : public BoundWidget {
public:
    MeterWidget(ui::ProgressBar& p, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void sync() override; // repaints only when the bar's height changes

private:
    int barPixels() const;
    void paintFace(QPainter& p, int lit) const;
    ui::ProgressBar& m_bar;
    int m_paintedPixels = -1;
    QPixmap m_dark, m_lit;
};

// A horizontal progress bar with its caption above it.
class ProgressWidget : public BoundWidget {
public:
    ProgressWidget(ui::ProgressBar& p, QWidget* parent, QString caption);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::ProgressBar& m_bar;
    QString m_caption;
};

// The drive box and folder tree of a folder chooser; the chosen folder's
// path goes into a label model (its path display).
class FolderChooser : public QWidget {
public:
    FolderChooser(ui::Label& path, QWidget* parent);
    void resizeEvent(QResizeEvent*) override;

private:
    void choose(const QString& folder);
    ui::Label& m_path;
    QComboBox* m_drives;
    QTreeView* m_tree;
    QFileSystemModel* m_fs;
};

// A list of rows showing the "name" and "time" columns.
class ListWidget : public QAbstractScrollArea {
public:
    ListWidget(ui::ListBox& list, QWidget* parent);
    ~ListWidget() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    long long rowAt(int y) const;
    void syncScroll();
    ui::ListBox& m_list;
    int m_listenId;
    int m_rowsId;
    int m_marksId;
    bool m_pressed = false;
};

// The spectrum area: paints the analyser's arrays inside pb1's bounds.
class SpectrumWidget : public BoundWidget {
public:
    SpectrumWidget(ui::Panel& pb1, Spectrum& spectrum, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void sync() override;

private:
    void render();

    ui::Panel& m_pb1;
    Spectrum& m_spectrum;
    QImage m_frame; // what the widget shows
    std::array<int, 129> m_shownBars{}, m_shownPeaks{};
    int m_shownX = 0, m_shownBase = 0;
    bool m_whole = true; // the next render draws the whole frame
};

// The transparent strip over a window's title (Image1): dragging it moves
// the window through its Form model.
class DragStrip : public QWidget {
public:
    DragStrip(ui::Form& form, QWidget* parent);

    // Called as a drag moves the window, before the form is moved.
    std::function<void()> beforeMove;
    // The window a drag moves, when it is not the strip's own top-level
    // widget (a scaled main window's content stands in a view).
    QWidget* moves = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    ui::Form& m_form;
};

// An overlay panel with its own background, a heading and a prompt line.
class PanelWidget : public BoundWidget {
public:
    PanelWidget(ui::Panel& p, QWidget* parent, QString heading = {}, QString prompt = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_heading;
    QString m_prompt;
};

// A drop-down list bound to a ComboBox model.
class ComboWidget : public BoundWidget {
public:
    ComboWidget(ui::ComboBox& box, QWidget* parent);

protected:
    void sync() override;

private:
    ui::ComboBox& m_box;
    QComboBox* m_combo;
};

// A one-line text field bound to an Edit model.
class EditWidget : public BoundWidget {
public:
    EditWidget(ui::Edit& edit, QWidget* parent);

protected:
    void sync() override;
    void resizeEvent(QResizeEvent*) override;

private:
    ui::Edit& m_edit;
    QLineEdit* m_line;
};

} // namespace vl::view
