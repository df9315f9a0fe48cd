// The spectrum, the level meters and the sliders, painted by the real widgets, against
// the same pictures drawn with plain painter calls: the widgets put their
// pixels together in their own way to paint cheaply 33 times a second, and
// must show exactly what the plain drawing shows.

#include "player/controls/analyser.h"
#include "player/controls/controls.h"
#include "player/view/theme.h"
#include "player/view/widgets.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>

namespace vl {
namespace {

using view::MeterWidget;
using view::SliderWidget;
using view::SpectrumWidget;
namespace theme = view::theme;

// One application for the whole run, never destroyed: a QApplication torn
// down among the static destructors at exit crashes.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "paint_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// What the window system was given: the widget shown as a window, every
// pending repaint done, its window grabbed from the screen. Repaints of only
// a part of the widget show here as they are, where grab() would paint all.
QImage shot(QWidget& w)
{
    if (!w.isVisible())
        w.show();
    QApplication::processEvents();
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// First pixel where a colour channel differs by more than `tolerance`, or ""
// when the two are the same.
std::string firstDifference(const QImage& got, const QImage& want, int tolerance = 0)
{
    if (got.size() != want.size())
        return "size";
    const auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (!near(got.pixel(x, y), want.pixel(x, y)))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       QColor(got.pixel(x, y)).name().toStdString() + " for " +
                       QColor(want.pixel(x, y)).name().toStdString();
    return "";
}

QImage plainSpectrum(const Spectrum& s, int h)
{
    QImage im(Spectrum::kWidth, h, QImage::Format_RGB32);
    QPainter p(&im);
    p.fillRect(0, 0, Spectrum::kWidth, h, Qt::black);
    for (int i = 0; i < Spectrum::kBars; ++i) {
        const int x = s.drawX() + 4 * i;
        const int base = h + s.drawY();
        p.setPen(theme::kYellow);
        p.drawLine(x, base - s.SpectrumPeaks()[i], x + 2, base - s.SpectrumPeaks()[i]);
        if (s.SpectrumBars()[i] > 0)
            p.fillRect(QRect(QPoint(x, base - s.SpectrumBars()[i]), QPoint(x + 2, base - 1)), theme::kLime);
    }
    return im;
}

TEST(Painting, TheSpectrumShowsItsBarsAndCapsPixelForPixel)
{
    app();
    ui::Panel pb1("pb1");
    pb1.setHeight(Spectrum::kShownHeight);
    Spectrum spectrum(pb1);
    SpectrumWidget widget(pb1, spectrum, nullptr);
    const int h = Spectrum::kShownHeight;

    // Loud frames raise bars past the box, then silence lets them fall: the
    // bars go through every height down to below zero, the caps lag behind.
    TFFTData loud{};
    for (int i = 0; i < Spectrum::kBars; ++i)
        loud[i] = (i % 7 == 0) ? 1.0f : 0.002f * static_cast<float>(i); // some far past the top
    const TFFTData silence{};
    int frame = 0;
    const auto check = [&](const char* what) {
        SCOPED_TRACE(std::string(what) + ", frame " + std::to_string(frame));
        const std::string d = firstDifference(shot(widget), plainSpectrum(spectrum, h));
        EXPECT_EQ(d, "");
    };
    spectrum.Draw(loud, 0, -5);
    check("loud");
    for (frame = 1; frame <= 60; ++frame) {
        spectrum.Draw(silence, 0, -5);
        if (frame % 5 == 0)
            check("falling");
    }
    // Offsets move the whole picture; the right edge and the top clip it.
    spectrum.Draw(loud, 6, -40);
    check("offset");

    // A falling bar passes below zero for a frame; no bar is ever lit on or
    // under the base line (row h - 5), where only the caps lie.
    spectrum.Draw(loud, 0, -5);
    for (int i = 0; i < 80; ++i) {
        spectrum.Draw(silence, 0, -5);
        const QImage now = shot(widget);
        for (int y = h - 5; y < h; ++y)
            for (int x = 0; x < Spectrum::kWidth; ++x)
                ASSERT_NE(now.pixel(x, y), theme::kLime.rgb())
                    << "bar under the base line at " << x << "," << y << ", frame " << i;
    }
}

TEST(Painting, TheMeterShowsItsLevelPixelForPixel)
{
    app();
    ui::ProgressBar bar("meter");
    bar.setMaximum(32768);
    MeterWidget widget(bar, nullptr);
    widget.resize(14, 176);
    for (std::int64_t level : {0, 1, 200, 5000, 16384, 30000, 32767, 32768, 40000, -5}) {
        SCOPED_TRACE("level " + std::to_string(level));
        bar.setPosition(level);
        QImage want(widget.size(), QImage::Format_RGB32);
        QPainter p(&want);
        p.fillRect(want.rect(), QColor(0x0a, 0x0b, 0x0d));
        p.setPen(theme::kSectionEdge);
        p.drawRect(want.rect().adjusted(0, 0, -1, -1));
        const double frac = std::clamp(static_cast<double>(level) / 32768.0, 0.0, 1.0);
        const int lit = static_cast<int>((176 - 2) * frac);
        p.fillRect(QRect(1, 176 - 1 - lit, 12, lit), theme::kLime);
        p.setPen(QColor(0x0a, 0x0b, 0x0d));
        for (int y = 176 - 4; y > 0; y -= 4)
            p.drawLine(1, y, 12, y);
        p.end();
        EXPECT_EQ(firstDifference(shot(widget), want), "");
    }
}


// The slider as plain painter calls draw it: the groove, the fill up to the
// thumb and the thumb, on the window's background.
QImage plainSlider(const QWidget& w, const ui::Slider& s, Qt::Orientation o, QColor fill)
{
    QImage im(w.size(), QImage::Format_RGB32);
    im.fill(w.palette().color(QPalette::Window));
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    const int length = (o == Qt::Horizontal ? w.width() : w.height()) - 10;
    const double frac = static_cast<double>(s.position() - s.min()) / static_cast<double>(s.max() - s.min());
    const double along = std::lround(frac * 4 * length) / 4.0;
    const bool h = o == Qt::Horizontal;
    const QRectF track = h ? QRectF(5, w.height() / 2.0 - 2, length, 4) : QRectF(w.width() / 2.0 - 2, 5, 4, length);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0c, 0x0d, 0x10));
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 2, 2);
    p.setBrush(fill);
    p.drawRoundedRect(h ? QRectF(track.left(), track.top(), along, 4) : QRectF(track.left(), track.bottom() - along, 4, along), 2, 2);
    const QPointF c = h ? QPointF(5 + along, w.height() / 2.0) : QPointF(w.width() / 2.0, track.bottom() - along);
    const QRectF thumb = h ? QRectF(c.x() - 4, c.y() - 7, 8, 14) : QRectF(c.x() - 8, c.y() - 4, 16, 8);
    QLinearGradient g(thumb.topLeft(), thumb.bottomRight());
    g.setColorAt(0, QColor(0xf0, 0xf2, 0xf5));
    g.setColorAt(1, QColor(0x8d, 0x94, 0xa0));
    p.setBrush(g);
    p.setPen(QPen(QColor(0, 0, 0, 180), 1));
    p.drawRoundedRect(thumb, 2, 2);
    return im;
}

// The position bar moves by quarter pixels and repaints only the strip the
// thumb crossed: after every move, forward, back, by a jump or across the
// whole bar, the screen holds the plain drawing, with no thumb or fill left
// behind.
TEST(Painting, TheSliderShowsItsThumbAndFillPixelForPixelAfterEveryMove)
{
    app();
    for (const auto o : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(o == Qt::Horizontal ? "horizontal" : "vertical");
        ui::Slider slider("bar");
        slider.setRange(0, 4000);
        const QColor fill(0x4c, 0xe0, 0x6a);
        SliderWidget widget(slider, nullptr, o, fill);
        if (o == Qt::Horizontal)
            widget.resize(410, 20);
        else
            widget.resize(24, 210);
        shot(widget);
        for (std::int64_t pos : {40, 41, 43, 50, 51, 52, 53, 57, 400, 399, 398, 1234, 1235, 3999, 4000, 2000, 40}) {
            SCOPED_TRACE("position " + std::to_string(pos));
            slider.setPosition(pos);
            // Compositing a cached antialiased edge rounds a channel by one
            // now and then; a trail or a misplaced thumb differs by far more.
            EXPECT_EQ(firstDifference(shot(widget), plainSlider(widget, slider, o, fill), 2), "");
        }
    }
}

} // namespace
} // namespace vl
