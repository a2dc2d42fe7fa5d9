// The mathematical functions: thin wrappers over the floating-point library. No domain is checked:
// SQRT(-1) is not-a-number and LN(0) is -infinity, ordinary numbers that show as "#NUM!" and "-∞".
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "formula/evaluator.h"
#include "formula/function_registry.h"
#include "model/numeric.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;

// The arguments reach the body converted: the first as a number (an error value or a text that does not
// convert answers before the body runs), the second of the rounding functions and LOG as a number or
// nothing (ignored when it does not convert).
template <double (*Op)(double)>
CellValue unary_math(EvalContext&, const CallArgs& args) {
  return Op(args.number(0));
}

// 0 for either zero; not-a-number stays not-a-number.
double sign_of(double x) {
  if (std::isnan(x)) {
    return x;
  }
  return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

double abs_of(double x) { return std::fabs(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double floor_of(double x) { return std::floor(x); }
double ceil_of(double x) { return std::ceil(x); }
double exp_of(double x) { return std::exp(x); }
double ln_of(double x) { return std::log(x); }
double log10_of(double x) { return std::log10(x); }

// FLOOR and CEILING: to a whole number, or, with a second argument that converts to a non-zero finite
// number s, to a multiple of |s|. A multiple that the quotient cannot express (x / |s| overflowing)
// leaves x as it is.
template <double (*Round)(double)>
CellValue round_to_multiple(EvalContext&, const CallArgs& args) {
  const double x = args.number(0);
  if (const auto step = args.maybe_number(1)) {
    if (std::isfinite(*step) && *step != 0.0) {
      const double m = std::fabs(*step);
      const double quotient = x / m;
      return std::isfinite(quotient) ? Round(quotient) * m : x;
    }
  }
  return Round(x);
}

CellValue eval_log(EvalContext&, const CallArgs& args) {
  const double x = args.empty() ? 0.0 : args.number(0);
  double divisor = std::numbers::ln10;
  if (const auto base = args.maybe_number(1)) {
    divisor = std::log(*base);
  }
  return std::log(x) / divisor;
}

CellValue eval_pi(EvalContext&, const CallArgs&) { return std::numbers::pi; }

enum class RoundMode { Nearest, TowardZero, AwayFromZero };

// ROUND, ROUNDDOWN/TRUNC and ROUNDUP. The factor 10^n is built by repeated multiplication. When x is
// finite but x * factor overflows, x is returned unchanged: it has no digits below the requested
// place that rounding could change.
template <RoundMode Mode>
CellValue round_to_digits(EvalContext&, const CallArgs& args) {
  const double x = args.number(0);
  double factor = 1.0;
  if (const auto digits = args.maybe_number(1)) {
    const std::int64_t n = std::clamp<std::int64_t>(model::saturating_to_i64(*digits), -308, 308);
    double power = 1.0;
    for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) {
      power *= 10.0;
    }
    factor = n < 0 ? 1.0 / power : power;
  }
  const double scaled = x * factor;
  if (std::isfinite(x) && !std::isfinite(scaled)) {
    return x;
  }
  double rounded = 0.0;
  switch (Mode) {
    case RoundMode::Nearest: rounded = std::round(scaled); break;
    case RoundMode::TowardZero: rounded = std::trunc(scaled); break;
    case RoundMode::AwayFromZero: rounded = scaled < 0.0 ? std::floor(scaled) : std::ceil(scaled); break;
  }
  return rounded / factor;
}

CellValue eval_mod(EvalContext&, const CallArgs& args) {
  const double a = args.number(0);
  const double b = args.number(1);
  if (b == 0.0) {
    return FormulaError::DivZero;
  }
  return a - b * std::floor(a / b);
}

CellValue eval_power(EvalContext&, const CallArgs& args) { return std::pow(args.number(0), args.number(1)); }

constexpr FunctionSpec kMathFunctions[] = {
    {.name = "ABS", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .result = ResultFormat::FoldsArguments,
     .body = &unary_math<abs_of>},
    {.name = "SQRT", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &unary_math<sqrt_of>},
    {.name = "INT", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .result = ResultFormat::FoldsArguments,
     .body = &unary_math<floor_of>},
    {.name = "FLOOR", .min_args = 1, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .result = ResultFormat::FoldsArguments, .body = &round_to_multiple<floor_of>},
    {.name = "SIGN", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &unary_math<sign_of>},
    {.name = "EXP", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &unary_math<exp_of>},
    {.name = "LN", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &unary_math<ln_of>},
    {.name = "LOG10", .min_args = 1, .max_args = 1, .args = {ArgKind::Number}, .body = &unary_math<log10_of>},
    {.name = "LOG", .min_args = 0, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber}, .body = &eval_log},
    {.name = "PI", .min_args = 0, .max_args = kAnyArgs, .body = &eval_pi},
    {.name = "ROUND", .min_args = 1, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .result = ResultFormat::FoldsArguments, .body = &round_to_digits<RoundMode::Nearest>},
    {.name = "ROUNDDOWN", .min_args = 1, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .result = ResultFormat::FoldsArguments, .body = &round_to_digits<RoundMode::TowardZero>},
    {.name = "TRUNC", .min_args = 1, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .body = &round_to_digits<RoundMode::TowardZero>},
    {.name = "ROUNDUP", .min_args = 1, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .result = ResultFormat::FoldsArguments, .body = &round_to_digits<RoundMode::AwayFromZero>},
    {.name = "MOD", .min_args = 2, .max_args = 2, .strict_max = true, .args = {ArgKind::Number, ArgKind::Number},
     .body = &eval_mod},
    {.name = "POWER", .min_args = 2, .max_args = 2, .strict_max = true, .args = {ArgKind::Number, ArgKind::Number},
     .body = &eval_power},
    {.name = "CEILING", .min_args = 1, .max_args = 2, .args = {ArgKind::Number, ArgKind::MaybeNumber},
     .result = ResultFormat::FoldsArguments, .body = &round_to_multiple<ceil_of>},
};

}  // namespace

std::span<const FunctionSpec> math_functions() { return kMathFunctions; }

}  // namespace sheets::formula
