// Where a drag of the fill handle fills: from the source range (the selection when the drag began) and
// the cell under the pointer. A drag that reaches at least as many rows below the source's bottom-right
// corner as columns to its right fills down; otherwise it fills right; a drag up or left of that corner
// fills nothing.
//
//   fill_target({1, 1, 1, 2}, {1, 6});   // down: source B2:B3, target B4:B7
//   fill_target({1, 1, 1, 2}, {3, 2});   // right: target C2:D3
#pragma once

#include <optional>

#include "model/cell_ref.h"

namespace sheets::grid {

struct FillTarget {
  model::CellRange source;
  model::CellRange target;

  friend bool operator==(const FillTarget&, const FillTarget&) = default;
};

std::optional<FillTarget> fill_target(const model::CellRange& source, model::CellRef pointer);

}  // namespace sheets::grid
