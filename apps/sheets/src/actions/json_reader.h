// A strict, streaming JSON reader for untrusted payloads, and the error it reports.
//
// The reader walks the text token by token without building a tree, so a decoder reads straight into its
// records and can refuse a duplicate or misplaced member where it stands. It accepts only RFC 8259 JSON:
// strings must be valid UTF-8 with paired surrogate escapes, numbers follow the JSON grammar, and objects
// and arrays may nest at most 128 levels. Values that a decoder does not want are skipped with a loop,
// never by recursion. The first error sticks: every later call fails at once, and `error()` holds the
// message with the line and column (1-based, columns counted in bytes) where reading stopped.
//
//   JsonReader reader(R"({"a":[1,2]})");
//   reader.begin_object();
//   while (auto key = reader.next_key()) reader.skip_value();
//   reader.finish();   // true: only white space followed
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

namespace sheets::actions {

struct JsonError {
  std::string message;
  // Where reading stopped; 0 for an error about a value that has no place in a text.
  std::size_t line = 0;
  std::size_t column = 0;

  // The message with " at line {} column {}" when it has a place.
  std::string text() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// A number token as written; `integral` when it has neither fraction nor exponent.
struct JsonNumber {
  std::string_view text;
  bool negative = false;
  bool integral = true;
};

inline constexpr std::size_t kJsonMaxDepth = 128;

class JsonReader {
 public:
  enum class Next { Object, Array, String, Number, True, False, Null, End, Other };

  explicit JsonReader(std::string_view input);

  bool failed() const { return error_.has_value(); }
  const JsonError& error() const { return *error_; }
  // Records the first error at the current position; always false, so callers can `return fail(...)`.
  bool fail(std::string message);

  // The kind of the next value, after skipping white space; nothing is consumed.
  Next peek();

  // Containers. `next_key` moves to the next member of the innermost object and returns its name (the ":"
  // after it consumed), or nothing at the closing brace or on an error; `next_element` likewise tells
  // whether another element of the innermost array follows.
  bool begin_object();
  std::optional<std::string> next_key();
  bool begin_array();
  bool next_element();

  // Scalars; each expects the matching kind next.
  std::optional<std::string> read_string();
  std::optional<JsonNumber> read_number();
  bool read_null();
  std::optional<bool> read_bool();

  // Skips one well-formed value of any kind.
  bool skip_value();
  // Reads the next value to name it in a message ("integer `5`", "string \"x\"", "map", "sequence"...).
  std::string describe_next();
  // Fails with "invalid type: {found}, expected {expecting}" after reading the offending value.
  bool invalid_type(std::string_view expecting);
  // True when only white space is left; otherwise "trailing characters".
  bool finish();

  // Reads one whole value into an in-memory JSON value (objects keep the last of repeated names).
  std::optional<nlohmann::json> read_json_value();

 private:
  struct Frame {
    bool object = false;
    bool first = true;
  };

  void skip_white_space();
  bool expect_byte(char byte, std::string_view message);
  bool push_frame(bool object);
  bool read_literal(std::string_view word);
  bool read_hex4(std::uint32_t& out);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  std::optional<JsonError> error_;
};

}  // namespace sheets::actions
