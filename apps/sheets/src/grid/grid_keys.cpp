/*
 * Answers key presses on the grid by first dropping releases, then choosing one of two handlers
 * depending on whether `view.editor` is open. With the editor closed, a typed character opens it
 * with that text, arrows and paging move or extend the active cell, and Delete or Backspace queue
 * an empty edit for each selected cell. With the editor open, keys edit its text, and Enter or Tab
 * commit it into `pending` before moving on. `select_used_range` scans the sheet's inputs for the
 * bounds of the cells that hold any.
 */
#include "grid/grid_keys.h"

#include <algorithm>
#include <limits>

#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::grid {
namespace {

using kesp_ui::KeyEvent;
using kesp_ui::NamedKey;
using kesp_ui::text_edit::Motion;

// Shift reverses Enter and Tab (up, left) instead of extending the selection, as it does for
// arrows and paging.
bool key_with_closed_editor(GridView& view, const KeyEvent& key, std::vector<PendingEdit>& pending) {
  const bool shift = key.modifiers.shift();
  const std::int64_t back_or_forth = shift ? -1 : 1;
  if (const auto text = key.character()) {
    // A character whose modifiers do not type text is left unhandled, so the caller may treat it
    // as a shortcut.
    if (!key.modifiers.types_text()) return false;
    open_editor(view, std::string(*text));
    return true;
  }
  switch (*key.named()) {
    case NamedKey::Enter: move_active_cell(view, 0, back_or_forth, false); return true;
    case NamedKey::Tab: move_active_cell(view, back_or_forth, 0, false); return true;
    case NamedKey::ArrowDown: move_active_cell(view, 0, 1, shift); return true;
    case NamedKey::ArrowUp: move_active_cell(view, 0, -1, shift); return true;
    case NamedKey::ArrowLeft: move_active_cell(view, -1, 0, shift); return true;
    case NamedKey::ArrowRight: move_active_cell(view, 1, 0, shift); return true;
    case NamedKey::PageDown: move_active_cell(view, 0, kPageRows, shift); return true;
    case NamedKey::PageUp: move_active_cell(view, 0, -kPageRows, shift); return true;
    // Home jumps to column 0 of the active row and drops extra ranges; without Shift the anchor
    // collapses onto the active cell, so the selection becomes that one cell.
    case NamedKey::Home:
      view.extra_ranges.clear();
      view.active.col = 0;
      if (!shift) view.anchor = view.active;
      scroll_active_into_view(view);
      return true;
    case NamedKey::Backspace:
    case NamedKey::Delete:
      // Clearing writes nothing here: each selected cell gets a `PendingEdit` with empty text for
      // the caller to commit.
      for (const model::CellRef cell : selected_cells(view)) pending.push_back(PendingEdit{"", cell.col, cell.row});
      return true;
    case NamedKey::F2: open_editor(view); return true;
    default: return false;
  }
}

bool key_with_open_editor(GridView& view, const KeyEvent& key, std::vector<PendingEdit>& pending) {
  const bool shift = key.modifiers.shift();
  if (const auto text = key.character()) {
    if (!key.modifiers.types_text()) return false;
    editor_insert_text(view, *text);
    return true;
  }
  switch (*key.named()) {
    case NamedKey::Enter:
    case NamedKey::Tab: {
      // The commit comes before the move, so the edit names the cell that was being edited; here
      // Enter always moves down and Tab right, and Shift does not reverse them.
      if (std::optional<PendingEdit> edit = cell_editor_commit(view)) pending.push_back(std::move(*edit));
      const bool down = key.named() == NamedKey::Enter;
      move_active_cell(view, down ? 0 : 1, down ? 1 : 0, false);
      return true;
    }
    // Space arrives as a named key, so it has to be inserted explicitly.
    case NamedKey::Space: editor_insert_text(view, " "); return true;
    case NamedKey::ArrowLeft: editor_move_caret(view, Motion::Left, shift); return true;
    case NamedKey::ArrowRight: editor_move_caret(view, Motion::Right, shift); return true;
    case NamedKey::Home: editor_move_caret(view, Motion::Start, shift); return true;
    case NamedKey::End: editor_move_caret(view, Motion::End, shift); return true;
    case NamedKey::Backspace: editor_delete_backward(view); return true;
    case NamedKey::Delete: editor_delete_forward(view); return true;
    case NamedKey::Escape: cancel_editor(view); return true;
    default:
      // Any other named key that carries non-empty text is typed; one with no text is left to the
      // caller.
      if (!key.text || key.text->empty()) return false;
      editor_insert_text(view, *key.text);
      return true;
  }
}

}  // namespace

bool grid_editor_key(GridView& view, const KeyEvent& key, std::vector<PendingEdit>& pending) {
  // Releases are never handled, with the editor open or closed.
  if (key.released) return false;
  return view.editor ? key_with_open_editor(view, key, pending) : key_with_closed_editor(view, key, pending);
}

void select_used_range(GridView& view) {
  // The minimums start at the largest `uint32_t`, so the first non-empty input sets all four
  // bounds.
  std::uint32_t min_col = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t min_row = min_col;
  std::uint32_t max_col = 0;
  std::uint32_t max_row = 0;
  bool any = false;
  for (const auto& [cell, input] : view.data.inputs()) {
    // A cell whose input is empty does not count toward the used range.
    if (input.empty()) continue;
    any = true;
    min_col = std::min(min_col, cell.col);
    min_row = std::min(min_row, cell.row);
    max_col = std::max(max_col, cell.col);
    max_row = std::max(max_row, cell.row);
  }
  // With no input anywhere, the grid extent is set to 0 by 0 and no range is selected.
  if (!any) {
    set_grid_extent(view, 0, 0);
    return;
  }
  select_range(view, max_col, max_row, min_col, min_row);
}

}  // namespace sheets::grid
