// The keys the grid itself answers, with the in-cell editor closed (moving and extending the selection,
// clearing it, starting an edit) and open (editing the text, committing or cancelling it). Typed cells
// are not written here: a commit appends a `PendingEdit`, and the caller commits the list once the
// event is handled.
//
// Key releases are never grid keys. Control with a named key acts as the named key alone. A character
// key with Control, Meta or Alt is a shortcut or nothing: it neither opens the editor nor is typed into
// an open one, so a shortcut pressed out of habit cannot change a cell's text. Control and Alt together
// (AltGr) type their character as a plain key does.
//
//   std::vector<PendingEdit> pending;
//   grid_editor_key(view, kesp_ui::KeyEvent::press("7"), pending);                       // editor "7"
//   grid_editor_key(view, kesp_ui::KeyEvent::press(kesp_ui::NamedKey::Enter), pending);  // {"7", A1}
#pragma once

#include <vector>

#include <kesp_ui/events.h>

#include "grid/grid_view.h"
#include "grid/pending_edit.h"

namespace sheets::grid {

// Rows that Page Down and Page Up move by.
inline constexpr std::int64_t kPageRows = 12;

// Whether the grid handled the key; committed texts are appended to `pending`.
bool grid_editor_key(GridView& view, const kesp_ui::KeyEvent& key, std::vector<PendingEdit>& pending);

// Selects the smallest range holding every cell with input (A1 when there is none), the active cell at
// its top left; the editor is closed without committing.
void select_used_range(GridView& view);

}  // namespace sheets::grid
