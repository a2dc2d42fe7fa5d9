// The aggregate and conditional functions. Ranges are streamed (only populated cells are visited), so
// SUM, COUNTIF or COUNTBLANK over the whole grid cost what the sheet holds, not the range's area.
//
// SUM keeps, per evaluation, the running sums of every range origin it has seen (aggregate_caches.h): a
// column of =SUM(A$1:An) formulas then adds each cell once instead of once per formula, with exactly
// the additions, in the same order, that summing each range from its first cell would make.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "formula/aggregate_caches.h"
#include "formula/criteria.h"
#include "formula/function_args.h"
#include "formula/function_registry.h"

namespace sheets::formula {
namespace {

using model::CellRange;
using model::CellValue;
using model::FormulaError;

// --- gathering numbers

// Calls `take(x)` for every number of every argument in order (rows ascending, then columns, within a
// range); the first error value ends the walk and is returned.
template <class Take>
std::optional<FormulaError> collect_numbers(EvalContext& ctx, const CallArgs& args, Take take) {
  std::optional<FormulaError> error;
  for (std::size_t i = 0; i < args.size() && !error; ++i) {
    eval_argument_values(ctx, args[i]).for_each([&](std::uint64_t, const CellValue& value) {
      if (const auto* e = std::get_if<FormulaError>(&value)) {
        error = *e;
        return false;
      }
      if (const auto x = aggregate_number(value)) {
        take(*x);
      }
      return true;
    });
  }
  return error;
}

// --- SUM

// Adds the values of one argument to `total` in order; the first error value ends the walk and is returned.
std::optional<FormulaError> add_values(const ArgumentValues& values, double& total) {
  std::optional<FormulaError> error;
  values.for_each([&](std::uint64_t, const CellValue& value) {
    if (const auto* e = std::get_if<FormulaError>(&value)) {
      error = *e;
      return false;
    }
    if (const auto x = aggregate_number(value)) {
      total += *x;
    }
    return true;
  });
  return error;
}

CellValue eval_sum(EvalContext& ctx, const CallArgs& args) {
  double total = -0.0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto* range = std::get_if<CellRange>(&args[i].node);
    // -0 + s is s exactly, so a range met while nothing has been added yet may start from its
    // origin's running sum.
    if (range != nullptr && total == 0.0 && std::signbit(total)) {
      const CellValue sum = range_total(ctx, *range);
      if (!std::holds_alternative<double>(sum)) {
        return sum;
      }
      total = std::get<double>(sum);
      continue;
    }
    if (const auto error = add_values(eval_argument_values(ctx, args[i]), total)) {
      return *error;
    }
  }
  return total;
}

CellValue eval_product(EvalContext& ctx, const CallArgs& args) {
  double product = 1.0;
  const auto error = collect_numbers(ctx, args, [&](double x) { product *= x; });
  return error ? CellValue{*error} : CellValue{product};
}

CellValue eval_average(EvalContext& ctx, const CallArgs& args) {
  double sum = -0.0;
  std::uint64_t count = 0;
  const auto error = collect_numbers(ctx, args, [&](double x) {
    sum += x;
    ++count;
  });
  if (error) {
    return *error;
  }
  return count == 0 ? CellValue{FormulaError::DivZero} : CellValue{sum / static_cast<double>(count)};
}

// The IEEE total order: -NaN, -inf .. -0, +0 .. +inf, +NaN.
bool total_order_less(double a, double b) {
  const auto key = [](double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

std::optional<double> median(std::vector<double> numbers) {
  if (numbers.empty()) {
    return std::nullopt;
  }
  std::sort(numbers.begin(), numbers.end(), total_order_less);
  const std::size_t mid = numbers.size() / 2;
  if (numbers.size() % 2 == 1) {
    return numbers[mid];
  }
  const double a = numbers[mid - 1];
  const double b = numbers[mid];
  constexpr double kHalfMax = 8.988465674311579e307;
  if (std::fabs(a) > kHalfMax || std::fabs(b) > kHalfMax) {
    return a * 0.5 + b * 0.5;
  }
  return (a + b) * 0.5;
}

CellValue eval_median(EvalContext& ctx, const CallArgs& args) {
  std::vector<double> numbers;
  if (const auto error = collect_numbers(ctx, args, [&](double x) { numbers.push_back(x); })) {
    return *error;
  }
  const auto result = median(std::move(numbers));
  return result ? CellValue{*result} : CellValue{FormulaError::Num};
}

// MIN and MAX: 0 for no numbers at all; otherwise the fold from +inf (MIN) or -inf (MAX), passing
// over not-a-number.
template <bool Max>
CellValue eval_extreme(EvalContext& ctx, const CallArgs& args) {
  double best = Max ? -INFINITY : INFINITY;
  bool any = false;
  const auto error = collect_numbers(ctx, args, [&](double x) {
    any = true;
    if (!std::isnan(x) && (Max ? x > best : x < best)) {
      best = x;
    }
  });
  if (error) {
    return *error;
  }
  return any ? best : 0.0;
}

// --- counts

enum class CountKind { Numbers, NonEmpty, Blank };

template <CountKind Kind>
CellValue eval_count(EvalContext& ctx, const CallArgs& args) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgumentValues values = eval_argument_values(ctx, args[i]);
    std::uint64_t visited = 0;
    values.for_each([&](std::uint64_t, const CellValue& value) {
      ++visited;
      const bool empty = std::holds_alternative<model::Empty>(value);
      switch (Kind) {
        case CountKind::Numbers: count += std::holds_alternative<double>(value) ? 1 : 0; break;
        case CountKind::NonEmpty: count += empty ? 0 : 1; break;
        case CountKind::Blank: count += empty ? 1 : 0; break;
      }
    });
    if (Kind == CountKind::Blank) {
      count += values.size() - visited;  // cells without input
    }
  }
  return static_cast<double>(count);
}

// --- conditional functions

struct CriterionPair {
  ArgumentValues values;
  Criterion criterion;
};

struct ConditionalTotals {
  double sum = 0.0;
  std::uint64_t count = 0;  // matching positions (with a sum range: those whose sum value converts)
};

// How many of the range's positions pass `x op n`, cells without input counting as 0.
std::uint64_t count_passing(const SortedNumbers& sorted, Criterion::Op op, double n) {
  const auto& v = sorted.numbers;
  const auto below = static_cast<std::uint64_t>(std::lower_bound(v.begin(), v.end(), n) - v.begin());
  const auto not_above = static_cast<std::uint64_t>(std::upper_bound(v.begin(), v.end(), n) - v.begin());
  const auto total = static_cast<std::uint64_t>(v.size());
  const auto with_absent = [&](bool zero_passes, std::uint64_t count) { return count + (zero_passes ? sorted.absent : 0); };
  if (std::isnan(n)) {
    return op == Criterion::Op::NotEqual ? total + sorted.not_a_number + sorted.absent : 0;
  }
  switch (op) {
    case Criterion::Op::Less: return with_absent(0.0 < n, below);
    case Criterion::Op::LessEqual: return with_absent(0.0 <= n, not_above);
    case Criterion::Op::Greater: return with_absent(0.0 > n, total - not_above);
    case Criterion::Op::GreaterEqual: return with_absent(0.0 >= n, total - below);
    case Criterion::Op::Equal: return with_absent(0.0 == n, not_above - below);
    case Criterion::Op::NotEqual: return with_absent(0.0 != n, total - (not_above - below) + sorted.not_a_number);
    case Criterion::Op::Plain: break;
  }
  return 0;
}

bool same_cells(const ArgumentValues& a, const ArgumentValues& b) { return a.range() && a.range() == b.range(); }

// Folds the positions below the shortest list where every criterion holds, pairing lists by position
// in their row-by-row order. With `sum_values`, a position counts when its sum value converts to a
// number, and that number is added. Only populated cells are visited: when some criterion rejects
// Empty, the cells of its range drive the walk; otherwise every position outside the union of
// populated cells matches with an Empty sum value (which adds 0), and is counted without a visit.
ConditionalTotals conditional_fold(EvalContext& ctx, const std::vector<CriterionPair>& pairs,
                                   const ArgumentValues* sum_values) {
  ConditionalTotals totals;
  if (pairs.empty()) {
    return totals;
  }
  // Counting one range against a numeric comparison: binary searches in its sorted numbers.
  if (pairs.size() == 1 && sum_values == nullptr && pairs.front().values.range()) {
    if (const auto comparison = pairs.front().criterion.numeric_comparison()) {
      if (const SortedNumbers* sorted = sorted_numbers(ctx, *pairs.front().values.range())) {
        totals.count = count_passing(*sorted, comparison->first, comparison->second);
        return totals;
      }
    }
  }
  std::uint64_t length = sum_values ? sum_values->size() : UINT64_MAX;
  for (const CriterionPair& pair : pairs) {
    length = std::min(length, pair.values.size());
  }
  const auto take = [&](std::uint64_t position, const CellValue* known, const ArgumentValues* known_in) {
    for (const CriterionPair& pair : pairs) {
      const bool reuse = known_in != nullptr && (&pair.values == known_in || same_cells(pair.values, *known_in));
      if (!pair.criterion.matches(reuse ? *known : pair.values.at(position))) {
        return;
      }
    }
    if (sum_values == nullptr) {
      ++totals.count;
      return;
    }
    const bool reuse = known_in != nullptr && same_cells(*sum_values, *known_in);
    if (const auto x = value_as_number(reuse ? *known : sum_values->at(position))) {
      totals.sum += *x;
      ++totals.count;
    }
  };

  const CriterionPair* driver = nullptr;
  for (const CriterionPair& pair : pairs) {
    if (!pair.criterion.matches(CellValue{})) {
      driver = &pair;
      break;
    }
  }
  if (driver != nullptr) {
    driver->values.for_each([&](std::uint64_t position, const CellValue& value) {
      if (position >= length) {
        return false;
      }
      take(position, &value, &driver->values);
      return true;
    });
    return totals;
  }

  // Every criterion holds for Empty: walk the union of the populated positions.
  std::vector<const ArgumentValues*> lists;
  for (const CriterionPair& pair : pairs) {
    lists.push_back(&pair.values);
  }
  if (sum_values != nullptr) {
    lists.push_back(sum_values);
  }
  const bool one_list = std::all_of(lists.begin(), lists.end(), [&](const ArgumentValues* list) {
    return list == lists.front() || same_cells(*list, *lists.front());
  });
  std::uint64_t visited = 0;
  if (one_list) {
    lists.front()->for_each([&](std::uint64_t position, const CellValue& value) {
      if (position >= length) {
        return false;
      }
      ++visited;
      take(position, &value, lists.front());
      return true;
    });
  } else {
    std::vector<std::uint64_t> positions;
    for (const ArgumentValues* list : lists) {
      list->for_each([&](std::uint64_t position, const CellValue&) {
        if (position >= length) {
          return false;
        }
        positions.push_back(position);
        return true;
      });
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    visited = positions.size();
    for (const std::uint64_t position : positions) {
      take(position, nullptr, nullptr);
    }
  }
  totals.count += length - visited;
  return totals;
}

// COUNTIF, SUMIF and AVERAGEIF: an error criterion is matched like any other value.
ConditionalTotals single_condition(EvalContext& ctx, const CallArgs& args, bool with_sum) {
  std::vector<CriterionPair> pairs;
  pairs.push_back({eval_argument_values(ctx, args[0]), Criterion::from(args.value(1))});
  if (!with_sum) {
    return conditional_fold(ctx, pairs, nullptr);
  }
  if (args.size() > 2) {
    const ArgumentValues sum_values = eval_argument_values(ctx, args[2]);
    return conditional_fold(ctx, pairs, &sum_values);
  }
  return conditional_fold(ctx, pairs, &pairs.front().values);
}

CellValue eval_countif(EvalContext& ctx, const CallArgs& args) {
  return static_cast<double>(single_condition(ctx, args, false).count);
}

CellValue eval_sumif(EvalContext& ctx, const CallArgs& args) { return single_condition(ctx, args, true).sum; }

CellValue average_of(const ConditionalTotals& totals) {
  if (totals.count == 0) {
    return FormulaError::DivZero;
  }
  return totals.sum / static_cast<double>(totals.count);
}

CellValue eval_averageif(EvalContext& ctx, const CallArgs& args) {
  return average_of(single_condition(ctx, args, true));
}

// The (range, criterion) pairs from `first` on; a trailing unpaired argument is ignored. The first
// error criterion is the result, and no argument after it is read (the pairs are Lazy).
tl::expected<std::vector<CriterionPair>, FormulaError> criterion_pairs(EvalContext& ctx, const CallArgs& args,
                                                                      std::size_t first) {
  std::vector<CriterionPair> pairs;
  for (std::size_t i = first; i + 1 < args.size(); i += 2) {
    ArgumentValues values = eval_argument_values(ctx, args[i]);
    const CellValue criterion = eval_expr(ctx, args[i + 1]);
    if (const auto* error = std::get_if<FormulaError>(&criterion)) {
      return tl::unexpected(*error);
    }
    pairs.push_back({std::move(values), Criterion::from(criterion)});
  }
  return pairs;
}

CellValue eval_countifs(EvalContext& ctx, const CallArgs& args) {
  const auto pairs = criterion_pairs(ctx, args, 0);
  if (!pairs) {
    return pairs.error();
  }
  return static_cast<double>(conditional_fold(ctx, *pairs, nullptr).count);
}

tl::expected<ConditionalTotals, FormulaError> sum_conditions(EvalContext& ctx, const CallArgs& args) {
  const ArgumentValues sum_values = eval_argument_values(ctx, args[0]);
  const auto pairs = criterion_pairs(ctx, args, 1);
  if (!pairs) {
    return tl::unexpected(pairs.error());
  }
  return conditional_fold(ctx, *pairs, &sum_values);
}

CellValue eval_sumifs(EvalContext& ctx, const CallArgs& args) {
  const auto totals = sum_conditions(ctx, args);
  return totals ? CellValue{totals->sum} : CellValue{totals.error()};
}

CellValue eval_averageifs(EvalContext& ctx, const CallArgs& args) {
  const auto totals = sum_conditions(ctx, args);
  return totals ? average_of(*totals) : CellValue{totals.error()};
}

constexpr FunctionSpec kAggregateFunctions[] = {
    {.name = "SUM", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .result = ResultFormat::FoldsArguments, .body = &eval_sum},
    {.name = "PRODUCT", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .result = ResultFormat::FoldsArguments, .body = &eval_product},
    {.name = "AVERAGE", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .result = ResultFormat::FoldsArguments, .body = &eval_average},
    {.name = "MEDIAN", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .result = ResultFormat::FoldsArguments, .body = &eval_median},
    {.name = "MIN", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .result = ResultFormat::FoldsArguments, .body = &eval_extreme<false>},
    {.name = "MAX", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .result = ResultFormat::FoldsArguments, .body = &eval_extreme<true>},
    {.name = "COUNT", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .body = &eval_count<CountKind::Numbers>},
    {.name = "COUNTA", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .body = &eval_count<CountKind::NonEmpty>},
    {.name = "COUNTBLANK", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference,
     .body = &eval_count<CountKind::Blank>},
    {.name = "SUMIF", .min_args = 2, .max_args = 3, .args = {ArgKind::Reference, ArgKind::Any, ArgKind::Reference},
     .body = &eval_sumif},
    {.name = "COUNTIF", .min_args = 2, .max_args = 2, .args = {ArgKind::Reference, ArgKind::Any},
     .body = &eval_countif},
    {.name = "AVERAGEIF", .min_args = 2, .max_args = 3, .args = {ArgKind::Reference, ArgKind::Any, ArgKind::Reference},
     .body = &eval_averageif},
    {.name = "COUNTIFS", .min_args = 0, .max_args = kAnyArgs, .body = &eval_countifs},
    {.name = "SUMIFS", .min_args = 1, .max_args = kAnyArgs, .body = &eval_sumifs},
    {.name = "AVERAGEIFS", .min_args = 1, .max_args = kAnyArgs, .body = &eval_averageifs},
};

}  // namespace

std::span<const FunctionSpec> aggregate_functions() { return kAggregateFunctions; }

CellValue range_total(EvalContext& ctx, const CellRange& range) {
  if (const auto sum = range_sum(ctx, range)) {
    return sum_value(*sum);
  }
  double total = -0.0;
  if (const auto error = add_values(ArgumentValues(ctx, range), total)) {
    return *error;
  }
  return total;
}

}  // namespace sheets::formula
