/*
 * Chooses the fill direction from how far the pointer lies past the source's right column (dc) and
 * bottom row (dr).
 */
#include "grid/fill_target.h"

#include <cstdint>

namespace sheets::grid {

std::optional<FillTarget> fill_target(const model::CellRange& source, model::CellRef pointer) {
  const std::int64_t dc = std::int64_t{pointer.col} - source.c1;
  const std::int64_t dr = std::int64_t{pointer.row} - source.r1;
  if (dc <= 0 && dr <= 0) return std::nullopt;
  // Ties fill down: with dc = dr = 2 the target is the two rows below the source, at the source's
  // columns.
  if (dr >= 1 && dr >= dc) return FillTarget{source, {source.c0, source.r1 + 1, source.c1, pointer.row}};
  return FillTarget{source, {source.c1 + 1, source.r0, pointer.col, source.r1}};
}

}  // namespace sheets::grid
