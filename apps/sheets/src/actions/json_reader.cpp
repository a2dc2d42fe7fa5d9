/*
 * Parses JSON text in place: each read skips white space, checks the next bytes against the JSON
 * grammar and advances `pos_` past them. Open containers are tracked on `frames_`, one entry per
 * object or array, recording its kind and whether a member has been read yet, so `next_key` and
 * `next_element` know when a comma is required. Every entry point checks `failed()` first, and
 * `fail` keeps only the first error, so one bad byte stops all further reading. `skip_value` and
 * `read_json_value` walk nested values with a loop over the frame stack, which `push_frame` caps
 * at `kJsonMaxDepth`.
 */
#include "actions/json_reader.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/utf8.h"

namespace sheets::actions {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A line of 0 marks an error about a value rather than about a place in the text, so the message
// is returned without a position.
std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

JsonReader::JsonReader(std::string_view input) : input_(input) {}

bool JsonReader::fail(std::string message) {
  if (error_) return false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  std::size_t end = pos_ < input_.size() ? pos_ : input_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (input_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_ = JsonError{std::move(message), line, end - line_start};
  return false;
}

// Only space, tab, newline and carriage return count as white space, the four that JSON allows.
void JsonReader::skip_white_space() {
  while (pos_ < input_.size()) {
    char c = input_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Classifies by the first byte alone. A 't' reports True even if "true" does not follow;
// `read_literal` checks the rest. After an error it reports Other, so callers' loops stop.
JsonReader::Next JsonReader::peek() {
  if (failed()) return Next::Other;
  skip_white_space();
  if (pos_ >= input_.size()) return Next::End;
  char c = input_[pos_];
  switch (c) {
    case '{':
      return Next::Object;
    case '[':
      return Next::Array;
    case '"':
      return Next::String;
    case 't':
      return Next::True;
    case 'f':
      return Next::False;
    case 'n':
      return Next::Null;
    default:
      return c == '-' || is_digit(c) ? Next::Number : Next::Other;
  }
}

bool JsonReader::expect_byte(char byte, std::string_view message) {
  if (failed()) return false;
  skip_white_space();
  if (pos_ >= input_.size() || input_[pos_] != byte) return fail(std::string(message));
  ++pos_;
  return true;
}

// The depth is checked before pushing, so opening container number 129 fails and leaves the stack
// at 128.
bool JsonReader::push_frame(bool object) {
  if (frames_.size() >= kJsonMaxDepth) return fail("recursion limit exceeded");
  frames_.push_back(Frame{object, true});
  return true;
}

bool JsonReader::begin_object() { return expect_byte('{', "expected `{`") && push_frame(true); }

bool JsonReader::begin_array() { return expect_byte('[', "expected `[`") && push_frame(false); }

// Returns nothing in three cases: the innermost frame is not an object, the object closes (its
// frame is popped), or an error occurs. Callers tell these apart with `failed()`. An empty object
// `{}` closes on the first call.
std::optional<std::string> JsonReader::next_key() {
  if (failed() || frames_.empty() || !frames_.back().object) return std::nullopt;
  Frame& frame = frames_.back();
  skip_white_space();
  if (pos_ >= input_.size()) {
    fail("EOF while parsing an object");
    return std::nullopt;
  }
  if (input_[pos_] == '}') {
    ++pos_;
    frames_.pop_back();
    return std::nullopt;
  }
  // A member after the first must be preceded by a comma, and a comma directly before `}` is
  // refused. For `{"a":1,}`, the call after the value 1 fails with "trailing comma".
  if (!frame.first) {
    if (input_[pos_] != ',') {
      fail("expected `,` or `}`");
      return std::nullopt;
    }
    ++pos_;
    skip_white_space();
    if (pos_ < input_.size() && input_[pos_] == '}') {
      fail("trailing comma");
      return std::nullopt;
    }
  }
  frame.first = false;
  if (pos_ >= input_.size() || input_[pos_] != '"') {
    fail(pos_ >= input_.size() ? "EOF while parsing an object" : "key must be a string");
    return std::nullopt;
  }
  auto key = read_string();
  if (!key || !expect_byte(':', "expected `:`")) return std::nullopt;
  return key;
}

// Mirrors `next_key` for arrays: it returns false both when `]` closes the array (the frame is
// popped) and on an error, so `failed()` separates the two.
bool JsonReader::next_element() {
  if (failed() || frames_.empty() || frames_.back().object) return false;
  Frame& frame = frames_.back();
  skip_white_space();
  if (pos_ >= input_.size()) return fail("EOF while parsing a list");
  if (input_[pos_] == ']') {
    ++pos_;
    frames_.pop_back();
    return false;
  }
  if (!frame.first) {
    if (input_[pos_] != ',') return fail("expected `,` or `]`");
    ++pos_;
    skip_white_space();
    if (pos_ < input_.size() && input_[pos_] == ']') return fail("trailing comma");
  }
  frame.first = false;
  return true;
}

// Needs four bytes. If fewer remain, it moves `pos_` to the end so the EOF error is reported
// there. Digits accumulate most significant first: "00e9" gives 0xE9, which is 233.
bool JsonReader::read_hex4(std::uint32_t& out) {
  if (input_.size() - pos_ < 4) {
    pos_ = input_.size();
    return fail("EOF while parsing a string");
  }
  out = 0;
  for (int i = 0; i < 4; ++i) {
    char c = input_[pos_];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fail("invalid escape");
    }
    out = out * 16 + digit;
    ++pos_;
  }
  return true;
}

// Reads after the opening quote until the closing quote. Valid multi-byte UTF-8 is copied
// unchanged, escapes are decoded, and a raw control byte, a stray UTF-8 byte or a truncated text
// fails.
std::optional<std::string> JsonReader::read_string() {
  if (!expect_byte('"', "expected `\"`")) return std::nullopt;
  std::string out;
  while (true) {
    if (pos_ >= input_.size()) {
      fail("EOF while parsing a string");
      return std::nullopt;
    }
    // Copy the run of plain ASCII in one step.
    std::size_t run = pos_;
    while (run < input_.size()) {
      auto b = static_cast<unsigned char>(input_[run]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++run;
    }
    out.append(input_.substr(pos_, run - pos_));
    pos_ = run;
    // If the run reached the end of the input, the loop goes back to the top, where the EOF check
    // fails.
    if (pos_ >= input_.size()) continue;
    auto b = static_cast<unsigned char>(input_[pos_]);
    if (b == '"') {
      ++pos_;
      return out;
    }
    if (b < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
      return std::nullopt;
    }
    if (b >= 0x80) {
      // A non-ASCII byte must start a complete UTF-8 character, which is copied whole. A stray
      // byte fails after stepping over it, for the error column.
      const model::Utf8Char c = model::utf8_char_at(input_, pos_);
      if (c.stray) {
        ++pos_;
        fail("invalid UTF-8 in string");
        return std::nullopt;
      }
      out.append(input_.substr(pos_, c.length));
      pos_ += c.length;
      continue;
    }
    // An escape.
    ++pos_;
    if (pos_ >= input_.size()) {
      fail("EOF while parsing a string");
      return std::nullopt;
    }
    char e = input_[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp;
        if (!read_hex4(cp)) return std::nullopt;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("lone trailing surrogate in string escape");
          return std::nullopt;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (input_.substr(pos_, 2) != "\\u") {
            fail("unpaired surrogate in string escape");
            return std::nullopt;
          }
          pos_ += 2;
          std::uint32_t low;
          if (!read_hex4(low)) return std::nullopt;
          if (low < 0xDC00 || low > 0xDFFF) {
            fail("unpaired surrogate in string escape");
            return std::nullopt;
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        model::append_utf8(out, cp);
        break;
      }
      default:
        fail("invalid escape");
        return std::nullopt;
    }
  }
}

// Checks the JSON number grammar without converting. The result is a view into the input, so it
// lives only as long as the input. "-", "1." and "1e" fail because each required digit run is
// empty.
std::optional<JsonNumber> JsonReader::read_number() {
  if (failed()) return std::nullopt;
  skip_white_space();
  std::size_t start = pos_;
  JsonNumber number;
  auto digits = [&] {
    std::size_t from = pos_;
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (pos_ < input_.size() && input_[pos_] == '-') {
    number.negative = true;
    ++pos_;
  }
  // A leading zero consumes only itself, so "012" reads as "0" and leaves "12" for the caller,
  // where it is refused.
  if (pos_ < input_.size() && input_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    fail("invalid number");
    return std::nullopt;
  }
  if (pos_ < input_.size() && input_[pos_] == '.') {
    ++pos_;
    number.integral = false;
    if (!digits()) {
      fail("invalid number");
      return std::nullopt;
    }
  }
  if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
    ++pos_;
    number.integral = false;
    if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
    if (!digits()) {
      fail("invalid number");
      return std::nullopt;
    }
  }
  number.text = input_.substr(start, pos_ - start);
  return number;
}

// Compares the exact bytes of the word. On a mismatch it steps one byte before failing, for the
// reported column.
bool JsonReader::read_literal(std::string_view word) {
  if (failed()) return false;
  skip_white_space();
  if (input_.substr(pos_, word.size()) != word) {
    ++pos_;
    return fail("expected value");
  }
  pos_ += word.size();
  return true;
}

bool JsonReader::read_null() { return read_literal("null"); }

// If `peek` said True or False but the literal is wrong, `read_literal` has already failed. If the
// next value is some other kind, this call fails with "expected value". After an earlier error
// that second `fail` changes nothing, because the first error sticks.
std::optional<bool> JsonReader::read_bool() {
  Next next = peek();
  if (next == Next::True && read_literal("true")) return true;
  if (next == Next::False && read_literal("false")) return false;
  if (next != Next::True && next != Next::False) fail("expected value");
  return std::nullopt;
}

// Remembers the frame depth at entry and reads values until the depth comes back to it. Keys are
// read and dropped. For `[1,{"a":2}]` at depth 0, the steps are: `[` (depth 1), 1, `{` (depth 2),
// key "a", 2, `}` (back to 1), `]` (back to 0), then return true. When a container closes, no
// value is read on that round, only the depth is checked.
bool JsonReader::skip_value() {
  const std::size_t base = frames_.size();
  bool need_value = true;
  while (true) {
    if (need_value) {
      switch (peek()) {
        case Next::Object:
          begin_object();
          break;
        case Next::Array:
          begin_array();
          break;
        case Next::String:
          read_string();
          break;
        case Next::Number:
          read_number();
          break;
        case Next::True:
          read_literal("true");
          break;
        case Next::False:
          read_literal("false");
          break;
        case Next::Null:
          read_literal("null");
          break;
        case Next::End:
          return fail("EOF while parsing a value");
        case Next::Other:
          return fail("expected value");
      }
      if (failed()) return false;
    }
    if (frames_.size() == base) return true;
    if (frames_.back().object) {
      need_value = next_key().has_value();
    } else {
      need_value = next_element();
    }
    if (failed()) return false;
  }
}

// Consumes the whole value it names. A container is skipped entirely. The result is empty if
// reading failed.
std::string JsonReader::describe_next() {
  switch (peek()) {
    case Next::Object:
      return skip_value() ? "map" : "";
    case Next::Array:
      return skip_value() ? "sequence" : "";
    case Next::String: {
      auto text = read_string();
      return text ? fmt::format("string \"{}\"", *text) : "";
    }
    case Next::Number: {
      auto number = read_number();
      if (!number) return "";
      return fmt::format("{} `{}`", number->integral ? "integer" : "floating point", number->text);
    }
    case Next::True:
      return read_literal("true") ? "boolean `true`" : "";
    case Next::False:
      return read_literal("false") ? "boolean `false`" : "";
    case Next::Null:
      return read_null() ? "null" : "";
    case Next::End:
      fail("EOF while parsing a value");
      return "";
    case Next::Other:
      fail("expected value");
      return "";
  }
  return "";
}

// Reads the offending value before failing, so the position reported is after it. If reading that
// value itself failed, that earlier error stands instead.
bool JsonReader::invalid_type(std::string_view expecting) {
  std::string found = describe_next();
  if (failed()) return false;
  return fail(fmt::format("invalid type: {}, expected {}", found, expecting));
}

// Steps past the first extra byte before failing, so the column names it.
bool JsonReader::finish() {
  if (failed()) return false;
  skip_white_space();
  if (pos_ < input_.size()) {
    ++pos_;
    return fail("trailing characters");
  }
  return true;
}

std::optional<nlohmann::json> JsonReader::read_json_value() {
  nlohmann::json root;
  // Open containers, innermost last. Object members live in a std::map and the element being filled is
  // always the last of its array, so these pointers stay valid while they are on the stack.
  std::vector<nlohmann::json*> open;
  std::string key;
  // At top level the value becomes the root. In an object it is stored under the last key read, so
  // a repeated name overwrites the earlier value. In an array it is appended.
  auto place = [&](nlohmann::json value) -> nlohmann::json* {
    if (open.empty()) {
      root = std::move(value);
      return &root;
    }
    nlohmann::json& container = *open.back();
    if (container.is_object()) {
      nlohmann::json& slot = container[key];
      slot = std::move(value);
      return &slot;
    }
    container.push_back(std::move(value));
    return &container.back();
  };
  bool need_value = true;
  while (true) {
    if (need_value) {
      switch (peek()) {
        case Next::Object:
          // `open` gains an entry only when `begin_*` pushed a frame, and loses one only when
          // `next_key` or `next_element` closed one, so the two stacks stay the same depth.
          if (begin_object()) open.push_back(place(nlohmann::json::object()));
          break;
        case Next::Array:
          if (begin_array()) open.push_back(place(nlohmann::json::array()));
          break;
        case Next::String:
          if (auto text = read_string()) place(std::move(*text));
          break;
        case Next::Number: {
          auto number = read_number();
          if (!number) break;
          const char* first = number->text.data();
          const char* last = first + number->text.size();
          // Integers go to `std::uint64_t` when non-negative and to `std::int64_t` when negative.
          // If `from_chars` cannot hold them, they fall through to double, so an integer beyond 64
          // bits becomes a floating value. Only a double that is itself out of range, such as
          // "1e400", fails.
          if (number->integral && !number->negative) {
            std::uint64_t value = 0;
            if (auto r = std::from_chars(first, last, value); r.ec == std::errc{} && r.ptr == last) {
              place(value);
              break;
            }
          } else if (number->integral) {
            std::int64_t value = 0;
            if (auto r = std::from_chars(first, last, value); r.ec == std::errc{} && r.ptr == last) {
              place(value);
              break;
            }
          }
          double value = 0;
          auto r = std::from_chars(first, last, value);
          if (r.ec != std::errc{} || r.ptr != last) {
            fail("number out of range");
            break;
          }
          place(value);
          break;
        }
        case Next::True:
          if (read_literal("true")) place(true);
          break;
        case Next::False:
          if (read_literal("false")) place(false);
          break;
        case Next::Null:
          if (read_null()) place(nullptr);
          break;
        case Next::End:
          fail("EOF while parsing a value");
          break;
        case Next::Other:
          fail("expected value");
          break;
      }
      if (failed()) return std::nullopt;
    }
    // An empty stack means the root value is complete: a scalar placed at top level, or the root
    // container just closed.
    if (open.empty()) return root;
    if (open.back()->is_object()) {
      auto next = next_key();
      // `key` is needed only until the member's value is placed. A nested object may overwrite it,
      // but by then the outer slot already exists.
      if (next) key = std::move(*next);
      need_value = next.has_value();
    } else {
      need_value = next_element();
    }
    if (failed()) return std::nullopt;
    if (!need_value) open.pop_back();
  }
}

}  // namespace sheets::actions
