// ASCII-only character tests and case folding, for the engine: the platform's one helper
// (support/ascii.h), which the toolkit shares, for the parts of the language defined on the ASCII
// letters alone (cell names, function names, TRUE and FALSE, currency codes).
//
//   ascii_upper("usd") == "USD"
#pragma once

#include <support/ascii.h>

namespace sheets::model {

using support::ascii_lower;
using support::ascii_upper;
using support::equals_ignoring_ascii_case;
using support::is_ascii_digit;
using support::is_ascii_letter;

}  // namespace sheets::model
