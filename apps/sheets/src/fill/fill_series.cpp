/*
 * Builds the cells that a drag-fill writes after a run of seed cells. detect_fill_series picks one
 * strategy per fill. If any seed is a formula, the seeds repeat with their references shifted.
 * All-number seeds continue linearly; dates continue by calendar month when they share a day of
 * the month, otherwise by rounded day serials. Texts continue through weekday or month name lists,
 * or through a trailing number with its zero padding kept. Anything else repeats the seeds. Each
 * output holds raw input text and an optional format, usually cycled from the seeds; step and
 * count arithmetic saturates rather than overflowing.
 */
#include "fill/fill_series.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "formula/evaluator.h"
#include "formula/references.h"
#include "formula/text_format.h"
#include "model/ascii.h"
#include "model/numeric.h"
#include "model/serial_date.h"
#include "model/typed_input.h"

namespace sheets::fill {

namespace {

using model::NumberFormat;
using model::NumberFormatKind;

// Indexed from Sunday; name_series wraps indices modulo the list length, so Sat continues with
// Sun.
constexpr std::array<std::string_view, 7> kShortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
// Tried in this order: "May" is in both month lists and is found in the short one first.
constexpr std::array<std::span<const std::string_view>, 4> kNameLists{
    std::span<const std::string_view>(model::kMonthAbbreviations),
    std::span<const std::string_view>(formula::kMonthNames),
    std::span<const std::string_view>(kShortDays), std::span<const std::string_view>(kLongDays)};

// On overflow the result clamps to the maximum when the operands share a sign and to the minimum
// otherwise: INT64_MAX * 2 gives INT64_MAX.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
  }
  return product;
}

// Addition overflows only when both operands have the same sign, so the sign of `a` gives the
// direction of the clamp.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return sum;
}

std::int64_t as_i64(std::size_t n) {
  return n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(n);
}

bool is_number(const CellSnapshot& cell) { return std::holds_alternative<double>(cell.value); }

bool has_kind(const CellSnapshot& cell, NumberFormatKind kind) {
  return cell.format.has_value() && cell.format->kind == kind;
}

// Output k takes the format of seed k mod n: seeds A, B give A, B, A, B, and so on.
const std::optional<NumberFormat>& cycled_format(std::span<const CellSnapshot> seeds, std::size_t k) {
  return seeds[k % seeds.size()].format;
}

// A generated text is stored the way typing it after an apostrophe would store it, so that "008"
// stays the text 008 instead of reading as the number 8.
std::string text_input(const std::string& text) {
  return model::parse_typed_input("'" + text, model::Currency::USD).raw;
}

// Expects every seed to hold a double; detect_fill_series checks is_number before any caller runs.
std::vector<double> seed_numbers(std::span<const CellSnapshot> seeds) {
  std::vector<double> values;
  values.reserve(seeds.size());
  for (const CellSnapshot& seed : seeds) {
    values.push_back(std::get<double>(seed.value));
  }
  return values;
}

std::vector<FillCell> numeric_series(std::span<const CellSnapshot> seeds, std::size_t count) {
  const std::vector<double> values = seed_numbers(seeds);
  std::vector<FillCell> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    // A single seed repeats its value. Otherwise position n + k continues after the last seed:
    // seeds 1, 2 give 3, 4.
    const double value = values.size() == 1 ? values.front() : extrapolate_linear(values, seeds.size() + k);
    out.push_back({fill_number_text(value), cycled_format(seeds, k)});
  }
  return out;
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  constexpr std::array<std::uint32_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The common month step of dates that share their day of the month, or nothing.
std::optional<std::int64_t> month_step(std::span<const model::CivilDate> dates) {
  if (dates.size() < 2) {
    return std::nullopt;
  }
  // Counts months across years, so January 31 and March 31 of the same year give a step of 2.
  const auto month_number = [](const model::CivilDate& d) { return 12 * d.year + d.month; };
  const std::int64_t step = month_number(dates[1]) - month_number(dates[0]);
  // Seeds in the same month have no month step and fall through to the day-serial extrapolation.
  if (step == 0) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < dates.size(); ++i) {
    if (dates[i].day != dates[0].day || month_number(dates[i]) - month_number(dates[i - 1]) != step) {
      return std::nullopt;
    }
  }
  return step;
}

std::vector<FillCell> date_series(std::span<const CellSnapshot> seeds, std::size_t count) {
  std::vector<double> serials;
  std::vector<model::CivilDate> dates;
  for (const CellSnapshot& seed : seeds) {
    // floor drops any time-of-day fraction, so only whole days take part.
    serials.push_back(std::floor(std::get<double>(seed.value)));
    dates.push_back(model::serial_to_date(serials.back()));
  }
  // All seeds have a Date format here, so dereferencing the last seed's format is valid; its
  // parameter applies to every output.
  const NumberFormat format{NumberFormatKind::Date, seeds.back().format->param};
  std::vector<FillCell> out;
  out.reserve(count);
  if (const auto step = month_step(dates)) {
    const model::CivilDate& last = dates.back();
    // A zero-based month count, so floor_mod yields 0..11 and the + 1 gives months 1..12.
    const std::int64_t base = 12 * last.year + static_cast<std::int64_t>(last.month) - 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t month_number = saturating_add(base, saturating_mul(*step, as_i64(k) + 1));
      const std::int64_t year = model::floor_div(month_number, 12);
      const auto month = static_cast<std::uint32_t>(model::floor_mod(month_number, 12) + 1);
      // The day always comes from the last seed. Seeds January 31 and March 31 continue May 31,
      // Jul 31, Sep 30, Nov 30, Jan 31, so a short month does not shorten the later ones.
      const std::uint32_t day = std::min(last.day, days_in_month(year, month));
      out.push_back({fill_number_text(model::date_to_serial(year, month, day)), format});
    }
    return out;
  }
  for (std::size_t k = 0; k < count; ++k) {
    // The day serials continue linearly and are rounded; a single date advances one day per cell.
    out.push_back({fill_number_text(std::round(extrapolate_series(serials, seeds.size() + k))), format});
  }
  return out;
}

std::optional<std::vector<FillCell>> name_series(std::span<const CellSnapshot> seeds,
                                                 std::span<const std::string> texts, std::size_t count) {
  for (const std::span<const std::string_view> list : kNameLists) {
    std::vector<std::int64_t> indices;
    for (const std::string& text : texts) {
      // Matching trims white space and ignores ASCII case; the output uses the list's own
      // spelling, so "mon", "tue" continue as "Wed".
      const std::string_view trimmed = model::trim_white_space(text);
      const auto found = std::find_if(list.begin(), list.end(), [&](std::string_view name) {
        return model::equals_ignoring_ascii_case(trimmed, name);
      });
      // One unknown text abandons this list; the indices come up short and the next list is tried.
      if (found == list.end()) {
        break;
      }
      indices.push_back(found - list.begin());
    }
    if (indices.size() != texts.size()) {
      continue;
    }
    const auto length = static_cast<std::int64_t>(list.size());
    // The step stays 1 for a single seed, for uneven gaps and for repeated names: Mon, Wed, Thu
    // continue with Fri.
    std::int64_t step = 1;
    if (indices.size() >= 2) {
      // floor_mod makes gaps wrap forward: Sat (6) then Sun (0) gives (0 - 6) mod 7 = 1.
      const std::int64_t candidate = model::floor_mod(indices[1] - indices[0], length);
      bool even = candidate != 0;
      for (std::size_t i = 1; i < indices.size() && even; ++i) {
        even = model::floor_mod(indices[i] - indices[i - 1], length) == candidate;
      }
      if (even) {
        step = candidate;
      }
    }
    std::vector<FillCell> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      // (k + 1) mod L keeps the product small; the result is the same modulo L.
      const std::int64_t turns = static_cast<std::int64_t>((k + 1) % list.size());
      // Mon (1), Wed (3) give step 2; for k = 0 the index is 5 (Fri), and for k = 1 it is (3 + 2 *
      // 2) % 7 = 0 (Sun).
      const std::int64_t index = (indices.back() + step * turns) % length;
      out.push_back({text_input(std::string(list[static_cast<std::size_t>(index)])), cycled_format(seeds, k)});
    }
    return out;
  }
  return std::nullopt;
}

// The prefix and digits are views into the display texts, which outlive every use in
// numbered_text_series.
struct NumberedText {
  std::string_view prefix;
  std::string_view digits;
  double number = 0;
};

// Splits off the trailing ASCII digits: "Item10" gives prefix "Item" and digits "10"; text with no
// trailing digit gives none.
std::optional<NumberedText> split_numbered_text(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') {
    --start;
  }
  if (start == text.size()) {
    return std::nullopt;
  }
  const std::string_view digits = text.substr(start);
  const std::optional<double> number = model::parse_decimal(digits);
  // A digit run too long to convert to a finite number does not count as numbered text.
  if (!number || !std::isfinite(*number)) {
    return std::nullopt;
  }
  return NumberedText{text.substr(0, start), digits, *number};
}

std::optional<std::vector<FillCell>> numbered_text_series(std::span<const CellSnapshot> seeds,
                                                          std::span<const std::string> texts,
                                                          std::size_t count) {
  std::vector<NumberedText> parts;
  for (const std::string& text : texts) {
    const auto part = split_numbered_text(text);
    // Every prefix must equal the first one exactly, case included, or the fill is not a numbered
    // series.
    if (!part || (!parts.empty() && part->prefix != parts.front().prefix)) {
      return std::nullopt;
    }
    parts.push_back(*part);
  }
  std::vector<double> numbers;
  // The shortest digit run sets the padding width: "007", "008" continue "009", while "7", "008"
  // have width 1 and get no padding.
  std::size_t width = std::numeric_limits<std::size_t>::max();
  for (const NumberedText& part : parts) {
    numbers.push_back(part.number);
    width = std::min(width, part.digits.size());
  }
  const std::string prefix(parts.front().prefix);
  std::vector<FillCell> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    // A single seed counts up by one: "Item9" continues "Item10", "Item11".
    double x = std::round(extrapolate_series(numbers, seeds.size() + k));
    if (x == 0) {
      x = 0;  // no "-0"
    }
    std::string digits = model::format_fixed(x, 0);
    // Negative results are never padded, and width 1 needs no padding.
    if (x >= 0 && width > 1 && digits.size() < width) {
      digits.insert(0, width - digits.size(), '0');
    }
    out.push_back({text_input(prefix + digits), cycled_format(seeds, k)});
  }
  return out;
}

}  // namespace

std::vector<FillCell> detect_fill_series(std::span<const CellSnapshot> seeds, std::size_t count,
                                         std::int64_t col_step, std::int64_t row_step) {
  if (seeds.empty() || count == 0) {
    return {};
  }
  // Any formula among the seeds makes the whole fill a repetition, even when the other seeds are
  // numbers.
  if (std::any_of(seeds.begin(), seeds.end(), is_formula_input)) {
    return repeat_seed_cells(seeds, count, col_step, row_step);
  }
  if (std::all_of(seeds.begin(), seeds.end(), is_number)) {
    const auto all = [&](auto predicate) { return std::all_of(seeds.begin(), seeds.end(), predicate); };
    const bool no_date_or_time = all([](const CellSnapshot& seed) {
      return !has_kind(seed, NumberFormatKind::Date) && !has_kind(seed, NumberFormatKind::Time);
    });
    // Times are day fractions: 9:00, 10:00 continue with 11:00, 12:00 like any numbers.
    const bool all_time = all([](const CellSnapshot& seed) { return has_kind(seed, NumberFormatKind::Time); });
    // A mix of dates and times, or of dated and plain numbers, matches none of these branches and
    // is treated as text below.
    if (no_date_or_time || all_time) {
      return numeric_series(seeds, count);
    }
    if (all([](const CellSnapshot& seed) { return has_kind(seed, NumberFormatKind::Date); })) {
      return date_series(seeds, count);
    }
  }
  std::vector<std::string> texts;
  texts.reserve(seeds.size());
  for (const CellSnapshot& seed : seeds) {
    // The display text rather than the raw input is matched, so a computed or formatted value can
    // continue as a name or a numbered text.
    texts.push_back(cell_display_text(seed));
  }
  if (auto names = name_series(seeds, texts, count)) {
    return std::move(*names);
  }
  if (auto numbered = numbered_text_series(seeds, texts, count)) {
    return std::move(*numbered);
  }
  // Texts that match no list and end in no number repeat as they were typed.
  return repeat_seed_cells(seeds, count, col_step, row_step);
}

std::vector<FillCell> repeat_seed_cells(std::span<const CellSnapshot> seeds, std::size_t count,
                                        std::int64_t col_step, std::int64_t row_step) {
  std::vector<FillCell> out;
  if (seeds.empty()) {
    return out;
  }
  out.reserve(count);
  const std::int64_t n = as_i64(seeds.size());
  for (std::size_t k = 0; k < count; ++k) {
    const CellSnapshot& seed = seeds[k % seeds.size()];
    if (!is_formula_input(seed)) {
      out.push_back({seed.raw, seed.format});
      continue;
    }
    // Output k lies in repetition block k / n + 1 and shifts by that block times n cells. Filling
    // down (row step 1) from "=A1", "=A2": k = 0 shifts by 2 to "=A3", and k = 2 shifts by 4 to
    // "=A5".
    const std::int64_t cells = saturating_mul(as_i64(k / seeds.size()) + 1, n);
    out.push_back({formula::shift_formula_refs(seed.raw, saturating_mul(cells, col_step),
                                               saturating_mul(cells, row_step)),
                   seed.format});
  }
  return out;
}

double extrapolate_linear(std::span<const double> values, std::uint64_t position) {
  // The position is capped at 2^32 - 1 before the double arithmetic.
  const double p = static_cast<double>(std::min<std::uint64_t>(position, std::numeric_limits<std::uint32_t>::max()));
  const std::size_t n = values.size();
  if (n == 0) {
    return 0;
  }
  if (n == 1) {
    return values.front();
  }
  const double d = values[1] - values[0];
  bool exact = true;
  for (std::size_t i = 1; i < n && exact; ++i) {
    const double a = values[i - 1];
    const double b = values[i];
    // Gaps count as equal within a relative tolerance of 1e-9, which absorbs rounding, as in 0.1,
    // 0.2, 0.3.
    exact = std::fabs((b - a) - d) <= (std::max(std::fabs(a), std::fabs(b)) + 1) * 1e-9;
  }
  if (exact) {
    // The position counts from the first seed: 2, 4 at position 2 give 2 + 2 * 2 = 6.
    return values.front() + p * d;
  }
  // Uneven seeds get a least-squares line over x = 0..n-1. For 1, 2, 4: s = 3, q = 5, y = 7, pv =
  // 10, slope = 9 / 6 = 1.5, intercept about 0.833, so position 3 gives about 5.333.
  double s = 0;
  double q = 0;
  double y = 0;
  double pv = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<double>(i);
    s += x;
    q += x * x;
    y += values[i];
    pv += x * values[i];
  }
  const auto count = static_cast<double>(n);
  const double denominator = count * q - s * s;
  // A vanishing spread of x gives the mean of the values in place of a line.
  if (std::fabs(denominator) < 1e-12) {
    return y / count;
  }
  const double slope = (count * pv - s * y) / denominator;
  const double intercept = (y - s * slope) / count;
  return p * slope + intercept;
}

double extrapolate_series(std::span<const double> values, std::uint64_t position) {
  // Unlike extrapolate_linear, a single value counts up: 5 at position 1 gives 6.
  if (values.size() == 1) {
    const double p = static_cast<double>(std::min<std::uint64_t>(position, std::numeric_limits<std::uint32_t>::max()));
    return values.front() + p;
  }
  return extrapolate_linear(values, position);
}

// Leading white space is ignored, so " =A1" counts as a formula.
bool is_formula_input(const CellSnapshot& cell) { return model::trim_white_space(cell.raw).starts_with('='); }

std::string cell_display_text(const CellSnapshot& cell) {
  // A cell with an empty value shows its trimmed raw input.
  if (std::holds_alternative<model::Empty>(cell.value)) {
    return std::string(model::trim_white_space(cell.raw));
  }
  return formula::value_display_text(cell.value);
}

std::string fill_number_text(double value) { return model::canonical_number_text(value); }

}  // namespace sheets::fill
