/*
 * Implements the control models' state changes. Each setter stores a value only when it differs
 * and then tells the control's listeners through changed(), so a repeated set is silent. ListBox
 * keeps its rows behind a shared pointer and copies them before an edit only while another holder
 * shares them, keeps one mark per row moved in step with the rows, and counts layout-changing
 * edits in m_layoutVersion. VirtualClock listens to each timer to re-arm it and fires due timers
 * in time order, feeding the elapsed gaps to onAdvance.
 */
#include "player/controls/controls.h"

#include <algorithm>

namespace vl::ui {

int Control::listen(std::function<void()> fn)
{
    // Ids start at 1 and only grow, so unlisten with an old id never removes a later listener.
    const int id = m_nextId++;
    m_listeners.emplace(id, std::move(fn));
    return id;
}

void Control::unlisten(int id) { m_listeners.erase(id); }

void Control::changed()
{
    // A listener may unlisten while being told; iterate over a snapshot of ids.
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, fn] : m_listeners)
        ids.push_back(id);
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end())
            it->second();
    }
}

void Control::setVisible(bool v)
{
    if (m_visible == v)
        return;
    m_visible = v;
    changed();
}

void Lamp::setLit(bool on)
{
    if (m_lit == on)
        return;
    m_lit = on;
    changed();
}

void Label::setText(std::string text)
{
    if (m_text == text)
        return;
    m_text = std::move(text);
    changed();
}

void Label::setColor(std::uint32_t rgb)
{
    if (m_color == rgb)
        return;
    m_color = rgb;
    changed();
}

void Button::setCaption(std::string caption)
{
    if (m_caption == caption)
        return;
    m_caption = std::move(caption);
    changed();
}

void Button::setCaptionColor(std::uint32_t rgb)
{
    if (m_captionColor == rgb)
        return;
    m_captionColor = rgb;
    changed();
}

void Button::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    changed();
}

void Button::setHint(std::string hint)
{
    if (m_hint == hint)
        return;
    m_hint = std::move(hint);
    changed();
}

void Button::setImage(int index)
{
    if (m_image == index)
        return;
    m_image = index;
    changed();
}

void Button::click()
{
    if (m_enabled && onClick)
        onClick();
}

void Slider::setPosition(std::int64_t pos)
{
    // The upper bound is never below m_min, so the clamp's range is valid. With range 0..100,
    // setting 150 stores 100 and runs onChange only if the position was not already 100.
    pos = std::clamp(pos, m_min, std::max(m_min, m_max));
    if (pos == m_position)
        return;
    m_position = pos;
    changed();
    if (onChange)
        onChange();
}

void Slider::setRange(std::int64_t min, std::int64_t max)
{
    // An inverted range collapses: setRange(10, 5) gives 10..10.
    if (max < min)
        max = min;
    if (min != m_min || max != m_max) {
        m_min = min;
        m_max = max;
        changed();
    }
    // Re-clamps the kept position into the new range, which runs onChange when it had to move.
    setPosition(m_position);
}

void ProgressBar::setMaximum(std::int64_t max)
{
    if (m_max == max)
        return;
    m_max = max;
    changed();
}

void ProgressBar::setPosition(std::int64_t pos)
{
    if (m_position == pos)
        return;
    m_position = pos;
    changed();
}

RowList& ListBox::editRows()
{
    // A use count above one means a reader holds the rows from sharedRows; the edit then goes to a
    // fresh copy, and the reader keeps the rows it took.
    if (m_rows.use_count() > 1)
        m_rows = std::make_shared<RowList>(*m_rows);
    return *m_rows;
}

void ListBox::setRows(RowList rows)
{
    m_rows = std::make_shared<RowList>(std::move(rows));
    // Every row of the new content starts unmarked, one mark per row.
    m_marks.assign(m_rows->size(), RowMark::None);
    ++m_layoutVersion;
    // Selection and scroll survive only when still in range: the selection falls back to -1, the
    // top row to 0.
    if (m_itemIndex >= static_cast<long long>(m_rows->size()))
        m_itemIndex = -1;
    if (m_topIndex >= static_cast<long long>(m_rows->size()))
        m_topIndex = 0;
    rowsChanged(0, -1);
    marksChanged();
    changed();
}

void ListBox::addRow(std::string row)
{
    // Appending shifts no existing row, so the marks keep their meaning and only the row listeners
    // are told.
    editRows().push_back(std::move(row));
    m_marks.push_back(RowMark::None);
    ++m_layoutVersion;
    rowsChanged(0, -1);
}

void ListBox::insertRow(std::size_t index, std::string row)
{
    // An index past the end appends.
    index = std::min(index, m_rows->size());
    RowList& rows = editRows();
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
    m_marks.insert(m_marks.begin() + static_cast<std::ptrdiff_t>(index), RowMark::None);
    ++m_layoutVersion;
    rowsChanged(0, -1);
    marksChanged();
}

void ListBox::deleteRow(std::size_t index)
{
    if (index >= m_rows->size())
        return;
    RowList& rows = editRows();
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    m_marks.erase(m_marks.begin() + static_cast<std::ptrdiff_t>(index));
    ++m_layoutVersion;
    // Only a selection left past the end is cleared. With three rows and the last selected,
    // deleting any row leaves index 2 in a two-row list, so it becomes -1.
    if (m_itemIndex >= static_cast<long long>(m_rows->size()))
        m_itemIndex = -1;
    rowsChanged(0, -1);
    marksChanged();
    changed();
}

void ListBox::moveRow(std::size_t from, std::size_t to)
{
    if (from >= m_rows->size() || to >= m_rows->size() || from == to)
        return;
    // Rotates the span between the two indices. For rows a,b,c,d, moveRow(1,3) gives a,c,d,b and
    // moveRow(3,1) gives a,d,b,c. The same lambda runs on the rows and the marks, so each mark
    // moves with its row.
    const auto shift = [from, to](auto& v) {
        auto first = v.begin() + static_cast<std::ptrdiff_t>(std::min(from, to));
        auto last = v.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)) + 1;
        if (from < to)
            std::rotate(first, first + 1, last);
        else
            std::rotate(first, last - 1, last);
    };
    shift(editRows());
    shift(m_marks);
    ++m_layoutVersion;
    const auto lo = static_cast<long long>(std::min(from, to));
    const auto hi = static_cast<long long>(std::max(from, to));
    // Only the rotated span is reported, as first index and row count.
    rowsChanged(lo, hi - lo + 1);
    marksChanged();
}

std::string ListBox::field(long long index, int k) const
{
    // Any index outside the rows, -1 included, reads as an empty field.
    if (index < 0 || index >= static_cast<long long>(m_rows->size()))
        return {};
    return ReadField((*m_rows)[static_cast<std::size_t>(index)], k);
}

void ListBox::setField(long long index, int k, std::string_view text)
{
    if (index < 0 || index >= static_cast<long long>(m_rows->size()))
        return;
    // A field write moves nothing, so neither the layout version nor the mark changes.
    WriteField(editRows()[static_cast<std::size_t>(index)], k, text);
    rowsChanged(index, 1);
}

void ListBox::setRow(std::size_t index, std::string row)
{
    if (index >= m_rows->size())
        return;
    editRows()[index] = std::move(row);
    // Another row now stands here: what was found for the old one is no
    // news about it.
    const bool wasMarked = m_marks[index] != RowMark::None;
    m_marks[index] = RowMark::None;
    rowsChanged(static_cast<long long>(index), 1);
    if (wasMarked)
        marksChanged();
}

void ListBox::setItemIndex(long long index)
{
    // Any index outside -1 to count()-1 becomes -1, selecting nothing.
    if (index < -1 || index >= static_cast<long long>(m_rows->size()))
        index = -1;
    if (m_itemIndex == index)
        return;
    m_itemIndex = index;
    changed();
}

void ListBox::setTopIndex(long long index)
{
    // An empty list clamps to 0, since the upper bound is never below 0.
    index = std::clamp<long long>(index, 0, std::max<long long>(0, static_cast<long long>(m_rows->size()) - 1));
    if (m_topIndex == index)
        return;
    m_topIndex = index;
    changed();
}

void ListBox::click(long long index)
{
    // The selection is set before onClick, so the handler reads the clicked row through
    // itemIndex().
    setItemIndex(index);
    if (onClick)
        onClick();
}

void ListBox::doubleClick(long long index)
{
    setItemIndex(index);
    if (onDoubleClick)
        onDoubleClick();
}

int ListBox::listenRows(std::function<void(long long, long long)> fn)
{
    const int id = m_nextRowsId++;
    m_rowListeners.emplace(id, std::move(fn));
    return id;
}

void ListBox::unlistenRows(int id) { m_rowListeners.erase(id); }

void ListBox::rowsChanged(long long first, long long count)
{
    // A count of -1 tells listeners that every row may have changed.
    for (const auto& [id, fn] : m_rowListeners)
        fn(first, count);
}

void ListBox::setMarks(const std::vector<std::pair<std::size_t, RowMark>>& marks)
{
    bool any = false;
    for (const auto& [index, m] : marks) {
        // Indices past the end are skipped, and marks equal to the stored ones change nothing, so
        // listeners are told only on a real change.
        if (index < m_marks.size() && m_marks[index] != m) {
            m_marks[index] = m;
            any = true;
        }
    }
    if (any)
        marksChanged();
}

int ListBox::listenMarks(std::function<void()> fn)
{
    const int id = m_nextMarksId++;
    m_markListeners.emplace(id, std::move(fn));
    return id;
}

void ListBox::unlistenMarks(int id) { m_markListeners.erase(id); }

void ListBox::marksChanged()
{
    for (const auto& [id, fn] : m_markListeners)
        fn();
}

void ComboBox::clear()
{
    m_items.clear();
    m_itemIndex = -1;
    changed();
}

void ComboBox::addItem(std::string item)
{
    // The binary search assumes the items already stand in this order, which holds when every item
    // was added while sorting was on.
    if (m_sorted) {
        // Case-insensitive order, as an operator reads a list of names.
        const auto lower = [](std::string t) {
            for (char& c : t)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            return t;
        };
        const std::string key = lower(item);
        // upper_bound puts a new item after any item equal to it ignoring case. Adding "banana" to
        // apple, Cherry lands between the two.
        auto it = std::upper_bound(m_items.begin(), m_items.end(), key,
                                   [&](const std::string& k, const std::string& e) { return k < lower(e); });
        m_items.insert(it, std::move(item));
    } else {
        m_items.push_back(std::move(item));
    }
    changed();
}

void ComboBox::setItemIndex(int index)
{
    // Same rule as the list's selection: anything out of range selects nothing.
    if (index < -1 || index >= static_cast<int>(m_items.size()))
        index = -1;
    if (m_itemIndex == index)
        return;
    m_itemIndex = index;
    changed();
}

std::string ComboBox::text() const
{
    return m_itemIndex >= 0 ? m_items[static_cast<std::size_t>(m_itemIndex)] : std::string();
}

void Edit::setText(std::string text)
{
    if (m_text == text)
        return;
    m_text = std::move(text);
    changed();
    // Listeners are told before onChange, so a handler sees views already told.
    if (onChange)
        onChange();
}

void Panel::setHeight(int h)
{
    if (m_height == h)
        return;
    m_height = h;
    changed();
}

void Timer::setInterval(int ms)
{
    if (m_interval == ms)
        return;
    m_interval = ms;
    changed();
}

void Timer::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    changed();
}

Control* Controls::find(const std::string& name) const
{
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

std::vector<Timer*> Controls::timers() const
{
    std::vector<Timer*> out;
    // Timers come in the order the controls were added.
    for (const auto& c : m_order)
        if (auto* t = dynamic_cast<Timer*>(c.get()))
            out.push_back(t);
    return out;
}

VirtualClock::VirtualClock(std::vector<Timer*> timers)
{
    m_entries.reserve(timers.size());
    // Each entry starts due one interval after time 0, whether or not its timer is enabled yet.
    for (Timer* t : timers)
        m_entries.push_back({t, 0, t->interval(), t->enabled(), t->interval()});
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].listenId = m_entries[i].timer->listen([this, i] { timerChanged(m_entries[i]); });
}

VirtualClock::~VirtualClock()
{
    // Removing the listeners keeps a timer that outlives the clock from calling into it.
    for (auto& e : m_entries)
        e.timer->unlisten(e.listenId);
}

void VirtualClock::timerChanged(Entry& e)
{
    const bool enabled = e.timer->enabled();
    // Re-arms only when the timer is switched on or its interval changes: interval 50 enabled at
    // 120 is next due at 170. A change that leaves both alone, such as wake(), keeps the due time.
    if (enabled && (!e.wasEnabled || e.interval != e.timer->interval()))
        e.due = m_now + e.timer->interval();
    e.wasEnabled = enabled;
    e.interval = e.timer->interval();
}

void VirtualClock::advance(std::int64_t ms)
{
    const std::int64_t target = m_now + ms;
    for (;;) {
        Entry* next = nullptr;
        // Picks the earliest due timer not beyond the target among enabled ones with a positive
        // interval; on equal due times the strict comparison keeps the one earlier in entry order.
        for (auto& e : m_entries)
            if (e.timer->enabled() && e.timer->interval() > 0 && e.due <= target &&
                (!next || e.due < next->due))
                next = &e;
        if (!next) {
            if (onAdvance && target > m_now)
                onAdvance(target - m_now);
            m_now = target;
            return;
        }
        // A timer already overdue fires at once with no elapsed gap. For a 100 ms timer due at
        // 100, advance(250) from 0 calls onAdvance with 100, fires, 100, fires, then 50.
        if (onAdvance && next->due > m_now)
            onAdvance(next->due - m_now);
        m_now = next->due;
        // The next due time is set before firing, so a handler that turns its timer off and on
        // again, or changes its interval, re-arms it from now through timerChanged.
        next->due += next->timer->interval();
        next->timer->fire();
    }
}

} // namespace vl::ui
