/*
 * Renders a number as text by a TEXT format code. The format is lower-cased once. If it holds
 * date-and-time letters, the lower-cased text is walked code by code against the serial's date and
 * time parts; otherwise the original format is read as a numeric pattern. Both renderers give
 * nothing as soon as the text passes the character cap.
 */
#include "formula/text_format.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "formula/text_case.h"
#include "model/number_format.h"
#include "model/numeric.h"
#include "model/serial_date.h"
#include "model/utf8.h"

namespace sheets::formula {

namespace {

bool is_date_time_format(std::string_view lower) {
  // A lone "mm" or "m" does not make a date format, only "mmm" does; a pattern such as "#,##0.00"
  // has none of these letters.
  return lower.find('y') != std::string_view::npos || lower.find('d') != std::string_view::npos ||
         lower.find('h') != std::string_view::npos || lower.find("mmm") != std::string_view::npos;
}

std::string two_digits(std::int64_t value) { return fmt::format("{:02}", value); }

std::optional<std::string> date_time_text(std::string_view lower, double number, std::size_t max_chars) {
  // The date and the time come from one rounding, so they never disagree about the day.
  const model::DateTime parts = model::serial_to_date_time(number);
  const model::CivilDate& date = parts.date;
  const std::int64_t hour = parts.hour;
  const std::int64_t minute = parts.minute;
  const std::int64_t second = parts.second;
  const bool twelve_hour = lower.find("am/pm") != std::string_view::npos;
  std::int64_t shown_hour = hour;
  if (twelve_hour) {
    // Hour 0 shows as 12 and hour 13 as 1: 0.75 is hour 18, shown as 6 with PM.
    shown_hour = hour % 12 == 0 ? 12 : hour % 12;
  }
  const std::string_view meridian = hour < 12 ? "AM" : "PM";

  std::string out;
  std::size_t chars = 0;  // every code writes ASCII, so only copied characters need counting
  // Decides whether mm or m is the minute. It is set by h, hh or a copied ':' and cleared by date
  // codes and by mm and m themselves, so "h:mm" shows minutes and "dd/mm" shows the month.
  bool after_hour = false;
  std::size_t pos = 0;
  // The checks below run longest first (yyyy before yy, mmmm before mm), and am/pm first of all so
  // its m is not read as a month or minute.
  const auto at = [&](std::string_view code) { return lower.substr(pos, code.size()) == code; };
  while (pos < lower.size()) {
    const std::size_t size_before = out.size();
    if (at("am/pm")) {
      out += meridian;
      pos += 5;
    } else if (at("yyyy")) {
      out += fmt::format("{:04}", date.year);
      after_hour = false;
      pos += 4;
    } else if (at("yy")) {
      out += two_digits(model::floor_mod(date.year, 100));
      after_hour = false;
      pos += 2;
    } else if (at("mmmm")) {
      out += kMonthNames[date.month - 1];
      pos += 4;
    } else if (at("mmm")) {
      out += model::kMonthAbbreviations[date.month - 1];
      pos += 3;
    } else if (at("hh")) {
      out += two_digits(shown_hour);
      after_hour = true;
      pos += 2;
    } else if (at("h")) {
      out += fmt::format("{}", shown_hour);
      after_hour = true;
      pos += 1;
    } else if (at("ss")) {
      out += two_digits(second);
      pos += 2;
    } else if (at("dd")) {
      out += two_digits(date.day);
      after_hour = false;
      pos += 2;
    } else if (at("d")) {
      out += fmt::format("{}", date.day);
      after_hour = false;
      pos += 1;
    } else if (at("mm")) {
      out += two_digits(after_hour ? minute : static_cast<std::int64_t>(date.month));
      after_hour = false;
      pos += 2;
    } else if (at("m")) {
      out += fmt::format("{}", after_hour ? minute : static_cast<std::int64_t>(date.month));
      after_hour = false;
      pos += 1;
    } else {
      // Any other character is copied whole as one UTF-8 character and counts as one, whatever its
      // byte length.
      const std::size_t next = pos + model::utf8_char_at(lower, pos).length;
      out.append(lower.substr(pos, next - pos));
      if (lower[pos] == ':') {
        after_hour = true;
      }
      pos = next;
      chars += 1;
      if (chars > max_chars) {
        return std::nullopt;
      }
      continue;
    }
    // Code output is ASCII, so its bytes are its characters.
    chars += out.size() - size_before;
    if (chars > max_chars) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> numeric_text(std::string_view format, double number, std::size_t max_chars) {
  const bool percent = format.find('%') != std::string_view::npos;
  const bool grouping = format.find(',') != std::string_view::npos;
  std::size_t decimals = 0;
  // Decimals are the 0 and # between the first point and any second point: "#,##0.00" gives 2.
  if (const std::size_t point = format.find('.'); point != std::string_view::npos) {
    const std::string_view after = format.substr(point + 1);
    for (const char c : after.substr(0, after.find('.'))) {
      if (c == '0' || c == '#') {
        ++decimals;
      }
    }
  }
  // The decimals alone already make the text longer than allowed.
  if (decimals > max_chars) {
    return std::nullopt;
  }
  if (percent) {
    number *= 100;
  }
  std::string digits = grouping
                           ? model::format_grouped_number(static_cast<std::uint32_t>(decimals), number)
                           : model::format_fixed(number, static_cast<int>(decimals));
  std::string out;
  // The dollar sign is written only when it leads the trimmed format, and it goes before any minus
  // sign of the digits, as in "$-1,234.50".
  if (model::trim_white_space(format).starts_with('$')) {
    out.push_back('$');
  }
  out += digits;
  if (percent) {
    out.push_back('%');
  }
  if (out.size() > max_chars) {  // the number text is ASCII: bytes are characters
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> text_with_format_capped(std::string_view format, double number,
                                                   std::size_t max_chars) {
  const std::string lower = to_lower_text(format);
  if (is_date_time_format(lower)) {
    return date_time_text(lower, number, max_chars);
  }
  return numeric_text(format, number, max_chars);
}

std::string text_with_format(std::string_view format, double number) {
  // No count can exceed the largest size_t, so the capped result always holds a value here.
  return *text_with_format_capped(format, number, std::numeric_limits<std::size_t>::max());
}

}  // namespace sheets::formula
