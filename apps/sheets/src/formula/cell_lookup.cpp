// Cell lookup: the evaluation context (the inputs in reading order and the index that finds a cell),
// streaming the cells of a range, and reading one cell.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formula/eval_state.h"
#include "formula/evaluator.h"

namespace sheets::formula {

using model::CellRange;
using model::CellRef;
using model::CellValue;

namespace {

std::uint64_t row_major_key(CellRef ref) { return (std::uint64_t{ref.row} << 32) | ref.col; }

// The arrays of a large sheet are written once, right after they are allocated; the advice set by
// `set_large_array_advice` gets those from this size on.
constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;

// A large sheet's work is split into at most this many parts at once.
constexpr std::size_t kMostParts = 8;

std::atomic<LargeArrayAdvice> g_large_array_advice{nullptr};
std::atomic<PartsRunner> g_parts_runner{nullptr};


// Sets `row_start` from the row at `offset` on, where `row_keys[k]` is the first populated row at or after
// it.
void fill_row_start(EvalState& st, std::uint64_t offset, std::size_t k) {
  for (std::uint64_t r = offset; r < st.row_start.size(); ++r) {
    while (k < st.row_keys.size() && st.row_keys[k] - st.first_row < r) {
      ++k;
    }
    st.row_start[r] = st.row_begin[k];
  }
}

}  // namespace

// A stable least-significant-digit radix sort on (row, column), 16 bits per pass; passes where every key
// has the same digit are skipped. Small inputs are compared.
void sort_reading_order(std::vector<CellInput>& items) {
  auto key = [](const CellInput& input) { return row_major_key(input.ref); };
  // Inputs read from a kept list come in order already.
  if (std::is_sorted(items.begin(), items.end(), [&](const CellInput& a, const CellInput& b) { return key(a) < key(b); })) {
    return;
  }
  if (items.size() < (1u << 14)) {
    std::stable_sort(items.begin(), items.end(), [&](const CellInput& a, const CellInput& b) { return key(a) < key(b); });
    return;
  }
  // The buffers take turns holding the items: both keep the room the caller asked for.
  std::vector<CellInput> buffer;
  reserve_large(buffer, items.capacity());
  buffer.resize(items.size());
  std::vector<std::size_t> counts(65537);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const CellInput& item : items) {
      ++counts[((key(item) >> shift) & 0xFFFF) + 1];
    }
    if (std::any_of(counts.begin() + 1, counts.end(), [&](std::size_t c) { return c == items.size(); })) {
      continue;
    }
    for (std::size_t i = 1; i < counts.size(); ++i) {
      counts[i] += counts[i - 1];
    }
    for (const CellInput& item : items) {
      buffer[counts[(key(item) >> shift) & 0xFFFF]++] = item;
    }
    items.swap(buffer);
  }
}

void advise_large_array(const void* data, std::size_t bytes) {
  if (const LargeArrayAdvice advise = g_large_array_advice.load(std::memory_order_relaxed);
      advise != nullptr && bytes >= kLargeArrayBytes) {
    advise(data, bytes);
  }
}

void touch_large_array(void* room, std::size_t bytes) {
  if (bytes < kLargeArrayBytes || g_parts_runner.load(std::memory_order_relaxed) == nullptr) {
    return;
  }
  constexpr std::size_t kPage = 4096;
  auto* const at = static_cast<unsigned char*>(room);
  const std::size_t parts = std::clamp<std::size_t>(bytes / kLargeArrayBytes, 1, kMostParts);
  const std::size_t step = (bytes / parts + kPage - 1) / kPage * kPage;
  run_parts(parts, [&](std::size_t part) {
    const std::size_t end = std::min(bytes, (part + 1) * step);
    for (std::size_t byte = part * step; byte < end; byte += kPage) {
      at[byte] = 0;
    }
  });
}

void set_large_array_advice(LargeArrayAdvice advice) {
  g_large_array_advice.store(advice, std::memory_order_relaxed);
}

void set_parts_runner(PartsRunner runner) { g_parts_runner.store(runner, std::memory_order_relaxed); }

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  if (const PartsRunner runner = g_parts_runner.load(std::memory_order_relaxed); runner != nullptr && parts > 1) {
    runner(parts, work);
    return;
  }
  for (std::size_t part = 0; part < parts; ++part) work(part);
}

std::size_t stretch_count(std::size_t count, std::size_t per_part) {
  return std::clamp<std::size_t>(count / per_part, 1, kMostParts);
}

std::vector<CellInput> input_buffer(std::size_t count) {
  std::vector<CellInput> inputs;
  reserve_large(inputs, count);
  return inputs;
}

namespace {

std::vector<CellInput> copy_inputs(std::span<const CellInput> inputs) {
  std::vector<CellInput> copy = input_buffer(inputs.size());
  copy.assign(inputs.begin(), inputs.end());
  return copy;
}

}  // namespace

EvalContext::EvalContext(std::span<const CellInput> inputs, EvalClock::time_point now)
    : EvalContext(copy_inputs(inputs), now) {}

EvalContext::EvalContext(std::vector<CellInput> inputs, EvalClock::time_point now)
    : now_(now), state_(std::make_unique<EvalState>()) {
  EvalState& st = *state_;
  sort_reading_order(inputs);
  // Of duplicate coordinates the first input is kept (the sort is stable).
  inputs.erase(std::unique(inputs.begin(), inputs.end(),
                           [](const CellInput& a, const CellInput& b) { return a.ref == b.ref; }),
               inputs.end());
  st.inputs = std::move(inputs);
  // The per-cell arrays get the room the input list was given, so that a kept evaluation can take in
  // new cells without moving every array to a larger allocation.
  const std::size_t room = st.inputs.capacity();
  reserve_large(st.cells, room);
  for (const CellInput& input : st.inputs) {
    st.cells.emplace_back(input.ref, CellValue{});
  }

  reserve_large(st.states, room);
  st.states.assign(st.cells.size(), CellState::Pending);
  reserve_large(st.entered, room);
  st.entered.assign(st.cells.size(), 0);
  build_cell_index(st);
}

void build_cell_index(EvalState& st) {
  st.row_keys.clear();
  st.row_begin.clear();
  st.row_start.clear();
  st.slots.clear();
  st.slot_mask = 0;
  st.first_row = 0;
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    const CellRef ref = st.cells[i].first;
    if (st.row_keys.empty() || st.row_keys.back() != ref.row) {
      st.row_keys.push_back(ref.row);
      st.row_begin.push_back(i);
    }
  }
  st.row_begin.push_back(static_cast<std::uint32_t>(st.cells.size()));
  if (st.cells.empty()) {
    return;
  }

  const std::uint64_t row_span = std::uint64_t{st.row_keys.back()} - st.row_keys.front() + 1;
  if (row_span <= 2 * std::uint64_t{st.cells.size()} + 1024) {
    st.first_row = st.row_keys.front();
    st.row_start.resize(row_span + 1);
    fill_row_start(st, 0, 0);
    return;
  }
  std::uint64_t capacity = 16;
  while (capacity < st.cells.size() * 2) {
    capacity *= 2;
  }
  reserve_large(st.slots, capacity);
  st.slots.assign(capacity, 0);
  st.slot_mask = capacity - 1;
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    std::uint64_t slot = CellRefHash{}(st.cells[i].first) & st.slot_mask;
    while (st.slots[slot] != 0) {
      slot = (slot + 1) & st.slot_mask;
    }
    st.slots[slot] = i + 1;
  }
}

void refresh_cell_index(EvalState& st, std::uint32_t from) {
  if (st.row_start.empty() || st.cells.empty()) {
    build_cell_index(st);
    return;
  }
  // The rows that end before `from` are as they were; the row holding the cell before it may have
  // gained cells at its end, so the rows are listed again from that one on.
  std::size_t k = static_cast<std::size_t>(
      std::lower_bound(st.row_begin.begin(), st.row_begin.end() - 1, from) - st.row_begin.begin());
  if (k > 0) {
    --k;
  }
  const std::uint32_t scan_from = k < st.row_keys.size() ? st.row_begin[k] : from;
  st.row_keys.resize(k);
  st.row_begin.resize(k);
  for (std::uint32_t i = scan_from; i < st.cells.size(); ++i) {
    const CellRef ref = st.cells[i].first;
    if (st.row_keys.empty() || st.row_keys.back() != ref.row) {
      st.row_keys.push_back(ref.row);
      st.row_begin.push_back(i);
    }
  }
  st.row_begin.push_back(static_cast<std::uint32_t>(st.cells.size()));
  // The dense row table covers first_row to its last row; a sheet that now reaches outside it, or has
  // grown too sparse for it, gets its index built anew.
  const std::uint64_t rows_covered = st.row_start.size() - 1;
  if (st.row_keys.front() < st.first_row || std::uint64_t{st.row_keys.back()} - st.first_row >= rows_covered ||
      rows_covered > 2 * std::uint64_t{st.cells.size()} + 1024) {
    build_cell_index(st);
    return;
  }
  // Empty rows before the first populated one may have changed when the first row did.
  const std::uint64_t first_offset = k == 0 ? 0 : std::uint64_t{st.row_keys[k]} - st.first_row;
  fill_row_start(st, first_offset, k);
}

void EvalContext::restart(EvalClock::time_point now) {
  now_ = now;
  memos_.clear();
}

void EvalContext::restart(EvalClock::time_point now, const ChangedCells& changed) {
  now_ = now;
  for (Memo& memo : memos_) {
    if (memo.forget == nullptr) {
      memo = Memo{};
    } else if (!changed.empty()) {
      memo.forget(memo.data.get(), changed);
    }
  }
}

std::size_t EvalContext::next_memo_slot() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void EvalContext::note_lookup(const CellRange& table, LookupKind kind, LookupMatch match, const CellValue& key) {
  if (lookup_notes_ == nullptr || state_->in_progress.empty()) {
    return;
  }
  lookup_notes_->push_back(LookupNote{state_->cells[state_->in_progress.back()].first, table, kind, match, key});
}

void ChangedCells::add(CellRef ref) {
  if (last_ == nullptr || last_col_ != ref.col) {
    last_ = &columns_[ref.col];
    last_col_ = ref.col;
  }
  std::vector<Run>& runs = last_->runs;
  if (!runs.empty() && runs.back().end == ref.row) {
    ++runs.back().end;
  } else {
    if (!runs.empty() && runs.back().end > ref.row) {
      last_->sorted = false;
    }
    runs.push_back(Run{ref.row, ref.row + 1});
  }
  ++count_;
}

void ChangedCells::clear() {
  for (auto& [col, column] : columns_) {
    column.runs.clear();
    column.sorted = true;
  }
  last_ = nullptr;
  count_ = 0;
}

const ChangedCells::Column* ChangedCells::column(std::uint32_t col) const {
  const auto it = columns_.find(col);
  if (it == columns_.end()) {
    return nullptr;
  }
  Column& column = it->second;
  if (!column.sorted) {
    std::vector<Run>& runs = column.runs;
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.begin < b.begin; });
    // Runs that overlap or touch become one.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
      if (runs[i].begin <= runs[kept].end) {
        runs[kept].end = std::max(runs[kept].end, runs[i].end);
      } else {
        runs[++kept] = runs[i];
      }
    }
    runs.resize(runs.empty() ? 0 : kept + 1);
    column.sorted = true;
  }
  return &column;
}

std::optional<std::uint64_t> ChangedCells::first_in(const CellRange& range) const {
  std::optional<std::uint64_t> first;
  const auto consider = [&](std::uint32_t col) {
    const Column* changed = column(col);
    if (changed == nullptr) {
      return;
    }
    // The first run that holds a row at or after the range's first.
    const auto run = std::partition_point(changed->runs.begin(), changed->runs.end(),
                                          [&](const Run& r) { return r.end <= range.r0; });
    if (run == changed->runs.end()) {
      return;
    }
    const std::uint32_t row = std::max(run->begin, range.r0);
    if (row <= range.r1) {
      const std::uint64_t at = range.position_of(col, row);
      first = first ? std::min(*first, at) : at;
    }
  };
  if (range.width() <= columns_.size()) {
    for (std::uint64_t col = range.c0; col <= range.c1; ++col) {
      consider(static_cast<std::uint32_t>(col));
    }
  } else {
    std::vector<std::uint32_t> cols;
    for (const auto& [col, rows] : columns_) {
      if (range.c0 <= col && col <= range.c1) {
        cols.push_back(col);
      }
    }
    for (const std::uint32_t col : cols) {
      consider(col);
    }
  }
  return first;
}

EvalContext::EvalContext(EvalContext&&) noexcept = default;
EvalContext& EvalContext::operator=(EvalContext&&) noexcept = default;
EvalContext::~EvalContext() = default;

std::optional<CellRef> EvalContext::current_cell() const {
  if (state_->in_progress.empty()) {
    return std::nullopt;
  }
  return state_->cells[state_->in_progress.back()].first;
}

void ArgumentValues::visit(bool (*thunk)(void*, std::uint64_t, const CellValue&), void* data) const {
  if (!range_) {
    thunk(data, 0, single_);
    return;
  }
  const EvalState& st = ctx_->state();
  const CellRange range = *range_;
  const auto [first, last] = rows_within(st, range.r0, range.r1);
  for_each_cell_in_rows(st, range.c0, range.c1, first, last, [&](std::uint32_t index) {
    const CellRef ref = st.cells[index].first;
    return thunk(data, range.position_of(ref.col, ref.row), cell_value(*ctx_, index));
  });
}

CellValue ArgumentValues::at(std::uint64_t position) const {
  if (!range_) {
    return position == 0 ? single_ : CellValue{};
  }
  if (position >= range_->area()) {
    return CellValue{};
  }
  const auto col = static_cast<std::uint32_t>(range_->c0 + position % range_->width());
  const auto row = static_cast<std::uint32_t>(range_->r0 + position / range_->width());
  return eval_cell_ref(*ctx_, col, row);
}

CellValue eval_cell_ref(EvalContext& ctx, std::uint32_t col, std::uint32_t row) {
  const std::uint32_t index = ctx.state().find(col, row);
  return index == kNoCell ? CellValue{} : cell_value(ctx, index);
}


}  // namespace sheets::formula
