/*
 * Checks that encoding gives the expected text, that decoding gives the address back, and that
 * decode refuses malformed texts.
 */
#include "kesp_actions/action_address.h"

#include <gtest/gtest.h>

namespace kesp_actions {
namespace {

TEST(ActionAddress, EncodeAndRoundTrip) {
  struct Case {
    const char* what;
    ActionAddress address;
    const char* text;
  };
  // The "50%23" action already looks like an escape; encoding its '%' as "%25" keeps decode from
  // turning it into '#'. Bytes above ASCII pass through unescaped.
  const Case cases[] = {
      {"plain cell", {"sheets.cell:s1:1:2", "open"}, "sheets.cell:s1:1:2#open"},
      {"workbook", {"sheets.workbook", "new-sheet"}, "sheets.workbook#new-sheet"},
      {"hash in the resource", {"sheets.sheet:a#b", "open"}, "sheets.sheet:a%23b#open"},
      {"percent in both parts", {"100%", "50%23"}, "100%25#50%2523"},
      {"empty parts", {"", ""}, "#"},
      {"non-ASCII identity",
       {"sheets.sheet:\xC3\xA9t\xC3\xA9", "delete"},
       "sheets.sheet:\xC3\xA9t\xC3\xA9#delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs both ways: encode must give the text, and decode must give back the original
    // address.
    EXPECT_EQ(c.address.encode(), c.text);
    auto decoded = ActionAddress::decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.address);
  }
}

TEST(ActionAddress, DecodeRefusesTextsThatEncodingNeverMakes) {
  // Each text breaks a rule that decode enforces: exactly one bare '#', and only %25 or %23 as
  // escapes.
  const char* cases[] = {
      "sheets.workbook",  // no separator
      "a#b#c",            // two separators
      "a%#b",             // bare percent
      "a%2#b",            // short escape
      "a%41#b",           // an escape other than the two that encoding makes
      "a#b%2",            // short escape at the end of the action
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ActionAddress::decode(text).has_value());
  }
}

}  // namespace
}  // namespace kesp_actions
