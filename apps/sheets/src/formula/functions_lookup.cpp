// The lookup functions. VLOOKUP, HLOOKUP, INDEX and MATCH read their table's shape from the expression
// (a cell or a range as written) and fetch only the cells they need.
//
// Exact matches go through an index of the searched line (`ExactIndex`), kept in the context's memo per
// line (across the changes of a kept evaluation, cut back to the line's first changed cell) and keyed
// by the matching rule itself (numbers when both sides convert, else display texts ignoring ASCII
// case), each key holding its first position. The index grows only as far as a lookup's own scan would
// reach (up to the first match), so it reads no cell that scanning in order would not have read, and
// every result is the first match in order. Each lookup notes its table and key with the context, so
// that a kept evaluation finds the lookups a table change can reach (lookup_readers.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "formula/function_args.h"
#include "formula/function_registry.h"
#include "model/ascii.h"
#include "model/numeric.h"

namespace sheets::formula {
namespace {

using model::CellRange;
using model::CellValue;
using model::FormulaError;
using model::ascii_lower;

const CellValue kEmpty{model::Empty{}};

// A searched line of cells: one column or one row, a range whose width or height is 1, so that a
// cell's position in it is its distance from the first cell.
CellRange line_from(const CellRange& line, std::uint64_t from) {
  CellRange rest = line;
  if (line.width() == 1) {
    rest.r0 = static_cast<std::uint32_t>(line.r0 + from);
  } else {
    rest.c0 = static_cast<std::uint32_t>(line.c0 + from);
  }
  return rest;
}

struct ExactIndex {
  std::uint32_t uses = 0;     // exact lookups in this line so far
  std::uint64_t scanned = 0;  // positions [0, scanned) are indexed
  // Cells that convert to numbers, by number (-0 stored as 0; not-a-number never matches).
  std::unordered_map<double, std::uint64_t> numbers;
  // Cells that do not convert, by ASCII-lower-cased display text.
  std::unordered_map<std::string, std::uint64_t> texts;
  // Cells that convert but whose display text is not a number (truth values, Empty, infinities,
  // not-a-number), by lower-cased display text: a key that does not convert compares with them by text.
  std::unordered_map<std::string, std::uint64_t> word_numbers;

  void add(std::uint64_t position, const CellValue& value) {
    if (const auto number = value_as_number(value)) {
      if (!std::isnan(*number)) {
        numbers.try_emplace(*number == 0.0 ? 0.0 : *number, position);
      }
      const auto* finite = std::get_if<double>(&value);
      const bool numeric_text = std::holds_alternative<std::string>(value);
      if (!numeric_text && (finite == nullptr || !std::isfinite(*finite))) {
        word_numbers.try_emplace(ascii_lower(value_display_text(value)), position);
      }
      return;
    }
    texts.try_emplace(ascii_lower(value_display_text(value)), position);
  }

  // The first indexed position whose cell equals the key, as `values_equal` decides.
  std::optional<std::uint64_t> find(const CellValue& key) const {
    std::optional<std::uint64_t> best;
    const auto consider = [&](const auto& map, const auto& k) {
      if (const auto it = map.find(k); it != map.end() && (!best || it->second < *best)) {
        best = it->second;
      }
    };
    const std::string text = ascii_lower(value_display_text(key));
    if (const auto number = value_as_number(key)) {
      if (!std::isnan(*number)) {
        consider(numbers, *number == 0.0 ? 0.0 : *number);
      }
      consider(texts, text);
    } else {
      consider(texts, text);
      consider(word_numbers, text);
    }
    return best;
  }
};

struct ExactIndexes {
  std::unordered_map<CellRange, ExactIndex, CellRangeHash> lines;
  std::uint64_t entries = 0;  // cells indexed, over all lines

  // A line's index stays valid up to its first changed cell (each key holds its first position); it
  // is extended again from there by the next lookup that scans past it.
  void forget(const ChangedCells& changed) {
    std::erase_if(lines, [](const auto& line) { return line.second.scanned == 0; });
    for (auto& [line, index] : lines) {
      const auto first = changed.first_in(line);
      if (!first || *first >= index.scanned) {
        continue;
      }
      const std::uint64_t from = *first;
      const auto past = [&](const auto& entry) { return entry.second >= from; };
      const std::uint64_t erased = std::erase_if(index.numbers, past) + std::erase_if(index.texts, past) +
                                   std::erase_if(index.word_numbers, past);
      entries -= std::min(entries, erased);
      index.scanned = from;
    }
  }
};

// A line is indexed from its second exact lookup on (lines that are each searched once, such as
// A$1:A1, A$1:A2, ..., would otherwise keep one index per line), and no more than this many cells in
// all; past that, lines are scanned.
constexpr std::uint64_t kMaxIndexedCells = std::uint64_t{1} << 22;

// Scans the line from `from` for the first cell equal to the key, cells without input counting as
// Empty. `on_cell` sees every position read, in order, and may stop the scan by returning false.
template <class OnCell>
std::optional<std::uint64_t> scan_exact(EvalContext& ctx, const CellRange& line, std::uint64_t from,
                                        const CellValue& key, OnCell on_cell) {
  const std::uint64_t length = line.area();
  if (from >= length) {
    return std::nullopt;
  }
  const bool empty_matches = values_equal(kEmpty, key);
  std::optional<std::uint64_t> found;
  std::uint64_t next = from;  // the first position not yet read
  bool stopped = false;
  ArgumentValues(ctx, line_from(line, from)).for_each([&](std::uint64_t offset, const CellValue& value) {
    const std::uint64_t at = from + offset;
    if (at > next) {
      if (!on_cell(next, kEmpty)) {
        stopped = true;
        return false;
      }
      if (empty_matches) {
        found = next;
        return false;
      }
    }
    next = at + 1;
    if (!on_cell(at, value)) {
      stopped = true;
      return false;
    }
    if (values_equal(value, key)) {
      found = at;
      return false;
    }
    return true;
  });
  if (!found && !stopped && next < length && on_cell(next, kEmpty) && empty_matches) {
    found = next;
  }
  return found;
}

// The first position of the line whose cell equals the key, through the line's index.
std::optional<std::uint64_t> exact_position(EvalContext& ctx, const CellRange& line, const CellValue& key) {
  // unordered_map entries keep their address while others are added, so `index` stays valid when
  // reading a cell below evaluates another lookup.
  ExactIndexes& indexes = ctx.memo<ExactIndexes>();
  ExactIndex& index = indexes.lines[line];
  if (const auto found = index.find(key)) {
    return found;
  }
  const auto plain = [](std::uint64_t, const CellValue&) { return true; };
  if ((index.uses < 2 && ++index.uses < 2) || indexes.entries >= kMaxIndexedCells) {
    return scan_exact(ctx, line, index.scanned, key, plain);
  }
  std::optional<std::uint64_t> stalled_at;
  const auto found = scan_exact(ctx, line, index.scanned, key, [&](std::uint64_t at, const CellValue& value) {
    if (at < index.scanned) {
      return true;  // indexed meanwhile by a lookup that this one's reading started
    }
    if (may_be_transient(value)) {
      stalled_at = at;
      return false;
    }
    index.add(at, value);
    index.scanned = at + 1;
    ++indexes.entries;
    return true;
  });
  if (found) {
    return found;
  }
  if (!stalled_at) {
    index.scanned = std::max(index.scanned, line.area());
    return std::nullopt;
  }
  // Past a reading that cannot be kept, scan in order without indexing.
  return scan_exact(ctx, line, *stalled_at, key, plain);
}

// Approximate matching over a line assumed sorted: the last position of the run from the start where
// `in_order(cell)` holds. Empty cells are passed over, so spare blank cells in a table change nothing.
template <class InOrder>
std::optional<std::uint64_t> approximate_position(EvalContext& ctx, const CellRange& line, InOrder in_order) {
  std::optional<std::uint64_t> last;
  ArgumentValues(ctx, line).for_each([&](std::uint64_t position, const CellValue& value) {
    if (std::holds_alternative<model::Empty>(value)) {
      return true;
    }
    if (!in_order(value)) {
      return false;
    }
    last = position;
    return true;
  });
  return last;
}

// An index argument truncated toward zero, or nothing when it does not convert. The index arguments
// are Lazy: each is read only once the arguments before it are found valid.
std::optional<std::int64_t> whole_number(EvalContext& ctx, const FormulaExpr& expr) {
  const auto number = optional_number(ctx, expr);
  return number ? std::optional(model::saturating_to_i64(*number)) : std::nullopt;
}

template <bool Horizontal>
CellValue table_lookup(EvalContext& ctx, const CallArgs& args) {
  const CellValue& key = args.value(0);  // an error key has answered
  const auto table = reference_bounds(args[1]);
  if (!table) {
    return FormulaError::Ref;
  }
  const auto n = whole_number(ctx, args[2]);
  if (!n || *n < 1) {
    return FormulaError::Value;
  }
  const std::uint64_t result_line = (Horizontal ? std::uint64_t{table->r0} : std::uint64_t{table->c0}) +
                                    static_cast<std::uint64_t>(*n) - 1;
  if (result_line > (Horizontal ? table->r1 : table->c1)) {
    return FormulaError::Ref;
  }
  bool exact = false;
  if (args.size() > 3) {
    const auto flag = optional_number(ctx, args[3]);
    exact = flag && *flag == 0.0;
  }
  const CellRange line = Horizontal ? CellRange{table->c0, table->r0, table->c1, table->r0}
                                    : CellRange{table->c0, table->r0, table->c0, table->r1};
  ctx.note_lookup(*table, Horizontal ? LookupKind::Horizontal : LookupKind::Vertical,
                  exact ? LookupMatch::Exact : LookupMatch::Ascending, key);
  const auto position = exact ? exact_position(ctx, line, key)
                              : approximate_position(ctx, line, [&](const CellValue& cell) { return value_le(cell, key); });
  if (!position) {
    return FormulaError::NotAvailable;
  }
  const auto result = static_cast<std::uint32_t>(result_line);
  const auto along = static_cast<std::uint32_t>(*position);
  return Horizontal ? eval_cell_ref(ctx, table->c0 + along, result) : eval_cell_ref(ctx, result, table->r0 + along);
}

CellValue index_lookup(EvalContext& ctx, const CallArgs& args) {
  const auto bounds = reference_bounds(args[0]);
  if (!bounds) {
    return FormulaError::Ref;
  }
  const std::int64_t row_value = args.size() > 1 ? whole_number(ctx, args[1]).value_or(0) : 0;
  const std::optional<std::int64_t> column_value = args.size() > 2 ? whole_number(ctx, args[2]) : std::nullopt;
  std::int64_t row = row_value;
  std::int64_t col = 1;
  if (column_value) {
    col = *column_value;
  } else if (bounds->r0 == bounds->r1) {
    row = 1;
    col = row_value;
  }
  if (row < 1 || col < 1) {
    return FormulaError::Value;
  }
  if (static_cast<std::uint64_t>(col) > bounds->width() || static_cast<std::uint64_t>(row) > bounds->height()) {
    return FormulaError::Ref;
  }
  return eval_cell_ref(ctx, static_cast<std::uint32_t>(bounds->c0 + col - 1),
                       static_cast<std::uint32_t>(bounds->r0 + row - 1));
}

CellValue match_position(EvalContext& ctx, const CallArgs& args) {
  const CellValue& key = args.value(0);
  const auto bounds = reference_bounds(args[1]);
  if (!bounds) {
    return FormulaError::NotAvailable;
  }
  std::int64_t type = 1;
  if (args.size() > 2) {
    type = whole_number(ctx, args[2]).value_or(1);
  }
  const CellRange line = bounds->r0 == bounds->r1 ? *bounds : CellRange{bounds->c0, bounds->r0, bounds->c0, bounds->r1};
  ctx.note_lookup(*bounds, LookupKind::Match,
                  type == 0 ? LookupMatch::Exact : (type > 0 ? LookupMatch::Ascending : LookupMatch::Descending), key);
  std::optional<std::uint64_t> position;
  if (type == 0) {
    position = exact_position(ctx, line, key);
  } else if (type > 0) {
    position = approximate_position(ctx, line, [&](const CellValue& cell) { return value_le(cell, key); });
  } else {
    position = approximate_position(ctx, line, [&](const CellValue& cell) { return value_le(key, cell); });
  }
  return position ? CellValue{static_cast<double>(*position + 1)} : CellValue{FormulaError::NotAvailable};
}

CellValue eval_choose(EvalContext& ctx, const CallArgs& args) {
  const auto number = args.maybe_number(0);
  const auto k = number ? std::optional(model::saturating_to_i64(*number)) : std::nullopt;
  if (!k || *k < 1 || static_cast<std::uint64_t>(*k) >= args.size()) {
    return FormulaError::Value;
  }
  return eval_expr(ctx, args[static_cast<std::size_t>(*k)]);
}

constexpr FunctionSpec kLookupFunctions[] = {
    {.name = "VLOOKUP", .min_args = 3, .max_args = 4, .args = {ArgKind::Value, ArgKind::Reference},
     .body = &table_lookup<false>},
    {.name = "HLOOKUP", .min_args = 3, .max_args = 4, .args = {ArgKind::Value, ArgKind::Reference},
     .body = &table_lookup<true>},
    {.name = "INDEX", .min_args = 1, .max_args = 3, .too_few = FormulaError::Ref, .args = {ArgKind::Reference},
     .body = &index_lookup},
    {.name = "MATCH", .min_args = 2, .max_args = 3, .args = {ArgKind::Any, ArgKind::Reference},
     .body = &match_position},
    {.name = "CHOOSE", .min_args = 1, .max_args = kAnyArgs, .too_few = FormulaError::Value,
     .args = {ArgKind::MaybeNumber},
     .rest = ArgKind::Lazy, .body = &eval_choose},
};

}  // namespace

std::span<const FunctionSpec> lookup_functions() { return kLookupFunctions; }

}  // namespace sheets::formula
