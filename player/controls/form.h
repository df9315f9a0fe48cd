#pragma once
// A top-level window's model: position, visibility and stay-on-top state.

#include "player/controls/controls.h"

namespace vl::ui {

class Form : public Control {
public:
    using Control::Control;
    int left() const noexcept { return m_left; }
    int top() const noexcept { return m_top; }
    void moveTo(int left, int top)
    {
        if (left == m_left && top == m_top)
            return;
        m_left = left;
        m_top = top;
        changed();
    }
    bool stayOnTop() const noexcept { return m_onTop; }
    void setStayOnTop(bool on)
    {
        if (on == m_onTop)
            return;
        m_onTop = on;
        changed();
    }

    // Drag state of the window's drag strip.
    bool Draging = false;
    int X0 = 0;
    int Y0 = 0;

    // Drag-strip events, mouse position relative to the strip.
    void dragMouseDown(int x, int y)
    {
        Draging = true;
        X0 = x;
        Y0 = y;
    }
    void dragMouseMove(int x, int y)
    {
        if (Draging)
            moveTo(m_left + x - X0, m_top + y - Y0);
    }
    void dragMouseUp() { Draging = false; }

private:
    int m_left = 0;
    int m_top = 0;
    bool m_onTop = false;
};

} // namespace vl::ui
