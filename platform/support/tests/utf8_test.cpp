#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "support/utf8_cases.h"

namespace support {
namespace {

using testing::kUtf8Cases;

TEST(Utf8, EveryByteBelongsToOneCharacter) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8_length(c.bytes), c.chars);
    // Walking character by character covers every byte once; re-encoding the scalars of a
    // well-formed text gives it back, and a stray byte is read as U+FFFD.
    std::size_t pos = 0;
    std::size_t chars = 0;
    bool any_stray = false;
    std::string encoded;
    while (pos < c.bytes.size()) {
      const Utf8Char one = utf8_char_at(c.bytes, pos);
      ASSERT_GE(one.length, 1u);
      if (one.stray) {
        EXPECT_EQ(one, (Utf8Char{0xFFFD, 1, true}));
      }
      any_stray = any_stray || one.stray;
      append_utf8(encoded, one.scalar);
      pos += one.length;
      ++chars;
    }
    EXPECT_EQ(pos, c.bytes.size());
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(!any_stray, c.well_formed);
    if (c.well_formed) {
      EXPECT_EQ(encoded, c.bytes);
    }
    EXPECT_EQ(utf8_offset(c.bytes, c.chars), c.bytes.size());
    EXPECT_EQ(utf8_offset(c.bytes, c.chars + 1), c.bytes.size());
    // Long texts take the eight-byte path; the count must not change.
    std::string repeated;
    for (int i = 0; i < 9; ++i) {
      repeated += "abcdefgh";
      repeated += c.bytes;
    }
    EXPECT_EQ(utf8_length(repeated), 9 * (8 + c.chars));
  }
}

TEST(Utf8, ReadsScalarValuesAndOffsets) {
  EXPECT_EQ(utf8_char_at("\xC3\xA4", 0), (Utf8Char{U'\u00e4', 2, false}));
  EXPECT_EQ(utf8_char_at("x\xE2\x82\xAC", 1), (Utf8Char{U'\u20ac', 3, false}));
  EXPECT_EQ(utf8_char_at("\xF0\x9F\x98\x80", 0), (Utf8Char{U'\U0001F600', 4, false}));
  EXPECT_EQ(utf8_char_at("\xF4\x8F\xBF\xBF", 0), (Utf8Char{U'\U0010FFFF', 4, false}));
  EXPECT_EQ(utf8_char_at("\xF0\x9F\x98\x80", 1), (Utf8Char{0xFFFD, 1, true}));
  EXPECT_EQ(utf8_offset("stra\xC3\x9F" "e", 5), 6u);
  EXPECT_EQ(utf8_offset("\x80\x80" "a", 2), 2u);

  std::string out;
  append_utf8(out, U'\u00e4');
  append_utf8(out, 0xD800);    // a surrogate is no scalar value
  append_utf8(out, 0x110000);  // nor is anything past U+10FFFF
  EXPECT_EQ(out, "\xC3\xA4\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace support
