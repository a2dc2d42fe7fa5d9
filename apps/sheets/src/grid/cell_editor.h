// The in-cell editor: the text of the one cell being edited, with its caret and text selection, until
// the edit is committed or cancelled. The editor keeps the text; the toolkit's editing core computes
// every insertion, deletion and caret motion as an edit, which the editor applies to its text.
//
// Positions handed in from outside (the formula bar, the pointer) and handed out (the painter) are
// character indices, characters being Unicode scalar values; the core works in byte offsets.
//
// While the text is a formula, clicking a cell inserts its reference at the caret (`point_at_cell`).
// The reference inserted by the last click is remembered by its start and end, so the next click
// replaces exactly that reference and keeps whatever stands after it; typing, deleting or moving the
// caret forgets it, and the next click inserts a new reference.
//
//   open_editor(view, "=SUM(");
//   point_at_cell(view, 1, 1);    // "=SUM(B2"
//   point_at_cell(view, 2, 4);    // "=SUM(C5"
//   editor_insert_text(view, ")");
//   cell_editor_commit(view);     // PendingEdit{"=SUM(C5)", col, row}, editor closed
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <kesp_ui/edit_core.h>

#include "grid/pending_edit.h"

namespace sheets::grid {

struct GridView;

struct CellEditor {
  std::string text;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  kesp_ui::text_edit::EditCore core;
};

// The reference the last click of point mode inserted, as character indices [start, end) of the text.
struct PointedRef {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const PointedRef&, const PointedRef&) = default;
};

// Opens the editor on the active cell with `text`, or with the cell's raw input when there is none;
// caret and anchor at the end. An open editor is replaced without being committed.
void open_editor(GridView& view, std::optional<std::string> text = std::nullopt);
void open_editor_if_closed(GridView& view);
// Closes the editor and hands back what it held as an edit to commit; nothing when it was closed.
std::optional<PendingEdit> cell_editor_commit(GridView& view);
// Closes the editor without committing.
void cancel_editor(GridView& view);

// Each of these does nothing while the editor is closed.
void editor_insert_text(GridView& view, std::string_view text);
// Line feeds, carriage returns and tabs become spaces: a cell holds one line.
void editor_paste(GridView& view, std::string_view text);
void editor_move_caret(GridView& view, kesp_ui::text_edit::Motion motion, bool extend);
// The caret to a character index (limited to the text); `extend` keeps the anchor.
void editor_set_caret(GridView& view, std::uint64_t char_index, bool extend);
void editor_select_all(GridView& view);
std::optional<std::string> editor_selected_text(const GridView& view);
// Removes the selected text and returns it; nothing when nothing is selected.
std::optional<std::string> editor_cut_selection(GridView& view);
void editor_delete_backward(GridView& view);
void editor_delete_forward(GridView& view);

// The selection as character indices [start, end); absent when nothing is selected.
std::optional<std::pair<std::uint64_t, std::uint64_t>> editor_selection_chars(const GridView& view);
// The number of characters before the caret; 0 while the editor is closed.
std::uint64_t caret_char_index(const GridView& view);
// An editor is open and its text begins with "=".
bool editor_is_formula(const GridView& view);
// What the active cell shows for editing: the editor's text while it edits the active cell, else the
// cell's raw input.
std::string active_cell_text(const GridView& view);

// Point mode: inserts the A1 name of (col, row) at the caret, or in place of the reference that the
// previous click inserted; returns the name.
std::string point_at_cell(GridView& view, std::uint32_t col, std::uint32_t row);
// Point mode while the pointer drags on from the clicked cell: the reference the click inserted becomes
// the range from that cell to (col, row) ("C3:E5", or "C3" back on the cell itself), in place; returns
// the text. Without a pointed reference the editor is left as it is.
std::string point_range_to(GridView& view, std::uint32_t col, std::uint32_t row);

// Whether a typed character may stand in a one-line name: not a control character and not white space
// (so neither the space nor U+00A0).
bool printable_char(char32_t code);

}  // namespace sheets::grid
