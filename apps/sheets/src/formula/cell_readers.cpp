#include "formula/cell_readers.h"

#include <algorithm>
#include <utility>

namespace sheets::formula {

using model::CellRef;

void CellReaders::build(std::vector<Reading> readings) {
  clear();
  if (readings.empty()) {
    return;
  }
  std::uint32_t low = UINT32_MAX;
  std::uint32_t high = 0;
  for (const Reading& reading : readings) {
    low = std::min(low, reading.cell.row);
    high = std::max(high, reading.cell.row);
  }
  const std::size_t span = std::size_t{high} - low + 1;
  const bool dense = span <= 2 * readings.size() + 1024;
  const auto by_cell = [](const Reading& a, const Reading& b) { return row_major_less(a.cell, b.cell); };
  if (dense) {
    // Placed row by row in one counting pass, then each row put in column order: a sheet's readings
    // mostly come row by row, so the rows are short and nearly sorted already.
    std::vector<std::uint32_t> starts(span + 1, 0);
    for (const Reading& reading : readings) {
      ++starts[reading.cell.row - low + 1];
    }
    for (std::size_t row = 1; row <= span; ++row) {
      starts[row] += starts[row - 1];
    }
    std::vector<Reading> placed(readings.size());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const Reading& reading : readings) {
      placed[next[reading.cell.row - low]++] = reading;
    }
    for (std::size_t row = 0; row < span; ++row) {
      const auto begin = placed.begin() + starts[row];
      const auto end = placed.begin() + starts[row + 1];
      if (!std::is_sorted(begin, end, by_cell)) {
        std::stable_sort(begin, end, by_cell);
      }
    }
    readings = std::move(placed);
  } else {
    std::stable_sort(readings.begin(), readings.end(), by_cell);
  }

  readers_.reserve(readings.size());
  for (const Reading& reading : readings) {
    note_column(reading.cell.col);
    if (cells_.empty() || cells_.back() != reading.cell) {
      cells_.push_back(reading.cell);
      begins_.push_back(static_cast<std::uint32_t>(readers_.size()));
    }
    readers_.push_back(reading.reader);
  }
  begins_.push_back(static_cast<std::uint32_t>(readers_.size()));
  if (dense) {
    first_row_ = low;
    row_begins_.assign(span + 1, 0);
    std::size_t at = 0;
    for (std::size_t row = 0; row <= span; ++row) {
      while (at < cells_.size() && cells_[at].row < low + row) {
        ++at;
      }
      row_begins_[row] = static_cast<std::uint32_t>(at);
    }
  }
}

void CellReaders::add(CellRef cell, CellRef reader) {
  note_column(cell.col);
  added_[cell].push_back(reader);
}

void CellReaders::note_column(std::uint32_t col) {
  if (col >= kTrackedColumns) {
    far_columns_read_ = true;
    return;
  }
  if (col >= columns_read_.size()) {
    columns_read_.resize(col + 1, 0);
  }
  columns_read_[col] = 1;
}

void CellReaders::remove(CellRef cell, CellRef reader) {
  if (const auto it = added_.find(cell); it != added_.end()) {
    std::vector<CellRef>& readers = it->second;
    if (const auto at = std::find(readers.begin(), readers.end(), reader); at != readers.end()) {
      *at = readers.back();
      readers.pop_back();
      if (readers.empty()) {
        added_.erase(it);
      }
      return;
    }
  }
  const std::span<CellRef> readers = built(cell);
  if (const auto at = std::find(readers.begin(), readers.end(), reader); at != readers.end()) {
    *at = kRemoved;
  }
}

void CellReaders::clear() {
  cells_.clear();
  begins_.clear();
  readers_.clear();
  first_row_ = 0;
  row_begins_.clear();
  added_.clear();
  columns_read_.clear();
  far_columns_read_ = false;
}

std::span<const CellRef> CellReaders::built(CellRef cell) const {
  auto begin = cells_.begin();
  auto end = cells_.end();
  if (!row_begins_.empty()) {
    const std::uint64_t offset = std::uint64_t{cell.row} - first_row_;
    if (cell.row < first_row_ || offset + 1 >= row_begins_.size()) {
      return {};
    }
    begin = cells_.begin() + row_begins_[offset];
    end = cells_.begin() + row_begins_[offset + 1];
  }
  const auto it = std::lower_bound(begin, end, cell, row_major_less);
  if (it == end || *it != cell) {
    return {};
  }
  const auto k = static_cast<std::size_t>(it - cells_.begin());
  return std::span<const CellRef>(readers_).subspan(begins_[k], begins_[k + 1] - begins_[k]);
}

std::span<CellRef> CellReaders::built(CellRef cell) {
  const std::span<const CellRef> found = std::as_const(*this).built(cell);
  if (found.empty()) {
    return {};
  }
  return {readers_.data() + (found.data() - readers_.data()), found.size()};
}

}  // namespace sheets::formula
