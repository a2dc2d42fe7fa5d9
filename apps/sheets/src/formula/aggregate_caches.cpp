#include "formula/aggregate_caches.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "formula/cell_values.h"
#include "formula/conversions.h"
#include "formula/eval_state.h"
#include "formula/function_args.h"

namespace sheets::formula {

using model::CellRange;
using model::CellValue;
using model::FormulaError;

namespace {

struct PrefixKey {
  std::uint32_t c0;
  std::uint32_t r0;
  std::uint32_t c1;
  friend bool operator==(const PrefixKey&, const PrefixKey&) = default;
};

struct PrefixKeyHash {
  std::size_t operator()(const PrefixKey& key) const noexcept {
    return CellRefHash{}({key.c0, key.r0}) ^ (std::size_t{key.c1} * 0x9E3779B97F4A7C15ULL);
  }
};

// The running sum of the cells from one origin, over full rows of one width, as far as it has been
// scanned. Positions count row by row from the origin.
struct PrefixSums {
  std::uint32_t uses = 0;                                  // SUMs over ranges from this origin so far
  std::uint64_t scanned = 0;                               // positions [0, scanned) are folded in
  std::vector<std::pair<std::uint64_t, double>> running;  // (position, sum after adding it), ascending
  std::optional<std::pair<std::uint64_t, FormulaError>> error;  // the first error; nothing after it is scanned
};

struct SumMemo {
  std::unordered_map<PrefixKey, PrefixSums, PrefixKeyHash> sums;
  std::uint64_t points = 0;  // running sums kept, over all origins
  // The origin asked for last (a column of running sums asks for one origin many times in a row).
  PrefixKey last_key{};
  PrefixSums* last = nullptr;

  PrefixSums& at(const PrefixKey& key) {
    if (last == nullptr || !(last_key == key)) {
      last = &sums[key];
      last_key = key;
    }
    return *last;
  }

  // Each origin's running sums stay valid up to its first changed cell; from there they are scanned
  // again when a SUM next reaches past it.
  void forget(const ChangedCells& changed) {
    for (auto& [key, prefix] : sums) {
      if (prefix.scanned == 0) {
        continue;
      }
      const CellRange rows{key.c0, key.r0, key.c1, std::numeric_limits<std::uint32_t>::max()};
      const auto first = changed.first_in(rows);
      if (!first || *first >= prefix.scanned) {
        continue;
      }
      const std::uint64_t from = *first;
      prefix.scanned = from;
      const auto cut = std::partition_point(prefix.running.begin(), prefix.running.end(),
                                            [&](const auto& entry) { return entry.first < from; });
      points -= static_cast<std::uint64_t>(prefix.running.end() - cut);
      prefix.running.erase(cut, prefix.running.end());
      if (prefix.error && prefix.error->first >= from) {
        prefix.error.reset();
      }
    }
  }
};

// Running sums are kept for an origin from its second SUM on (ranges that each start elsewhere, such
// as A1:A9, A2:A9, ... would otherwise keep one list per range), and no more than this many in all.
constexpr std::uint64_t kMaxRunningSums = std::uint64_t{1} << 22;

// Folds in the positions still to scan that hold computed cells, when they span many rows: the rows are
// read in parts at once, each part as far as its first cell that is not yet computed or holds an error
// (what only the scan cell by cell may take), writing its numbers into room of its own at the end of the
// running sums. These are then added up in order on one thread, exactly as the scan adds them, and moved
// up behind one another. The scan cell by cell goes on from the first cell a part stopped at.
void fold_computed_cells(const EvalState& st, const CellRange& range, PrefixSums& sums, std::uint64_t& points) {
  const std::uint64_t from = sums.scanned;
  const std::uint64_t width = range.width();
  const auto [first, last] = rows_within(st, static_cast<std::uint32_t>(range.r0 + from / width), range.r1);
  const std::size_t parts = stretch_count(last - first, kLightCellsPerPart);
  if (parts < 2) {
    return;
  }
  const std::size_t step = (last - first + parts - 1) / parts;
  struct Part {
    std::size_t begin = 0;  // its rows, as places in `row_keys`
    std::size_t end = 0;
    std::size_t place = 0;  // its room in the running sums, as many as its rows can hold
    std::size_t numbers = 0;
    std::optional<std::uint64_t> stop;  // the position it stopped at
  };
  const auto taken = [&](std::uint32_t index) {
    return st.states[index] == CellState::Done && !std::holds_alternative<FormulaError>(st.cells[index].second);
  };
  // A scan that meets such a cell at once (a column of formulas not yet computed) starts no part.
  bool ready = true;
  for_each_cell_in_rows(st, range.c0, range.c1, first, last, [&](std::uint32_t index) {
    const auto& ref = st.cells[index].first;
    if (range.position_of(ref.col, ref.row) < from) {
      return true;
    }
    ready = taken(index);
    return false;
  });
  if (!ready) {
    return;
  }
  std::vector<Part> found(parts);
  const std::size_t folded = sums.running.size();
  std::size_t room = folded;
  for (std::size_t part = 0; part < parts; ++part) {
    Part& p = found[part];
    p.begin = std::min(last, first + part * step);
    p.end = std::min(last, p.begin + step);
    p.place = room;
    room += std::min<std::uint64_t>(st.row_begin[p.end] - st.row_begin[p.begin], (p.end - p.begin) * width);
  }
  sums.running.resize(room);
  // The first part that stopped so far: the parts after it need not read on.
  std::atomic<std::size_t> stopped{parts};
  run_parts(parts, [&](std::size_t part) {
    Part& p = found[part];
    std::size_t at = p.place;
    for_each_cell_in_rows(st, range.c0, range.c1, p.begin, p.end, [&](std::uint32_t index) {
      const auto& [ref, value] = st.cells[index];
      const std::uint64_t position = range.position_of(ref.col, ref.row);
      if (position < from) {
        return true;
      }
      if (!taken(index)) {
        p.stop = position;
        std::size_t earliest = stopped.load(std::memory_order_relaxed);
        while (part < earliest && !stopped.compare_exchange_weak(earliest, part, std::memory_order_relaxed)) {
        }
        return false;
      }
      if (stopped.load(std::memory_order_relaxed) < part) {
        return false;
      }
      if (const auto x = aggregate_number(value)) {
        sums.running[at++] = {position, *x};
      }
      return true;
    });
    p.numbers = at - p.place;
  });
  std::vector<std::pair<std::uint64_t, double>>& running = sums.running;
  std::size_t to = folded;
  sums.scanned = range.area();
  for (const Part& p : found) {
    for (std::size_t i = p.place; i < p.place + p.numbers; ++i, ++to) {
      const double before = to == 0 ? -0.0 : running[to - 1].second;
      running[to] = {running[i].first, before + running[i].second};
    }
    if (p.stop) {
      sums.scanned = *p.stop;
      break;
    }
  }
  running.resize(to);
  points += to - folded;
}

// The sum of the first `limit` positions, scanned that far already.
tl::expected<double, FormulaError> scanned_sum(const PrefixSums& sums, std::uint64_t limit) {
  if (sums.error && sums.error->first < limit) {
    return tl::unexpected(sums.error->second);
  }
  // Where every position holds a number, the sum of the first `limit` is at `limit - 1`.
  const auto& running = sums.running;
  if (limit > 0 && limit <= running.size() && running[limit - 1].first == limit - 1) {
    return running[limit - 1].second;
  }
  const auto past = std::partition_point(running.begin(), running.end(),
                                         [&](const auto& entry) { return entry.first < limit; });
  return past == running.begin() ? -0.0 : std::prev(past)->second;
}

}  // namespace

std::optional<tl::expected<double, FormulaError>> range_sum(EvalContext& ctx, const CellRange& range) {
  SumMemo& memo = ctx.memo<SumMemo>();
  // Entries of an unordered_map keep their address while others are added, so `sums` stays valid
  // when evaluating a cell below runs SUM again.
  PrefixSums& sums = memo.at(PrefixKey{range.c0, range.r0, range.c1});
  if (sums.uses < 2 && ++sums.uses < 2) {
    return std::nullopt;
  }
  const std::uint64_t width = range.width();
  const std::uint64_t limit = range.area();
  if (!sums.error && sums.scanned < limit) {
    if (memo.points >= kMaxRunningSums) {
      return std::nullopt;
    }
    fold_computed_cells(ctx.state(), range, sums, memo.points);
  }
  if (!sums.error && sums.scanned < limit) {
    const std::uint64_t first_row = range.r0 + sums.scanned / width;
    const std::uint64_t base = (first_row - range.r0) * width;
    const CellRange rest{range.c0, static_cast<std::uint32_t>(first_row), range.c1, range.r1};
    std::optional<FormulaError> transient;
    ArgumentValues(ctx, rest).for_each([&](std::uint64_t position, const CellValue& value) {
      const std::uint64_t at = base + position;
      if (at < sums.scanned) {
        return true;  // folded in already (the start of a partly scanned row)
      }
      if (const auto* error = std::get_if<FormulaError>(&value)) {
        if (may_be_transient(value)) {
          transient = *error;
          sums.scanned = at;
        } else {
          sums.error = std::pair{at, *error};
          sums.scanned = at + 1;
        }
        return false;
      }
      if (const auto x = aggregate_number(value)) {
        const double before = sums.running.empty() ? -0.0 : sums.running.back().second;
        sums.running.emplace_back(at, before + *x);
        ++memo.points;
      }
      sums.scanned = at + 1;
      return true;
    });
    if (transient) {
      return tl::unexpected(*transient);  // what summing cell by cell meets there too
    }
    if (!sums.error) {
      sums.scanned = std::max(sums.scanned, limit);
    }
  }
  return scanned_sum(sums, limit);
}

std::optional<tl::expected<double, FormulaError>> settled_range_sum(const EvalContext& ctx, const CellRange& range) {
  const SumMemo* memo = ctx.find_memo<SumMemo>();
  if (memo == nullptr) {
    return std::nullopt;
  }
  const auto found = memo->sums.find(PrefixKey{range.c0, range.r0, range.c1});
  if (found == memo->sums.end()) {
    return std::nullopt;
  }
  const PrefixSums& sums = found->second;
  // Once an error is met nothing further is scanned: the error, or the sums before it, answer.
  if (sums.uses < 2 || (!sums.error && sums.scanned < range.area())) {
    return std::nullopt;
  }
  return scanned_sum(sums, range.area());
}

namespace {

struct SortedNumbersMemo {
  std::unordered_map<CellRange, std::uint32_t, CellRangeHash> uses;
  std::unordered_map<CellRange, SortedNumbers, CellRangeHash> ranges;
  std::uint64_t numbers = 0;  // numbers kept, over all ranges
};

// As for running sums: a range's numbers are sorted from its second count on, within a bound.
constexpr std::uint64_t kMaxSortedNumbers = std::uint64_t{1} << 22;

}  // namespace

const SortedNumbers* sorted_numbers(EvalContext& ctx, const CellRange& range) {
  SortedNumbersMemo& memo = ctx.memo<SortedNumbersMemo>();
  if (const auto it = memo.ranges.find(range); it != memo.ranges.end()) {
    return it->second.usable ? &it->second : nullptr;
  }
  std::uint32_t& uses = memo.uses[range];
  if ((uses < 2 && ++uses < 2) || memo.numbers >= kMaxSortedNumbers) {
    return nullptr;
  }
  SortedNumbers sorted;
  std::uint64_t visited = 0;
  bool kept = true;
  ArgumentValues(ctx, range).for_each([&](std::uint64_t, const CellValue& value) {
    ++visited;
    if (may_be_transient(value)) {
      kept = false;
      return false;
    }
    if (const auto x = value_as_number(value)) {
      if (std::isnan(*x)) {
        ++sorted.not_a_number;
      } else {
        sorted.numbers.push_back(*x);
      }
    }
    return true;
  });
  std::sort(sorted.numbers.begin(), sorted.numbers.end());
  sorted.absent = range.area() - visited;
  sorted.usable = kept;
  memo.numbers += sorted.numbers.size();
  const SortedNumbers& stored = memo.ranges.insert_or_assign(range, std::move(sorted)).first->second;
  return stored.usable ? &stored : nullptr;
}

}  // namespace sheets::formula
