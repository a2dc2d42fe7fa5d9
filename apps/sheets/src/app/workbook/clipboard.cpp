/*
 * Copies, cuts and pastes the selection. A copy or cut stores each cell's raw input and format in
 * the workbook's clipboard, and puts the formatted values, joined by tabs and newlines, on the
 * system clipboard. A paste uses the stored copy while the system text is absent or still equals
 * that copy's text; otherwise it parses the system text. Both kinds of paste gather their writes
 * up to kCellWriteBudget and hand them to record_paste. That function records them, clears a cut's
 * source cells, selects the pasted range and refreshes the view.
 */
#include "app/workbook/clipboard.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/core.h>
#include <kesp_ui/clipboard.h>

#include "app/status_texts.h"
#include "app/workbook/cell_writes.h"
#include "app/workbook/commands.h"
#include "app/workbook/locale.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "app/workbook/workbook_model.h"
#include "doc/sheet_list.h"
#include "formula/references.h"
#include "grid/selection.h"
#include "model/typed_input.h"

namespace sheets::app {
namespace {

using actions::CellItem;
using model::CellRange;
using model::CellRef;
namespace system_clipboard = kesp_ui::text_selection;


// The writes of a paste, and the cell the selection extends to afterwards.
struct PasteWrites {
  std::vector<CellItem> cells;
  CellRef last;
};

// How often a copied length fits into the target's: an exact multiple repeats, anything else pastes once.
std::uint64_t repeats(std::uint64_t target, std::uint64_t copied) {
  // An exact multiple repeats the copy: a target of 6 with 3 copied gives 2, while 5 or 3 gives 1.
  // The caller must keep copied non-zero; internal_paste returns early on an empty copy.
  return target > copied && target % copied == 0 ? target / copied : 1;
}

// Only a paste from the stored copy can complete a cut; text pasted from the system clipboard
// never clears cells.
enum class Source : bool { Copy, Text };

// Records the paste on the active sheet; a pasted cut then clears its source cells on the sheet they came
// from when that is another one that still exists. The selection and the status tell what happened.
CommandOutcome record_paste(WorkbookScope scope, crdt::Document& doc, Source source, CellRef target, PasteWrites writes,
                            std::optional<std::vector<CellItem>> clear_elsewhere = std::nullopt) {
  const auto done =
      record_cell_writes(scope.workbook, doc, scope.workbook.derived.active_sheet, std::move(writes.cells));
  std::optional<std::string> refused = refusal_text(done);
  // A refused paste leaves the cut on the clipboard so it can be tried again. If the source sheet
  // no longer exists, its clears are skipped without a message.
  if (done && source == Source::Copy && scope.workbook.clipboard->cut) {
    if (clear_elsewhere) {
      if (std::optional<std::uint64_t> sheet = doc::find_sheet_index(doc, scope.workbook.clipboard->sheet_id)) {
        // A refusal of the clearing action replaces the paste's status, because the paste itself
        // succeeded.
        refused = refusal_text(record_cell_writes(scope.workbook, doc, *sheet, std::move(*clear_elsewhere)));
      }
    }
    // A cut moves once; the same cut pasted again reads the system clipboard's text.
    scope.workbook.clipboard.reset();
  }
  // The selection grows from the target to the last cell written.
  if (done) grid::select_range(scope.view, target.col, target.row, writes.last.col, writes.last.row);
  refresh_after_change(scope, doc);
  // A refusal is shown in place of the pasted-into message.
  if (refused) return {std::move(*refused), true};
  return shown(fmt::format(status_text::kPastedInto, grid::selection_label(scope.view)));
}

CommandOutcome internal_paste(WorkbookScope scope, crdt::Document& doc, const CellRange& bounds) {
  const ClipboardCopy& copy = *scope.workbook.clipboard;
  // An empty copy returns a default outcome, which also keeps a zero divisor out of repeats.
  if (copy.rows.empty() || copy.rows.front().empty()) return {};
  const std::uint64_t width = copy.rows.front().size();
  const std::uint64_t height = copy.rows.size();
  // A cut is pasted exactly once. A copy 2 columns wide into a selection 6 columns wide repeats 3
  // times across.
  const std::uint64_t across = copy.cut ? 1 : repeats(bounds.width(), width);
  const std::uint64_t down = copy.cut ? 1 : repeats(bounds.height(), height);
  const CellRef target = bounds.first();

  PasteWrites writes;
  std::optional<std::vector<CellItem>> clear_elsewhere;
  if (copy.cut) {
    // Clearing a source cell that the paste also writes would list it twice in one action, which the
    // framework refuses; the pasted input replaces it anyway. On another sheet every source cell clears.
    const bool same_sheet = copy.sheet_id == sheet_id_at(doc, scope.workbook.derived.active_sheet);
    // Because a cut pastes once, this single block covers every cell the paste writes.
    const CellRange pasted{target.col, target.row, offset_coordinate(target.col, width - 1),
                           offset_coordinate(target.row, height - 1)};
    // On the same sheet the clears go first into the paste's own action; on another sheet they
    // build a separate list for that sheet.
    std::vector<CellItem>& clears = same_sheet ? writes.cells : clear_elsewhere.emplace();
    for (std::uint64_t i = 0; i < height && clears.size() < kCellWriteBudget; ++i) {
      for (std::uint64_t j = 0; j < width && clears.size() < kCellWriteBudget; ++j) {
        const std::uint32_t col = offset_coordinate(copy.origin.col, j);
        const std::uint32_t row = offset_coordinate(copy.origin.row, i);
        if (same_sheet && pasted.contains(col, row)) continue;
        clears.push_back(CellItem{"", col, row, model::NumberFormat{}});
      }
    }
  }
  // Clears already placed in writes.cells count against the same budget as the pasted inputs.
  const auto room = [&] { return writes.cells.size() < kCellWriteBudget; };
  for (std::uint64_t v = 0; v < down && room(); ++v) {
    for (std::uint64_t h = 0; h < across && room(); ++h) {
      for (std::uint64_t i = 0; i < height && room(); ++i) {
        const std::vector<ClipboardCell>& row = copy.rows[i];
        for (std::uint64_t j = 0; j < row.size() && room(); ++j) {
          // Repeat h shifts the block by h widths: width 2, h 1, j 0 writes target.col + 2.
          const CellRef cell{offset_coordinate(target.col, h * width + j),
                             offset_coordinate(target.row, v * height + i)};
          // A copy's references move by the distance from the cell it was copied from; a cut's stay.
          const std::int64_t dc = std::int64_t{cell.col} - std::int64_t{copy.origin.col} - static_cast<std::int64_t>(j);
          const std::int64_t dr = std::int64_t{cell.row} - std::int64_t{copy.origin.row} - static_cast<std::int64_t>(i);
          std::string raw = copy.cut ? row[j].raw : formula::shift_formula_refs(row[j].raw, dc, dr);
          writes.cells.push_back(CellItem{std::move(raw), cell.col, cell.row, row[j].format});
          writes.last = cell;
        }
      }
    }
  }
  return record_paste(scope, doc, Source::Copy, target, std::move(writes), std::move(clear_elsewhere));
}

CommandOutcome text_paste(WorkbookScope scope, crdt::Document& doc, const CellRange& bounds, std::string text) {
  // Removing carriage returns makes CRLF text split like LF, and dropping one trailing newline
  // avoids an extra empty row.
  std::erase(text, '\r');
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return shown(status_text::kClipboardEmpty);
  const model::Currency currency = workbook_currency(scope.workbook);
  const CellRef target = bounds.first();
  PasteWrites writes;
  std::string_view rest = text;
  for (std::uint64_t i = 0; writes.cells.size() < kCellWriteBudget; ++i) {
    // find returns npos on the last line, which min turns into the line's end.
    const std::size_t line_end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, line_end);
    for (std::uint64_t j = 0; writes.cells.size() < kCellWriteBudget; ++j) {
      const std::size_t field_end = std::min(line.find('\t'), line.size());
      const std::string_view field = line.substr(0, field_end);
      const CellRef cell{offset_coordinate(target.col, j), offset_coordinate(target.row, i)};
      // An empty field between tabs clears its cell and resets the format.
      if (field.empty()) {
        writes.cells.push_back(CellItem{"", cell.col, cell.row, model::NumberFormat{}});
      } else {
        // A field is parsed as typed input with the workbook's currency, the same way typing it
        // into the cell would be.
        model::TypedInput typed = model::parse_typed_input(field, currency);
        writes.cells.push_back(CellItem{std::move(typed.raw), cell.col, cell.row, typed.format});
      }
      writes.last = cell;
      // Example: "1\t2\n3" writes the target, the cell to its right, then the target's column one
      // row down, and last ends on that third cell.
      if (field_end == line.size()) break;
      line.remove_prefix(field_end + 1);
    }
    if (line_end == rest.size()) break;
    rest.remove_prefix(line_end + 1);
  }
  return record_paste(scope, doc, Source::Text, target, std::move(writes));
}

}  // namespace

// Tabs and line breaks inside a value become spaces, so that value cannot add a column or a row to
// the copied text.
std::string replace_chars_with_space(std::string_view text, char a, char b, char c) {
  std::string out(text);
  std::replace_if(out.begin(), out.end(), [=](char ch) { return ch == a || ch == b || ch == c; }, ' ');
  return out;
}

CommandOutcome copy_or_cut_selection(WorkbookScope scope, crdt::Document& doc, bool cut) {
  const CellRange bounds = grid::selection_bounds(scope.view);
  // The size limit is checked before any cell is read, so an oversized selection leaves both
  // clipboards unchanged.
  if (bounds.area() > kMaxCopiedCells) return shown(status_text::kTooLargeToCopy);
  const grid::GridView& view = scope.view;
  // The source sheet's id is stored so that a later paste can clear a cut on the sheet it came
  // from.
  ClipboardCopy copy{{}, {}, bounds.first(), cut, sheet_id_at(doc, scope.workbook.derived.active_sheet)};
  copy.rows.reserve(bounds.height());
  for (std::uint64_t row = bounds.r0; row <= bounds.r1; ++row) {
    std::vector<ClipboardCell>& cells = copy.rows.emplace_back();
    cells.reserve(bounds.width());
    // Separators go only between rows and between columns; a cell with no value adds nothing
    // between its tabs.
    if (row > bounds.r0) copy.text += '\n';
    for (std::uint64_t col = bounds.c0; col <= bounds.c1; ++col) {
      const CellRef at{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)};
      ClipboardCell& cell = cells.emplace_back();
      // The raw input is kept for the internal paste, while the system text carries the displayed
      // value.
      cell.raw = view.data.input(at);
      cell.format = view.data.format(at);
      if (col > bounds.c0) copy.text += '\t';
      if (const model::CellValue* value = view.data.value(at)) {
        copy.text += replace_chars_with_space(model::format_value(*value, cell.format), '\t', '\n', '\r');
      }
    }
  }
  system_clipboard::clipboard_copy(copy.text);
  scope.workbook.clipboard = std::move(copy);
  // With extra ranges in the selection, the bounding range is copied instead, and the status names
  // its first cell.
  return shown(
      !view.extra_ranges.empty()
          ? (cut ? fmt::format(status_text::kCutBounds, model::cell_a1_name(bounds.c0, bounds.r0))
                 : fmt::format(status_text::kCopiedBounds, model::cell_a1_name(bounds.c0, bounds.r0)))
          : (cut ? fmt::format(status_text::kCut, grid::selection_label(view))
                 : fmt::format(status_text::kCopied, grid::selection_label(view))));
}

CommandOutcome paste_clipboard(WorkbookScope scope, crdt::Document& doc) {
  const CellRange bounds = grid::selection_bounds(scope.view);
  std::optional<std::string> text = system_clipboard::clipboard_paste();
  if (!scope.workbook.clipboard && !text) return shown(status_text::kClipboardEmpty);
  // If the system text differs from the stored copy's text, something else was copied since, so
  // that text is parsed. After a cut is pasted the clipboard is reset, so the next paste reads the
  // text.
  if (scope.workbook.clipboard && (!text || *text == scope.workbook.clipboard->text))
    return internal_paste(scope, doc, bounds);
  return text_paste(scope, doc, bounds, std::move(*text));
}

}  // namespace sheets::app
