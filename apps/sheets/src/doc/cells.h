// A sheet's cells in the document, and the sheet snapshot: an owned copy of a sheet's name, non-empty
// inputs and non-General formats.
//
// Each populated cell is a small map under the sheet's "cells" map, keyed "column,row" in zero-based
// decimal (`cell_key(1, 2)` is "1,2", the cell B3), holding the raw input "raw" and the number-format id
// "fmt". A cell whose "raw" is empty exists only to carry a format. Clearing the input of a cell without a
// format removes the cell; a cell with a format keeps it. Grid bounds are not checked here: actions are
// validated before they write.
//
//   write_cell_input(doc, 0, 1, 2, "=A1*2");
//   SheetSnapshot s = read_sheet_snapshot(doc, 0, model::Currency::USD);  // s.inputs.at({1, 2}) == "=A1*2"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

#include "formula/cell_values.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::doc {

// The evaluator's cell maps, so that a snapshot's inputs and an evaluation's values pass between the two
// without conversion.
template <class T>
using CellMap = formula::CellMap<T>;

struct SheetSnapshot {
  // The sheet's "name" when it is a text, else empty (no "Sheet{}" substitution here).
  std::string name;
  // Only non-empty inputs.
  CellMap<std::string> inputs;
  // Only formats other than General.
  CellMap<model::NumberFormat> formats;
  // Every cell key was written as `cell_key` writes it, so that reading one cell by its key finds
  // what the snapshot holds for it.
  bool canonical_keys = true;

  friend bool operator==(const SheetSnapshot&, const SheetSnapshot&) = default;
};

// "{column},{row}" in decimal, column first.
std::string cell_key(std::uint32_t col, std::uint32_t row);

// Writes one cell's raw input; an empty input clears the cell (see above). Nothing happens when there is
// no sheet at the index. The library's refusal (an input that is not UTF-8) is the result.
[[nodiscard]] crdt::Result<void> write_cell_input(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col,
                                                  std::uint32_t row, std::string_view raw);
// Writes one cell's format id ("general" for General); nothing here removes a format.
[[nodiscard]] crdt::Result<void> write_cell_format(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col,
                                                   std::uint32_t row, model::NumberFormat format);
// What one cell is to hold.
struct CellContent {
  model::CellRef ref;
  std::string_view raw;  // empty for none
  model::NumberFormat format;
};
// The fields of one cell to put, each only when given; the cell's map is created when missing.
struct CellFields {
  model::CellRef ref;
  std::optional<std::string_view> raw;  // put as it is, also when empty
  std::optional<std::string_view> format_id;
};
// Puts the given fields of `count` cells in one pass over the sheet's cell map (the same operations as
// a `put` of "raw" and then "fmt" into each cell's map), then removes the `removed` cells' maps.
// `fill(index, cell)` names the cells 0 .. count-1 in order, a few ahead of their writing. Nothing
// happens when there is no sheet at the index. Stops at the library's first refusal. The texts must not
// be views into this document (they are read while it is written) and must stay valid until this
// returns.
[[nodiscard]] crdt::Result<void> put_cell_fields(crdt::Document& doc, std::uint64_t sheet, std::size_t count,
                                                 const std::function<void(std::size_t index, CellFields& cell)>& fill,
                                                 std::span<const model::CellRef> removed);
// Makes room for `count` cells at positions that hold none, about to be put by `put_cell_fields` (see
// `crdt::Document::reserve_new_maps`). Writes nothing; nothing happens when there is no sheet at the index.
void reserve_new_cells(crdt::Document& doc, std::uint64_t sheet, std::size_t count);
// Writes many cells at once (an import, a paste, a fill): each cell's input, as `write_cell_input` does,
// then its format when it is not General, as `write_cell_format` does. Nothing happens when there is no
// sheet at the index. Stops at the library's first refusal.
[[nodiscard]] crdt::Result<void> write_cells(crdt::Document& doc, std::uint64_t sheet,
                                             std::span<const CellContent> cells);
// One cell of a bulk write that states its format or leaves it alone.
struct CellWrite {
  model::CellRef ref;
  std::string_view raw;  // empty clears the input
  std::optional<model::NumberFormat> format;  // none: the stored format stays; General is stored too
};
// The same writes, in the same order, as `write_cell_input` and then `write_cell_format` (when the cell
// states a format) for each cell in turn; the sheet's cell map is found once.
[[nodiscard]] crdt::Result<void> write_cells(crdt::Document& doc, std::uint64_t sheet,
                                             std::span<const CellWrite> cells);
// The cell's raw input, or empty text. Creates "cells" when the sheet has none.
std::string read_cell_input(crdt::Document& doc, std::uint64_t sheet, std::uint32_t col, std::uint32_t row);

// Reads the whole sheet in one pass over its cell keys; "currency" ids without a known code take the
// fallback currency. An empty snapshot when there is no sheet. Writes nothing beyond what finding the sheet
// list may create ("wb", "sheets"); a sheet without "cells" is not repaired.
SheetSnapshot read_sheet_snapshot(const crdt::Document& doc, std::uint64_t sheet, model::Currency fallback_currency);

// A sheet's cells viewed in place in the document, for a reader that hands the inputs on without
// keeping them (an evaluation takes the list and copies the texts it keeps): nothing is copied per
// cell, and the walk makes no call per cell. The views are valid until the next write to or merge into
// the document.
struct SheetCellsView {
  std::string name;  // as in the snapshot
  // Only non-empty inputs, each cell once (a later key naming the same cell wins, as in the snapshot),
  // in no particular order.
  std::vector<formula::CellInput> inputs;
  CellMap<model::NumberFormat> formats;  // only formats other than General
  // The cells of `formats` whose stored id is not the id of the format read (a "currency" id without a
  // known code, which took the fallback currency), in no particular order.
  std::vector<model::CellRef> loose_formats;
  bool canonical_keys = true;
};
SheetCellsView view_sheet_cells(const crdt::Document& doc, std::uint64_t sheet, model::Currency fallback_currency);
// Writes what the view holds into a sheet that has no cells yet (a copy): every input with its format
// when it has one, then every format of a cell without an input, each format under the id of the format
// read, as `write_cells` writes a snapshot of the view. The view may be of this same document: its
// texts are copied, a large sheet's in parts at once, before anything is written. Nothing happens when
// there is no sheet at the index. Stops at the library's first refusal.
[[nodiscard]] crdt::Result<void> write_viewed_cells(crdt::Document& doc, std::uint64_t sheet,
                                                    const SheetCellsView& view);

// One cell as a snapshot holds it: its input (empty for none) and its format when not General.
struct CellReading {
  std::string raw;
  std::optional<model::NumberFormat> format;
};
// Reads one cell under its key as `cell_key` writes it; writes nothing.
CellReading read_cell(crdt::Document& doc, std::uint64_t sheet, model::CellRef ref, model::Currency fallback_currency);

// Reads a cell key: two unsigned 32-bit decimal numbers (each with an optional leading "+", leading zeros
// allowed) joined by the first ",".
std::optional<model::CellRef> parse_cell_key(std::string_view key);

}  // namespace sheets::doc
