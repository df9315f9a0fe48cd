#pragma once
// Control models: the state behind every named control of the player's
// window, kept apart from any widget. The deck logic reads and writes these;
// the Qt layer binds a widget to each and forwards the operator's events to
// the same entry points a test uses (click(), setPosition(), select() ...).
//
// Conventions carried by the models:
// - a slider set to a different position runs its change operation, whether
//   the operator or the code moved it;
// - selecting a list row from code does not run the list's click;
// - a lamp is the deck's mode flag.
//
// Everything here runs on the UI thread.

#include "common/listrow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vl::ui {

// A control with a name and change listeners for its views.
class Control {
public:
    explicit Control(std::string name) : m_name(std::move(name)) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const noexcept { return m_name; }

    // Listeners are told after any change of the control's state.
    int listen(std::function<void()> fn);
    void unlisten(int id);

    bool visible() const noexcept { return m_visible; }
    void setVisible(bool v);

protected:
    void changed();

private:
    std::string m_name;
    bool m_visible = true;
    int m_nextId = 1;
    std::map<int, std::function<void()>> m_listeners;
};

// An indicator lamp; its lit state is the mode flag it shows.
class Lamp : public Control {
public:
    using Control::Control;
    bool lit() const noexcept { return m_lit; }
    void setLit(bool on);
    void toggle() { setLit(!m_lit); }

private:
    bool m_lit = false;
};

// A text label, with colour (0xRRGGBB) and a click for the ones that act.
class Label : public Control {
public:
    using Control::Control;
    const std::string& text() const noexcept { return m_text; }
    void setText(std::string text);
    std::uint32_t color() const noexcept { return m_color; }
    void setColor(std::uint32_t rgb);
    void click()
    {
        if (onClick)
            onClick();
    }
    std::function<void()> onClick;

private:
    std::string m_text;
    std::uint32_t m_color = 0x000000;
};

// A push button: caption, caption colour, enabled state and its click.
class Button : public Control {
public:
    using Control::Control;
    const std::string& caption() const noexcept { return m_caption; }
    void setCaption(std::string caption);
    std::uint32_t captionColor() const noexcept { return m_captionColor; }
    void setCaptionColor(std::uint32_t rgb);
    bool enabled() const noexcept { return m_enabled; }
    void setEnabled(bool on);
    const std::string& hint() const noexcept { return m_hint; }
    void setHint(std::string hint);
    // Index into the window's button image list; 0 = no picture.
    int image() const noexcept { return m_image; }
    void setImage(int index);

    // Runs the click operation; a disabled button does nothing.
    void click();
    std::function<void()> onClick;

private:
    std::string m_caption;
    std::string m_hint;
    std::uint32_t m_captionColor = 0x000000;
    bool m_enabled = true;
    int m_image = 0;
};

// A slider or position bar: an integer range and position. Setting a
// different position (from code or by the operator) runs onChange.
class Slider : public Control {
public:
    using Control::Control;
    std::int64_t min() const noexcept { return m_min; }
    std::int64_t max() const noexcept { return m_max; }
    std::int64_t position() const noexcept { return m_position; }

    // Clamps to the range; runs onChange when the position differs.
    void setPosition(std::int64_t pos);
    // Sets the range and clamps the position into it (runs onChange if moved).
    void setRange(std::int64_t min, std::int64_t max);
    void setMax(std::int64_t max) { setRange(m_min, max); }

    // The operator pressing and releasing the thumb.
    void mouseDown()
    {
        if (onMouseDown)
            onMouseDown();
    }
    void mouseUp()
    {
        if (onMouseUp)
            onMouseUp();
    }

    std::function<void()> onChange;
    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;

private:
    std::int64_t m_min = 0;
    std::int64_t m_max = 100;
    std::int64_t m_position = 0;
};

// A progress bar or level meter.
class ProgressBar : public Control {
public:
    using Control::Control;
    std::int64_t maximum() const noexcept { return m_max; }
    std::int64_t position() const noexcept { return m_position; }
    void setMaximum(std::int64_t max);
    void setPosition(std::int64_t pos);

private:
    std::int64_t m_max = 100;
    std::int64_t m_position = 0;
};

// What a check of a row's file found; the view paints a marked row red.
enum class RowMark : std::uint8_t {
    None,       // not checked, or found and playable
    Missing,    // no file at the row's path
    WillNotPlay // the file is there but does not open as audio
};

// A list control holding list rows. Columns other than "name" and "time" are
// hidden; the rows are the list's whole content.
//
// Each row carries a mark that stays with the row: moved with it, deleted
// with it; a new row, a replaced row (setRow) and every row of setRows start
// unmarked. Writing a field keeps the mark.
class ListBox : public Control {
public:
    using Control::Control;

    const RowList& rows() const noexcept { return *m_rows; }
    std::size_t count() const noexcept { return m_rows->size(); }
    // The rows as they are now, for a reader on another thread: they stay as
    // they are while it holds them; an edit meanwhile works on a copy.
    std::shared_ptr<const RowList> sharedRows() const noexcept { return m_rows; }
    // Replaces every row; the selection is kept when still in range.
    void setRows(RowList rows);
    void addRow(std::string row);
    void insertRow(std::size_t index, std::string row);
    void deleteRow(std::size_t index);
    void moveRow(std::size_t from, std::size_t to);
    void clear() { setRows({}); }
    // Field k of row i; empty when the row does not exist.
    std::string field(long long index, int k) const;
    // Writes field k of row i; a row that does not exist is left alone.
    void setField(long long index, int k, std::string_view text);
    void setRow(std::size_t index, std::string row);

    // Selected row, -1 for none. Selecting from code runs no click.
    long long itemIndex() const noexcept { return m_itemIndex; }
    void setItemIndex(long long index);

    // First visible row.
    long long topIndex() const noexcept { return m_topIndex; }
    void setTopIndex(long long index);
    int itemHeight() const noexcept { return m_itemHeight; }
    void setItemHeight(int h) { m_itemHeight = h; }
    // Rows shown whole, in one column: names that are no list rows (sound
    // devices) and may hold ';'. Otherwise a row shows its name and time
    // fields.
    bool wholeRows() const noexcept { return m_wholeRows; }
    void setWholeRows(bool whole) { m_wholeRows = whole; }

    // Drag marker: the row being dragged, -1 when no drag is in progress.
    long long tag() const noexcept { return m_tag; }
    void setTag(long long tag) { m_tag = tag; }

    // The operator's events.
    void click(long long index);
    void doubleClick(long long index);

    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    // Drag events: start on row, pointer over row, release.
    std::function<void(long long)> onDragStart;
    std::function<void(long long)> onDragOver;
    std::function<void()> onDragEnd;

    // Listeners told which rows changed: (first, count), or count -1 for all.
    int listenRows(std::function<void(long long, long long)> fn);
    void unlistenRows(int id);

    // The mark of row i; None for a row that does not exist.
    RowMark mark(std::size_t index) const noexcept
    {
        return index < m_marks.size() ? m_marks[index] : RowMark::None;
    }
    // Sets marks of existing rows (indices past the end are skipped) and
    // tells the mark listeners once when any changed.
    void setMarks(const std::vector<std::pair<std::size_t, RowMark>>& marks);
    void setMark(std::size_t index, RowMark m) { setMarks({{index, m}}); }
    // Listeners told after the marks may have changed, by setMarks or by an
    // edit that moved, removed or replaced rows. Nothing else is told of a
    // mark change: a list's scroll and selection stay as they are.
    int listenMarks(std::function<void()> fn);
    void unlistenMarks(int id);

    // Counts the edits that moved rows to other indices or changed how many
    // there are (insert, delete, move, setRows); a field or row write does
    // not count. Whoever holds row indices across time compares it.
    std::uint64_t layoutVersion() const noexcept { return m_layoutVersion; }

private:
    void rowsChanged(long long first, long long count);
    void marksChanged();

    // The rows to edit: copied first when a reader holds them.
    RowList& editRows();

    std::shared_ptr<RowList> m_rows = std::make_shared<RowList>();
    std::vector<RowMark> m_marks; // one per row
    std::uint64_t m_layoutVersion = 0;
    long long m_itemIndex = -1;
    long long m_topIndex = 0;
    long long m_tag = -1;
    int m_itemHeight = 16;
    bool m_wholeRows = false;
    int m_nextRowsId = 1;
    std::map<int, std::function<void(long long, long long)>> m_rowListeners;
    int m_nextMarksId = 1;
    std::map<int, std::function<void()>> m_markListeners;
};

// A drop-down list that is not editable; a sorted one keeps its items in order.
class ComboBox : public Control {
public:
    using Control::Control;
    const std::vector<std::string>& items() const noexcept { return m_items; }
    void clear();
    void addItem(std::string item);
    int itemIndex() const noexcept { return m_itemIndex; }
    // -1 or an index past the end selects nothing.
    void setItemIndex(int index);
    // The selected item's text; empty when nothing is selected.
    std::string text() const;
    void setSorted(bool on) { m_sorted = on; }

private:
    std::vector<std::string> m_items;
    int m_itemIndex = -1;
    bool m_sorted = false;
};

// A one-line text field. Any change of its text, typed or set from code,
// runs onChange.
class Edit : public Control {
public:
    using Control::Control;
    const std::string& text() const noexcept { return m_text; }
    void setText(std::string text);
    std::function<void()> onChange;

private:
    std::string m_text;
};

// An overlay panel (menu, sub-panels, About) or any area shown and hidden.
class Panel : public Control {
public:
    using Control::Control;
    int height() const noexcept { return m_height; }
    void setHeight(int h);

private:
    int m_height = 0;
};

// A timer: interval in milliseconds and enabled state. The application
// drives it with a real timer; tests with the virtual clock.
class Timer : public Control {
public:
    using Control::Control;
    int interval() const noexcept { return m_interval; }
    void setInterval(int ms);
    bool enabled() const noexcept { return m_enabled; }
    void setEnabled(bool on);
    void fire()
    {
        if (m_enabled && onTimer)
            onTimer();
    }
    std::function<void()> onTimer;

    // The owner may say when a tick would find nothing to do (nothing it
    // watches is running). A real clock need not wake for a dormant timer;
    // the owner calls wake() the moment there is something to watch again.
    // Firing a dormant timer is harmless: it does nothing.
    std::function<bool()> dormantWhen;
    bool dormant() const { return dormantWhen && dormantWhen(); }
    void wake() { changed(); }

private:
    int m_interval = 1000;
    bool m_enabled = false;
};

// A control looked up by a name the window does not have, or as a kind it
// is not. Thrown when a class binds its controls, at start-up.
class ControlMissing : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Every control of one window by name. The decks bind the controls they use
// once, when they are built; views and tests find them by name.
class Controls {
public:
    template <typename T>
    T& add(const std::string& name)
    {
        auto c = std::make_unique<T>(name);
        T& ref = *c;
        m_byName[name] = c.get();
        m_order.push_back(std::move(c));
        return ref;
    }

    Control* find(const std::string& name) const;
    template <typename T>
    T& get(const std::string& name) const
    {
        Control* c = find(name);
        if (!c)
            throw ControlMissing("The window has no control named \"" + name + "\".");
        T* typed = dynamic_cast<T*>(c);
        if (!typed)
            throw ControlMissing("The control \"" + name + "\" is not of the kind asked for.");
        return *typed;
    }
    Lamp& lamp(const std::string& n) const { return get<Lamp>(n); }
    Label& label(const std::string& n) const { return get<Label>(n); }
    Button& button(const std::string& n) const { return get<Button>(n); }
    Slider& slider(const std::string& n) const { return get<Slider>(n); }
    ProgressBar& progress(const std::string& n) const { return get<ProgressBar>(n); }
    ListBox& list(const std::string& n) const { return get<ListBox>(n); }
    Panel& panel(const std::string& n) const { return get<Panel>(n); }
    Timer& timer(const std::string& n) const { return get<Timer>(n); }
    ComboBox& combo(const std::string& n) const { return get<ComboBox>(n); }
    Edit& edit(const std::string& n) const { return get<Edit>(n); }

    std::vector<Timer*> timers() const;

private:
    std::map<std::string, Control*> m_byName;
    std::vector<std::unique_ptr<Control>> m_order;
};

// Fires every enabled timer at its interval, in time order, for tests. Each
// timer's next due time is counted from when it was last enabled or fired.
class VirtualClock {
public:
    explicit VirtualClock(std::vector<Timer*> timers);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Advances by ms, firing due timers in time order. Between events the
    // clock calls onAdvance(elapsed ms) so the audio can be advanced in step.
    void advance(std::int64_t ms);
    std::int64_t now() const noexcept { return m_now; }

    std::function<void(std::int64_t)> onAdvance;

private:
    struct Entry {
        Timer* timer;
        int listenId;
        std::int64_t due;
        bool wasEnabled;
        int interval;
    };
    void timerChanged(Entry& e);
    std::vector<Entry> m_entries;
    std::int64_t m_now = 0;
};

} // namespace vl::ui
