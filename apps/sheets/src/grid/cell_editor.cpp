/*
 * Holds the one open cell edit on the grid view and routes each user action through the toolkit's
 * editing core. Each change to the text goes through apply, which writes the core's edit into the
 * text and clamps the core. It then goes through changed, which forgets the last pointed
 * reference. Point mode inserts A1 names through insert_pointed, which selects the remembered
 * reference first so that a later click or drag replaces only it.
 */
#include "grid/cell_editor.h"

#include <algorithm>

#include "grid/grid_view.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::grid {
namespace {

namespace text_edit = kesp_ui::text_edit;

std::string_view input_of(const GridView& view, model::CellRef cell) { return view.data.input(cell); }

// Applies an edit the core computed to the editor's text and keeps the core inside the result.
void apply(CellEditor& editor, const text_edit::Edit& edit) {
  // Edits that do not change the text leave it untouched; clamping after a change keeps the core's
  // offsets within the new text.
  if (!edit.changes_text()) return;
  text_edit::apply_edit(editor.text, edit);
  editor.core.clamp_to(editor.text);
}

// Every change made by the user ends point mode's claim on the last inserted reference.
void changed(GridView& view) { view.pointed_ref.reset(); }

std::uint64_t char_index(const CellEditor& editor, std::size_t offset) {
  return text_edit::char_index_of_byte(editor.text, offset);
}

// Inserts `name` at the caret, or in place of the reference that point mode inserted last, and
// remembers where it now stands.
void insert_pointed(GridView& view, const std::string& name) {
  CellEditor& editor = *view.editor;
  // The previous reference is selected so that the insertion replaces it and nothing else; otherwise the
  // name goes in at the caret, replacing a selection if there is one.
  if (view.pointed_ref) {
    // Anchor at the reference's start and caret at its end, so the insertion below replaces
    // exactly it. With "=SUM(B2" and {5, 7}, a click on C5 gives "=SUM(C5" and the same {5, 7}.
    editor.core.set_caret(editor.text, text_edit::byte_offset_of_char(editor.text, view.pointed_ref->start), false);
    editor.core.set_caret(editor.text, text_edit::byte_offset_of_char(editor.text, view.pointed_ref->end), true);
  }
  // The start is read before inserting, while the range's first offset is still where the name
  // will begin.
  const std::uint64_t start = char_index(editor, editor.core.range().first);
  apply(editor, editor.core.insert(editor.text, name));
  // A1 names are ASCII: one character per byte.
  view.pointed_ref = PointedRef{start, start + name.size()};
}

}  // namespace

void open_editor(GridView& view, std::optional<std::string> text) {
  std::string opened = text ? std::move(*text) : std::string(input_of(view, view.active));
  const text_edit::EditCore core = text_edit::EditCore::at_end(opened);
  view.editor = CellEditor{std::move(opened), view.active.col, view.active.row, core};
  view.pointed_ref.reset();
  view.pointing = false;
}

void open_editor_if_closed(GridView& view) {
  if (!view.editor) open_editor(view);
}

std::optional<PendingEdit> cell_editor_commit(GridView& view) {
  std::optional<PendingEdit> edit;
  // The text is moved out before cancel_editor drops the editor, which also clears the point-mode
  // state.
  if (view.editor) edit = PendingEdit{std::move(view.editor->text), view.editor->col, view.editor->row};
  cancel_editor(view);
  return edit;
}

void cancel_editor(GridView& view) {
  view.editor.reset();
  view.pointed_ref.reset();
  view.pointing = false;
}

void editor_insert_text(GridView& view, std::string_view text) {
  if (!view.editor) return;
  apply(*view.editor, view.editor->core.insert(view.editor->text, text));
  changed(view);
}

void editor_paste(GridView& view, std::string_view text) {
  std::string one_line(text);
  // Replacing bytes is enough: the three characters are ASCII, and no byte of a multi-byte UTF-8
  // character has an ASCII value.
  std::replace_if(one_line.begin(), one_line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  editor_insert_text(view, one_line);
}

void editor_move_caret(GridView& view, text_edit::Motion motion, bool extend) {
  if (!view.editor) return;
  apply(*view.editor, view.editor->core.motion(view.editor->text, motion, extend));
  changed(view);
}

void editor_set_caret(GridView& view, std::uint64_t char_index, bool extend) {
  if (!view.editor) return;
  CellEditor& editor = *view.editor;
  const std::size_t offset = text_edit::byte_offset_of_char(editor.text, static_cast<std::size_t>(char_index));
  editor.core.set_caret(editor.text, offset, extend);
  changed(view);
}

void editor_select_all(GridView& view) {
  if (!view.editor) return;
  CellEditor& editor = *view.editor;
  // The anchor goes to 0 first, then the caret to the end with extend, selecting the whole text.
  editor.core.set_caret(editor.text, 0, false);
  editor.core.set_caret(editor.text, editor.text.size(), true);
  changed(view);
}

std::optional<std::string> editor_selected_text(const GridView& view) {
  if (!view.editor) return std::nullopt;
  const auto [start, end] = view.editor->core.range();
  // An empty selection, or one reaching past the text, gives nothing.
  if (start == end || end > view.editor->text.size()) return std::nullopt;
  return view.editor->text.substr(start, end - start);
}

std::optional<std::string> editor_cut_selection(GridView& view) {
  std::optional<std::string> cut = editor_selected_text(view);
  if (!cut) return std::nullopt;
  apply(*view.editor, view.editor->core.delete_backward(view.editor->text));
  changed(view);
  return cut;
}

void editor_delete_backward(GridView& view) {
  if (!view.editor) return;
  apply(*view.editor, view.editor->core.delete_backward(view.editor->text));
  changed(view);
}

void editor_delete_forward(GridView& view) {
  if (!view.editor) return;
  apply(*view.editor, view.editor->core.delete_forward(view.editor->text));
  changed(view);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> editor_selection_chars(const GridView& view) {
  if (!view.editor) return std::nullopt;
  const auto [start, end] = view.editor->core.range();
  if (start == end) return std::nullopt;
  return std::pair{char_index(*view.editor, start), char_index(*view.editor, end)};
}

std::uint64_t caret_char_index(const GridView& view) {
  return view.editor ? char_index(*view.editor, view.editor->core.caret) : 0;
}

bool editor_is_formula(const GridView& view) { return view.editor && view.editor->text.starts_with('='); }

std::string active_cell_text(const GridView& view) {
  // The editor may be open on a cell other than the active one; its text is shown only for its own
  // cell.
  if (view.editor && view.editor->col == view.active.col && view.editor->row == view.active.row) {
    return view.editor->text;
  }
  return std::string(input_of(view, view.active));
}

std::string point_at_cell(GridView& view, std::uint32_t col, std::uint32_t row) {
  std::string name = model::cell_a1_name(col, row);
  // With the editor closed the name is only returned; the point cell and pointing flag are set
  // only when it is inserted.
  if (!view.editor) return name;
  insert_pointed(view, name);
  view.point_cell = {col, row};
  view.pointing = true;
  return name;
}

std::string point_range_to(GridView& view, std::uint32_t col, std::uint32_t row) {
  const model::CellRef from = view.point_cell;
  std::string name = model::cell_a1_name(col, row);
  // Back on the clicked cell the single name is kept. Otherwise the range from the point cell to
  // (col, row) is named by its c0, r0 and c1, r1 corners, as in "C3:E5".
  if (from.col != col || from.row != row) {
    const model::CellRange range = model::CellRange::spanning(from, {col, row});
    name = model::cell_a1_name(range.c0, range.r0) + ":" + model::cell_a1_name(range.c1, range.r1);
  }
  // Once typing or a caret move has cleared pointed_ref, a drag only returns the name and leaves
  // the text alone.
  if (view.editor && view.pointed_ref) insert_pointed(view, name);
  return name;
}

bool printable_char(char32_t code) {
  // Codes below 32 are the C0 controls, and 127 to 159 are DEL and the C1 controls; white space is
  // refused as well.
  return code >= 32 && !(code >= 127 && code <= 159) && !model::is_white_space(code);
}

}  // namespace sheets::grid
