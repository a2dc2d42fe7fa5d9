// One row or column inserted or deleted at a zero-based index, and where that moves a sheet's cells and
// the ranges its formulas name. An insertion moves every cell at or after the index one line on; a
// deletion removes the cells of its line and moves those after it one line back.
//
//   const LineChange change{LineChange::Axis::Column, true, 1};    // a column inserted before B
//   change.move(CellRef{3, 0}) == CellRef{4, 0}                     // D1 is now E1
//   change.move_whole(CellRange{0, 0, 2, 0}) == std::nullopt         // A1:C1 now holds the new column
#pragma once

#include <cstdint>
#include <optional>

#include "model/cell_ref.h"

namespace sheets::model {

struct LineChange {
  enum class Axis : std::uint8_t { Row, Column };
  Axis axis = Axis::Row;
  bool insert = true;
  std::uint32_t at = 0;

  friend bool operator==(const LineChange&, const LineChange&) = default;

  std::uint32_t limit() const { return axis == Axis::Row ? kMaxRows : kMaxColumns; }

  // Where a coordinate on the changed axis goes; nothing when its line is deleted.
  std::optional<std::uint32_t> move(std::uint32_t c) const {
    if (insert) return c >= at && c < UINT32_MAX ? c + 1 : c;
    if (c == at) return std::nullopt;
    return c > at ? c - 1 : c;
  }

  // Where a cell goes; nothing when its line is deleted.
  std::optional<CellRef> move(CellRef cell) const {
    std::uint32_t& c = axis == Axis::Row ? cell.row : cell.col;
    const std::optional<std::uint32_t> moved = move(c);
    if (!moved) return std::nullopt;
    c = *moved;
    return cell;
  }

  // The range the cells of a range move to, when they still form it alone and stay on the grid:
  // nothing when the change inserts a line inside it or deletes one of its lines.
  std::optional<CellRange> move_whole(CellRange range) const {
    std::uint32_t& first = axis == Axis::Row ? range.r0 : range.c0;
    std::uint32_t& last = axis == Axis::Row ? range.r1 : range.c1;
    if (insert ? first < at && at <= last : first <= at && at <= last) return std::nullopt;
    const std::optional<std::uint32_t> moved_first = move(first);
    const std::optional<std::uint32_t> moved_last = move(last);
    if (!moved_first || !moved_last || *moved_last >= limit()) return std::nullopt;
    first = *moved_first;
    last = *moved_last;
    return range;
  }
};

}  // namespace sheets::model
