// The in-cell editor as the grid keeps it: which cell is being edited and the text typed so far. The
// editor's caret, selection and point mode live with the editing behaviour; closing the editor without
// committing drops this value, committing turns it into a `PendingEdit`.
//
//   view.editor = CellEditor{"=B2+1", 2, 9};
//   std::optional<PendingEdit> edit = cell_editor_commit(view);   // {"=B2+1", 2, 9}, editor closed
#pragma once

#include <cstdint>
#include <string>

namespace sheets::grid {

struct CellEditor {
  std::string text;
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  friend bool operator==(const CellEditor&, const CellEditor&) = default;
};

}  // namespace sheets::grid
