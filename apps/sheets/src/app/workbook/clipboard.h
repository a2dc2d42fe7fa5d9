// Copy, cut and paste of cells. Copy puts the selection on the system clipboard as plain text (the
// displayed texts, tab-separated within a row, rows joined by line feeds) and keeps the cells' raw
// inputs and formats in the application. A paste uses that copy while the system clipboard still holds
// the text that was copied, so formulas arrive as formulas with their references shifted; any other
// clipboard text is read as typed input, field by field.
//
// A cut is a copy that moves: its source cells, on the sheet it was cut from (found by identity), are
// cleared when it is pasted, except those that the paste itself writes. Each paste is one `SetCells`
// (a cut pasted onto another sheet adds one that clears the source sheet); a paste that the framework
// refuses shows the refusal and keeps the copy.
//
//   copy_or_cut_selection(scope, doc, false);   // E2 holding =SUM(B2:D2): {"Copied E2"}
//   grid::set_grid_extent(scope.view, 5, 1);
//   paste_clipboard(scope, doc);                 // F2 = "=SUM(C2:E2)", {"Pasted into F2"}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

#include "app/workbook/command_outcome.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::app {

struct WorkbookScope;

struct ClipboardCell {
  std::string raw;             // empty when the cell had no input
  model::NumberFormat format;  // General when the cell had none

  friend bool operator==(const ClipboardCell&, const ClipboardCell&) = default;
};

struct ClipboardCopy {
  // The copied rectangle row by row from its top row, each row left to right.
  std::vector<std::vector<ClipboardCell>> rows;
  // Exactly the text that went to the system clipboard.
  std::string text;
  model::CellRef origin;  // the rectangle's top-left cell
  bool cut = false;
  // The identity of the sheet the cells came from.
  std::string sheet_id;
};

// A copy is refused beyond this many cells (a rectangle larger than a whole column).
inline constexpr std::uint64_t kMaxCopiedCells = std::uint64_t{1} << 20;

// Copies the selection (its bounding rectangle when it has several ranges); `cut` marks it to be moved.
CommandOutcome copy_or_cut_selection(WorkbookScope scope, crdt::Document& doc, bool cut);
// Pastes at the selection's top-left cell; a copy repeats to fill a selection that is an exact multiple
// of it.
CommandOutcome paste_clipboard(WorkbookScope scope, crdt::Document& doc);

// Every occurrence of any of the three characters becomes one space.
std::string replace_chars_with_space(std::string_view text, char a, char b, char c);

}  // namespace sheets::app
