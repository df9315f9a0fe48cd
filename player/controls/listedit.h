#pragma once
// The list edits both decks offer: move the selected row up or down, delete
// it, and drag a row to another place. The selection stays on the moved
// row, and the row a deck has open (when it passes one) is followed, so a
// later change to "the opened row" never lands on a neighbour. The decks
// decide when an edit is refused (while a track is started); these only
// refuse what no list allows. UI thread only.

namespace vl::ui {
class ListBox;
}

namespace vl::ListEdit {

// Each returns false when nothing changed: no row selected, the selected row
// at that end, or (delete) the list's last remaining row.
bool moveUp(ui::ListBox& list, long long* opened = nullptr);
bool moveDown(ui::ListBox& list, long long* opened = nullptr);
// Deletes the selected row; the row now at its place, or the new last row,
// becomes selected. An opened row that was deleted becomes -1.
bool remove(ui::ListBox& list, long long* opened = nullptr);

// Dragging: the list's Tag holds the dragged row's index while a drag runs.
void dragStart(ui::ListBox& list, long long row);
// Moves the dragged row to `target`, which becomes selected.
bool dragOver(ui::ListBox& list, long long target, long long* opened = nullptr);
void dragEnd(ui::ListBox& list);

} // namespace vl::ListEdit
