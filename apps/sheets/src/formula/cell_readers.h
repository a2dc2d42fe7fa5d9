// Which formula cells read each single cell. A whole sheet's readings are taken in one go into compact
// arrays ordered by the cell read (no allocation per cell, found by row then column); readings added
// later wait in a small map beside them, and a removed reading is only marked.
//
//   CellReaders readers;
//   readers.build({{CellRef{0, 0}, CellRef{1, 0}}});          // B1 reads A1
//   readers.add(CellRef{0, 0}, CellRef{2, 0});                 // C1 reads A1 too
//   readers.for_each_reader({0, 0}, [](CellRef reader) { ... });   // B1, C1
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formula/cell_values.h"
#include "model/cell_ref.h"

namespace sheets::formula {

class CellReaders {
 public:
  struct Reading {
    model::CellRef cell;
    model::CellRef reader;
  };

  // Replaces every reading with these, in any order; a cell's readers are then listed in the order given.
  void build(std::vector<Reading> readings);
  // The same for the readings of the lists one after another, a large set's taken in a few parts at
  // once (see `run_parts`); the result is the same whatever the parts.
  void build(std::span<const std::vector<Reading>> lists);
  // One more reading (a cell reading another twice is listed twice).
  void add(model::CellRef cell, model::CellRef reader);
  // Undoes one reading of the cell by the reader; nothing when there is none.
  void remove(model::CellRef cell, model::CellRef reader);
  void clear();
  // False when no cell of the column has a reader; true when one may have.
  bool may_read_column(std::uint32_t col) const {
    return col >= columns_read_.size() ? far_columns_read_ : columns_read_[col] != 0;
  }

  template <class Fn>
  void for_each_reader(model::CellRef cell, Fn&& fn) const {
    for (const model::CellRef reader : built(cell)) {
      if (reader != kRemoved) {
        fn(reader);
      }
    }
    if (added_.empty()) {
      return;
    }
    if (const auto it = added_.find(cell); it != added_.end()) {
      for (const model::CellRef reader : it->second) {
        fn(reader);
      }
    }
  }

 private:
  static constexpr model::CellRef kRemoved{UINT32_MAX, UINT32_MAX};

  // `build` for readings whose rows are far apart for their number.
  void build_sparse(std::span<const std::vector<Reading>> lists, std::size_t total);
  // The built readers of a cell (removed ones marked).
  std::span<const model::CellRef> built(model::CellRef cell) const;
  std::span<model::CellRef> built(model::CellRef cell);

  // Built: the cells read, in reading order, the first reader of each (plus the end) and the readers.
  std::vector<model::CellRef> cells_;
  std::vector<std::uint32_t> begins_;
  std::vector<model::CellRef> readers_;
  // When the rows read are dense: the first entry of `cells_` in each row from `first_row_` on (plus
  // the end); otherwise empty, and `cells_` is searched whole.
  std::uint32_t first_row_ = 0;
  std::vector<std::uint32_t> row_begins_;
  CellMap<std::vector<model::CellRef>> added_;
  // Which columns hold a cell read (never cleared by a removal), for the first columns; beyond them,
  // whether any column does.
  static constexpr std::uint32_t kTrackedColumns = 1U << 14;
  std::vector<std::uint8_t> columns_read_;
  bool far_columns_read_ = false;
  void note_column(std::uint32_t col);
};

}  // namespace sheets::formula
