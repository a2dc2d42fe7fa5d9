// The values of a sheet's cells, as one evaluation returns them, and a hash for maps keyed by cell.
//
// `CellValues` holds one (CellRef, CellValue) entry per input cell, ordered by row and then column,
// in one array: lookups are binary searches and iteration is in reading order. It offers the map
// operations callers use (find, at, contains, count, size, iteration with structured bindings).
//
//   for (const auto& [ref, value] : values) { ... }          // A1, B1, ..., A2, B2, ...
//   if (auto it = values.find({1, 0}); it != values.end()) { const CellValue& b1 = it->second; }
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::formula {

struct CellRefHash {
  std::size_t operator()(const model::CellRef& ref) const noexcept {
    std::uint64_t key = (std::uint64_t{ref.col} << 32) | ref.row;
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
};

struct CellRangeHash {
  std::size_t operator()(const model::CellRange& range) const noexcept {
    return CellRefHash{}(range.first()) ^ (CellRefHash{}(range.last()) * 31);
  }
};

template <class T>
using CellMap = std::unordered_map<model::CellRef, T, CellRefHash>;

// One input cell as the evaluator reads it; the text is borrowed from the caller and must outlive the
// evaluation.
struct CellInput {
  model::CellRef ref;
  std::string_view raw;
};

// Reading order: by row, then by column.
inline bool row_major_less(const model::CellRef& a, const model::CellRef& b) {
  return a.row != b.row ? a.row < b.row : a.col < b.col;
}

class CellValues {
 public:
  using Entry = std::pair<model::CellRef, model::CellValue>;
  using const_iterator = std::vector<Entry>::const_iterator;
  using iterator = std::vector<Entry>::iterator;

  CellValues() = default;
  // Entries must be in reading order, each cell once.
  explicit CellValues(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

  const_iterator find(const model::CellRef& ref) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), ref,
                               [](const Entry& entry, const model::CellRef& key) { return row_major_less(entry.first, key); });
    return (it != entries_.end() && it->first == ref) ? it : entries_.end();
  }
  bool contains(const model::CellRef& ref) const { return find(ref) != end(); }
  std::size_t count(const model::CellRef& ref) const { return contains(ref) ? 1 : 0; }
  const model::CellValue& at(const model::CellRef& ref) const {
    auto it = find(ref);
    if (it == end()) {
      throw std::out_of_range("no value for this cell");
    }
    return it->second;
  }

  // Sets one cell's value, adding the cell in its place when it has none.
  void insert_or_assign(const model::CellRef& ref, model::CellValue value) {
    auto it = lower_bound(ref);
    if (it != entries_.end() && it->first == ref) {
      it->second = std::move(value);
    } else {
      entries_.emplace(it, ref, std::move(value));
    }
  }
  void erase(const model::CellRef& ref) {
    auto it = lower_bound(ref);
    if (it != entries_.end() && it->first == ref) {
      entries_.erase(it);
    }
  }

  friend bool operator==(const CellValues&, const CellValues&) = default;

 private:
  iterator lower_bound(const model::CellRef& ref) {
    return std::lower_bound(entries_.begin(), entries_.end(), ref,
                            [](const Entry& entry, const model::CellRef& key) { return row_major_less(entry.first, key); });
  }

  std::vector<Entry> entries_;
};

}  // namespace sheets::formula
