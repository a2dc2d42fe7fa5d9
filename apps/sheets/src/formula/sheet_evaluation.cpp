#include "formula/sheet_evaluation.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "formula/aggregate_caches.h"
#include "formula/eval_state.h"

namespace sheets::formula {

std::size_t kept_room(std::size_t cells) { return cells + std::max<std::size_t>(1024, cells / 8); }

using model::CellRange;
using model::CellRef;
using model::CellValue;

// What formula cells read, in the order their trees name it: the cells read alone apart, for one build
// of their index.
struct TreeReadings {
  std::vector<CellReaders::Reading> cells;
  std::vector<std::pair<CellRange, CellRef>> ranges;  // of more than one cell
  std::vector<std::pair<CellRange, CellRef>> tables;  // searched by lookups
  std::vector<CellRef> clock;                          // cells that read the clock
};

namespace {

// Calls `on_range(CellRange)` for every reference of a tree, in every branch whether evaluated or not,
// and `on_table(CellRange)` instead for the table a lookup searches, and tells whether it calls a
// function that reads the clock.
template <class OnRange, class OnTable>
bool walk_references(const FormulaExpr& root, OnRange&& on_range, OnTable&& on_table) {
  bool clock = false;
  // Kept from one tree to the next: a sheet's readings walk hundreds of thousands of small trees.
  thread_local std::vector<const FormulaExpr*> stack;
  stack.assign(1, &root);
  while (!stack.empty()) {
    const FormulaExpr* expr = stack.back();
    stack.pop_back();
    if (const auto* cell = std::get_if<CellRef>(&expr->node)) {
      on_range(CellRange::of(*cell));
    } else if (const auto* range = std::get_if<CellRange>(&expr->node)) {
      on_range(*range);
    } else if (const auto* unary = std::get_if<UnaryExpr>(&expr->node)) {
      stack.push_back(unary->operand.get());
    } else if (const auto* binary = std::get_if<BinaryExpr>(&expr->node)) {
      stack.push_back(binary->lhs.get());
      stack.push_back(binary->rhs.get());
    } else if (const auto* call = std::get_if<CallExpr>(&expr->node)) {
      clock = clock || call->name == "TODAY" || call->name == "NOW";
      const bool lookup = call->name == "VLOOKUP" || call->name == "HLOOKUP" || call->name == "MATCH";
      for (std::size_t i = 0; i < call->args.size(); ++i) {
        if (i == 1 && lookup) {
          if (const auto table = reference_bounds(*call->args[i])) {
            on_table(*table);
            continue;
          }
        }
        stack.push_back(call->args[i].get());
      }
    }
  }
  return clock;
}

// Calls `fn(std::uint32_t index)` for the populated cells of a range in reading order, while it
// returns true.
template <class Fn>
void for_each_populated(const EvalState& st, const CellRange& range, Fn&& fn) {
  auto row = std::lower_bound(st.row_keys.begin(), st.row_keys.end(), range.r0);
  for (; row != st.row_keys.end() && *row <= range.r1; ++row) {
    const auto k = static_cast<std::size_t>(row - st.row_keys.begin());
    const auto begin = st.cells.begin() + st.row_begin[k];
    const auto end = st.cells.begin() + st.row_begin[k + 1];
    auto it = std::lower_bound(begin, end, range.c0,
                               [](const CellValues::Entry& cell, std::uint32_t col) { return cell.first.col < col; });
    for (; it != end && it->first.col <= range.c1; ++it) {
      if (!fn(static_cast<std::uint32_t>(it - st.cells.begin()))) {
        return;
      }
    }
  }
}

// Rounds of lookups reached through their tables' new values before the sheet is evaluated whole
// instead; only a chain of that many lookups, each reading a table the previous one is in, needs more.
constexpr std::size_t kMaxRounds = 64;

model::CellRange summed_of(const ParseResult* tree) {
  const CellRange* range = tree != nullptr && *tree ? summed_range(**tree) : nullptr;
  return range != nullptr ? *range : kNotSummed;
}

TreePtr read_tree(std::string_view raw, FormulaParser& parser) {
  if (!is_formula(raw)) {
    return nullptr;
  }
  return make_tree(parse_formula(raw.substr(1), parser));
}

void note_readings(CellRef ref, const ParseResult& tree, TreeReadings& out) {
  if (!tree) {
    return;
  }
  const bool clock = walk_references(
      *tree,
      [&](const CellRange& range) {
        if (range.area() != 1) {
          out.ranges.emplace_back(range, ref);
        } else {
          out.cells.push_back({range.first(), ref});
        }
      },
      [&](const CellRange& table) { out.tables.emplace_back(table, ref); });
  if (clock) {
    out.clock.push_back(ref);
  }
}

}  // namespace

SheetEvaluation::SheetEvaluation() = default;
// The context reads the trees through a pointer to `trees_`, which moves with the object.
SheetEvaluation::SheetEvaluation(SheetEvaluation&& other) noexcept { *this = std::move(other); }

SheetEvaluation& SheetEvaluation::operator=(SheetEvaluation&& other) noexcept {
  texts_ = std::move(other.texts_);
  // The trees held until now go before the pools they may have come from.
  trees_ = std::move(other.trees_);
  pools_ = std::move(other.pools_);
  sums_ = std::move(other.sums_);
  context_ = std::move(other.context_);
  cell_readers_ = std::move(other.cell_readers_);
  range_readers_ = std::move(other.range_readers_);
  lookups_ = std::move(other.lookups_);
  old_values_ = std::move(other.old_values_);
  clock_cells_ = std::move(other.clock_cells_);
  reached_ = std::move(other.reached_);
  walk_finished_ = std::move(other.walk_finished_);
  walk_next_ = std::move(other.walk_next_);
  walk_path_ = std::move(other.walk_path_);
  sums_reach_ = std::move(other.sums_reach_);
  changed_ = std::move(other.changed_);
  loops_ = other.loops_;
  report_ = std::move(other.report_);
  report_cells_ = std::move(other.report_cells_);
  if (context_) {
    context_->state().kept_trees = &trees_;
    context_->state().kept_sums = &sums_;
  }
  return *this;
}
SheetEvaluation::~SheetEvaluation() = default;

std::uint32_t SheetEvaluation::index_of(CellRef ref) const {
  return context_ ? context_->state().find(ref.col, ref.row) : kNoCell;
}

void SheetEvaluation::add_readings(CellRef ref, const ParseResult& tree) {
  TreeReadings noted;
  note_readings(ref, tree, noted);
  for (const CellReaders::Reading& reading : noted.cells) {
    cell_readers_.add(reading.cell, reading.reader);
  }
  take_readings(noted);
}

void SheetEvaluation::take_readings(const TreeReadings& noted) {
  take_ranges(noted);
  take_lookups(noted);
}

void SheetEvaluation::take_ranges(const TreeReadings& noted) {
  for (const auto& [range, reader] : noted.ranges) {
    range_readers_.add(range, reader);
  }
}

void SheetEvaluation::take_lookups(const TreeReadings& noted) {
  for (const auto& [table, reader] : noted.tables) {
    lookups_.add(table, reader);
  }
  clock_cells_.insert(clock_cells_.end(), noted.clock.begin(), noted.clock.end());
}

void SheetEvaluation::remove_readings(CellRef ref, const ParseResult& tree) {
  if (!tree) {
    return;
  }
  const bool clock = walk_references(
      *tree,
      [&](const CellRange& range) {
        if (range.area() != 1) {
          range_readers_.remove(range, ref);
        } else {
          cell_readers_.remove(range.first(), ref);
        }
      },
      [&](const CellRange& table) { lookups_.remove(table, ref); });
  if (clock) {
    if (const auto at = std::find(clock_cells_.begin(), clock_cells_.end(), ref); at != clock_cells_.end()) {
      *at = clock_cells_.back();
      clock_cells_.pop_back();
    }
  }
}

// A new context over these inputs (views of `texts_`, in reading order, each cell once), every cell left
// to be computed; it reads the trees through `trees_`. The marks are sized from the inputs, one per cell
// with the room the trees get, since the trees may be read on another thread while this runs.
void SheetEvaluation::rebuild_context(std::vector<CellInput> inputs, EvalClock::time_point now) {
  const std::size_t count = inputs.size();
  const std::size_t room = inputs.capacity();
  context_ = std::make_unique<EvalContext>(std::move(inputs), now);
  EvalState& st = context_->state();
  st.kept_trees = &trees_;
  st.kept_sums = &sums_;
  reached_.clear();
  reserve_large(reached_, room);
  reached_.resize(count, 0);
}

namespace {

// Room for `count` items, every page of it written once.
template <class T>
void reserve_written(std::vector<T>& items, std::size_t count) {
  if (items.capacity() >= count) {
    return;
  }
  items = {};
  reserve_large(items, count);
  items.resize(count);
  items.clear();
}

}  // namespace

void SheetEvaluation::begin_report(bool whole, std::size_t computed) {
  report_.whole = whole;
  report_.computed = computed;
  // Cleared, not replaced: its room is kept for the next update.
  own_report_cells().clear();
  report_.cells = report_cells_;
}

std::vector<CellRef>& SheetEvaluation::own_report_cells() {
  report_.cells.reset();
  if (!report_cells_ || report_cells_.use_count() > 1) {
    report_cells_ = std::make_shared<std::vector<CellRef>>();
  } else {
    // Whoever read the list last has let go of it (the count fell with a release): its reads are done.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *report_cells_;
}

void SheetEvaluation::prepare_walk() {
  const std::size_t room = trees_.capacity();
  reserve_written(walk_finished_, room);
  reserve_written(walk_next_, room);
  reserve_written(own_report_cells(), room);
}

void SheetEvaluation::evaluate_whole(EvalClock::time_point now) {
  evaluate_values(now);
  begin_report(true, size());
}

void SheetEvaluation::evaluate_values(EvalClock::time_point now) {
  EvalContext& ctx = *context_;
  ctx.restart(now);
  EvalState& st = ctx.state();
  std::fill(st.states.begin(), st.states.end(), CellState::Pending);
  std::fill(st.entered.begin(), st.entered.end(), 0);
  st.loop_reads = 0;
  // A plain input's value is its text read, whatever the other cells hold: a large sheet's are read
  // in parts at once, and the evaluation then meets them done.
  for_each_stretch(st.cells.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) {
      if (trees_[i] == nullptr) {
        st.cells[i].second = parse_literal_value(st.inputs[i].raw);
        st.states[i] = CellState::Done;
      }
    }
  });
  lookups_.forget_keys();
  // Each lookup notes its key once as a rule: room for them all spares the list growing through
  // copies of a hundred thousand keys.
  std::vector<LookupNote> notes;
  reserve_large(notes, lookups_.readings());
  ctx.note_lookups_in(lookups_.empty() ? nullptr : &notes);
  evaluate_in_reference_order(ctx);
  // As evaluate_all_cells: what is left are plain inputs no formula read.
  for (std::uint32_t i = 0; i < st.cells.size(); ++i) {
    if (st.states[i] != CellState::Done) {
      const CellValue& value = cell_value(ctx, i);
      if (&value != &st.cells[i].second) {
        st.cells[i].second = value;
      }
      st.states[i] = CellState::Done;
    }
  }
  ctx.note_lookups_in(nullptr);
  lookups_.take(notes);
  loops_ = st.loop_reads > 0;
}

void SheetEvaluation::reset(std::span<const CellInput> inputs, EvalClock::time_point now) {
  std::vector<CellInput> cells = input_buffer(kept_room(inputs.size()));
  cells.assign(inputs.begin(), inputs.end());
  reset(std::move(cells), now);
}

void SheetEvaluation::reset(std::vector<CellInput>&& inputs, EvalClock::time_point now,
                            const std::function<void(std::span<const CellInput>)>& kept,
                            const std::function<void(std::span<const CellInput>, std::span<const TreePtr>)>& built) {
  reset_cells(std::move(inputs), now, kept, built, nullptr);
}

void SheetEvaluation::reset_from(const SheetEvaluation& source, EvalClock::time_point now) {
  // The source's inputs are in reading order and each cell once already; the texts are copied.
  const std::span<const CellInput> inputs = source.inputs();
  std::vector<CellInput> cells = input_buffer(kept_room(inputs.size()));
  cells.assign(inputs.begin(), inputs.end());
  const bool loops = source.loops_;
  reset_cells(std::move(cells), now, {}, {}, loops ? nullptr : &source);
  if (loops || clock_cells_.empty()) {
    return;
  }
  // What reads the clock holds the source's instant: computed again at this one.
  update({}, now);
  begin_report(true, size());
}

void SheetEvaluation::reset_moved(std::vector<CellInput>&& inputs, const SheetEvaluation& before,
                                  const model::LineChange& change, EvalClock::time_point now,
                                  const std::function<void(std::span<const CellInput>)>& kept,
                                  const std::function<void(std::span<const CellInput>, std::span<const TreePtr>)>& built) {
  std::vector<std::uint32_t> roots;
  reset_cells(std::move(inputs), now, kept, built, before.loops_ ? nullptr : &before, &change, &roots);
  if (roots.empty()) {
    return;
  }
  evaluate_reached(std::move(roots), {}, now);
  begin_report(true, size());
}

namespace {

// Whether the tree `now` is `before` with every reference moved by the change, each naming exactly the
// cells it named before, moved: its value is then the one `before` had, as long as the cells it reads
// keep theirs. `pairs` is scratch.
bool same_moved(const FormulaExpr& before, const FormulaExpr& now, const model::LineChange& change,
                std::vector<std::pair<const FormulaExpr*, const FormulaExpr*>>& pairs) {
  pairs.assign(1, {&before, &now});
  while (!pairs.empty()) {
    const auto [a, b] = pairs.back();
    pairs.pop_back();
    if (a->node.index() != b->node.index()) {
      return false;
    }
    if (const auto* cell = std::get_if<CellRef>(&a->node)) {
      if (change.move(*cell) != std::get<CellRef>(b->node)) {
        return false;
      }
    } else if (const auto* range = std::get_if<CellRange>(&a->node)) {
      if (change.move_whole(*range) != std::get<CellRange>(b->node)) {
        return false;
      }
    } else if (const auto* unary = std::get_if<UnaryExpr>(&a->node)) {
      const auto& other = std::get<UnaryExpr>(b->node);
      if (unary->op != other.op) {
        return false;
      }
      pairs.emplace_back(unary->operand.get(), other.operand.get());
    } else if (const auto* binary = std::get_if<BinaryExpr>(&a->node)) {
      const auto& other = std::get<BinaryExpr>(b->node);
      if (binary->op != other.op) {
        return false;
      }
      pairs.emplace_back(binary->lhs.get(), other.lhs.get());
      pairs.emplace_back(binary->rhs.get(), other.rhs.get());
    } else if (const auto* call = std::get_if<CallExpr>(&a->node)) {
      const auto& other = std::get<CallExpr>(b->node);
      if (call->name != other.name || call->args.size() != other.args.size()) {
        return false;
      }
      for (std::size_t i = 0; i < call->args.size(); ++i) {
        pairs.emplace_back(call->args[i].get(), other.args[i].get());
      }
    } else if (const auto* number = std::get_if<double>(&a->node)) {
      if (*number != std::get<double>(b->node)) {
        return false;
      }
    } else if (const auto* text = std::get_if<std::string>(&a->node)) {
      if (*text != std::get<std::string>(b->node)) {
        return false;
      }
    } else if (const auto* flag = std::get_if<bool>(&a->node)) {
      if (*flag != std::get<bool>(b->node)) {
        return false;
      }
    } else if (std::get<model::FormulaError>(a->node) != std::get<model::FormulaError>(b->node)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SheetEvaluation::take_moved_values(const SheetEvaluation& source, const model::LineChange& change,
                                        EvalClock::time_point now, std::vector<std::uint32_t>& roots) {
  const std::span<const CellInput> before = source.inputs();
  const std::span<const CellValues::Entry> values = source.values();
  EvalContext& ctx = *context_;
  EvalState& st = ctx.state();
  const std::size_t count = st.cells.size();
  // A change keeps the reading order of the cells it moves: each cell here is the next one of the
  // source's that the change left in place, else the inputs are not the source's moved.
  std::vector<std::uint32_t> from;
  reserve_large(from, count);
  for (std::uint32_t j = 0; j < before.size(); ++j) {
    const std::optional<CellRef> moved = change.move(before[j].ref);
    if (!moved) {
      continue;
    }
    if (from.size() == count || st.inputs[from.size()].ref != *moved) {
      evaluate_values(now);
      return;
    }
    from.push_back(j);
  }
  if (from.size() != count) {
    evaluate_values(now);
    return;
  }
  // The formulas the change can alter; beyond a quarter of a large sheet's cells, walking from each of
  // them costs more than computing every cell, and the count stops there.
  const std::size_t most = count >= kCellsPerPart ? count / 4 : count;
  std::atomic<bool> other{false};
  std::atomic<std::size_t> changed{0};
  std::vector<std::vector<std::uint32_t>> part_roots(stretch_count(count));
  for_each_stretch(count, [&](std::size_t begin, std::size_t end, std::size_t part) {
    std::vector<std::pair<const FormulaExpr*, const FormulaExpr*>> pairs;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint32_t j = from[i];
      const ParseResult* was = source.trees_[j].get();
      const ParseResult* is = trees_[i].get();
      if ((was == nullptr) != (is == nullptr) || (is == nullptr && st.inputs[i].raw != before[j].raw)) {
        other.store(true, std::memory_order_relaxed);
        return;
      }
      if (is != nullptr && !(*was && *is && same_moved(**was, **is, change, pairs))) {
        part_roots[part].push_back(static_cast<std::uint32_t>(i));
        if (changed.fetch_add(1, std::memory_order_relaxed) >= most) {
          return;
        }
      }
    }
  });
  if (other.load() || changed.load() > most) {
    evaluate_values(now);
    return;
  }
  ctx.restart(now);
  std::fill(st.states.begin(), st.states.end(), CellState::Done);
  std::fill(st.entered.begin(), st.entered.end(), 0);
  st.loop_reads = 0;
  run_parts(2, [&](std::size_t part) {
    if (part == 0) {
      for_each_stretch(count, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
          st.cells[i].second = values[from[i]].second;
        }
      });
    } else {
      lookups_.take_moved_keys(source.lookups_, change);
    }
  });
  lookups_.begin_filter();
  loops_ = false;
  roots.reserve(changed.load() + clock_cells_.size());
  for (const auto& part : part_roots) {
    roots.insert(roots.end(), part.begin(), part.end());
  }
  // What reads the clock holds the source's instant. A root named twice is walked once.
  for (const CellRef cell : clock_cells_) {
    if (const std::uint32_t index = index_of(cell); index != kNoCell) {
      roots.push_back(index);
    }
  }
}

void SheetEvaluation::take_values(const SheetEvaluation& source, EvalClock::time_point now) {
  const std::span<const CellValues::Entry> values = source.values();
  if (values.size() != size()) {
    evaluate_values(now);
    return;
  }
  EvalContext& ctx = *context_;
  ctx.restart(now);
  EvalState& st = ctx.state();
  for_each_stretch(st.cells.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) {
      st.cells[i].second = values[i].second;
    }
  });
  std::fill(st.states.begin(), st.states.end(), CellState::Done);
  std::fill(st.entered.begin(), st.entered.end(), 0);
  st.loop_reads = 0;
  // The same lookups with the keys they were evaluated with; no pass of the source is under way.
  lookups_ = source.lookups_;
  lookups_.begin_filter();
  loops_ = false;
}

void SheetEvaluation::reset_cells(std::vector<CellInput>&& inputs, EvalClock::time_point now,
                                  const std::function<void(std::span<const CellInput>)>& kept,
                                  const std::function<void(std::span<const CellInput>, std::span<const TreePtr>)>& built,
                                  const SheetEvaluation* values_of, const model::LineChange* change,
                                  std::vector<std::uint32_t>* roots) {
  // The list becomes the context's inputs: its room is the room every per-cell array gets.
  std::vector<CellInput> cells = std::move(inputs);
  if (cells.capacity() < kept_room(cells.size())) {
    std::vector<CellInput> roomy = input_buffer(kept_room(cells.size()));
    roomy.assign(cells.begin(), cells.end());
    cells = std::move(roomy);
  }
  sort_reading_order(cells);
  // Of duplicate coordinates the first input is kept, as the evaluator does.
  cells.erase(std::unique(cells.begin(), cells.end(),
                          [](const CellInput& a, const CellInput& b) { return a.ref == b.ref; }),
              cells.end());
  std::erase_if(cells, [](const CellInput& input) { return input.raw.empty(); });
  texts_.clear();
  trees_.clear();
  pools_.clear();
  sums_.clear();
  cell_readers_.clear();
  range_readers_.clear();
  lookups_.clear();
  clock_cells_.clear();
  context_.reset();
  reserve_large(trees_, cells.capacity());
  reserve_large(sums_, cells.capacity());
  // The texts are copied in parts at once, each part's into one block of its own; the evaluation
  // reads the kept texts, which stay in place.
  std::vector<KeptTexts> part_texts(stretch_count(cells.size()));
  for_each_stretch(cells.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
    part_texts[part].keep_all(std::span<CellInput>(cells).subspan(begin, end - begin));
  });
  for (KeptTexts& texts : part_texts) {
    texts_.join(std::move(texts));
  }
  if (kept) {
    kept(cells);
  }
  // The trees with who reads what, and the context with the lists later updates work in, share
  // nothing, and a large sheet's context is mostly fresh memory: they are built side by side. The
  // inputs are in reading order and each cell once already, so the context only reads them, as the
  // trees do.
  const std::span<const CellInput> ordered = cells;
  std::vector<TreeReadings> parts;
  const auto build_readers = [&] {
    // Each cell's tree, what the evaluation reads of it and who reads what, in parts with a parser
    // and a pool of trees each; the lookups then take the parts' readings in order. The lists of
    // trees and sums are fresh memory: each is laid out on a thread of its own.
    run_parts(2, [&](std::size_t list) { list == 0 ? trees_.resize(ordered.size()) : sums_.resize(ordered.size()); });
    pools_.resize(stretch_count(ordered.size()));
    for (auto& pool : pools_) pool = std::make_unique<TreePool>();
    parts.resize(pools_.size());
    for_each_stretch(ordered.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
      const TreePool::Use use(*pools_[part]);
      FormulaParser parser;
      for (std::size_t i = begin; i < end; ++i) {
        trees_[i] = read_tree(ordered[i].raw, parser);
        sums_[i] = summed_of(trees_[i].get());
        if (trees_[i] != nullptr) {
          note_readings(ordered[i].ref, *trees_[i], parts[part]);
        }
      }
    });
    // The trees are all read: work that reads them starts beside the rest of the reading.
    if (built) {
      built(ordered, trees_);
    }
    for (const TreeReadings& part : parts) {
      take_lookups(part);
    }
  };
  // Who reads which cells and ranges, which only later updates ask.
  const auto index_readers = [&] {
    std::vector<std::vector<CellReaders::Reading>> cells_read(parts.size());
    std::size_t ranges = 0;
    for (const TreeReadings& part : parts) {
      ranges += part.ranges.size();
    }
    range_readers_.reserve(ranges);
    for (std::size_t part = 0; part < parts.size(); ++part) {
      cells_read[part] = std::move(parts[part].cells);
      take_ranges(parts[part]);
    }
    cell_readers_.build(cells_read);
    range_readers_.settle();
  };
  const auto build_context = [&] {
    rebuild_context(std::move(cells), now);
  };
  if (ordered.size() < kCellsPerPart) {
    build_readers();
    build_context();
  } else {
    run_parts(2, [&](std::size_t part) { part == 0 ? build_readers() : build_context(); });
  }
  // The indexes of who reads what and the lists later updates work in (mostly fresh memory too) are
  // built while the sheet is evaluated, which reads none of them.
  const std::function<void()> beside_evaluation[] = {
      [&] {
        if (values_of == nullptr) {
          evaluate_values(now);
        } else if (change != nullptr) {
          take_moved_values(*values_of, *change, now, *roots);
        } else {
          take_values(*values_of, now);
        }
      },
      [&] { prepare_walk(); },
      index_readers};
  if (size() < kCellsPerPart) {
    for (const auto& work : beside_evaluation) {
      work();
    }
  } else {
    run_parts(std::size(beside_evaluation), [&](std::size_t part) { beside_evaluation[part](); });
  }
  begin_report(true, size());
}

namespace {

// Removes the elements at the ascending indices `removed`, moving only those after the first.
template <class T>
void remove_at(std::vector<T>& items, std::span<const std::uint32_t> removed) {
  if (removed.empty()) {
    return;
  }
  std::size_t write = removed.front();
  std::size_t next = 0;
  for (std::size_t read = removed.front(); read < items.size(); ++read) {
    if (next < removed.size() && removed[next] == read) {
      ++next;
      continue;
    }
    items[write++] = std::move(items[read]);
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(write), items.end());
}

// Adds `make(j)` at the ascending final positions `at[j]`, moving only the elements after the first.
template <class T, class Make>
void insert_at(std::vector<T>& items, std::span<const std::size_t> at, Make&& make) {
  if (at.empty()) {
    return;
  }
  std::size_t read = items.size();
  items.resize(items.size() + at.size());
  std::size_t write = items.size();
  for (std::size_t j = at.size(); j-- > 0;) {
    while (write > at[j] + 1) {
      items[--write] = std::move(items[--read]);
    }
    items[--write] = make(j);
  }
}

}  // namespace

void SheetEvaluation::splice_cells(std::span<const std::uint32_t> removed, std::span<Insert> inserted) {
  EvalState& st = context_->state();
  std::size_t first = st.inputs.size();
  if (!removed.empty()) {
    first = removed.front();
  }
  for (const std::uint32_t index : removed) {
    texts_.drop(st.inputs[index].raw);
  }
  remove_at(trees_, removed);
  remove_at(sums_, removed);
  remove_at(st.cells, removed);
  remove_at(st.inputs, removed);
  remove_at(st.states, removed);
  remove_at(st.entered, removed);

  // Each new cell's place among the cells kept, then among the new cells before it.
  std::vector<std::size_t> at;
  at.reserve(inserted.size());
  for (std::size_t j = 0; j < inserted.size(); ++j) {
    const CellRef ref = inserted[j].change->ref;
    const auto place = std::lower_bound(st.cells.begin(), st.cells.end(), ref,
                                        [](const CellValues::Entry& cell, CellRef key) { return row_major_less(cell.first, key); });
    at.push_back(static_cast<std::size_t>(place - st.cells.begin()) + j);
  }
  if (!at.empty()) {
    first = std::min(first, at.front());
  }
  insert_at(sums_, at, [&](std::size_t j) { return summed_of(inserted[j].tree.get()); });
  insert_at(trees_, at, [&](std::size_t j) { return std::move(inserted[j].tree); });
  insert_at(st.cells, at, [&](std::size_t j) { return CellValues::Entry{inserted[j].change->ref, CellValue{}}; });
  insert_at(st.inputs, at, [&](std::size_t j) { return CellInput{inserted[j].change->ref, texts_.keep(inserted[j].change->raw)}; });
  insert_at(st.states, at, [](std::size_t) { return CellState::Pending; });
  insert_at(st.entered, at, [](std::size_t) { return std::uint8_t{0}; });

  refresh_cell_index(st, static_cast<std::uint32_t>(first));
}

void SheetEvaluation::update(std::span<const CellChange> changes, EvalClock::time_point now) {
  if (!context_) {
    reset(std::span<const CellInput>(), now);
  }
  // The last change of each cell, in reading order.
  std::vector<const CellChange*> order;
  order.reserve(changes.size());
  for (const CellChange& change : changes) {
    order.push_back(&change);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const CellChange* a, const CellChange* b) { return row_major_less(a->ref, b->ref); });
  {
    std::vector<const CellChange*> last;
    last.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && order[i + 1]->ref == order[i]->ref) {
        continue;
      }
      last.push_back(order[i]);
    }
    order.swap(last);
  }

  EvalState* st = &context_->state();
  FormulaParser parser;
  std::vector<CellRef> seeds;
  // Cells that appear or disappear, with their trees.
  std::vector<Insert> edits;
  for (const CellChange* change : order) {
    const std::uint32_t index = index_of(change->ref);
    const std::string_view before = index == kNoCell ? std::string_view() : st->inputs[index].raw;
    if (before == change->raw) {
      continue;
    }
    seeds.push_back(change->ref);
    if (index != kNoCell && trees_[index]) {
      remove_readings(change->ref, *trees_[index]);
    }
    TreePtr tree = read_tree(change->raw, parser);
    if (tree) {
      add_readings(change->ref, *tree);
    }
    if (index != kNoCell && !change->raw.empty()) {
      texts_.drop(st->inputs[index].raw);
      st->inputs[index].raw = texts_.keep(change->raw);
      trees_[index] = std::move(tree);
      sums_[index] = summed_of(trees_[index].get());
    } else {
      edits.push_back(Insert{change, std::move(tree)});
    }
  }
  seeds.insert(seeds.end(), clock_cells_.begin(), clock_cells_.end());
  if (seeds.empty()) {
    begin_report(false, 0);
    return;
  }

  // Cleared cells, with the values they had where a lookup table holds them.
  std::vector<CellRef> cleared;
  old_values_.clear();
  if (!edits.empty()) {
    std::vector<std::uint32_t> removed;
    std::vector<Insert> inserted;
    for (Insert& edit : edits) {
      if (const std::uint32_t index = index_of(edit.change->ref); index != kNoCell) {
        removed.push_back(index);
        cleared.push_back(edit.change->ref);
        if (!lookups_.empty() && lookups_.in_table(edit.change->ref)) {
          old_values_.insert_or_assign(edit.change->ref, st->cells[index].second);
        }
      } else {
        inserted.push_back(Insert{edit.change, std::move(edit.tree)});
      }
    }
    splice_cells(removed, inserted);
  }
  if (texts_.worth_gathering()) {
    // Most of the texts held were replaced: the inputs' texts move to a store of their own size.
    KeptTexts gathered;
    gathered.keep_all(st->inputs);
    texts_ = std::move(gathered);
  }
  if (loops_) {
    evaluate_whole(now);
    return;
  }

  // Cleared again after each round for the cells reached, so that the walk costs what it reaches.
  const auto count = static_cast<std::uint32_t>(size());
  if (reached_.size() < count) {
    reached_.resize(count, 0);
  }
  std::vector<std::uint32_t> roots;
  for (const CellRef seed : seeds) {
    if (const std::uint32_t index = index_of(seed); index != kNoCell) {
      roots.push_back(index);
      continue;
    }
    // A cleared cell: only what reads it is computed again (the lookups it can change, once the
    // round's values are known).
    for_each_plain_reader(seed, [&](CellRef reader) {
      if (const std::uint32_t at = index_of(reader); at != kNoCell) {
        roots.push_back(at);
      }
    });
  }
  evaluate_reached(std::move(roots), std::move(cleared), now);
}

void SheetEvaluation::evaluate_reached(std::vector<std::uint32_t> roots, std::vector<CellRef> cleared,
                                       EvalClock::time_point now) {
  begin_report(false, 0);
  // A change inside a lookup table reaches the lookups whose result it can change only once the
  // table's new values are known: those are computed in a further round, with what reads them.
  std::size_t rounds = 0;
  for (; !roots.empty() || !cleared.empty(); ++rounds) {
    if (rounds == kMaxRounds) {
      for (const std::uint32_t index : roots) {
        reached_[index] = 0;
      }
      evaluate_whole(now);
      return;
    }
    // A change whose readers are all sums that nothing reads (a column of running sums) is taken in
    // one pass instead of a walk.
    const bool sums = rounds == 0 && roots.size() == 1 && cleared.empty() && reach_sums(roots.front());
    const std::span<const std::uint32_t> finished = sums ? walk_finished_ : reach_from(roots);
    const bool settled = evaluate_round(finished, cleared, sums, now);
    roots.clear();
    if (settled && !sums) {
      // Before the lookups below are marked: the marks are then exactly the round's cells.
      append_marked_in_order(finished, *report_cells_);
    }
    if (settled) {
      roots = affected_lookups(finished, cleared);
    }
    for (const std::uint32_t index : finished) {
      reached_[index] = 0;
    }
    for (const std::uint32_t index : roots) {
      reached_[index] = 0;
    }
    if (!settled) {
      evaluate_whole(now);
      return;
    }
    cleared.clear();
    old_values_.clear();
    report_.computed += finished.size();
  }
  if (rounds > 1) {
    std::vector<CellRef>& cells = *report_cells_;
    std::sort(cells.begin(), cells.end(), row_major_less);
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  }
}

void SheetEvaluation::append_marked_in_order(std::span<const std::uint32_t> cells, std::vector<CellRef>& out) const {
  if (cells.empty()) {
    return;
  }
  // The cell list is in reading order, so the cells' indices ascending are too. Where the cells are
  // many for the stretch of indices they span (a column of running sums), reading their marks in
  // order costs less than sorting them.
  const EvalState& st = context_->state();
  const auto [low, high] = std::minmax_element(cells.begin(), cells.end());
  out.reserve(out.size() + cells.size());
  if (*high - *low < cells.size() * 8) {
    for (std::uint32_t index = *low; index <= *high; ++index) {
      if (reached_[index]) {
        out.push_back(st.cells[index].first);
      }
    }
    return;
  }
  std::vector<std::uint32_t> sorted(cells.begin(), cells.end());
  std::sort(sorted.begin(), sorted.end());
  for (const std::uint32_t index : sorted) {
    out.push_back(st.cells[index].first);
  }
}

std::span<const std::uint32_t> SheetEvaluation::reach_from(std::span<const std::uint32_t> roots) {
  // The cells from the roots and every cell that reads them, directly or not, finished depth first:
  // in the reverse of that order each cell comes after the cells it reads, wherever they do not form a
  // loop. Marked in `reached_`.
  const EvalState& st = context_->state();
  std::vector<std::uint8_t>& reached = reached_;
  std::vector<std::uint32_t>& finished = walk_finished_;
  std::vector<std::uint32_t>& next = walk_next_;
  std::vector<WalkFrame>& path = walk_path_;
  finished.clear();
  next.clear();
  path.clear();
  const auto list_readers = [&](CellRef ref) {
    for_each_plain_reader(ref, [&](CellRef reader) {
      const std::uint32_t index = index_of(reader);
      if (index != kNoCell && !reached[index]) {
        next.push_back(index);
      }
    });
  };
  for (const std::uint32_t root : roots) {
    if (reached[root]) {
      continue;
    }
    reached[root] = 1;
    path.push_back(WalkFrame{root, next.size(), next.size()});
    list_readers(st.cells[root].first);
    while (!path.empty()) {
      WalkFrame& frame = path.back();
      if (frame.at < next.size()) {
        const std::uint32_t child = next[frame.at++];
        if (!reached[child]) {
          reached[child] = 1;
          path.push_back(WalkFrame{child, next.size(), next.size()});
          list_readers(st.cells[child].first);
        }
        continue;
      }
      finished.push_back(frame.cell);
      next.resize(frame.begin);
      path.pop_back();
    }
  }
  return finished;
}

bool SheetEvaluation::reach_sums(std::uint32_t root) {
  const EvalState& st = context_->state();
  const CellRef changed = st.cells[root].first;
  reached_[root] = 1;
  using Part = SumsReach;
  std::atomic<bool> refused{false};
  const auto reach = [&](Part& part) {
    // The readers mostly come in place order, a few places apart (a column of sums beside its column):
    // looked for among the inputs, whose entries are smaller than the values'. A sum that something
    // reads would have to be computed before its readers: those take the walk. Most columns of sums
    // are read by nothing at all; the sums of the others are asked after the walk of the readers, which
    // the index does not take inside another.
    return [&part, &refused, &st, this, root, near = std::uint32_t{0}, col = std::optional<std::uint32_t>(),
            col_read = true](CellRef reader) mutable {
      if (!part.sums) {
        return;
      }
      std::uint32_t index = kNoCell;
      for (std::uint32_t at = near; at < st.inputs.size() && at < near + 4; ++at) {
        if (st.inputs[at].ref == reader) {
          index = at;
          break;
        }
      }
      index = index == kNoCell ? index_of(reader) : index;
      near = index == kNoCell ? near : index + 1;
      if (index == kNoCell || std::atomic_ref<std::uint8_t>(reached_[index]).load(std::memory_order_relaxed)) {
        part.sums = index != root;
      } else if (st.kept_sum(index) == nullptr) {
        part.sums = false;
      } else if (std::atomic_ref<std::uint8_t>(reached_[index]).exchange(1, std::memory_order_relaxed) == 0) {
        part.finished.push_back(index);
        part.report.push_back(reader);
        if (col != reader.col) {
          col = reader.col;
          col_read = cell_readers_.may_read_column(reader.col) || range_readers_.may_read_column(reader.col);
        }
        if (col_read) {
          part.to_ask.push_back(reader);
        }
      }
      if (!part.sums) {
        refused.store(true, std::memory_order_relaxed);
      }
    };
  };
  const std::span<const std::uint32_t> ranges = range_readers_.ranges_holding(changed);
  std::vector<Part>& parts = sums_reach_;
  parts.resize(1 + stretch_count(ranges.size(), kLightCellsPerPart));
  for (Part& part : parts) {
    part.finished.clear();
    part.report.clear();
    part.to_ask.clear();
    part.sums = true;
  }
  cell_readers_.for_each_reader(changed, reach(parts.front()));
  for_each_stretch(ranges.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
    auto take = reach(parts[1 + part]);
    for (std::size_t i = begin; i < end && !refused.load(std::memory_order_relaxed); ++i) {
      range_readers_.for_each_reader_of(ranges[i], take);
    }
  }, kLightCellsPerPart);
  bool sums = !refused.load(std::memory_order_relaxed);
  for (std::size_t i = 0; sums && i < parts.size(); ++i) {
    for (std::size_t j = 0; sums && j < parts[i].to_ask.size(); ++j) {
      for_each_plain_reader(parts[i].to_ask[j], [&](CellRef) { sums = false; });
    }
  }
  if (!sums) {
    for (const Part& part : parts) {
      for (const std::uint32_t index : part.finished) {
        reached_[index] = 0;
      }
    }
    reached_[root] = 0;
    return false;
  }
  // In place order, which the values are then written in; the report in reading order, the same.
  std::vector<std::uint32_t>& finished = walk_finished_;
  std::vector<CellRef>& report = *report_cells_;
  const std::size_t reported = report.size();
  finished.clear();
  for (const Part& part : parts) {
    finished.insert(finished.end(), part.finished.begin(), part.finished.end());
    report.insert(report.end(), part.report.begin(), part.report.end());
  }
  const auto first = report.begin() + static_cast<std::ptrdiff_t>(reported);
  if (!std::is_sorted(finished.begin(), finished.end())) {
    std::sort(finished.begin(), finished.end());
    std::sort(first, report.end(), row_major_less);
  }
  finished.push_back(root);
  report.insert(std::upper_bound(first, report.end(), changed, row_major_less), changed);
  return true;
}

bool SheetEvaluation::evaluate_round(std::span<const std::uint32_t> finished, std::span<const CellRef> cleared,
                                     bool sums, EvalClock::time_point now) {
  EvalContext& ctx = *context_;
  EvalState& st = ctx.state();
  ChangedCells& changed = changed_;
  changed.clear();
  if (sums) {
    for (const CellRef ref : *report_cells_) {
      changed.add(ref);
    }
  } else {
    for (const std::uint32_t index : finished) {
      changed.add(st.cells[index].first);
    }
  }
  for (const CellRef ref : cleared) {
    changed.add(ref);
  }
  if (!lookups_.empty()) {
    for (const std::uint32_t index : finished) {
      const CellRef ref = st.cells[index].first;
      if (lookups_.in_table(ref)) {
        old_values_.insert_or_assign(ref, st.cells[index].second);
      }
    }
  }
  ctx.restart(now, changed);
  st.loop_reads = 0;
  for (const std::uint32_t index : finished) {
    st.states[index] = CellState::Pending;
  }
  std::vector<LookupNote> notes;
  ctx.note_lookups_in(lookups_.empty() ? nullptr : &notes);
  if (sums) {
    // The changed cell first; each sum then reads only cells that are done, so the sums are taken
    // straight from the running sums, as their own evaluation would take them. The last sum first: it
    // scans the running sums as far as the longest range, and the others only read them.
    (void)cell_value(ctx, finished.back());
    const std::span<const std::uint32_t> summed = finished.first(finished.size() - 1);
    const auto sum_cell = [&](std::uint32_t index) {
      st.cells[index].second = range_total(ctx, *st.kept_sum(index));
      st.states[index] = CellState::Done;
    };
    if (!summed.empty()) {
      sum_cell(summed.back());
    }
    // Nothing writes the running sums meanwhile: the others are taken in parts at once.
    const std::span<const std::uint32_t> rest = summed.first(summed.empty() ? 0 : summed.size() - 1);
    for_each_stretch(rest.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
      for (std::size_t i = begin; i < end; ++i) {
        if (const auto sum = settled_range_sum(ctx, *st.kept_sum(rest[i]))) {
          st.cells[rest[i]].second = sum_value(*sum);
          st.states[rest[i]] = CellState::Done;
        }
      }
    }, kLightCellsPerPart);
    // Sums from another origin, or longer than the last one's range, extend the running sums themselves.
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
      if (st.states[*it] != CellState::Done) {
        sum_cell(*it);
      }
    }
  } else {
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
      // A cell has a kept tree exactly when it holds a formula; the tree is at hand where the text is not.
      if (st.states[*it] == CellState::Pending && trees_[*it] != nullptr) {
        evaluate_settled(ctx, *it, nullptr);
      }
    }
  }
  for (const std::uint32_t index : finished) {
    if (st.states[index] != CellState::Done) {
      const CellValue& value = cell_value(ctx, index);
      if (&value != &st.cells[index].second) {
        st.cells[index].second = value;
      }
      st.states[index] = CellState::Done;
    }
  }
  ctx.note_lookups_in(nullptr);
  lookups_.take(notes);
  return st.loop_reads == 0;
}

std::vector<std::uint32_t> SheetEvaluation::affected_lookups(std::span<const std::uint32_t> finished,
                                                             std::span<const CellRef> cleared) {
  std::vector<std::uint32_t> affected;
  if (lookups_.empty()) {
    return affected;
  }
  const EvalState& st = context_->state();
  const auto key_values = [&](CellRef key) {
    const CellValue* now = find(key);
    CellValue after = now == nullptr ? CellValue{} : *now;
    const auto old = old_values_.find(key);
    CellValue before = old == old_values_.end() ? after : old->second;
    return std::pair{std::move(before), std::move(after)};
  };
  const auto take = [&](CellRef reader) {
    const std::uint32_t index = index_of(reader);
    if (index != kNoCell && !reached_[index]) {
      reached_[index] = 1;
      affected.push_back(index);
    }
  };
  std::vector<CellRef> in_tables;
  for (const std::uint32_t index : finished) {
    if (lookups_.in_table(st.cells[index].first)) {
      in_tables.push_back(st.cells[index].first);
    }
  }
  for (const CellRef ref : cleared) {
    if (lookups_.in_table(ref)) {
      in_tables.push_back(ref);
    }
  }
  if (in_tables.empty()) {
    return affected;
  }
  // A lookup left alone here must not be one that the changed cells read, directly or not: that is a
  // loop of references, which the walk has to meet as the whole evaluation does.
  if (reads_lookups(in_tables)) {
    for (const CellRef ref : in_tables) {
      lookups_.for_each_reader(ref, take);
    }
    return affected;
  }
  lookups_.begin_filter();
  for (const CellRef ref : in_tables) {
    lookups_.for_each_affected(ref, key_values, take);
  }
  const auto line_cells = [&](const CellRange& line) {
    std::vector<LookupReaders::LineCell> cells;
    const auto before = [&](CellRef ref, const CellValue& now) {
      const auto old = old_values_.find(ref);
      return old == old_values_.end() ? now : old->second;
    };
    for_each_populated(st, line, [&](std::uint32_t i) {
      const auto& [ref, now] = st.cells[i];
      cells.push_back(LookupReaders::LineCell{line.position_of(ref.col, ref.row), now, before(ref, now)});
      return true;
    });
    for (const CellRef ref : cleared) {
      if (line.contains(ref)) {
        cells.push_back(LookupReaders::LineCell{line.position_of(ref.col, ref.row), CellValue{}, before(ref, CellValue{})});
      }
    }
    return cells;
  };
  lookups_.for_each_affected_ascending(line_cells, take);
  return affected;
}

bool SheetEvaluation::reads_lookups(std::span<const CellRef> cells) const {
  // Past this many cells read, the answer is taken to be yes.
  constexpr std::size_t kMaxCellsRead = 4096;
  const EvalState& st = context_->state();
  CellMap<std::uint8_t> seen;
  std::vector<CellRef> pending(cells.begin(), cells.end());
  bool lookup = false;
  const auto read = [&](CellRef ref) {
    if (seen.size() < kMaxCellsRead && seen.try_emplace(ref, 1).second) {
      pending.push_back(ref);
    } else if (seen.size() >= kMaxCellsRead) {
      lookup = true;
    }
  };
  for (const CellRef ref : cells) {
    seen.try_emplace(ref, 1);
  }
  while (!pending.empty() && !lookup) {
    const std::uint32_t index = index_of(pending.back());
    pending.pop_back();
    if (index == kNoCell || !trees_[index] || !*trees_[index]) {
      continue;
    }
    walk_references(
        **trees_[index],
        [&](const CellRange& range) {
          for_each_populated(st, range, [&](std::uint32_t i) {
            read(st.cells[i].first);
            return !lookup;
          });
        },
        [&](const CellRange&) { lookup = true; });
  }
  return lookup;
}

std::span<const CellValues::Entry> SheetEvaluation::values() const {
  if (!context_) {
    return {};
  }
  return context_->state().cells;
}

CellValues SheetEvaluation::copy_values() const {
  const std::span<const CellValues::Entry> entries = values();
  // With room for cells typed later, which the copy then takes in without moving to a larger allocation.
  std::vector<CellValues::Entry> copy;
  copy.reserve(kept_room(entries.size()));
  copy.assign(entries.begin(), entries.end());
  return CellValues(std::move(copy));
}

const CellValue* SheetEvaluation::find(CellRef ref) const {
  const std::uint32_t index = index_of(ref);
  return index == kNoCell ? nullptr : &context_->state().cells[index].second;
}

std::string_view SheetEvaluation::raw(CellRef ref) const {
  const std::uint32_t index = index_of(ref);
  return index == kNoCell ? std::string_view() : context_->state().inputs[index].raw;
}

std::span<const CellInput> SheetEvaluation::inputs() const {
  if (!context_) {
    return {};
  }
  return context_->state().inputs;
}

}  // namespace sheets::formula
