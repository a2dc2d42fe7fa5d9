/*
 * Checks the display text of each error kind, and that the kinds keep their variant positions,
 * payloads and equality.
 */
#include "kesp_actions/action_error.h"

#include <gtest/gtest.h>

namespace kesp_actions {
namespace {

TEST(ActionError, DisplayTextPerKind) {
  struct Case {
    const char* what;
    ActionError error;
    std::string expected;
  };
  const Case cases[] = {
      {"document", ActionError::document(crdt::Error{"document is truncated"}),
       "document error: document is truncated"},
      {"unknown type", ActionError::unknown_type("sheets.other"), "unknown action type \"sheets.other\""},
      {"decode", ActionError::decode("sheets.action", "unexpected end of input"),
       "could not decode action of type \"sheets.action\": unexpected end of input"},
      {"encode", ActionError::encode("invalid UTF-8 byte"), "could not encode action: invalid UTF-8 byte"},
      // Status texts embed the validation message as it is.
      {"refused is bare", ActionError::refused("cell coordinate is outside the workbook grid"),
       "cell coordinate is outside the workbook grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error.display(), c.expected);
  }
}

TEST(ActionError, KindsKeepTheirOrderAndPayload) {
  // Builds the error straight from a kind struct, without a factory function.
  ActionError decode = ActionError::Decode{"sheets.action", "trailing characters"};
  // Decode sits at variant index 2 and Refused at 4; reordering the kinds fails here.
  EXPECT_EQ(decode.kind().index(), 2u);
  ASSERT_NE(decode.get_if<ActionError::Decode>(), nullptr);
  EXPECT_EQ(decode.get_if<ActionError::Decode>()->type_id, "sheets.action");
  // get_if yields null for a kind the error does not hold.
  EXPECT_EQ(decode.get_if<ActionError::Refused>(), nullptr);
  EXPECT_EQ(ActionError::refused("x").kind().index(), 4u);
  // Errors of different kinds differ even when they carry the same text.
  EXPECT_NE(ActionError::refused("x"), ActionError::unknown_type("x"));
}

}  // namespace
}  // namespace kesp_actions
