#include "formula/sheet_evaluation.h"

#include <algorithm>
#include <utility>

#include "formula/eval_state.h"

namespace sheets::formula {

using model::CellRange;
using model::CellRef;
using model::CellValue;

namespace {

// Calls `on_range(CellRange)` for every reference of a tree, in every branch whether evaluated or not,
// and tells whether it calls a function that reads the clock.
template <class Fn>
bool walk_references(const FormulaExpr& root, Fn&& on_range) {
  bool clock = false;
  std::vector<const FormulaExpr*> stack{&root};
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
      for (const ExprPtr& arg : call->args) {
        stack.push_back(arg.get());
      }
    }
  }
  return clock;
}

std::unique_ptr<ParseResult> read_tree(std::string_view raw, FormulaParser& parser) {
  if (!is_formula(raw)) {
    return nullptr;
  }
  return std::make_unique<ParseResult>(parse_formula(raw.substr(1), parser));
}

}  // namespace

SheetEvaluation::SheetEvaluation() = default;
// The context reads the trees through a pointer to `tree_views_`, which moves with the object.
SheetEvaluation::SheetEvaluation(SheetEvaluation&& other) noexcept { *this = std::move(other); }

SheetEvaluation& SheetEvaluation::operator=(SheetEvaluation&& other) noexcept {
  raws_ = std::move(other.raws_);
  trees_ = std::move(other.trees_);
  tree_views_ = std::move(other.tree_views_);
  context_ = std::move(other.context_);
  cell_readers_ = std::move(other.cell_readers_);
  range_readers_ = std::move(other.range_readers_);
  clock_cells_ = std::move(other.clock_cells_);
  pending_refs_ = std::move(other.pending_refs_);
  loops_ = other.loops_;
  report_ = std::move(other.report_);
  if (context_) {
    context_->state().kept_trees = &tree_views_;
  }
  return *this;
}
SheetEvaluation::~SheetEvaluation() = default;

std::uint32_t SheetEvaluation::index_of(CellRef ref) const {
  return context_ ? context_->state().find(ref.col, ref.row) : kNoCell;
}

void SheetEvaluation::add_readings(CellRef ref, const ParseResult& tree) {
  if (!tree) {
    return;
  }
  const bool clock = walk_references(*tree, [&](const CellRange& range) {
    if (range.area() == 1) {
      cell_readers_[range.first()].push_back(ref);
    } else {
      range_readers_.add(range, ref);
    }
  });
  if (clock) {
    clock_cells_.push_back(ref);
  }
}

void SheetEvaluation::remove_readings(CellRef ref, const ParseResult& tree) {
  if (!tree) {
    return;
  }
  const bool clock = walk_references(*tree, [&](const CellRange& range) {
    if (range.area() != 1) {
      range_readers_.remove(range, ref);
      return;
    }
    const auto it = cell_readers_.find(range.first());
    if (it == cell_readers_.end()) {
      return;
    }
    std::vector<CellRef>& readers = it->second;
    if (const auto at = std::find(readers.begin(), readers.end(), ref); at != readers.end()) {
      *at = readers.back();
      readers.pop_back();
    }
    if (readers.empty()) {
      cell_readers_.erase(it);
    }
  });
  if (clock) {
    if (const auto at = std::find(clock_cells_.begin(), clock_cells_.end(), ref); at != clock_cells_.end()) {
      *at = clock_cells_.back();
      clock_cells_.pop_back();
    }
  }
}

// A new context over `raws_`, with the values of the cells marked in `keep` carried over from
// `carried` (parallel to `raws_`) as computed; the rest are left to be computed.
void SheetEvaluation::rebuild_context(EvalClock::time_point now, std::span<const std::uint8_t> keep) {
  std::vector<CellInput> inputs = input_buffer(raws_.size());
  std::vector<CellValue> carried;
  if (!keep.empty()) {
    // The old context's values, matched to the new cells by coordinate (both are in reading order).
    carried.resize(raws_.size());
    std::vector<CellValues::Entry>& old = context_->state().cells;
    std::size_t j = 0;
    for (std::size_t i = 0; i < raws_.size(); ++i) {
      if (!keep[i]) {
        continue;
      }
      while (old[j].first != pending_refs_[i]) {
        ++j;
      }
      carried[i] = std::move(old[j].second);
    }
  }
  for (std::size_t i = 0; i < raws_.size(); ++i) {
    inputs.push_back(CellInput{pending_refs_[i], std::string_view(raws_[i])});
  }
  context_ = std::make_unique<EvalContext>(std::move(inputs), now);
  EvalState& st = context_->state();
  tree_views_.resize(trees_.size());
  for (std::size_t i = 0; i < trees_.size(); ++i) {
    tree_views_[i] = trees_[i].get();
  }
  st.kept_trees = &tree_views_;
  if (!keep.empty()) {
    for (std::size_t i = 0; i < raws_.size(); ++i) {
      if (keep[i]) {
        st.cells[i].second = std::move(carried[i]);
        st.states[i] = CellState::Done;
      }
    }
  }
  pending_refs_.clear();
}

void SheetEvaluation::evaluate_whole(EvalClock::time_point now) {
  EvalContext& ctx = *context_;
  ctx.restart(now);
  EvalState& st = ctx.state();
  std::fill(st.states.begin(), st.states.end(), CellState::Pending);
  std::fill(st.entered.begin(), st.entered.end(), 0);
  st.loop_reads = 0;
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
  loops_ = st.loop_reads > 0;
  report_ = Report{true, st.cells.size(), {}};
}

void SheetEvaluation::reset(std::span<const CellInput> inputs, EvalClock::time_point now) {
  std::vector<CellInput> sorted(inputs.begin(), inputs.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CellInput& a, const CellInput& b) { return row_major_less(a.ref, b.ref); });
  // Of duplicate coordinates the first input is kept, as the evaluator does.
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const CellInput& a, const CellInput& b) { return a.ref == b.ref; }),
               sorted.end());
  std::erase_if(sorted, [](const CellInput& input) { return input.raw.empty(); });
  raws_.clear();
  trees_.clear();
  cell_readers_.clear();
  range_readers_.clear();
  clock_cells_.clear();
  pending_refs_.clear();
  raws_.reserve(sorted.size());
  trees_.reserve(sorted.size());
  pending_refs_.reserve(sorted.size());
  FormulaParser parser;
  for (const CellInput& input : sorted) {
    raws_.emplace_back(input.raw);
    trees_.push_back(read_tree(input.raw, parser));
    pending_refs_.push_back(input.ref);
    if (trees_.back()) {
      add_readings(input.ref, *trees_.back());
    }
  }
  context_.reset();
  rebuild_context(now, {});
  evaluate_whole(now);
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
  // Cells that appear or disappear, with their trees: the cell list is built again for them.
  struct Edit {
    const CellChange* change;
    std::unique_ptr<ParseResult> tree;
  };
  std::vector<Edit> edits;
  for (const CellChange* change : order) {
    const std::uint32_t index = index_of(change->ref);
    const std::string_view before = index == kNoCell ? std::string_view() : std::string_view(raws_[index]);
    if (before == change->raw) {
      continue;
    }
    seeds.push_back(change->ref);
    if (index != kNoCell && trees_[index]) {
      remove_readings(change->ref, *trees_[index]);
    }
    std::unique_ptr<ParseResult> tree = read_tree(change->raw, parser);
    if (tree) {
      add_readings(change->ref, *tree);
    }
    if (index != kNoCell && !change->raw.empty()) {
      raws_[index] = change->raw;
      trees_[index] = std::move(tree);
      tree_views_[index] = trees_[index].get();
      st->inputs[index].raw = raws_[index];
    } else {
      edits.push_back(Edit{change, std::move(tree)});
    }
  }
  seeds.insert(seeds.end(), clock_cells_.begin(), clock_cells_.end());
  if (seeds.empty()) {
    report_ = Report{};
    return;
  }

  if (!edits.empty()) {
    // Merges the old cells (reading order) with the cells that appear or disappear.
    std::vector<std::string> raws;
    std::vector<std::unique_ptr<ParseResult>> trees;
    std::vector<std::uint8_t> keep;
    const std::size_t capacity = raws_.size() + edits.size();
    raws.reserve(capacity);
    trees.reserve(capacity);
    keep.reserve(capacity);
    pending_refs_.clear();
    pending_refs_.reserve(capacity);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < raws_.size() || j < edits.size()) {
      const CellRef old_ref = i < raws_.size() ? st->cells[i].first : CellRef{};
      if (j == edits.size() || (i < raws_.size() && row_major_less(old_ref, edits[j].change->ref))) {
        raws.push_back(std::move(raws_[i]));
        trees.push_back(std::move(trees_[i]));
        keep.push_back(1);
        pending_refs_.push_back(old_ref);
        ++i;
        continue;
      }
      if (i < raws_.size() && old_ref == edits[j].change->ref) {
        ++i;  // cleared
      } else {
        raws.push_back(edits[j].change->raw);
        trees.push_back(std::move(edits[j].tree));
        keep.push_back(0);
        pending_refs_.push_back(edits[j].change->ref);
      }
      ++j;
    }
    raws_.swap(raws);
    trees_.swap(trees);
    rebuild_context(now, keep);
    st = &context_->state();
  } else {
    context_->restart(now);
  }
  if (loops_) {
    evaluate_whole(now);
    return;
  }
  st->loop_reads = 0;

  // The changed cells and every cell that reads them, directly or not, finished depth first: in the
  // reverse of that order each cell comes after the cells it reads, wherever they do not form a loop.
  const auto count = static_cast<std::uint32_t>(raws_.size());
  std::vector<std::uint8_t> reached(count, 0);
  std::vector<std::uint32_t> finished;
  std::vector<std::uint32_t> next;
  struct Frame {
    std::uint32_t cell;
    std::size_t begin;
    std::size_t at;
  };
  std::vector<Frame> path;
  const auto list_readers = [&](CellRef ref) {
    for_each_reader(ref, [&](CellRef reader) {
      const std::uint32_t index = index_of(reader);
      if (index != kNoCell && !reached[index]) {
        next.push_back(index);
      }
    });
  };
  const auto walk = [&](std::uint32_t root) {
    if (reached[root]) {
      return;
    }
    reached[root] = 1;
    path.push_back(Frame{root, next.size(), next.size()});
    list_readers(st->cells[root].first);
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.at < next.size()) {
        const std::uint32_t child = next[frame.at++];
        if (!reached[child]) {
          reached[child] = 1;
          path.push_back(Frame{child, next.size(), next.size()});
          list_readers(st->cells[child].first);
        }
        continue;
      }
      finished.push_back(frame.cell);
      next.resize(frame.begin);
      path.pop_back();
    }
  };
  for (const CellRef seed : seeds) {
    const std::uint32_t index = index_of(seed);
    if (index != kNoCell) {
      walk(index);
      continue;
    }
    // A cleared cell: only what read it is computed again.
    std::vector<std::uint32_t> readers;
    for_each_reader(seed, [&](CellRef reader) {
      if (const std::uint32_t at = index_of(reader); at != kNoCell) {
        readers.push_back(at);
      }
    });
    for (const std::uint32_t reader : readers) {
      walk(reader);
    }
  }

  for (const std::uint32_t index : finished) {
    st->states[index] = CellState::Pending;
  }
  EvalContext& ctx = *context_;
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    if (st->states[*it] == CellState::Pending && is_formula(st->inputs[*it].raw)) {
      evaluate_settled(ctx, *it, nullptr);
    }
  }
  for (const std::uint32_t index : finished) {
    if (st->states[index] != CellState::Done) {
      const CellValue& value = cell_value(ctx, index);
      if (&value != &st->cells[index].second) {
        st->cells[index].second = value;
      }
      st->states[index] = CellState::Done;
    }
  }
  if (st->loop_reads > 0) {
    evaluate_whole(now);
    return;
  }
  report_ = Report{false, finished.size(), {}};
  report_.cells.reserve(finished.size());
  for (const std::uint32_t index : finished) {
    report_.cells.push_back(st->cells[index].first);
  }
}

std::span<const CellValues::Entry> SheetEvaluation::values() const {
  if (!context_) {
    return {};
  }
  return context_->state().cells;
}

CellValues SheetEvaluation::copy_values() const {
  const std::span<const CellValues::Entry> entries = values();
  return CellValues(std::vector<CellValues::Entry>(entries.begin(), entries.end()));
}

const CellValue* SheetEvaluation::find(CellRef ref) const {
  const std::uint32_t index = index_of(ref);
  return index == kNoCell ? nullptr : &context_->state().cells[index].second;
}

std::string_view SheetEvaluation::raw(CellRef ref) const {
  const std::uint32_t index = index_of(ref);
  return index == kNoCell ? std::string_view() : std::string_view(raws_[index]);
}

std::span<const CellInput> SheetEvaluation::inputs() const {
  if (!context_) {
    return {};
  }
  return context_->state().inputs;
}

}  // namespace sheets::formula
