#pragma once
// Where every control of the main window stands: the window's form, as data.

#include "player/view/widgets.h"

#include <QColor>
#include <vector>

namespace vl::view {

enum class Kind { Button, Label, ScrollText, Lamp, HSlider, VSlider, Meter, List, Panel, Combo, Edit, Progress, Folder };

struct Place {
    const char* name;
    Kind kind;
    int x, y, w, h;
    const char* parent = nullptr; // a panel's name; nullptr = the window
    Glyph glyph = Glyph::None;    // buttons
    int fontPx = 11;              // buttons and labels
    bool bold = false;            // labels
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QColor color = QColor();      // lamps: lit colour; sliders: fill; labels: ink for black
    const char* heading = nullptr; // panels
    const char* prompt = nullptr;  // panels
};

// A fixed text or frame painted on the window's background.
struct Decoration {
    enum Type { Caption, Section, BlackBox } type;
    int x, y, w, h;
    const char* text;
};

const std::vector<Place>& MainLayout();
const std::vector<Decoration>& MainDecorations();

} // namespace vl::view
