/*
 * Checks the XML text helpers: xml_safe_text replaces characters that XML cannot carry with
 * U+FFFD, the two escape functions quote markup, and the xlsx pair encodes and decodes _xHHHH_
 * sequences so that literal look-alikes survive a round trip.
 */
#include "interchange/xml_text.h"

#include <gtest/gtest.h>

namespace sheets::interchange {
namespace {

TEST(XmlText, ForbiddenCharactersAndBadBytesBecomeReplacements) {
  struct Case {
    const char* what;
    std::string text;
    std::string safe;
  };
  // Each bad byte of invalid UTF-8 gets its own U+FFFD, so the two-byte truncated sequence gives
  // two and the three-byte encoded surrogate gives three. DEL, tab, line feed and carriage return
  // pass through unchanged.
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"tab, line feed, carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
      {"NUL", std::string("a\0b", 3), "a\uFFFDb"},
      {"other C0 controls", "\x01\x1f", "\uFFFD\uFFFD"},
      {"DEL is allowed", "\x7f", "\x7f"},
      {"U+FFFE and U+FFFF", "\uFFFE\uFFFF", "\uFFFD\uFFFD"},
      {"stray continuation byte", "a\x80z", "a\uFFFDz"},
      {"truncated sequence", "\xE2\x82", "\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"valid multi-byte kept", "€ 😀", "€ 😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xml_safe_text(c.text), c.safe);
  }
  EXPECT_TRUE(is_valid_utf8("€ 😀"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  // Unlike xml_safe_text, lossy_utf8 only repairs bad bytes and keeps the \x01 control.
  EXPECT_EQ(lossy_utf8("a\xffz\x01"), "a\uFFFDz\x01");
}

TEST(XmlText, Escapes) {
  EXPECT_EQ(escape_xml_text("a<b>&c 'd' \"e\""), "a&lt;b&gt;&amp;c 'd' \"e\"");
  EXPECT_EQ(escape_xml_attribute("A&B \"x\""), "A&amp;B &quot;x&quot;");
  // In attributes, tab and line feed become character references, while a forbidden control still
  // turns into U+FFFD.
  EXPECT_EQ(escape_xml_attribute("a\tb\nc\x02"), "a&#9;b&#10;c\uFFFD");
}

TEST(XmlText, XlsxEscapesDecodeAndLiteralsSurvive) {
  struct Case {
    const char* file;
    const char* text;
  };
  // _x005F_ decodes to an underscore, so the second case leaves the literal text _x0041_. Hex
  // digits may be lower case, and two surrogate escapes in a row join into one code point.
  const Case cases[] = {
      {"a_x0009_b_x000D_c", "a\tb\rc"},
      {"_x005F_x0041_", "_x0041_"},
      {"_x00e9_", "\u00e9"},
      {"_xD83D__xDE00_", "\U0001F600"},
      {"_xD83D_", "_xD83D_"},  // a lone surrogate stays as written
      {"_x12G4_ _x123_ x0041_", "_x12G4_ _x123_ x0041_"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_xlsx_escapes(c.file), c.text) << c.file;
  for (const char* literal : {"_x0041_", "a_x005F_b", "__x0009__", "_xD83D_", "plain_x"}) {
    EXPECT_EQ(decode_xlsx_escapes(escape_xlsx_literals(literal)), literal) << literal;
  }
  EXPECT_EQ(escape_xlsx_literals("_x0041_"), "_x005F_x0041_");
}

}  // namespace
}  // namespace sheets::interchange
