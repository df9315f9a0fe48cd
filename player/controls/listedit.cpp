/*
 * Moves and deletes a ui::ListBox's selected row and keeps the caller's opened-row index, when
 * given, on the same row. Drags keep the dragged row in the list's tag, where -1 means no drag.
 */
#include "player/controls/listedit.h"

#include "player/controls/controls.h"

#include <algorithm>

namespace vl::ListEdit {

namespace {

// Keeps `opened` on the same row when row `from` moves to `to`.
void follow(long long* opened, long long from, long long to)
{
    if (!opened)
        return;
    // Moving row 1 to 3 shifts rows 2..3 up, so an opened row 3 becomes 2; moving row 3 to 1 turns
    // an opened row 1 into 2.
    long long& r = *opened;
    if (r == from)
        r = to;
    else if (from < to && r > from && r <= to)
        --r;
    else if (from > to && r >= to && r < from)
        ++r;
}

bool move(ui::ListBox& list, long long from, long long to, long long* opened)
{
    const auto count = static_cast<long long>(list.count());
    // Bad indexes and no-op moves change nothing.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return false;
    list.moveRow(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    follow(opened, from, to);
    list.setItemIndex(to);
    return true;
}

} // namespace

bool moveUp(ui::ListBox& list, long long* opened)
{
    const long long i = list.itemIndex();
    return i >= 1 && move(list, i, i - 1, opened);
}

bool moveDown(ui::ListBox& list, long long* opened)
{
    const long long i = list.itemIndex();
    return i >= 0 && move(list, i, i + 1, opened);
}

bool remove(ui::ListBox& list, long long* opened)
{
    const long long i = list.itemIndex();
    // The list always keeps at least one row.
    if (list.count() < 2 || i < 0 || i >= static_cast<long long>(list.count()))
        return false;
    list.deleteRow(static_cast<std::size_t>(i));
    if (opened) {
        if (*opened == i)
            *opened = -1; // the opened row is gone
        else if (*opened > i)
            --*opened;
    }
    const long long last = static_cast<long long>(list.count()) - 1;
    // Selection stays at the same index, or falls to the new last row when the last row was
    // removed.
    list.setItemIndex(std::min(i, last));
    return true;
}

void dragStart(ui::ListBox& list, long long row) { list.setTag(row); }

bool dragOver(ui::ListBox& list, long long target, long long* opened)
{
    const long long from = list.tag();
    // A negative tag means no drag is running.
    if (from < 0 || list.itemIndex() < 0)
        return false;
    if (!move(list, from, target, opened))
        return false;
    list.setTag(target); // the dragged row stays under the pointer
    return true;
}

void dragEnd(ui::ListBox& list) { list.setTag(-1); }

} // namespace vl::ListEdit
