/*
 * Tests ActionEncoder's two entry points with both kinds of function, ActionArgs lookups, the
 * ActionSpec markers and the DispatchKind name table.
 */
#include "kesp_actions/action_description.h"

#include <gtest/gtest.h>

#include <string>

namespace kesp_actions {
namespace {

// Builds the expected EncodedAction from a type id and a text payload, so results can be compared
// whole.
EncodedAction echo(std::string type_id, std::string_view text) {
  return {std::move(type_id), payload_from_text(text)};
}

TEST(ActionSpec, EncodersReachTheValueArgumentEitherWay) {
  const ActionEncoder by_text =
      ActionEncoder::from_text([](std::string_view text) { return echo("text", text); });
  const ActionEncoder by_args = ActionEncoder::from_args(
      [](const ActionArgs& args) { return echo("args", args.text("value").value_or("<absent>")); });

  ActionArgs with_value;
  // The text encoder ignores "path" and sees only the value argument, with its leading and
  // trailing spaces kept.
  with_value.set_text("value", " B2 ").set_text("path", "/tmp/x");
  EXPECT_EQ(by_text.encode(with_value), echo("text", " B2 "));
  EXPECT_EQ(by_text.encode(ActionArgs{}), echo("text", ""));
  EXPECT_EQ(by_text.encode_text("abc"), echo("text", "abc"));
  // The arguments encoder reads "value", so this case also shows that value_argument is "value".
  EXPECT_EQ(by_args.encode_text("abc"), echo("args", "abc"));
  EXPECT_EQ(by_args.encode(ActionArgs{}), echo("args", "<absent>"));
  EXPECT_TRUE(by_text.takes_text());
  EXPECT_FALSE(by_args.takes_text());
  // A default encoder holds no function and converts to false.
  EXPECT_FALSE(ActionEncoder{});
}

TEST(ActionSpec, ArgsTextIsAbsentUnlessGiven) {
  ActionArgs args;
  // The second set_text replaces the first value.
  args.set_text("path", "   ").set_text("path", "/a b ");
  EXPECT_EQ(args.text("path"), "/a b ");
  EXPECT_EQ(args.text("value"), std::nullopt);
  // An empty string that was set comes back as present, unlike a name that was never set.
  EXPECT_EQ(ActionArgs().set_text("value", "").text("value"), "");
}

TEST(ActionSpec, SpecMarkersAndSharedEncoder) {
  int calls = 0;
  ActionSpec base{.id = "export-csv",
                  .title = "Export CSV",
                  .kind = DispatchKind::Effect,
                  .encoder = ActionEncoder::from_args([&calls](const ActionArgs&) {
                    ++calls;
                    return EncodedAction{"sheets.operation", payload_from_text("{}")};
                  })};
  // The first marker copies base, and the second chains on that temporary, so base stays unmarked.
  ActionSpec marked = base.execution(Execution::Lifecycle).returns(Returns::Outcome);
  EXPECT_EQ(marked.execution_mode, Execution::Lifecycle);
  EXPECT_EQ(marked.return_mode, Returns::Outcome);
  EXPECT_FALSE(marked.is_destructive);
  EXPECT_EQ(base.execution_mode, Execution::Immediate);  // the lvalue overloads copy
  EXPECT_TRUE(base.destructive().is_destructive);
  EXPECT_FALSE(base.is_destructive);
  // Copies of a spec share one encoder.
  marked.encoder.encode({});
  base.encoder.encode({});
  // One call through each copy reaches the same counter, showing the two copies share the
  // function.
  EXPECT_EQ(calls, 2);
}

TEST(DispatchKind, NamesAndLookup) {
  // Every table entry must map its kind to its name and its name back to the kind.
  for (const auto& [kind, name] : dispatch_kind_names) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(dispatch_kind_name(kind), name);
    EXPECT_EQ(dispatch_kind_from_name(name), kind);
  }
  EXPECT_EQ(dispatch_kind_name(DispatchKind::Effect), "Effect");
  EXPECT_EQ(dispatch_kind_from_name("document"), std::nullopt);
}

}  // namespace
}  // namespace kesp_actions
