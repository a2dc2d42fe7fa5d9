// The date and time functions. Dates are serial numbers (days since 1899-12-30, the fraction being the
// time of day); TODAY and NOW read the evaluation's instant as the machine's local date and time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "formula/evaluator.h"
#include "formula/function_registry.h"
#include "formula/time_parts.h"
#include "model/numeric.h"
#include "model/serial_date.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;

// Truncated toward zero and bounded far beyond any date the calendar keeps, so that sums of the parts
// cannot overflow.
std::int64_t whole(double x) {
  constexpr std::int64_t kBound = std::int64_t{1} << 40;
  return std::clamp<std::int64_t>(model::saturating_to_i64(x), -kBound, kBound);
}

// Every argument must be a number; an error argument is #VALUE! too, not its own error.
CellValue eval_date(EvalContext&, const CallArgs& args) {
  const auto year = args.maybe_number(0);
  const auto month = args.maybe_number(1);
  const auto day = args.maybe_number(2);
  if (!year || !month || !day) {
    return FormulaError::Value;
  }
  const std::int64_t m = whole(*month) - 1;
  const std::int64_t y = whole(*year) + model::floor_div(m, 12);
  const auto month_of_year = static_cast<std::uint32_t>(model::floor_mod(m, 12) + 1);
  const auto day_offset = std::clamp<std::int64_t>(whole(*day) - 1, INT32_MIN, INT32_MAX);
  return model::date_to_serial(y, month_of_year, 1) + static_cast<double>(day_offset);
}

// Missing and non-numeric parts count as 0; the result is the fraction of a day in [0, 1).
CellValue eval_time(EvalContext&, const CallArgs& args) {
  std::array<double, 3> parts{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i] = args.maybe_number(i).value_or(0.0);
  }
  const double total = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
  const double days = total / 86400.0;
  const double fraction = days - std::floor(days);
  return fraction >= 1.0 ? 0.0 : fraction;  // a tiny negative total rounds up to a whole day
}

CellValue eval_today(EvalContext& ctx, const CallArgs&) { return std::floor(local_serial(ctx.now())); }

CellValue eval_now(EvalContext& ctx, const CallArgs&) { return local_serial(ctx.now()); }

enum class DatePart { Year, Month, Day };

template <DatePart Which>
CellValue eval_date_part(EvalContext&, const CallArgs& args) {
  const model::CivilDate date = model::serial_to_date_time(args.number(0)).date;
  switch (Which) {
    case DatePart::Year: return static_cast<double>(date.year);
    case DatePart::Month: return static_cast<double>(date.month);
    case DatePart::Day: return static_cast<double>(date.day);
  }
  return 0.0;
}

enum class TimePart { Hour, Minute, Second };

template <TimePart Which>
CellValue time_component(EvalContext&, const CallArgs& args) {
  const model::DateTime parts = model::serial_to_date_time(args.number(0));
  switch (Which) {
    case TimePart::Hour: return static_cast<double>(parts.hour);
    case TimePart::Minute: return static_cast<double>(parts.minute);
    case TimePart::Second: return static_cast<double>(parts.second);
  }
  return 0.0;
}

// Type 2 counts Monday = 1 .. Sunday = 7, type 3 Monday = 0 .. Sunday = 6; any other type, a
// non-numeric one or none, Sunday = 1 .. Saturday = 7.
CellValue eval_weekday(EvalContext&, const CallArgs& args) {
  const std::int64_t d = weekday_of_serial(args.empty() ? 0.0 : args.number(0));
  const auto t = args.maybe_number(1);
  const std::int64_t type = t ? model::saturating_to_i64(*t) : 1;
  switch (type) {
    case 2: return static_cast<double>(d == 1 ? 7 : d - 1);
    case 3: return static_cast<double>(d == 1 ? 6 : d - 2);
    default: return static_cast<double>(d);
  }
}

constexpr FunctionSpec kDatetimeFunctions[] = {
    {.name = "DATE", .min_args = 3, .max_args = 3,
     .args = {ArgKind::MaybeNumber, ArgKind::MaybeNumber, ArgKind::MaybeNumber}, .result = ResultFormat::IsoDate,
     .body = &eval_date},
    {.name = "TIME", .min_args = 1, .max_args = 3,
     .args = {ArgKind::MaybeNumber, ArgKind::MaybeNumber, ArgKind::MaybeNumber}, .result = ResultFormat::Time24,
     .body = &eval_time},
    {.name = "TODAY", .min_args = 0, .max_args = 0, .result = ResultFormat::IsoDate, .body = &eval_today},
    {.name = "NOW", .min_args = 0, .max_args = 0, .result = ResultFormat::IsoDate, .body = &eval_now},
    {.name = "YEAR", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &eval_date_part<DatePart::Year>},
    {.name = "MONTH", .min_args = 1, .max_args = 1, .args = {ArgKind::Number},
     .body = &eval_date_part<DatePart::Month>},
    {.name = "DAY", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &eval_date_part<DatePart::Day>},
    {.name = "HOUR", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &time_component<TimePart::Hour>},
    {.name = "MINUTE", .min_args = 1, .max_args = 1, .args = {ArgKind::Number},
     .body = &time_component<TimePart::Minute>},
    {.name = "SECOND", .min_args = 1, .max_args = 1, .args = {ArgKind::Number},
     .body = &time_component<TimePart::Second>},
    {.name = "WEEKDAY", .min_args = 0, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .body = &eval_weekday},
};

}  // namespace

std::span<const FunctionSpec> datetime_functions() { return kDatetimeFunctions; }

}  // namespace sheets::formula
