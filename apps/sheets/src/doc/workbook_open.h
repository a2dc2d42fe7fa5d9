// The end of the opening phase, whatever way it took: a saved workbook taken as the document, no file, a
// failed load, a saved workbook that arrived after the document was edited, a load that could not start,
// or the screenshot mode. Makes sure the workbook has a sheet, picks what to show, sets the saved heads that the
// save scheduler compares against, and marks the workbook ready.
//
// The saved heads become the present heads only when nothing needs saving: the document was untouched
// when the load started and, when a file was opened, nothing changed after it was taken; without a file,
// nothing was written while the load ran (the sheet an empty workbook gets is no edit). Otherwise they
// are empty, which differs from the heads of any written document, so the next save writes everything.
//
//   auto shown = finish_workbook_open(state, doc, loaded.heads);
//   // shown.sheet == 0, shown.cell == A1 for a new workbook; state.ready
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <crdt/document.h>

#include "doc/persistence_state.h"
#include "model/cell_ref.h"

namespace sheets::doc {

// The sheet and the active cell that the window shows first.
struct OpenedWorkbook {
  std::uint64_t sheet = 0;
  model::CellRef cell;
  // What the load worker derived from the document, when the loaded document became the workbook.
  std::shared_ptr<PreparedWorkbook> prepared{};
  // The window keeps its active cell, selection and open editor instead of showing `cell`.
  bool keep_cell = false;
  friend bool operator==(const OpenedWorkbook&, const OpenedWorkbook&) = default;
};

// `loaded_heads` only after a saved workbook became the untouched document.
OpenedWorkbook finish_workbook_open(PersistenceState& state, crdt::Document& doc,
                                    std::optional<crdt::Heads> loaded_heads);

}  // namespace sheets::doc
