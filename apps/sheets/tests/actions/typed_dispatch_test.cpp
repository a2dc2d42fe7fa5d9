/*
 * Tests typed dispatch of sheets actions. It checks encoding under a type id, decoding through an
 * ActionRegistry into a SheetsTypedAction, and the merge of a description context with a base
 * context. Dispatch is tested on a one-sheet document: a successful dispatch records heads_before
 * and last_action in ActionDispatchState, and a refused one leaves the document and that state
 * untouched. DispatchHooks let a caller supply the starting heads before applying; after a
 * successful apply, the caller is told the before and after heads, but only when it supplied them.
 */
#include "actions/typed_dispatch.h"

#include <optional>
#include <string>
#include <vector>

#include <crdt/document.h>
#include <gtest/gtest.h>
#include <kesp_actions/action_registry.h>

#include "actions/action_json.h"
#include "actions/samples.h"
#include "actions/validation.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"

namespace sheets::actions {
namespace {

using kesp_actions::ActionContext;
using kesp_actions::ActionError;
using kesp_actions::ActionRegistry;
using kesp_actions::EncodedAction;

const std::string kSheet = "00000000-0000-4000-8000-000000000001";

// The expected payload text: encoding must produce exactly what serialize_json writes.
std::string json_of(const SheetsAction& action) {
  std::string text;
  action.serialize_json(text);
  return text;
}

// Builds an encoded action from raw text, which lets tests feed malformed payloads straight to the
// decoder.
EncodedAction encoded(std::string type_id, std::string_view text) {
  return EncodedAction{std::move(type_id), kesp_actions::payload_from_text(text)};
}

// A SetCell on sheet index 0 of kSheet with no format, used as the ordinary action that succeeds.
SheetsAction set_cell(std::uint32_t col, std::uint32_t row, std::string raw) {
  return SheetsAction{SheetsAction::SetCell{0, kSheet, col, row, std::move(raw), std::nullopt}};
}

// ---- encoding and decoding

TEST(TypedDispatchEncoding, EveryVariantRoundTripsThroughTheRegisteredDecoder) {
  ActionRegistry registry;
  register_sheets_action_type(registry);
  for (const SheetsAction& action : testing::one_action_of_each_variant()) {
    SCOPED_TRACE(std::string(action.variant_name()));
    auto encoded_action = encode_sheets_action(kSheetsActionType, action);
    ASSERT_TRUE(encoded_action);
    EXPECT_EQ(encoded_action->type_id, "sheets.action");
    EXPECT_EQ(encoded_action->payload_text(), json_of(action));
    // encode_sheets_action_payload must equal encoding under kSheetsActionType.
    EXPECT_EQ(encode_sheets_action_payload(action), *encoded_action);

    auto typed = registry.decode(*encoded_action);
    ASSERT_TRUE(typed) << typed.error().display();
    // The registered decoder has to produce a SheetsTypedAction that wraps the decoded value, not
    // just any typed action.
    const auto* sheets_typed = dynamic_cast<const SheetsTypedAction*>(typed->get());
    ASSERT_NE(sheets_typed, nullptr);
    EXPECT_EQ(sheets_typed->action(), action);
    EXPECT_EQ((*typed)->debug_text(), action.debug_fmt());
    EXPECT_EQ((*typed)->schema_version(), 0u);
  }
}

TEST(TypedDispatchEncoding, OperationsAreEncodedUnderTheGivenTypeId) {
  SheetsOperation toggle{SheetsOperation::ToggleFormulaView{}};
  SheetsOperation import{SheetsOperation::ImportCsv{std::nullopt}};

  auto by_view = encode_sheets_operation(kSheetsOperationType, toggle);
  ASSERT_TRUE(by_view);
  // A field-less variant encodes as a bare JSON string.
  EXPECT_EQ(*by_view, encoded("sheets.operation", R"("ToggleFormulaView")"));

  // The type id can be passed as an owned std::string or, below, as a string literal; both must
  // produce the same kind of result.
  auto owned = encode_sheets_operation(std::string("custom.operation"), import);
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned, encoded("custom.operation", R"({"ImportCsv":{"path":null}})"));

  auto literal = encode_sheets_operation("sheets.operation", import);
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->type_id, "sheets.operation");
}

// Surrounding white space is accepted, but anything after the one value is refused. Variant names
// are case-sensitive.
TEST(TypedDispatchEncoding, DecoderRefusesWhatIsNotExactlyOneAction) {
  const std::string valid = R"({"DeleteSheet":{"idx":0,"sheet_id":"s1"}})";
  struct Case {
    const char* what;
    std::string payload;
    bool accepted;
  };
  const Case cases[] = {
      {"plain action", valid, true},
      {"surrounded by white space", " \t\n" + valid + " \r\n", true},
      {"trailing character", valid + "x", false},
      {"trailing second value", valid + " {}", false},
      {"trailing comma", valid + ",", false},
      {"empty payload", "", false},
      {"empty object", "{}", false},
      {"bare string", R"("DeleteSheet")", false},
      {"unknown variant", R"({"deleteSheet":{"idx":0,"sheet_id":"s1"}})", false},
      {"truncated", valid.substr(0, valid.size() - 1), false},
  };
  ActionRegistry registry;
  register_sheets_action_type(registry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto typed = registry.decode(encoded("sheets.action", c.payload));
    if (c.accepted) {
      ASSERT_TRUE(typed) << typed.error().display();
      EXPECT_EQ((*typed)->debug_text(), R"(DeleteSheet { idx: 0, sheet_id: "s1" })");
      continue;
    }
    ASSERT_FALSE(typed);
    const auto* decode = typed.error().get_if<ActionError::Decode>();
    ASSERT_NE(decode, nullptr) << typed.error().display();
    EXPECT_EQ(decode->type_id, "sheets.action");
    // The registry's decode error carries the same message that decode_sheets_action gives for
    // that payload.
    EXPECT_EQ(decode->source, decode_sheets_action(c.payload).error().text());
  }
}

TEST(TypedDispatchRegistration, DecoderCarriesTheTypeIdItWasRegisteredUnder) {
  ActionRegistry registry;
  register_action_decoder(registry, "other.action");
  // "null" is not an action, so decoding fails, and the error names the id the decoder was
  // registered under.
  auto typed = registry.decode(encoded("other.action", "null"));
  ASSERT_FALSE(typed);
  ASSERT_NE(typed.error().get_if<ActionError::Decode>(), nullptr);
  EXPECT_EQ(typed.error().get_if<ActionError::Decode>()->type_id, "other.action");
}

TEST(TypedDispatchRegistration, RegisteringReplacesAnEarlierDecoderAndAddsNoOtherType) {
  ActionRegistry registry;
  registry.insert("sheets.action", [](std::span<const std::uint8_t>) -> kesp_actions::DecodeResult {
    return tl::unexpected(ActionError::refused("earlier decoder"));
  });
  // Registering twice, over an earlier entry for the same id, must leave exactly one decoder, the
  // sheets one, and must not register operations.
  register_sheets_action_type(registry);
  register_sheets_action_type(registry);

  EXPECT_EQ(registry.size(), 1u);
  EXPECT_TRUE(registry.decode(encode_sheets_action_payload(set_cell(0, 0, "1"))));
  auto operation = registry.decode(encoded("sheets.operation", R"("ToggleFormulaView")"));
  ASSERT_FALSE(operation);
  EXPECT_EQ(operation.error(), ActionError::unknown_type("sheets.operation"));
}

// ---- dispatch

TEST(TypedDispatchContext, DescriptionAndBaseContextCombine) {
  const ActionContext description{.label = "Edit cell", .target = kesp_actions::ActionTarget{"a", "k", "A1"}};
  const ActionContext base{.label = "Base label", .origin = "command-palette"};
  ActionContext enriched = description;
  enriched.origin = "command-palette";

  struct Case {
    const char* what;
    std::optional<ActionContext> description;
    std::optional<ActionContext> base;
    std::optional<ActionContext> expected;  // nothing: dispatched without a context
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"description only", description, std::nullopt, description},
      {"base only", std::nullopt, base, base},
      {"both: description wins, base fills in", description, base, enriched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActionDispatchState state;
    state.base_context = c.base;
    EXPECT_EQ(dispatch_context(state, c.description), c.expected);
  }
}

// The document uses a fixed actor and one committed sheet "A" with identity kSheet, so heads are
// non-empty before any dispatch.
class TypedDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(doc::append_sheet(doc_, "A", kSheet));
    doc_.commit();
  }

  DispatchResult dispatch(const SheetsAction& action, const DispatchHooks& hooks = {}) {
    return dispatch_sheets_action(state_, doc_, kSheetsActionType, action, std::nullopt, hooks);
  }

  static EncodedAction encoding_of(const SheetsAction& action) {
    return *encode_sheets_action(kSheetsActionType, action);
  }

  crdt::Document doc_{crdt::ActorId{{9}}};
  ActionDispatchState state_;
};

// heads_before holds the heads from before this apply, and last_action holds the exact encoded
// form that was applied.
TEST_F(TypedDispatchTest, SuccessAppliesTheActionAndRecordsHeadsAndEncodedForm) {
  crdt::Heads before = doc_.heads();
  SheetsAction action = set_cell(1, 2, "42");

  ASSERT_TRUE(dispatch(action));
  EXPECT_EQ(doc::read_cell_input(doc_, 0, 1, 2), "42");
  EXPECT_NE(doc_.heads(), before);
  EXPECT_EQ(state_.heads_before, before);
  EXPECT_EQ(state_.last_action, encoding_of(action));
}

// While heads_before is set, later dispatches keep it and only last_action moves on. Resetting it,
// as a consumer does after taking the span, makes the next dispatch record fresh heads.
TEST_F(TypedDispatchTest, TwoDispatchesKeepTheHeadsFromBeforeTheFirst) {
  crdt::Heads before_first = doc_.heads();
  SheetsAction second = set_cell(0, 1, "2");
  ASSERT_TRUE(dispatch(set_cell(0, 0, "1")));
  crdt::Heads before_second = doc_.heads();
  ASSERT_TRUE(dispatch(second));

  EXPECT_EQ(state_.heads_before, before_first);
  EXPECT_EQ(state_.last_action, encoding_of(second));

  // Once the heads have been taken, the next dispatch starts a new span.
  state_.heads_before.reset();
  crdt::Heads before_third = doc_.heads();
  ASSERT_TRUE(dispatch(set_cell(0, 2, "3")));
  EXPECT_EQ(state_.heads_before, before_third);
  EXPECT_NE(before_third, before_second);
}

TEST_F(TypedDispatchTest, RefusedDispatchReturnsTheRefusalAndChangesNothing) {
  struct Case {
    const char* what;
    SheetsAction action;
    std::string message;
  };
  const Case cases[] = {
      {"validation", SheetsAction{SheetsAction::SetSheetColor{0, kSheet, 6}}, "sheet color is invalid"},
      {"missing identity", SheetsAction{SheetsAction::SetCell{0, "", 0, 0, "x", std::nullopt}},
       "sheet identity is missing"},
      {"unknown sheet", SheetsAction{SheetsAction::DeleteSheet{0, "00000000-0000-4000-8000-0000000000ff"}},
       "sheet target no longer matches its identity"},
  };
  ActionDispatchState fresh;
  ActionDispatchState used;
  // A used state with a made-up hash and an empty-object action, to show that a refusal leaves
  // earlier values as they were.
  used.heads_before = crdt::Heads{crdt::ChangeHash{{1}}};
  used.last_action = encoded("sheets.action", "{}");

  // Each case runs from both starting states; the document heads and both state fields must match
  // the start afterwards.
  for (const ActionDispatchState& start : {fresh, used}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      state_ = start;
      crdt::Heads heads = doc_.heads();
      auto result = dispatch(c.action);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), refused_error(c.message));
      EXPECT_EQ(doc_.heads(), heads);
      EXPECT_EQ(state_.heads_before, start.heads_before);
      EXPECT_EQ(state_.last_action, start.last_action);
    }
  }
}

TEST_F(TypedDispatchTest, TheTypeIdTravelsIntoTheRecordedEncodedForm) {
  SheetsAction action = set_cell(0, 0, "x");
  // The id handed to dispatch_typed_action, not kSheetsActionType, is what ends up in last_action.
  ASSERT_TRUE(dispatch_typed_action(state_, doc_, "custom.action", action, std::nullopt));
  ASSERT_TRUE(state_.last_action);
  EXPECT_EQ(state_.last_action->type_id, "custom.action");
  EXPECT_EQ(state_.last_action->payload_text(), json_of(action));
}

TEST_F(TypedDispatchTest, DispatchWithADescriptionAndBaseContextApplies) {
  state_.base_context = ActionContext{.origin = "menu"};
  ActionContext description{.label = "Edit cell"};
  ASSERT_TRUE(dispatch_sheets_action(state_, doc_, kSheetsActionType, set_cell(3, 3, "d"), description));
  EXPECT_EQ(doc::read_cell_input(doc_, 0, 3, 3), "d");
  // Dispatch merges the contexts for its own use and leaves base_context as it was.
  EXPECT_EQ(state_.base_context, (ActionContext{.origin = "menu"}));
}

// What the toolkit sees around each dispatch.
struct HookLog {
  std::optional<crdt::Heads> give;
  int before_calls = 0;
  std::vector<std::pair<crdt::Heads, crdt::Heads>> reports;

  DispatchHooks hooks() {
    return DispatchHooks{
        [this](crdt::Document&) {
          ++before_calls;
          return give;
        },
        [this](crdt::Document&, const crdt::Heads& before, const crdt::Heads& after) {
          reports.emplace_back(before, after);
        },
    };
  }
};

TEST_F(TypedDispatchTest, HeadsGivenByTheToolkitAreRecordedAndReported) {
  HookLog log;
  log.give = crdt::Heads{crdt::ChangeHash{{7}}};
  ASSERT_TRUE(dispatch(set_cell(0, 0, "1"), log.hooks()));

  EXPECT_EQ(log.before_calls, 1);
  // The heads given by the hook replace the document's own heads as heads_before, and the report
  // pairs them with the heads after the apply.
  EXPECT_EQ(state_.heads_before, log.give);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].first, *log.give);
  EXPECT_EQ(log.reports[0].second, doc_.heads());
}

// When the hook returns nothing, dispatch falls back to the document's heads and reports nothing.
TEST_F(TypedDispatchTest, WithoutHeadsFromTheToolkitNothingIsReported) {
  HookLog log;
  crdt::Heads before = doc_.heads();
  ASSERT_TRUE(dispatch(set_cell(0, 0, "1"), log.hooks()));
  EXPECT_EQ(log.before_calls, 1);
  EXPECT_TRUE(log.reports.empty());
  EXPECT_EQ(state_.heads_before, before);
}

TEST_F(TypedDispatchTest, ARefusedDispatchIsNotReported) {
  HookLog log;
  // An empty Heads is still given heads; even so, the refused apply records none and reports
  // nothing, though the before-hook has already run once.
  log.give = crdt::Heads{};
  ASSERT_FALSE(dispatch(SheetsAction{SheetsAction::SetSheetColor{0, kSheet, 9}}, log.hooks()));
  EXPECT_EQ(log.before_calls, 1);
  EXPECT_TRUE(log.reports.empty());
  EXPECT_FALSE(state_.heads_before);
}

}  // namespace
}  // namespace sheets::actions
