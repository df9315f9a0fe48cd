#pragma once
// Where the main window stands and how large it is drawn, from the screens'
// free areas alone (no widgets), so that the rules can be tried on any set
// of screens.
//
// The window's layout is a fixed size. A screen whose free area (less the
// window's frame) is smaller shows the whole window scaled down to fit, and
// the window is kept inside that area. A window that would be mostly off
// every screen (a saved place from another monitor setup) is brought onto
// the screen that holds most of it, or the primary one.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace vl::view {

// The scale (at most 1) that fits a window of `content` into `room`.
double FitScale(QSize content, QSize room);

struct WindowPlace {
    int screen = -1;    // index into the screens given; -1 when there are none
    double scale = 1.0; // 1: the layout as it is
    QSize size;         // the window's client size at that scale
    QPoint topLeft;     // where the client area's top-left corner stands
};

// `wanted`: the client's top-left the operator left it at; `available`:
// each screen's free area (QScreen::availableGeometry). With `rescue`, a
// window with less than half of it on the screens is moved onto one.
WindowPlace PlaceWindow(QPoint wanted, QSize content, QMargins frame, const std::vector<QRect>& available,
                        int primary, bool rescue);

} // namespace vl::view
