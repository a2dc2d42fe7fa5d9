// The evaluation of one sheet kept from one change to the next: the inputs, their formula trees (read
// again only when a cell's input changes), which cells read which (a range is one entry, found by the
// cells inside it without visiting them) and the values.
//
// After a change only the changed cells, the cells that read the clock and every cell that reads any of
// them, directly or not, are computed again; the rest keep their values. A lookup reached only through
// its table is computed again only when the change can alter its result (lookup_readers.h), and the
// running sums and lookup indexes that the functions keep (aggregate_caches.h, functions_lookup.cpp) live
// on from one change to the next, dropping only what the changed cells reach. The values are always those
// a fresh `evaluate_sheet` of the same inputs at the same instant gives. A value computed in a loop of
// references depends on where the evaluation entered the loop, so a sheet whose evaluation met a loop,
// or a change that meets one, is evaluated whole, as `evaluate_sheet` does.
//
//   SheetEvaluation sheet;
//   sheet.reset(inputs, now);                              // every cell
//   sheet.update({{CellRef{0, 0}, "5"}}, now);             // A1 and what reads it
//   const CellValue* a2 = sheet.find({0, 1});
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formula/cell_readers.h"
#include "formula/cell_values.h"
#include "formula/evaluator.h"
#include "formula/kept_texts.h"
#include "formula/lookup_readers.h"
#include "formula/parser.h"
#include "formula/range_index.h"
#include "formula/tree_pool.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"
#include "model/line_change.h"

namespace sheets::formula {

// A cell's new input; empty when it is cleared.
struct CellChange {
  model::CellRef ref;
  std::string raw;
};

// The room a kept evaluation gives its per-cell arrays for that many cells: cells typed where there were
// none then take their place without every array moving to a larger allocation (on a sheet of a million
// cells that move, with its first touch of fresh pages, costs far more than the cells it makes room for).
std::size_t kept_room(std::size_t cells);

// What formula trees read, gathered before the indexes take it.
struct TreeReadings;

class SheetEvaluation {
 public:
  SheetEvaluation();
  SheetEvaluation(SheetEvaluation&&) noexcept;
  SheetEvaluation& operator=(SheetEvaluation&&) noexcept;
  ~SheetEvaluation();

  // Takes these inputs (empty ones are left out) and evaluates every cell.
  void reset(std::span<const CellInput> inputs, EvalClock::time_point now);
  // The same taking the list itself, which becomes the kept list when it has the room `kept_room`
  // gives (it is copied otherwise). `kept`, when given, is called with the kept inputs before any
  // cell is evaluated, for work that reads them beside the evaluation: in reading order, each cell
  // once, viewing the evaluation's own texts, and unchanged until the next `reset` or `update`.
  // `built`, when given, is called with the kept inputs and their trees (as `inputs` and `trees` give
  // them) once the trees are built, before any cell is evaluated, for work that reads them beside the
  // evaluation (they are unchanged until the next `reset` or `update`).
  void reset(std::vector<CellInput>&& inputs, EvalClock::time_point now,
             const std::function<void(std::span<const CellInput>)>& kept = {},
             const std::function<void(std::span<const CellInput>, std::span<const TreePtr>)>& built = {});
  // Takes the inputs of another evaluation and the values it holds for them instead of computing them
  // again (a copy of a sheet): only what reads the clock, and what reads that, is computed, at `now`.
  // The values are then those a `reset` of the same inputs at `now` gives. An evaluation that met a
  // loop is evaluated whole instead.
  void reset_from(const SheetEvaluation& source, EvalClock::time_point now);
  // Takes these inputs, `before`'s after a row or column change moved its cells and rewrote its
  // formulas, with the values `before` holds for them instead of computing them again: only what the
  // change can alter is computed (a formula that names a cell the change deletes or a range it inserts
  // into or deletes from, what reads the clock, and what reads those), at `now`. The values are then
  // those a `reset` of the same inputs at `now` gives. Every cell is computed when the inputs are not
  // exactly `before`'s moved (anything else was written meanwhile), when `before` met a loop, or when
  // the change reaches so many formulas that computing them all costs less. `kept` and `built` as for
  // `reset`.
  void reset_moved(std::vector<CellInput>&& inputs, const SheetEvaluation& before, const model::LineChange& change,
                   EvalClock::time_point now, const std::function<void(std::span<const CellInput>)>& kept = {},
                   const std::function<void(std::span<const CellInput>, std::span<const TreePtr>)>& built = {});
  template <class Map>
    requires std::same_as<std::remove_cv_t<typename Map::key_type>, model::CellRef>
  void reset(const Map& inputs, EvalClock::time_point now) {
    std::vector<CellInput> cells;
    cells.reserve(inputs.size());
    for (const auto& [ref, raw] : inputs) {
      cells.push_back(CellInput{ref, std::string_view(raw)});
    }
    reset(std::span<const CellInput>(cells), now);
  }

  // Applies the changes (of one cell several times: the last wins) and evaluates what they reach, and
  // the cells that read the clock with what reads those.
  void update(std::span<const CellChange> changes, EvalClock::time_point now);

  // The values, one per non-empty input, in reading order.
  std::span<const CellValues::Entry> values() const;
  // A copy of the values, with room for cells added later.
  CellValues copy_values() const;
  const model::CellValue* find(model::CellRef ref) const;
  // The input of a cell, empty when it has none.
  std::string_view raw(model::CellRef ref) const;
  // The inputs in reading order, parallel to `values`.
  std::span<const CellInput> inputs() const;
  // The formula trees in reading order, parallel to `inputs`; null for an input that is no formula.
  std::span<const TreePtr> trees() const { return trees_; }
  std::size_t size() const { return inputs().size(); }

  // What the last `reset` or `update` computed.
  struct Report {
    bool whole = false;           // every cell, as evaluate_sheet does
    std::size_t computed = 0;     // cells set to be computed
    // Those cells in reading order, unless every cell was. Whoever keeps the list past the next update
    // (the search worker) shares it: the next update writes a list of its own while it is shared.
    std::shared_ptr<const std::vector<model::CellRef>> cells;
  };
  const Report& last_report() const { return report_; }

  // Calls `fn(model::CellRef reader)` for each formula cell that names the cell, alone or inside a
  // range (in any branch, evaluated or not).
  template <class Fn>
  void for_each_reader(model::CellRef ref, Fn&& fn) const {
    for_each_plain_reader(ref, fn);
    lookups_.for_each_reader(ref, fn);
  }

 private:
  // The same without the lookups that search a table holding the cell.
  template <class Fn>
  void for_each_plain_reader(model::CellRef ref, Fn&& fn) const {
    cell_readers_.for_each_reader(ref, fn);
    range_readers_.for_each_reader(ref, fn);
  }
  // The cells reached from the roots through their readers, finished depth first (marked in `reached_`);
  // valid until the next call.
  std::span<const std::uint32_t> reach_from(std::span<const std::uint32_t> roots);
  // The same for a change of one cell whose readers are all sums of one range that nothing reads (a
  // column of running sums): its readers in place order, then the cell, into `walk_finished_`; false,
  // with nothing marked, for any other change.
  bool reach_sums(std::uint32_t root);
  // Gives the lists an update works in room for every cell, written once so that its memory is in place.
  void prepare_walk();
  void begin_report(bool whole, std::size_t computed);
  // The list of the report's cells, no longer shared with anyone, to write in; `report_` holds none.
  std::vector<model::CellRef>& own_report_cells();
  // Appends the cells (each marked in `reached_`, none twice) in reading order.
  void append_marked_in_order(std::span<const std::uint32_t> cells, std::vector<model::CellRef>& out) const;
  // Computes the cells again (the cleared ones being gone), those of `reach_sums` when `sums`; false
  // when the evaluation met a loop.
  bool evaluate_round(std::span<const std::uint32_t> finished, std::span<const model::CellRef> cleared, bool sums,
                      EvalClock::time_point now);
  // The lookups not yet reached whose result the round's changes can change (marked in `reached_`).
  std::vector<std::uint32_t> affected_lookups(std::span<const std::uint32_t> finished,
                                              std::span<const model::CellRef> cleared);
  // Whether the cells read a lookup, directly or through other cells (yes when they read many cells).
  bool reads_lookups(std::span<const model::CellRef> cells) const;
  std::uint32_t index_of(model::CellRef ref) const;
  // Notes what the tree reads.
  void add_readings(model::CellRef ref, const ParseResult& tree);
  // Adds what trees read to the indexes, but for the single cells read.
  void take_readings(const TreeReadings& noted);
  // Its parts: the ranges read, and the lookups' tables with the cells that read the clock.
  void take_ranges(const TreeReadings& noted);
  void take_lookups(const TreeReadings& noted);
  void remove_readings(model::CellRef ref, const ParseResult& tree);
  void rebuild_context(std::vector<CellInput> inputs, EvalClock::time_point now);
  // A cell that appears, with its tree.
  struct Insert {
    const CellChange* change;
    TreePtr tree;
  };
  // Removes the cells at the ascending indices and adds the new cells (in reading order) in place,
  // moving only the cells after the first change; every other cell keeps its value.
  void splice_cells(std::span<const std::uint32_t> removed, std::span<Insert> inserted);
  // Every cell computed, then the report of a whole evaluation; the values alone leave the report
  // (and the walk's lists) untouched.
  void evaluate_whole(EvalClock::time_point now);
  void evaluate_values(EvalClock::time_point now);
  // Every reset; the values are taken from `values_of` when given (moved by `change` when given too:
  // the cells to compute again are then added to `roots`), computed otherwise.
  void reset_cells(std::vector<CellInput>&& inputs, EvalClock::time_point now,
                   const std::function<void(std::span<const CellInput>)>& kept,
                   const std::function<void(std::span<const CellInput>, std::span<const TreePtr>)>& built,
                   const SheetEvaluation* values_of, const model::LineChange* change = nullptr,
                   std::vector<std::uint32_t>* roots = nullptr);
  // The values and the lookups' keys of an evaluation of the same inputs, in place of `evaluate_values`.
  void take_values(const SheetEvaluation& source, EvalClock::time_point now);
  // The same for the inputs of an evaluation after a row or column change, with the cells whose values
  // the change can alter (as `reset_moved` tells them) in `roots`; every value computed instead, and no
  // roots, when the inputs are not the source's moved or the roots are too many.
  void take_moved_values(const SheetEvaluation& source, const model::LineChange& change, EvalClock::time_point now,
                         std::vector<std::uint32_t>& roots);
  // Computes the roots again (and what reads them, and the lookups the values reach) after cells were
  // cleared, each a cell's index marked nowhere in `reached_`.
  void evaluate_reached(std::vector<std::uint32_t> roots, std::vector<model::CellRef> cleared,
                        EvalClock::time_point now);

  // The pools of the trees read with the inputs (read before, and so dropped after, the trees).
  std::vector<std::unique_ptr<TreePool>> pools_;
  // The inputs' texts, which the context's inputs view, and parallel to the inputs, in reading order,
  // their trees (formulas only), which the evaluation reads.
  KeptTexts texts_;
  std::vector<TreePtr> trees_;
  // Parallel to the trees: the range of each formula that is one SUM of one range (EvalState::kept_sums).
  std::vector<model::CellRange> sums_;
  std::unique_ptr<EvalContext> context_;
  // Who reads a single cell, and who reads the ranges.
  CellReaders cell_readers_;
  RangeIndex range_readers_;
  // The lookups, by the table they search, with the keys they searched it with.
  LookupReaders lookups_;
  // The values that the cells of lookup tables had before the current round.
  CellMap<model::CellValue> old_values_;
  std::vector<model::CellRef> clock_cells_;
  // One mark per cell for the walk of an update, all clear between updates.
  std::vector<std::uint8_t> reached_;
  // The walk's lists, kept from one update to the next: an update that reaches every cell (a column of
  // running sums) then writes into memory already in place, the first one after a reading as well,
  // instead of taking fresh pages one by one.
  struct WalkFrame {
    std::uint32_t cell;
    std::size_t begin;
    std::size_t at;
  };
  std::vector<std::uint32_t> walk_finished_;
  std::vector<std::uint32_t> walk_next_;
  std::vector<WalkFrame> walk_path_;
  // The readers a change of one cell reaches when they are all sums (`reach_sums`): those of the cell
  // itself, then those of each part of the ranges holding it. A reader is claimed in `reached_` by the
  // part that meets it first. Kept with their room like the lists above.
  struct SumsReach {
    std::vector<std::uint32_t> finished;
    std::vector<model::CellRef> report;
    std::vector<model::CellRef> to_ask;
    bool sums = true;
  };
  std::vector<SumsReach> sums_reach_;
  // The cells a round computes, told to the kept memos; kept with its room like the lists above.
  ChangedCells changed_;
  bool loops_ = false;
  Report report_;
  // The list `report_` shares, written by the update; it keeps its room from one update to the next
  // unless someone still holds it.
  std::shared_ptr<std::vector<model::CellRef>> report_cells_ = std::make_shared<std::vector<model::CellRef>>();
};

}  // namespace sheets::formula
