/*
 * Tests flatten's order and contents, input derivation from arguments and encoder kind, and
 * operation type replacement.
 */
#include "kesp_actions/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesp_actions {
namespace {

// Every spec shares the same title and type id, so flattened entries differ only by id and
// address.
ActionSpec spec_named(std::string id) {
  return ActionSpec{.id = std::move(id), .title = "T", .type_id = "sheets.action"};
}

Resource node(std::string address) {
  return Resource{.address = std::move(address), .kind = "k", .title = "t"};
}

EncodedAction echo(std::string type_id, std::string_view text) {
  return {std::move(type_id), payload_from_text(text)};
}

TEST(Resource, FlattenIsDepthFirstWithOwnActionsBeforeChildren) {
  std::vector<Resource> roots;
  // Actions and children are added in mixed order; the expected ids show that flatten still lists
  // a node's own actions before descending.
  roots.push_back(node("wb")
                      .with_action(spec_named("a1"))
                      .with_child(node("s1")
                                      .with_action(spec_named("open"))
                                      .with_child(node("s1/range").with_action(spec_named("r1")))
                                      .with_action(spec_named("delete"))
                                      .with_child(node("s1/chart").with_action(spec_named("c1"))))
                      .with_action(spec_named("a2"))
                      .with_child(node("s2").with_action(spec_named("open"))));
  roots.push_back(node("second-root").with_action(spec_named("x")));

  std::vector<std::string> ids;
  for (const FlatAction& flat : resource::flatten(roots)) {
    ids.push_back(flat.id);
    // Each id must equal its encoded address, and the address's action part must be the spec id.
    EXPECT_EQ(flat.id, flat.address.encode());
    EXPECT_EQ(flat.address.action, flat.spec.id);
  }
  // wb's a1 and a2 come first, then s1's open and delete, then s1's children in insertion order,
  // then s2, then the second root.
  const std::vector<std::string> expected = {"wb#a1",       "wb#a2",       "s1#open", "s1#delete",
                                             "s1/range#r1", "s1/chart#c1", "s2#open", "second-root#x"};
  EXPECT_EQ(ids, expected);
  // An empty list of roots flattens to an empty list.
  EXPECT_TRUE(resource::flatten({}).empty());
}

TEST(Resource, FlatActionCarriesItsResource) {
  auto flat = resource::flatten(
      {Resource{.address = "sheets.sheet:s", .kind = "sheets.sheet", .title = "Sales"}.with_action(
          spec_named("rename"))});
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].address, (ActionAddress{"sheets.sheet:s", "rename"}));
  EXPECT_EQ(flat[0].resource_kind, "sheets.sheet");
  EXPECT_EQ(flat[0].resource_title, "Sales");
}

TEST(Resource, DeriveInput) {
  const ActionEncoder by_args = ActionEncoder::from_args([](const ActionArgs&) { return EncodedAction{}; });
  const ActionEncoder by_text = ActionEncoder::from_text([](std::string_view) { return EncodedAction{}; });
  const ActionArgument path{"path", "Direct spreadsheet path", false};
  const ActionArgument value{"value", "Name", true};

  struct Case {
    const char* what;
    std::vector<ActionArgument> arguments;
    const ActionEncoder* encoder;
    ActionInput expected;
  };
  // A text encoder gets a text field from the first argument, or the required "value" field with
  // an empty label when there are none; an arguments encoder gets no input, a text field or a
  // form, depending on the argument count.
  const Case cases[] = {
      {"fixed payload", {}, &by_args, NoInput{}},
      {"one optional argument", {path}, &by_args, TextInput{"path", "Direct spreadsheet path", "ph", false}},
      {"text encoder", {value}, &by_text, TextInput{"value", "Name", "ph", true}},
      {"text encoder without arguments", {}, &by_text, TextInput{"value", "", "ph", true}},
      {"several arguments", {path, value}, &by_args, FormInput{{path, value}, "ph"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(resource::derive_input(c.arguments, *c.encoder, "ph"), c.expected);
  }
}

TEST(Resource, EnforceOperationTypeKeepsThePayload) {
  EncodedAction moved =
      resource::enforce_operation_type(echo("sheets.operation", "{\"GoToCell\":{}}"), "custom.op");
  // Only the type id changes; the payload bytes are carried over as they were.
  EXPECT_EQ(moved, echo("custom.op", "{\"GoToCell\":{}}"));
}

}  // namespace
}  // namespace kesp_actions
