// A whole number as General shows it: its digits without decimals, written without allocating. The
// formatter and the column fit's measure both take it from here, so that they agree on which numbers
// show as plain digits.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace sheets::model {

// The digits of `x` in `buffer` when `x` is whole, not zero and below 1e15 in size; otherwise nothing.
inline std::optional<std::string_view> whole_number_text(double x, std::array<char, 24>& buffer) {
  if (x == 0.0 || std::trunc(x) != x || !(std::fabs(x) < 1e15)) return std::nullopt;
  // Held exactly by a 64-bit integer, whose digits are the same and much quicker to write.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<long long>(x));
  if (written.ec != std::errc{}) return std::nullopt;
  return std::string_view(buffer.data(), written.ptr);
}

}  // namespace sheets::model
