/*
 * Builds and queries an index from each read cell to the formula cells that read it. `build` finds
 * the span of rows read and picks a path. When rows are spread thin, `build_sparse` sorts every
 * reading at once. Otherwise readings are counted per row and placed band by band into `cells_`,
 * `begins_` and `readers_`, with `row_begins_` giving each row's slice of `cells_`. `built`
 * narrows a lookup to that slice and binary-searches it. `add` writes to `added_`, and `remove`
 * either edits `added_` or marks a built entry `kRemoved`; both build paths and `add` set the
 * column flags.
 */
#include "formula/cell_readers.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "formula/evaluator.h"

namespace sheets::formula {

using model::CellRef;

void CellReaders::build(std::vector<Reading> readings) {
  // Wraps the vector as a span of one list, so both overloads share one path.
  build(std::span<const std::vector<Reading>>(&readings, 1));
}

void CellReaders::build(std::span<const std::vector<Reading>> lists) {
  // Clearing first means an empty input leaves an empty index when the return below is taken.
  clear();
  // An empty list keeps UINT32_MAX and 0 here, so it never narrows the overall minimum or maximum.
  std::vector<std::uint32_t> lows(lists.size(), UINT32_MAX);
  std::vector<std::uint32_t> highs(lists.size(), 0);
  run_parts(lists.size(), [&](std::size_t list) {
    for (const Reading& reading : lists[list]) {
      lows[list] = std::min(lows[list], reading.cell.row);
      highs[list] = std::max(highs[list], reading.cell.row);
    }
  });
  std::size_t total = 0;
  for (const std::vector<Reading>& list : lists) {
    total += list.size();
  }
  if (total == 0) {
    return;
  }
  // Reached only when `total` is positive, so some list is non-empty and both ends are real rows.
  const std::uint32_t low = *std::min_element(lows.begin(), lows.end());
  const std::uint32_t high = *std::max_element(highs.begin(), highs.end());
  // Widened before the +1 so that rows 0 through UINT32_MAX do not wrap in 32 bits.
  const std::size_t span = std::size_t{high} - low + 1;
  // The dense path allocates per row of the span. Ten readings on rows 0 and 5000 give a span of
  // 5001, which exceeds 1044, so they are sorted whole. Ten readings on rows 0 to 999 give a span
  // of 1000 and stay dense.
  if (span > 2 * total + 1024) {
    build_sparse(lists, total);
    return;
  }
  // Placed row by row in a few bands of rows at once, each band scanning every list in order, so that
  // a cell's readers keep the order given; then each row put in column order (a sheet's readings
  // mostly come row by row, so the rows are short and nearly sorted already) and the index written
  // band by band.
  const std::size_t bands = stretch_count(total);
  // Splits the span evenly. With low 10, span 100 and 4 bands, the boundaries are 10, 35, 60, 85
  // and 110, so the last band ends one past `high`.
  const auto band_row = [&](std::size_t band) { return low + static_cast<std::uint32_t>(span * band / bands); };
  // Every band rescans all lists in their given order and keeps only its own rows, so within a row
  // the readings arrive in input order.
  const auto for_each_in_band = [&](std::size_t band, auto&& fn) {
    const std::uint32_t first = band_row(band);
    const std::uint32_t last = band_row(band + 1);
    for (const std::vector<Reading>& list : lists) {
      for (const Reading& reading : list) {
        if (reading.cell.row >= first && reading.cell.row < last) {
          fn(reading);
        }
      }
    }
  };
  // Each row's readings counted per band; the bands' totals place the bands, and each band its rows.
  std::vector<std::uint32_t> counts(span, 0);
  std::vector<std::uint32_t> starts(span + 1, 0);
  std::vector<std::size_t> band_readings(bands, 0);
  std::vector<Reading> placed;
  // The extra part index only sizes `placed`. Each band touches only the `counts` entries of its
  // own rows.
  run_parts(bands + 1, [&](std::size_t band) {
    if (band == bands) {
      placed.resize(total);
      return;
    }
    for_each_in_band(band, [&](const Reading& reading) { ++counts[reading.cell.row - low]; });
    for (std::uint32_t row = band_row(band); row < band_row(band + 1); ++row) {
      band_readings[band] += counts[row - low];
    }
  });
  std::vector<std::size_t> band_cells(bands, 0);
  std::vector<std::vector<std::uint8_t>> band_columns(bands);
  std::vector<std::uint8_t> band_far(bands, 0);
  const auto before_band = [](const std::vector<std::size_t>& counts, std::size_t band) {
    return std::accumulate(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(band), std::size_t{0});
  };
  run_parts(bands, [&](std::size_t band) {
    // This band's first slot in `placed` follows all readings of the earlier bands.
    std::size_t at = before_band(band_readings, band);
    const std::size_t begin = band_row(band) - low;
    const std::size_t end = band_row(band + 1) - low;
    const std::size_t first = at;
    // A write cursor per row, starting at the row's first slot.
    std::vector<std::uint32_t> next(end - begin);
    for (std::size_t row = begin; row < end; ++row) {
      starts[row] = static_cast<std::uint32_t>(at);
      next[row - begin] = starts[row];
      at += counts[row];
    }
    for_each_in_band(band, [&](const Reading& reading) { placed[next[reading.cell.row - low - begin]++] = reading; });
    const auto by_cell = [](const Reading& a, const Reading& b) { return row_major_less(a.cell, b.cell); };
    for (std::size_t row = begin; row < end; ++row) {
      const auto from = placed.begin() + starts[row];
      const auto to = placed.begin() + next[row - begin];
      // Rows that are already in order skip the sort. The sort is stable, so readers of one cell
      // keep their input order.
      if (!std::is_sorted(from, to, by_cell)) {
        std::stable_sort(from, to, by_cell);
      }
    }
    std::vector<std::uint8_t>& columns = band_columns[band];
    for (std::size_t i = first; i < at; ++i) {
      const model::CellRef cell = placed[i].cell;
      // After the sort, equal cells sit next to each other, so each change of cell counts one
      // distinct cell.
      band_cells[band] += i == first || placed[i - 1].cell != cell ? 1 : 0;
      // Columns from `kTrackedColumns` on are not tracked one by one; they only set the band's far
      // flag.
      if (cell.col >= kTrackedColumns) {
        band_far[band] = 1;
      } else {
        if (cell.col >= columns.size()) {
          columns.resize(cell.col + 1, 0);
        }
        columns[cell.col] = 1;
      }
    }
  });
  // End sentinel, so `starts[row + 1]` is valid for the last row.
  starts[span] = static_cast<std::uint32_t>(total);
  const std::size_t cells = before_band(band_cells, bands);
  // The index's lists are mostly fresh memory: each is laid out in a part of its own.
  run_parts(4, [&](std::size_t list) {
    switch (list) {
      case 0:
        cells_.resize(cells);
        break;
      case 1:
        begins_.resize(cells + 1);
        break;
      case 2:
        readers_.resize(total);
        break;
      default:
        row_begins_.resize(span + 1);
        break;
    }
  });
  run_parts(bands, [&](std::size_t band) {
    // This band's cells begin after the distinct cells of all earlier bands.
    std::size_t k = before_band(band_cells, band);
    const std::size_t begin = band_row(band) - low;
    const std::size_t end = band_row(band + 1) - low;
    for (std::size_t row = begin; row < end; ++row) {
      row_begins_[row] = static_cast<std::uint32_t>(k);
      for (std::size_t i = starts[row]; i < starts[row + 1]; ++i) {
        readers_[i] = placed[i].reader;
        // A new `cells_` entry starts at the beginning of a row or wherever the cell changes.
        if (i == starts[row] || placed[i - 1].cell != placed[i].cell) {
          cells_[k] = placed[i].cell;
          begins_[k++] = static_cast<std::uint32_t>(i);
        }
      }
    }
  });
  // End sentinels, so `begins_[k + 1]` and `row_begins_[offset + 1]` are valid for the last cell
  // and row.
  begins_[cells] = static_cast<std::uint32_t>(total);
  row_begins_[span] = static_cast<std::uint32_t>(cells);
  first_row_ = low;
  // The per-band column flags are merged one band after another, once every band is done.
  for (std::size_t band = 0; band < bands; ++band) {
    far_columns_read_ = far_columns_read_ || band_far[band] != 0;
    const std::vector<std::uint8_t>& columns = band_columns[band];
    if (columns.size() > columns_read_.size()) {
      columns_read_.resize(columns.size(), 0);
    }
    for (std::size_t col = 0; col < columns.size(); ++col) {
      columns_read_[col] |= columns[col];
    }
  }
}

// `row_begins_` stays empty here, which makes `built` search `cells_` whole.
void CellReaders::build_sparse(std::span<const std::vector<Reading>> lists, std::size_t total) {
  // Few readings whose rows are far apart: sorted whole.
  std::vector<Reading> readings;
  readings.reserve(total);
  for (const std::vector<Reading>& list : lists) {
    readings.insert(readings.end(), list.begin(), list.end());
  }
  // Stable, so the readers of one cell stay in input order across the lists.
  std::stable_sort(readings.begin(), readings.end(),
                   [](const Reading& a, const Reading& b) { return row_major_less(a.cell, b.cell); });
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
}

void CellReaders::add(CellRef cell, CellRef reader) {
  note_column(cell.col);
  // Kept apart from the built arrays; `for_each_reader` lists these after the built readers.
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
      // An emptied entry is erased, so `added_.empty()` in `for_each_reader` can skip the map
      // lookup.
      if (readers.empty()) {
        added_.erase(it);
      }
      return;
    }
  }
  // Only the first matching built reader is marked, so a reading listed twice needs two removals.
  // The arrays keep their size, and the column flags are left set.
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
    // Computed in 64 bits; a row below `first_row_` is rejected before `offset` is used.
    const std::uint64_t offset = std::uint64_t{cell.row} - first_row_;
    // `offset + 1` must index `row_begins_`, so rows past the last row read find nothing.
    if (cell.row < first_row_ || offset + 1 >= row_begins_.size()) {
      return {};
    }
    begin = cells_.begin() + row_begins_[offset];
    end = cells_.begin() + row_begins_[offset + 1];
  }
  // `cells_` is in reading order, so the row's slice can be binary-searched.
  const auto it = std::lower_bound(begin, end, cell, row_major_less);
  if (it == end || *it != cell) {
    return {};
  }
  const auto k = static_cast<std::size_t>(it - cells_.begin());
  // The readers of cell k are `readers_[begins_[k]]` up to `readers_[begins_[k + 1]]`, not
  // including the end.
  return std::span<const CellRef>(readers_).subspan(begins_[k], begins_[k + 1] - begins_[k]);
}

std::span<CellRef> CellReaders::built(CellRef cell) {
  const std::span<const CellRef> found = std::as_const(*this).built(cell);
  if (found.empty()) {
    return {};
  }
  // Reuses the const lookup and rebuilds a writable span from its offset into `readers_`, which
  // `remove` needs to mark entries.
  return {readers_.data() + (found.data() - readers_.data()), found.size()};
}

}  // namespace sheets::formula
