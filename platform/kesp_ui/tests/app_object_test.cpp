// The application-object interface's defaults: what an object that overrides nothing answers, and the
// operations defined in terms of others (`operation_kind_set`, `any_binding`, `begin`).
#include "kesp_ui/app_object.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace kesp_ui;

// Bare overrides only the required type_name, so every other answer checked in the first test
// comes from AppObject's defaults.
struct Bare final : AppObject {
  std::string_view type_name() const override { return "test::Bare"; }
};

// The kind list and bindings are public fields that each test fills before asking the derived
// operations. begin_operation counts its calls and records the id it was given, so forwarding from
// begin can be observed.
struct Overriding final : AppObject {
  std::vector<std::string> kinds;
  std::vector<ControlBinding> bindings;
  int begins = 0;
  OperationId begun{};

  std::string_view type_name() const override { return "test::Overriding"; }
  std::vector<std::string> operation_kinds() const override { return kinds; }
  std::vector<ControlBinding> control_bindings() const override { return bindings; }
  BeginResult begin_operation(State&, const OperationId& id, kesp_actions::DispatchKind,
                              const kesp_actions::EncodedAction&) override {
    ++begins;
    begun = id;
    // BeginPending differs from the default OperationNotHandled, so a test can tell that this
    // override ran rather than the default.
    return BeginPending{};
  }
};

TEST(AppObjectDefaults, AnObjectThatOverridesNothingAnswersWithTheDefaults) {
  Bare object;
  State state;
  const kesp_actions::EncodedAction action{"test.operation", kesp_actions::payload_from_text("{}")};
  const OperationId id{1, 2, 3};
  // Each case pairs a description with a predicate, and the loop below evaluates all of them, so
  // one wrong default does not hide the others.
  struct Case {
    const char* what;
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {"name is the type name", [&] { return object.name() == "test::Bare"; }},
      {"events are not handled",
       [&] {
         EventCtx ctx{1.0, {}, true};
         object.handle_event(state, KeyEvent::press(NamedKey::Escape), ctx);
         // The case holds only if the default handler leaves the context's handled flag false
         // after seeing the key.
         return !ctx.handled;
       }},
      {"accessibility tree is an empty node", [&] { return object.accessibility_tree() == a11y::AccessNode{}; }},
      {"activation by id declines (activate)",
       [&] { return !object.activate_access_id("sheets.new-sheet", a11y::ActionKind::Activate, state); }},
      {"activation by id declines (focus)", [&] { return !object.activate_access_id("", a11y::ActionKind::Focus, state); }},
      {"no palette invocation", [&] { return !object.take_palette_invocation().has_value(); }},
      {"no control bindings", [&] { return object.control_bindings().empty(); }},
      {"no binding set", [&] { return !object.any_binding(); }},
      {"no operation kinds", [&] { return object.operation_kinds().empty() && object.operation_kind_set().empty(); }},
      {"no resources", [&] { return object.resource_list(state).empty(); }},
      {"no resource opens", [&] { return !object.open_resource(state, "sheets.sheet:x").has_value(); }},
      {"no search providers", [&] { return object.shared_handles().empty(); }},
      {"no action resources for any flags",
       [&] {
         // All four combinations of the two flags are tried, and any resource or extra entry in
         // any of them fails the case.
         for (bool a : {false, true})
           for (bool b : {false, true}) {
             const auto r = object.action_resources(a, b);
             if (!r.resources.empty() || !r.extra.empty()) return false;
           }
         return true;
       }},
      {"no current item", [&] { return !object.current_item().has_value(); }},
      {"no heads before", [&] { return !object.take_heads_before().has_value(); }},
      {"does not animate", [&] { return !object.needs_frame(); }},
      {"not dirty", [&] { return !object.render_dirty(); }},
      {"damages nothing",
       [&] {
         std::vector<Rect> out;
         object.damage(out);
         return out.empty();
       }},
      {"dispatch not handled",
       [&] {
         return object.dispatch_operation(state, kesp_actions::DispatchKind::View, action) ==
                DispatchResult{OperationNotHandled{}};
       }},
      {"dispatch result not handled",
       [&] {
         return object.dispatch_result(state, kesp_actions::DispatchKind::View, action) ==
                OperationResult{OperationNotHandled{}};
       }},
      {"begin not handled",
       [&] {
         return object.begin_operation(state, id, kesp_actions::DispatchKind::Effect, action) ==
                BeginResult{OperationNotHandled{}};
       }},
      {"second begin entry not handled",
       [&] { return object.begin(state, id, kesp_actions::DispatchKind::Effect, action) == BeginResult{OperationNotHandled{}}; }},
      {"no outcome", [&] { return !object.cancel_operation(state, id, true).has_value(); }},
  };
  // SCOPED_TRACE attaches the case description to any failure inside this iteration, naming which
  // default answered wrongly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.holds());
  }
}

// operation_kind_set is derived from operation_kinds. The duplicate "sheets.operation" collapses
// to one entry, and std::set orders its strings, so "a.op" comes first even though it is listed
// second.
TEST(AppObjectDefaults, KindSetFollowsTheKindList) {
  Overriding object;
  object.kinds = {"sheets.operation", "a.op", "sheets.operation"};
  EXPECT_EQ(object.operation_kind_set(), (std::set<std::string>{"a.op", "sheets.operation"}));
}

// A binding whose key is std::nullopt counts as unset, so any_binding is true only when at least
// one binding carries a key.
TEST(AppObjectDefaults, AnyBindingNeedsOneBindingWithAKey) {
  struct Case {
    const char* what;
    std::vector<ControlBinding> bindings;
    bool any;
  };
  const Case cases[] = {
      {"none", {}, false},
      {"only unset", {{"palette.next", std::nullopt}, {"palette.run", std::nullopt}}, false},
      {"one set among unset",
       {{"palette.next", std::nullopt}, {"palette.dismiss", KeyEvent::press(NamedKey::Escape)}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each case keeps bindings from an earlier case from leaking into the next.
    Overriding object;
    object.bindings = c.bindings;
    EXPECT_EQ(object.any_binding(), c.any);
  }
}

// begin is not overridden here. It forwards to begin_operation with the same id and returns that
// result unchanged, and the counter shows it is called exactly once.
TEST(AppObjectDefaults, SecondBeginEntryForwardsToBeginOperation) {
  Overriding object;
  State state;
  const OperationId id{9, 8, 7, 6};
  const auto result = object.begin(state, id, kesp_actions::DispatchKind::Effect, {"x", {}});
  EXPECT_EQ(result, BeginResult{BeginPending{}});
  EXPECT_EQ(object.begins, 1);
  EXPECT_EQ(object.begun, id);
}

// dispatch_result reshapes the DispatchResult from dispatch_operation into an OperationResult.
// DispatchHandled becomes BeginCompleted, while not-handled and errors pass through, an error
// keeping its message.
TEST(AppObjectDefaults, DispatchResultReshapesTheDirectDispatch) {
  // The one app object is reused across cases, with answer reassigned before each call.
  struct Answering final : AppObject {
    DispatchResult answer = DispatchHandled{};
    std::string_view type_name() const override { return "Answering"; }
    DispatchResult dispatch_operation(State&, kesp_actions::DispatchKind, const kesp_actions::EncodedAction&) override {
      return answer;
    }
  } app;
  State state;
  const kesp_actions::EncodedAction op{"x", {}};
  struct Case {
    const char* what;
    DispatchResult answer;
    OperationResult expected;
  };
  const Case cases[] = {
      {"handled is completed", DispatchHandled{}, BeginCompleted{}},
      {"not handled", OperationNotHandled{}, OperationNotHandled{}},
      {"failure keeps its message", OperationError{"sheet no longer exists"}, OperationError{"sheet no longer exists"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.answer = c.answer;
    EXPECT_EQ(app.dispatch_result(state, kesp_actions::DispatchKind::View, op), c.expected);
  }
}

// with_optional_value sets value only when given a string and leaves it empty for std::nullopt.
// with_children keeps the children in the order given.
TEST(AccessNode, BuildersAttachChildrenAndAnOptionalValue) {
  const auto cell = a11y::AccessNode{.role = a11y::Role::Cell, .label = "A1"}.with_optional_value("2");
  const auto empty = a11y::AccessNode{.role = a11y::Role::Cell, .label = "B1"}.with_optional_value(std::nullopt);
  const auto row = a11y::AccessNode{.role = a11y::Role::Row, .label = "Row 1", .position_in_set = 1, .set_size = 3}
                       .with_children({cell, empty});
  ASSERT_EQ(row.children.size(), 2u);
  EXPECT_EQ(row.children[0].value, "2");
  EXPECT_FALSE(row.children[1].value.has_value());
  // The Role enumerators are checked against fixed integers, so reordering or inserting into the
  // enumeration makes these expectations fail.
  EXPECT_EQ(static_cast<int>(row.role), 11);
  EXPECT_EQ(static_cast<int>(a11y::Role::Application), 36);
  EXPECT_EQ(static_cast<int>(a11y::Role::TextInput), 25);
}

}  // namespace
