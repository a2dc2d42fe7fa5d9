/*
 * Maps UTF-8 text to upper or lower case through ICU's root-locale full case mapping, and builds
 * proper case one character at a time. `upper_utf8` and `lower_utf8` wrap the two ICU calls in one
 * signature so that `map_case` can run either: first a measuring call, then a writing call into a
 * string of exactly the measured size. `proper_case` keeps one flag, whether the previous
 * character was a letter, to choose the case of each letter. It handles ASCII bytes itself and
 * hands each non-ASCII letter to the whole-text mappings.
 */
#include "formula/text_case.h"

#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstdint>

#include "model/ascii.h"
#include "model/utf8.h"

namespace sheets::formula {

namespace {

using model::is_ascii_letter;

using CaseFunction = std::int32_t (*)(const char*, std::uint32_t, const char*, std::int32_t, char*,
                                      std::int32_t, icu::Edits*, UErrorCode&);

std::int32_t upper_utf8(const char* locale, std::uint32_t options, const char* src, std::int32_t length,
                        char* dest, std::int32_t capacity, icu::Edits* edits, UErrorCode& status) {
  return icu::CaseMap::utf8ToUpper(locale, options, src, length, dest, capacity, edits, status);
}

std::int32_t lower_utf8(const char* locale, std::uint32_t options, const char* src, std::int32_t length,
                        char* dest, std::int32_t capacity, icu::Edits* edits, UErrorCode& status) {
  return icu::CaseMap::utf8ToLower(locale, options, src, length, dest, capacity, edits, status);
}

// Maps the whole text at once (so context-dependent rules such as the final sigma apply). The first
// call measures, the second writes; texts here are at most a few hundred kilobytes.
std::string map_case(std::string_view text, CaseFunction function) {
  if (text.empty()) {
    return {};
  }
  const auto length = static_cast<std::int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t needed = function("", 0, text.data(), length, nullptr, 0, nullptr, status);
  // A measuring call with capacity 0 ends in U_BUFFER_OVERFLOW_ERROR whenever there is output, so
  // that status is expected; any other failure returns the text unmapped.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::string(text);
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  // ICU functions do nothing when handed a status that already holds a failure, so the overflow
  // status from the measuring call must be cleared first.
  status = U_ZERO_ERROR;
  function("", 0, text.data(), length, out.data(), needed, nullptr, status);
  if (U_FAILURE(status)) {
    return std::string(text);
  }
  return out;
}


}  // namespace

std::string to_upper_text(std::string_view text) { return map_case(text, &upper_utf8); }

std::string to_lower_text(std::string_view text) { return map_case(text, &lower_utf8); }

std::string proper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_letter = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char byte = text[pos];
    // ASCII bytes are cased directly without decoding; a digit or punctuation byte ends the run of
    // letters.
    if (static_cast<unsigned char>(byte) < 0x80) {
      if (is_ascii_letter(byte)) {
        out.push_back(after_letter ? model::ascii_lower(byte) : model::ascii_upper(byte));
        after_letter = true;
      } else {
        out.push_back(byte);
        after_letter = false;
      }
      ++pos;
      continue;
    }
    const model::Utf8Char c = model::utf8_char_at(text, pos);
    const std::string_view one = text.substr(pos, c.length);
    if (!c.stray && u_hasBinaryProperty(static_cast<UChar32>(c.scalar), UCHAR_ALPHABETIC)) {
      // The letter is mapped on its own, so context-dependent rules see only this character, and
      // full mapping may still return more than one character.
      out += after_letter ? to_lower_text(one) : to_upper_text(one);
      after_letter = true;
    } else {  // a stray byte passes through, as in the whole-text mappings
      out.append(one);
      after_letter = false;
    }
    pos += c.length;
  }
  return out;
}

}  // namespace sheets::formula
