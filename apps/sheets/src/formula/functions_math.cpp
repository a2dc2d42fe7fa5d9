// The mathematical functions: thin wrappers over the floating-point library. No domain is checked:
// SQRT(-1) is not-a-number and LN(0) is -infinity, ordinary numbers that show as "#NUM!" and "-∞".
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "formula/function_args.h"
#include "formula/function_registry.h"
#include "model/numeric.h"

namespace sheets::formula {
namespace {

using model::CellValue;
using model::FormulaError;

template <double (*Op)(double)>
CellValue unary_math(EvalContext& ctx, const CallArgs& args) {
  return to_value(scalar_number(ctx, args[0]).map(Op));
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
CellValue round_to_multiple(EvalContext& ctx, const CallArgs& args) {
  const auto x = scalar_number(ctx, args[0]);
  if (!x) {
    return x.error();
  }
  if (args.size() >= 2) {
    const auto step = optional_number(ctx, args[1]);
    if (step && std::isfinite(*step) && *step != 0.0) {
      const double m = std::fabs(*step);
      const double quotient = *x / m;
      return std::isfinite(quotient) ? Round(quotient) * m : *x;
    }
  }
  return Round(*x);
}

CellValue eval_log(EvalContext& ctx, const CallArgs& args) {
  double x = 0.0;
  if (!args.empty()) {
    const auto value = scalar_number(ctx, args[0]);
    if (!value) {
      return value.error();
    }
    x = *value;
  }
  double divisor = std::numbers::ln10;
  if (args.size() >= 2) {
    if (const auto base = optional_number(ctx, args[1])) {
      divisor = std::log(*base);
    }
  }
  return std::log(x) / divisor;
}

CellValue eval_pi(EvalContext&, const CallArgs&) { return std::numbers::pi; }

enum class RoundMode { Nearest, TowardZero, AwayFromZero };

// ROUND, ROUNDDOWN/TRUNC and ROUNDUP. The factor 10^n is built by repeated multiplication. When x is
// finite but x * factor overflows, x is returned unchanged: it has no digits below the requested
// place that rounding could change.
template <RoundMode Mode>
CellValue round_to_digits(EvalContext& ctx, const CallArgs& args) {
  const auto x = scalar_number(ctx, args[0]);
  if (!x) {
    return x.error();
  }
  double factor = 1.0;
  if (args.size() >= 2) {
    if (const auto digits = optional_number(ctx, args[1])) {
      const std::int64_t n = std::clamp<std::int64_t>(model::saturating_to_i64(*digits), -308, 308);
      double power = 1.0;
      for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) {
        power *= 10.0;
      }
      factor = n < 0 ? 1.0 / power : power;
    }
  }
  const double scaled = *x * factor;
  if (std::isfinite(*x) && !std::isfinite(scaled)) {
    return *x;
  }
  double rounded = 0.0;
  switch (Mode) {
    case RoundMode::Nearest: rounded = std::round(scaled); break;
    case RoundMode::TowardZero: rounded = std::trunc(scaled); break;
    case RoundMode::AwayFromZero: rounded = scaled < 0.0 ? std::floor(scaled) : std::ceil(scaled); break;
  }
  return rounded / factor;
}

// Both arguments evaluated (first, then second); the first error, then #VALUE! for a non-number.
tl::expected<std::pair<double, double>, FormulaError> two_numbers(EvalContext& ctx, const CallArgs& args) {
  const CellValue a = eval_expr(ctx, args[0]);
  const CellValue b = eval_expr(ctx, args[1]);
  for (const CellValue* value : {&a, &b}) {
    if (const auto* error = std::get_if<FormulaError>(value)) {
      return tl::unexpected(*error);
    }
  }
  const auto x = value_as_number(a);
  const auto y = value_as_number(b);
  if (!x || !y) {
    return tl::unexpected(FormulaError::Value);
  }
  return std::pair{*x, *y};
}

CellValue eval_mod(EvalContext& ctx, const CallArgs& args) {
  const auto ab = two_numbers(ctx, args);
  if (!ab) {
    return ab.error();
  }
  const auto [a, b] = *ab;
  if (b == 0.0) {
    return FormulaError::DivZero;
  }
  return a - b * std::floor(a / b);
}

CellValue eval_power(EvalContext& ctx, const CallArgs& args) {
  const auto ab = two_numbers(ctx, args);
  if (!ab) {
    return ab.error();
  }
  return std::pow(ab->first, ab->second);
}

constexpr FunctionSpec unary(std::string_view name, FunctionBody body) {
  return {name, 1, 1, false, FormulaError::Error, body};
}

constexpr std::array kMathFunctions{
    unary("ABS", &unary_math<abs_of>),
    unary("SQRT", &unary_math<sqrt_of>),
    unary("INT", &unary_math<floor_of>),
    FunctionSpec{"FLOOR", 1, 2, false, FormulaError::Error, &round_to_multiple<floor_of>},
    unary("SIGN", &unary_math<sign_of>),
    unary("EXP", &unary_math<exp_of>),
    unary("LN", &unary_math<ln_of>),
    unary("LOG10", &unary_math<log10_of>),
    FunctionSpec{"LOG", 0, 2, false, FormulaError::Error, &eval_log},
    FunctionSpec{"PI", 0, kAnyArgs, false, FormulaError::Error, &eval_pi},
    FunctionSpec{"ROUND", 1, 2, false, FormulaError::Error, &round_to_digits<RoundMode::Nearest>},
    FunctionSpec{"ROUNDDOWN", 1, 2, false, FormulaError::Error, &round_to_digits<RoundMode::TowardZero>},
    FunctionSpec{"TRUNC", 1, 2, false, FormulaError::Error, &round_to_digits<RoundMode::TowardZero>},
    FunctionSpec{"ROUNDUP", 1, 2, false, FormulaError::Error, &round_to_digits<RoundMode::AwayFromZero>},
    FunctionSpec{"MOD", 2, 2, true, FormulaError::Error, &eval_mod},
    FunctionSpec{"POWER", 2, 2, true, FormulaError::Error, &eval_power},
    FunctionSpec{"CEILING", 1, 2, false, FormulaError::Error, &round_to_multiple<ceil_of>},
};

}  // namespace

std::span<const FunctionSpec> math_functions() { return kMathFunctions; }

}  // namespace sheets::formula
