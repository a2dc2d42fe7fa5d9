// Which of many rectangles contain a cell, found without visiting the rectangles' cells: the ranges that
// formulas read, each with the formula cells that read it, so that a change to one cell inside a large
// range reaches its readers at a cost that grows with the ranges found, not with their areas.
//
// Narrow ranges are kept per column they span; within a column they are ordered by first row with the
// greatest last row of every stretch, so a query descends only into stretches that can hold the row.
// Additions wait in a short unordered list until enough gather to rebuild the column's order.
//
//   RangeIndex index;
//   index.add(CellRange{0, 0, 0, 99999}, CellRef{1, 5});     // B6 reads A1:A100000
//   index.for_each_reader({0, 500}, [](CellRef reader) { ... });   // B6
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "formula/cell_values.h"
#include "model/cell_ref.h"

namespace sheets::formula {

class RangeIndex {
 public:
  // One more reading of a range by a cell (a cell reading it twice is listed twice).
  void add(const model::CellRange& range, model::CellRef reader);
  // Undoes one `add` of the same range and reader; nothing when there is none.
  void remove(const model::CellRange& range, model::CellRef reader);
  // Calls `fn(model::CellRef reader)` for each reading of every range that contains the cell.
  template <class Fn>
  void for_each_reader(model::CellRef cell, Fn&& fn) const {
    for (const std::uint32_t id : ranges_holding(cell)) {
      for_each_reader_of(id, fn);
    }
  }
  // The ranges that contain the cell, by id; valid until the next query.
  std::span<const std::uint32_t> ranges_holding(model::CellRef cell) const {
    collect(cell, found_);
    return found_;
  }
  // Calls `fn(model::CellRef reader)` for every reader of a range given by `ranges_holding`. It only
  // reads: several threads may call it at once while nothing changes the index.
  template <class Fn>
  void for_each_reader_of(std::uint32_t id, Fn&& fn) const {
    const Entry& entry = entries_[id];
    fn(entry.reader);
    for (const model::CellRef reader : entry.more_readers) {
      fn(reader);
    }
  }
  // Calls `fn(const model::CellRange& range)` for every range that contains the cell.
  template <class Fn>
  void for_each_range(model::CellRef cell, Fn&& fn) const {
    collect(cell, found_);
    for (const std::uint32_t id : found_) {
      fn(entries_[id].range);
    }
  }
  // Puts every range added so far in its place now rather than at the next query, so that the first
  // change after a whole reading finds the index as later ones do.
  void settle();
  // Room for that many more ranges, before a reading adds them all.
  void reserve(std::size_t ranges);
  bool contains(const model::CellRange& range) const { return ids_.contains(range); }
  // False when no range holds a cell of the column; true when one may. It only reads, as
  // `for_each_reader_of` does.
  bool may_read_column(std::uint32_t col) const {
    return columns_.contains(col) || !wide_.sorted.empty() || !wide_.recent.empty();
  }
  // Distinct ranges read.
  std::size_t size() const { return ids_.size(); }
  void clear();

 private:
  struct Entry {
    model::CellRange range;
    // Most ranges have one reader, kept in place: a change inside a range read by many formulas (a
    // column of running sums) reads its readers without a visit to an allocation each.
    model::CellRef reader;
    std::vector<model::CellRef> more_readers;
    bool live = false;
  };
  struct Item {
    std::uint32_t r0;
    std::uint32_t r1;
    std::uint32_t id;
  };
  struct Bucket {
    std::vector<Item> sorted;          // by first row
    std::vector<std::uint32_t> top;    // a max tree over `sorted`: last row + 1 (0 for padding)
    std::vector<std::uint32_t> least;  // a min tree over `sorted`: last row + 1 (no bound for padding)
    std::vector<Item> recent;          // added since the last rebuild
    std::size_t stale = 0;             // removals since the last rebuild
  };

  void insert_item(Bucket& bucket, const Item& item);
  void rebuild(Bucket& bucket, std::uint32_t col, bool wide) const;
  void query(const Bucket& bucket, model::CellRef cell, std::vector<std::uint32_t>& out, bool wide) const;
  bool matches(std::uint32_t id, model::CellRef cell) const;
  void collect(model::CellRef cell, std::vector<std::uint32_t>& out) const;
  // The bucket of a column; null when no range reaches into it.
  Bucket* column(std::uint32_t col) const;

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<model::CellRange, std::uint32_t, CellRangeHash> ids_;
  // Buckets are rebuilt lazily by queries, which are otherwise reads.
  mutable std::unordered_map<std::uint32_t, Bucket> columns_;
  mutable Bucket wide_;  // ranges wider than kColumnSpan columns
  mutable std::vector<std::uint32_t> found_;
  // The column asked for last, with its bucket: the cells a change reaches mostly come a column at a
  // time. Forgotten when the index changes or is copied or moved.
  struct LastColumn {
    std::uint32_t col = 0;
    Bucket* bucket = nullptr;
    bool known = false;
    LastColumn() = default;
    LastColumn(const LastColumn&) {}
    LastColumn& operator=(const LastColumn&) {
      known = false;
      return *this;
    }
  };
  mutable LastColumn last_column_;
};

}  // namespace sheets::formula
