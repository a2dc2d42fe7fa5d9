/*
 * Stores a sheet's rows as runs over one flat vector of populated slots, so memory follows the
 * cells rather than the grid's area. Rows are only ever appended: `push_empty_rows` extends or
 * starts a run, `begin_row` opens one row, and `add_cell` fills the last row. The last run's
 * entries therefore always sit at the end of `entries_`. Readers find a row's run by binary search
 * on `first_row`, then its cell by binary search on column.
 */
#include "doc/interchange_sheet.h"

#include <algorithm>
#include <iterator>

namespace sheets::doc {

InterchangeSheet InterchangeSheet::from_rows(std::string sheet_name, const DenseRows& rows) {
  InterchangeSheet sheet(std::move(sheet_name));
  for (const auto& row : rows) {
    std::vector<InterchangeEntry> cells;
    for (std::size_t col = 0; col < row.size(); ++col) {
      if (row[col]) cells.push_back(InterchangeEntry{static_cast<std::uint32_t>(col), *row[col]});
    }
    sheet.push_row(row.size(), std::move(cells));
  }
  return sheet;
}

const InterchangeSheet::Run* InterchangeSheet::run_of(std::size_t row) const {
  if (row >= row_count_) return nullptr;
  // Runs start in ascending row order from row 0 and together cover every row below `row_count_`,
  // so the run just before the first one starting past `row` holds it; the bound check above also
  // keeps `prev` off `begin()` when there are no runs.
  auto after = std::upper_bound(runs_.begin(), runs_.end(), row,
                                [](std::size_t r, const Run& run) { return r < run.first_row; });
  return &*std::prev(after);
}

std::size_t InterchangeSheet::row_length(std::size_t row) const {
  const Run* run = run_of(row);
  return run == nullptr ? 0 : run->length;
}

std::span<const InterchangeEntry> InterchangeSheet::row_cells(std::size_t row) const {
  const Run* run = run_of(row);
  if (run == nullptr) return {};
  return std::span<const InterchangeEntry>(entries_).subspan(run->first_entry, run->entries);
}

const InterchangeCell* InterchangeSheet::cell(std::size_t row, std::size_t col) const {
  auto cells = row_cells(row);
  auto it = std::lower_bound(cells.begin(), cells.end(), col,
                             [](const InterchangeEntry& entry, std::size_t c) { return entry.col < c; });
  if (it == cells.end() || it->col != col) return nullptr;
  return &it->cell;
}

InterchangeSheet::DenseRows InterchangeSheet::dense_rows() const {
  DenseRows rows(row_count_);
  for (std::size_t r = 0; r < row_count_; ++r) {
    rows[r].resize(row_length(r));
    for (const InterchangeEntry& entry : row_cells(r)) rows[r][entry.col] = entry.cell;
  }
  return rows;
}

void InterchangeSheet::push_row(std::size_t length, std::vector<InterchangeEntry> cells) {
  begin_row(length);
  for (InterchangeEntry& entry : cells) add_cell(entry.col, std::move(entry.cell));
}

void InterchangeSheet::begin_row(std::size_t length) { push_empty_rows(1, length); }

void InterchangeSheet::add_cell(std::uint32_t col, InterchangeCell cell) {
  if (runs_.empty()) begin_row(0);
  Run* run = &runs_.back();
  if (run->entries == 0 && run->rows > 1) {
    // The last row was merged into a run of empty rows; it becomes a run of its own.
    run->rows -= 1;
    runs_.push_back(Run{row_count_ - 1, 1, run->length, entries_.size(), 0});
    run = &runs_.back();
  }
  run->length = std::max<std::size_t>(run->length, std::size_t{col} + 1);
  auto first = entries_.begin() + static_cast<std::ptrdiff_t>(run->first_entry);
  // Fast path for ascending columns: adding columns 2 then 5 appends both; a later 3 takes the
  // sorted insert below, and a repeated 5 replaces the stored cell.
  if (run->entries == 0 || entries_.back().col < col) {
    entries_.push_back(InterchangeEntry{col, std::move(cell)});
    run->entries += 1;
    return;
  }
  // Out of column order: keep the row sorted.
  auto at = std::lower_bound(first, entries_.end(), col,
                             [](const InterchangeEntry& entry, std::uint32_t c) { return entry.col < c; });
  // The search from `first` to the end covers only this row, because the last run's entries are
  // the tail of `entries_`.
  if (at != entries_.end() && at->col == col) {
    at->cell = std::move(cell);
    return;
  }
  entries_.insert(at, InterchangeEntry{col, std::move(cell)});
  run->entries += 1;
}

void InterchangeSheet::push_empty_rows(std::size_t count, std::size_t length) {
  // A zero count would add a run of no rows, and two equal sheets could then store different runs.
  if (count == 0) return;
  // Only an empty run of the same length absorbs the new rows; a run holding cells must keep
  // exactly its one row.
  if (!runs_.empty() && runs_.back().entries == 0 && runs_.back().length == length) {
    runs_.back().rows += count;
  } else {
    runs_.push_back(Run{row_count_, count, length, entries_.size(), 0});
  }
  row_count_ += count;
}

}  // namespace sheets::doc
