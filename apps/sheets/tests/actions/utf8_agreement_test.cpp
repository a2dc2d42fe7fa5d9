// The action readers count and accept text the way model::utf8_length reads it: the JSON reader
// takes exactly the well-formed strings, and a sheet name's length counts a stray byte as one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "actions/locale.h"
#include "actions/validation.h"
#include <support/utf8_cases.h>

namespace sheets::actions {
namespace {

using support::testing::kUtf8Cases;

TEST(Utf8Agreement, JsonReaderTakesExactlyWellFormedText) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_settings_json("[\"" + std::string(c.bytes) + "\"]");
    ASSERT_EQ(parsed.has_value(), c.well_formed);
    if (parsed) {
      EXPECT_EQ((*parsed)[0].get<std::string>(), c.bytes);
    } else {
      EXPECT_EQ(parsed.error().message, "invalid UTF-8 in string");
    }
  }
}

TEST(Utf8Agreement, SheetNameLengthCountsCharacters) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string(c.bytes) + std::string(kMaxSheetNameCharacters - c.chars, 'x');
    EXPECT_TRUE(sheet_name_is_valid(name));
    EXPECT_FALSE(sheet_name_is_valid(name + "x"));
  }
}

}  // namespace
}  // namespace sheets::actions
