// The text family: LEN, UPPER, LOWER, TRIM, PROPER, LEFT, RIGHT, MID, CONCAT, CONCATENATE, SUBSTITUTE,
// REPLACE, FIND, SEARCH, REPT, VALUE, EXACT, CHAR, CODE, TEXTJOIN and TEXT.
//
// Arguments are read as display texts, errors included (LEN of #DIV/0! is 7); only the case and trim
// functions, TEXT and the joining functions pass an error argument through. Counts and positions
// that do not convert to numbers take their defaults. Lengths, positions and counts
// are characters. Every text built here is at most kMaxTextLength characters; a longer result is
// #VALUE!, found before the text is allocated wherever its length can be known beforehand.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formula/conversions.h"
#include "formula/function_args.h"
#include "formula/function_registry.h"
#include "formula/text_case.h"
#include "formula/text_chars.h"
#include "formula/text_format.h"
#include "model/numeric.h"
#include "model/utf8.h"

namespace sheets::formula {

namespace {

using model::CellValue;
using model::FormulaError;

const CellValue kTooLong{FormulaError::Value};

bool is_error(const CellValue& value) { return std::holds_alternative<FormulaError>(value); }

// A MaybeNumber argument as a whole number truncated toward zero; nothing when missing or not numeric.
std::optional<std::int64_t> arg_integer(const CallArgs& args, std::size_t index) {
  const std::optional<double> number = args.maybe_number(index);
  return number ? std::optional(model::saturating_to_i64(*number)) : std::nullopt;
}

std::uint64_t saturating_to_count(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// The text of a Value argument, whose error has answered (UPPER, LOWER, TRIM, PROPER).
template <class Map>
CellValue map_text(const CallArgs& args, Map&& map) {
  std::string result = map(value_display_text(args.value(0)));
  if (model::utf8_length(result) > kMaxTextLength) {
    return kTooLong;
  }
  return result;
}

CellValue eval_len(EvalContext&, const CallArgs& args) {
  return static_cast<double>(model::utf8_length(args.text(0)));
}

CellValue eval_upper(EvalContext&, const CallArgs& args) { return map_text(args, to_upper_text); }

CellValue eval_lower(EvalContext&, const CallArgs& args) { return map_text(args, to_lower_text); }

CellValue eval_trim(EvalContext&, const CallArgs& args) {
  return map_text(args, [](const std::string& text) { return std::string(model::trim_white_space(text)); });
}

CellValue eval_proper(EvalContext&, const CallArgs& args) { return map_text(args, proper_case); }

CellValue text_left_right(const CallArgs& args, bool left) {
  const std::string& text = args.text(0);
  const std::optional<std::int64_t> count = arg_integer(args, 1);
  const std::uint64_t n = count ? saturating_to_count(*count) : 1;
  const std::size_t chars = static_cast<std::size_t>(std::min<std::uint64_t>(n, text.size()));
  return std::string(left ? char_slice(text, 0, chars) : char_suffix(text, chars));
}

CellValue eval_left(EvalContext&, const CallArgs& args) { return text_left_right(args, true); }

CellValue eval_right(EvalContext&, const CallArgs& args) { return text_left_right(args, false); }

// The 0-based first character of MID and REPLACE: the start is at least 1, and 1 when not numeric.
std::uint64_t start_index(const std::optional<std::int64_t>& start) {
  return start && *start > 1 ? static_cast<std::uint64_t>(*start) - 1 : 0;
}

// A start past the end gives the empty text: clamping it to the last character would return a
// character that does not lie in the requested span.
CellValue eval_mid(EvalContext&, const CallArgs& args) {
  const std::string& text = args.text(0);
  const std::uint64_t first = start_index(arg_integer(args, 1));
  const std::optional<std::int64_t> count = arg_integer(args, 2);
  const std::uint64_t n = count ? saturating_to_count(*count) : 0;
  if (n == 0 || first >= model::utf8_length(text)) {
    return std::string();
  }
  return std::string(char_slice(text, first, static_cast<std::size_t>(std::min<std::uint64_t>(n, text.size()))));
}

// Joins display texts up to the cap; past it only errors are still looked for, since the first error
// among the values is the result even when the joined text would have been too long.
class TextJoiner {
 public:
  bool append(std::string_view text) {
    if (overflow_) {
      return false;
    }
    chars_ += model::utf8_length(text);
    if (chars_ > kMaxTextLength) {
      overflow_ = true;
      out_.clear();
      return false;
    }
    out_.append(text);
    return true;
  }

  // Appends `text` `times` times, refusing before allocating when it cannot fit.
  void append_repeated(std::string_view text, std::uint64_t times) {
    if (overflow_ || times == 0 || text.empty()) {
      return;
    }
    const std::uint64_t each = model::utf8_length(text);
    if (times > kMaxTextLength || chars_ + each * times > kMaxTextLength) {
      overflow_ = true;
      out_.clear();
      return;
    }
    for (std::uint64_t i = 0; i < times; ++i) {
      append(text);
    }
  }

  CellValue result() { return overflow_ ? kTooLong : CellValue{std::move(out_)}; }

 private:
  std::string out_;
  std::uint64_t chars_ = 0;
  bool overflow_ = false;
};

void append_value(TextJoiner& joiner, const CellValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    joiner.append(*text);
  } else {
    joiner.append(value_display_text(value));
  }
}

CellValue eval_concat(EvalContext& ctx, const CallArgs& args) {
  TextJoiner joiner;
  std::optional<CellValue> error;
  for (std::size_t i = 0; i < args.size() && !error; ++i) {
    // Absent cells of a range contribute nothing, so only populated ones are visited.
    eval_argument_values(ctx, args[i]).for_each([&](std::uint64_t, const CellValue& value) {
      if (is_error(value)) {
        error = value;
        return false;
      }
      append_value(joiner, value);
      return true;
    });
  }
  return error ? *error : joiner.result();
}

CellValue eval_textjoin(EvalContext& ctx, const CallArgs& args) {
  const std::string& delimiter = args.text(0);
  const bool ignore_empty = is_truthy(args.value(1));
  TextJoiner joiner;
  bool first = true;
  // `count` empty texts joined in: only their delimiters show.
  const auto add_empties = [&](std::uint64_t count) {
    if (count == 0 || ignore_empty) {
      return;
    }
    if (first) {
      first = false;
      --count;
    }
    joiner.append_repeated(delimiter, count);
  };
  std::optional<CellValue> error;
  for (std::size_t i = 2; i < args.size() && !error; ++i) {
    const ArgumentValues values = eval_argument_values(ctx, args[i]);
    std::uint64_t next = 0;  // the first position not yet joined
    values.for_each([&](std::uint64_t position, const CellValue& value) {
      if (is_error(value)) {
        error = value;
        return false;
      }
      add_empties(position - next);
      next = position + 1;
      if (std::holds_alternative<model::Empty>(value)) {
        add_empties(1);
        return true;
      }
      if (!first) {
        joiner.append(delimiter);
      }
      first = false;
      append_value(joiner, value);
      return true;
    });
    if (!error) {
      add_empties(values.size() - next);
    }
  }
  return error ? *error : joiner.result();
}

// Byte offsets of the non-overlapping occurrences of `old` from the left.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view old) {
  std::vector<std::size_t> found;
  for (std::size_t pos = text.find(old); pos != std::string_view::npos; pos = text.find(old, pos + old.size())) {
    found.push_back(pos);
  }
  return found;
}

// The instance is Lazy: it is read only when there is something to replace.
CellValue eval_substitute(EvalContext& ctx, const CallArgs& args) {
  const std::string& text = args.text(0);
  const std::string& old = args.text(1);
  const std::string& replacement = args.text(2);
  if (old.empty()) {
    return text;
  }
  std::vector<std::size_t> found = occurrences(text, old);
  if (args.size() > 3) {
    const std::optional<double> number = optional_number(ctx, args[3]);
    if (const auto instance = number ? std::optional(model::saturating_to_i64(*number)) : std::nullopt) {
      if (*instance < 1 || static_cast<std::uint64_t>(*instance) > found.size()) {
        return text;
      }
      found = {found[static_cast<std::size_t>(*instance - 1)]};
    }
  }
  if (found.empty()) {
    return text;
  }
  const auto old_chars = static_cast<std::int64_t>(model::utf8_length(old));
  const auto new_chars = static_cast<std::int64_t>(model::utf8_length(replacement));
  const auto count = static_cast<std::int64_t>(found.size());
  if (static_cast<std::int64_t>(model::utf8_length(text)) + count * (new_chars - old_chars) >
      static_cast<std::int64_t>(kMaxTextLength)) {
    return kTooLong;
  }
  std::string out;
  out.reserve(text.size() + found.size() * replacement.size());
  std::size_t copied = 0;
  for (const std::size_t pos : found) {
    out.append(text, copied, pos - copied);
    out += replacement;
    copied = pos + old.size();
  }
  out.append(text, copied);
  return out;
}

// A start past the end appends the new text at the end.
CellValue eval_replace(EvalContext&, const CallArgs& args) {
  const std::string& text = args.text(0);
  const std::uint64_t first = std::min<std::uint64_t>(start_index(arg_integer(args, 1)), text.size());
  const std::optional<std::int64_t> count_arg = arg_integer(args, 2);
  const std::uint64_t count = std::min<std::uint64_t>(count_arg ? saturating_to_count(*count_arg) : 0, text.size());
  const std::string& replacement = args.text(3);
  const std::size_t before_end = model::utf8_offset(text, static_cast<std::size_t>(first));
  const std::size_t after_begin = before_end + model::utf8_offset(std::string_view(text).substr(before_end), count);
  const std::string_view before = std::string_view(text).substr(0, before_end);
  const std::string_view after = std::string_view(text).substr(after_begin);
  if (model::utf8_length(before) + model::utf8_length(replacement) + model::utf8_length(after) > kMaxTextLength) {
    return kTooLong;
  }
  std::string out;
  out.reserve(before.size() + replacement.size() + after.size());
  out.append(before).append(replacement).append(after);
  return out;
}

CellValue text_find(const CallArgs& args, bool case_sensitive) {
  std::string needle = args.text(0);
  std::string text = args.text(1);
  if (!case_sensitive) {
    needle = to_lower_text(needle);
    text = to_lower_text(text);
  }
  const std::optional<std::int64_t> start = arg_integer(args, 2);
  const std::uint64_t skip = start && *start > 1 ? static_cast<std::uint64_t>(*start) - 1 : 0;
  if (skip > text.size() || model::utf8_length(text) < skip) {
    return FormulaError::Value;
  }
  const std::size_t from = model::utf8_offset(text, static_cast<std::size_t>(skip));
  const std::size_t found = text.find(needle, from);
  if (found == std::string::npos) {
    return FormulaError::Value;
  }
  return static_cast<double>(skip + model::utf8_length(std::string_view(text).substr(from, found - from)) + 1);
}

CellValue eval_find(EvalContext&, const CallArgs& args) { return text_find(args, true); }

CellValue eval_search(EvalContext&, const CallArgs& args) { return text_find(args, false); }

constexpr std::int64_t kMaxRepetitions = 10'000;

CellValue eval_rept(EvalContext&, const CallArgs& args) {
  const std::string& text = args.text(0);
  const std::optional<std::int64_t> count = arg_integer(args, 1);
  const auto times = static_cast<std::size_t>(count ? std::clamp<std::int64_t>(*count, 0, kMaxRepetitions) : 0);
  if (times == 0 || text.empty()) {
    return std::string();
  }
  if (model::utf8_length(text) * times > kMaxTextLength) {
    return kTooLong;
  }
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// The text without any space, "$" or "," (the decorations VALUE accepts around a number).
std::string strip_value_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '$' && c != ',') {
      out.push_back(c);
    }
  }
  return out;
}

CellValue eval_value(EvalContext&, const CallArgs& args) {
  const std::string stripped = strip_value_chars(args.text(0));
  std::string_view number_text = stripped;
  const bool percent = number_text.ends_with('%');
  while (number_text.ends_with('%')) {
    number_text.remove_suffix(1);
  }
  const std::optional<double> number = model::parse_decimal(number_text);
  if (!number) {
    return FormulaError::Value;
  }
  return percent ? *number / 100 : *number;
}

CellValue eval_exact(EvalContext&, const CallArgs& args) { return args.text(0) == args.text(1); }

CellValue eval_char(EvalContext&, const CallArgs& args) {
  const std::optional<std::int64_t> code_arg = arg_integer(args, 0);
  std::int64_t code = code_arg.value_or(0);
  if (code < 0 || code > std::int64_t{0xFFFF'FFFF}) {
    code = 0;
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return FormulaError::Value;
  }
  if (code == 0) {
    return std::string(1, '\0');
  }
  std::string out;
  model::append_utf8(out, static_cast<char32_t>(code));
  return out;
}

CellValue eval_code(EvalContext&, const CallArgs& args) {
  const std::string& text = args.text(0);
  if (text.empty()) {
    return FormulaError::Value;
  }
  return static_cast<double>(first_code_point(text));
}

// The format is read only when the value is not an error (it is a Text after a Value).
CellValue eval_text(EvalContext&, const CallArgs& args) {
  const CellValue& value = args.value(0);
  const std::string& format = args.text(1);
  const std::optional<double> number = value_as_number(value);
  if (!number) {
    return value_display_text(value);
  }
  std::optional<std::string> text = text_with_format_capped(format, *number, kMaxTextLength);
  if (!text) {
    return kTooLong;
  }
  return std::move(*text);
}

constexpr FunctionSpec kTextFunctions[] = {
    {.name = "LEN", .min_args = 0, .max_args = 1, .args = {ArgKind::Text}, .body = &eval_len},
    {.name = "UPPER", .min_args = 1, .max_args = 1, .args = {ArgKind::Value}, .body = &eval_upper},
    {.name = "LOWER", .min_args = 1, .max_args = 1, .args = {ArgKind::Value}, .body = &eval_lower},
    {.name = "TRIM", .min_args = 1, .max_args = 1, .args = {ArgKind::Value}, .body = &eval_trim},
    {.name = "PROPER", .min_args = 1, .max_args = 1, .args = {ArgKind::Value}, .body = &eval_proper},
    {.name = "LEFT", .min_args = 1, .max_args = 2, .args = {ArgKind::Text, ArgKind::MaybeNumber}, .body = &eval_left},
    {.name = "RIGHT", .min_args = 1, .max_args = 2, .args = {ArgKind::Text, ArgKind::MaybeNumber}, .body = &eval_right},
    {.name = "MID", .min_args = 3, .max_args = 3, .args = {ArgKind::Text, ArgKind::MaybeNumber, ArgKind::MaybeNumber},
     .body = &eval_mid},
    {.name = "CONCAT", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference, .body = &eval_concat},
    {.name = "CONCATENATE", .min_args = 0, .max_args = kAnyArgs, .rest = ArgKind::Reference, .body = &eval_concat},
    {.name = "SUBSTITUTE", .min_args = 3, .max_args = 4,
     .args = {ArgKind::Text, ArgKind::Text, ArgKind::Text, ArgKind::Lazy}, .body = &eval_substitute},
    {.name = "REPLACE", .min_args = 4, .max_args = 4,
     .args = {ArgKind::Text, ArgKind::MaybeNumber, ArgKind::MaybeNumber, ArgKind::Text}, .body = &eval_replace},
    {.name = "FIND", .min_args = 2, .max_args = 3, .args = {ArgKind::Text, ArgKind::Text, ArgKind::MaybeNumber},
     .body = &eval_find},
    {.name = "SEARCH", .min_args = 2, .max_args = 3, .args = {ArgKind::Text, ArgKind::Text, ArgKind::MaybeNumber},
     .body = &eval_search},
    {.name = "REPT", .min_args = 0, .max_args = 2, .args = {ArgKind::Text, ArgKind::MaybeNumber}, .body = &eval_rept},
    {.name = "VALUE", .min_args = 0, .max_args = 1, .args = {ArgKind::Text}, .body = &eval_value},
    {.name = "EXACT", .min_args = 2, .max_args = 2, .args = {ArgKind::Text, ArgKind::Text}, .body = &eval_exact},
    {.name = "CHAR", .min_args = 0, .max_args = 1, .args = {ArgKind::MaybeNumber}, .body = &eval_char},
    {.name = "CODE", .min_args = 0, .max_args = 1, .args = {ArgKind::Text}, .body = &eval_code},
    {.name = "TEXTJOIN", .min_args = 3, .max_args = kAnyArgs, .args = {ArgKind::Text, ArgKind::Any},
     .rest = ArgKind::Reference, .body = &eval_textjoin},
    {.name = "TEXT", .min_args = 2, .max_args = 2, .args = {ArgKind::Value, ArgKind::Text}, .body = &eval_text},
};

}  // namespace

std::span<const FunctionSpec> text_functions() { return kTextFunctions; }

}  // namespace sheets::formula
