/*
 * Checks the builders that turn typed text and argument maps into encoded Sheets actions and
 * operations, and the specs that wrap them with kind, destructiveness, input prompts and fixed
 * payloads. Each encoded result is decoded back through action_of or operation_of and compared
 * with an expected value, so these tests cover the encoders and the JSON round trip together. The
 * workbook operation list is checked entry by entry, and parse_operation_payload is checked for
 * its two ways of not yielding an operation.
 */
#include "actions/action_specs.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/action_json.h"
#include "actions/typed_dispatch.h"
#include "actions/validation.h"

namespace sheets::actions {
namespace {

using kesp_actions::ActionArgs;
using kesp_actions::ActionSpec;
using kesp_actions::DispatchKind;
using kesp_actions::EncodedAction;

// Fixed identities passed into the encoders so decoded actions can be compared field by field with
// expected ones.
const std::string kSheet = "00000000-0000-4000-8000-000000000001";
const std::string kThing = "00000000-0000-4000-8000-000000000002";

// Records a non-fatal failure and prints the payload when the type or decoding is wrong, then
// returns a default action so the caller's comparisons still run and report.
SheetsAction action_of(const EncodedAction& encoded) {
  EXPECT_EQ(encoded.type_id, kSheetsActionType);
  auto decoded = decode_sheets_action(encoded.payload_text());
  EXPECT_TRUE(decoded) << encoded.payload_text();
  return decoded ? *decoded : SheetsAction{};
}

// The same check as action_of, for the operation type id and decoder.
SheetsOperation operation_of(const EncodedAction& encoded) {
  EXPECT_EQ(encoded.type_id, kSheetsOperationType);
  auto decoded = decode_sheets_operation(encoded.payload_text());
  EXPECT_TRUE(decoded) << encoded.payload_text();
  return decoded ? *decoded : SheetsOperation{};
}

// Arguments holding one text entry; its name decides which encoder reads it.
ActionArgs with_value(std::string name, std::string value) { return ActionArgs{}.set_text(std::move(name), std::move(value)); }

// Variant 3 gives ExportCsv here. An absent, empty or all-space path becomes no path, the case the
// path prompt's placeholder describes as using the system file picker, while any other text is
// kept exactly, spaces included.
TEST(PathOperationEncoder, ReadsThePathArgumentAsTyped) {
  struct Case {
    const char* what;
    std::optional<std::string> typed;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"three spaces", "   ", std::nullopt},
      {"a path keeps its trailing space", "/tmp/a b.csv ", "/tmp/a b.csv "},
      {"and its leading space", " x.ods", " x.ods"},
  };
  // A fresh argument set per case, so the absent case really carries no path.
  for (const Case& c : cases) {
    ActionArgs args;
    if (c.typed) args.set_text("path", *c.typed);
    EXPECT_EQ(operation_of(path_operation_encoder(3)(args)), (SheetsOperation{SheetsOperation::ExportCsv{c.path}}))
        << c.what;
  }
  // The captured variant picks the operation; a "value" argument is not a path.
  for (std::size_t variant = 0; variant < 6; ++variant) {
    // A "value" argument is ignored, yet the operation's variant index still equals the captured
    // one; with a "path" argument the whole result equals file_operation for that variant and
    // path.
    EXPECT_EQ(operation_of(path_operation_encoder(variant)(with_value("value", "x.csv"))).value.index(), variant);
    EXPECT_EQ(operation_of(path_operation_encoder(variant)(with_value("path", "x.csv"))),
              file_operation(variant, "x.csv"));
  }
}

// Typed rows are one-based and become zero-based: "5" gives 4 and the 32-bit maximum gives
// 4294967294. Zero, negatives, text, values past 32 bits and a doubled sign all fall to row 0,
// while one leading plus and surrounding spaces are accepted. Column letters are read
// case-insensitively, "AA" giving 26, and a letter mix with a digit gives column 0.
TEST(TextEncoders, TurnTypedTextIntoActions) {
  struct Case {
    const char* what;
    TextActionEncoder encoder;
    std::string typed;
    SheetsAction expected;
  };
  // The new-sheet encoder built with 3 names a blank entry "Sheet4" and trims a given name;
  // unreadable chart text still yields a PutChart, with an empty title, kind "invalid" and the
  // range 1, 1, 0, 0.
  const Case cases[] = {
      {"row 5", row_input_encoder(2, kSheet), "5", {SheetsAction::InsertRow{2, kSheet, 4}}},
      {"row +5 with spaces", row_input_encoder(2, kSheet), " +5 ", {SheetsAction::InsertRow{2, kSheet, 4}}},
      {"row 0", row_input_encoder(2, kSheet), "0", {SheetsAction::InsertRow{2, kSheet, 0}}},
      {"row -3", row_input_encoder(2, kSheet), "-3", {SheetsAction::InsertRow{2, kSheet, 0}}},
      {"row abc", row_input_encoder(2, kSheet), "abc", {SheetsAction::InsertRow{2, kSheet, 0}}},
      {"row past 32 bits", row_input_encoder(2, kSheet), "4294967296", {SheetsAction::InsertRow{2, kSheet, 0}}},
      {"row 32-bit maximum", row_input_encoder(2, kSheet), "4294967295",
       {SheetsAction::InsertRow{2, kSheet, 4294967294u}}},
      {"row ++5", row_input_encoder(2, kSheet), "++5", {SheetsAction::InsertRow{2, kSheet, 0}}},
      {"column aa", column_input_encoder(1, kSheet), "aa", {SheetsAction::InsertColumn{1, kSheet, 26}}},
      {"column AA", column_input_encoder(1, kSheet), " AA ", {SheetsAction::InsertColumn{1, kSheet, 26}}},
      {"column with a digit", column_input_encoder(1, kSheet), "C3", {SheetsAction::InsertColumn{1, kSheet, 0}}},
      {"new sheet without a name", new_sheet_input_encoder(3), "  ", {SheetsAction::AddSheet{"Sheet4", ""}}},
      {"new sheet named", new_sheet_input_encoder(3), " Q3 ", {SheetsAction::AddSheet{"Q3", ""}}},
      {"rename trims", rename_sheet_input_encoder(1, kSheet), "  Costs ", {SheetsAction::RenameSheet{1, kSheet, "Costs"}}},
      {"comment edit trims", comment_edit_input_encoder(0, kSheet, kThing), " ok ",
       {SheetsAction::EditComment{0, kSheet, kThing, "ok"}}},
      {"chart text that does not read", chart_input_encoder(0, kSheet, kThing), "nonsense",
       {SheetsAction::PutChart{0, kSheet, kThing, "", "invalid", 1, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SheetsAction got = action_of(c.encoder(c.typed));
    // A new sheet's identity is fresh each time; compare the rest.
    if (auto* add = std::get_if<SheetsAction::AddSheet>(&got.value)) {
      // The identity must be UUID text; it is cleared because every expected AddSheet holds an
      // empty identity.
      EXPECT_TRUE(is_uuid_text(add->new_sheet_id)) << c.what;
      add->new_sheet_id.clear();
    }
    // debug_fmt prints the whole decoded action when it differs.
    EXPECT_EQ(got, c.expected) << c.what << ": " << got.debug_fmt();
  }

  // A reply gets the author "You", a trimmed body and a fresh UUID identity, so it is checked
  // field by field instead of against one fixed value.
  const SheetsAction reply = action_of(comment_reply_input_encoder(2, kSheet, kThing)("  thanks "));
  const auto& r = std::get<SheetsAction::ReplyComment>(reply.value);
  EXPECT_EQ(std::tie(r.sheet, r.sheet_id, r.comment_id, r.author, r.body),
            std::make_tuple(std::uint64_t{2}, kSheet, kThing, std::string("You"), std::string("thanks")));
  EXPECT_TRUE(is_uuid_text(r.reply_id));

  // Chart text is title, kind and an A1 range separated by bars: "B2:D9" becomes c0 1, r0 1, c1 3,
  // r1 8, since column B is 1 and row 2 is 1 counted from zero.
  const SheetsAction chart = action_of(chart_input_encoder(0, kSheet, kThing)("Sales | line | B2:D9"));
  const auto& c = std::get<SheetsAction::PutChart>(chart.value);
  EXPECT_EQ(std::tie(c.chart_id, c.title, c.kind, c.c0, c.r0, c.c1, c.r1),
            std::make_tuple(kThing, std::string("Sales"), std::string("line"), 1u, 1u, 3u, 8u));
}

// The same delete_action_spec builder gives a destructive spec for the sheet deletion but not for
// toggle-resolved. Fixed-payload specs take no input, while value and text input specs prompt and
// build their payload from what is typed.
TEST(ActionBuilders, SetKindsPromptsAndMarks) {
  const SheetsAction del{SheetsAction::DeleteSheet{0, kSheet}};
  const SheetsAction resolve{SheetsAction::SetCommentResolved{0, kSheet, kThing, true}};
  const ActionSpec delete_spec = delete_action_spec("delete", "Delete sheet", del);
  const ActionSpec toggle = delete_action_spec("toggle-resolved", "Resolve comment", resolve);
  const ActionSpec command = action_command_spec("insert-row-active", "Insert row above",
                                                 {SheetsAction::InsertRow{0, kSheet, 3}});
  const ActionSpec go = value_input_spec("go-to-cell", "Go to cell…", "Cell reference", "e.g. B12",
                                         kSheetsOperationType, DispatchKind::View);
  const ActionSpec rename = text_input_spec("rename", "Rename sheet", "Name", "sheet name…",
                                            rename_sheet_input_encoder(0, kSheet));
  // Variant 5 is export-ods and variant 2 import-ods in the order WorkbookOperations checks; only
  // the export is marked destructive.
  const ActionSpec export_ods = operation_action_spec("x", "x", DispatchKind::Effect, file_operation(5, "a.ods"));
  const ActionSpec import_ods = operation_action_spec("x", "x", DispatchKind::Effect, file_operation(2, "a.ods"));

  struct Case {
    const char* what;
    const ActionSpec& spec;
    DispatchKind kind;
    bool destructive;
    bool fixed;
    bool prompts;
  };
  const Case cases[] = {
      {"delete", delete_spec, DispatchKind::Document, true, true, false},
      {"toggle-resolved", toggle, DispatchKind::Document, false, true, false},
      {"command", command, DispatchKind::Document, false, true, false},
      {"go to cell", go, DispatchKind::View, false, false, true},
      {"rename", rename, DispatchKind::Document, false, false, true},
      {"export", export_ods, DispatchKind::Effect, true, false, false},
      {"import", import_ods, DispatchKind::Effect, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.spec.kind, c.kind) << c.what;
    EXPECT_EQ(c.spec.is_destructive, c.destructive) << c.what;
    EXPECT_EQ(c.spec.fixed_payload, c.fixed) << c.what;
    // A spec prompts exactly when its input is something other than NoInput.
    EXPECT_EQ(!std::holds_alternative<kesp_actions::NoInput>(c.spec.input), c.prompts) << c.what;
  }

  // A fixed payload is handed out whatever is typed.
  EXPECT_EQ(action_of(delete_spec.encoder.encode(with_value("value", "anything"))), del);
  // Even an empty argument set yields the fixed resolve action.
  EXPECT_EQ(action_of(toggle.encoder.encode({})), resolve);
  // The prompt carries the label and placeholder; go-to-cell passes the text on untrimmed.
  EXPECT_EQ(std::get<kesp_actions::TextInput>(rename.input),
            (kesp_actions::TextInput{"value", "Name", "sheet name…", true}));
  // The reference keeps its spaces and lower case; resolving it is left to whoever handles
  // GoToCell.
  EXPECT_EQ(operation_of(go.encoder.encode(with_value("value", " b12 "))),
            (SheetsOperation{SheetsOperation::GoToCell{" b12 "}}));
  // An absent value gives an empty reference rather than a failed encode; the rename spec below
  // likewise gives an empty name.
  EXPECT_EQ(operation_of(go.encoder.encode({})), (SheetsOperation{SheetsOperation::GoToCell{""}}));
  EXPECT_EQ(action_of(rename.encoder.encode({})), (SheetsAction{SheetsAction::RenameSheet{0, kSheet, ""}}));
}

// The list holds exactly the six file actions, in the order of their operation variants 0 to 5,
// followed by the command palette.
TEST(WorkbookOperations, AreTheFileActionsThenThePalette) {
  struct Case {
    const char* id;
    const char* title;
    DispatchKind kind;
  };
  const Case cases[] = {
      {"import-csv", "Import CSV", DispatchKind::Effect},
      {"import-xlsx", "Import Excel workbook", DispatchKind::Effect},
      {"import-ods", "Import OpenDocument spreadsheet", DispatchKind::Effect},
      {"export-csv", "Export CSV", DispatchKind::Effect},
      {"export-xlsx", "Export Excel workbook", DispatchKind::Effect},
      {"export-ods", "Export OpenDocument spreadsheet", DispatchKind::Effect},
      {"commands", "Open command palette", DispatchKind::View},
  };
  const std::vector<ActionSpec> specs = workbook_operation_specs();
  ASSERT_EQ(specs.size(), std::size(cases));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ActionSpec& spec = specs[i];
    // The position doubles as the file operation's variant, which the payload check below relies
    // on.
    const bool file = i < 6;
    EXPECT_EQ(spec.id, cases[i].id);
    EXPECT_EQ(spec.title, cases[i].title);
    EXPECT_EQ(spec.kind, cases[i].kind) << spec.id;
    EXPECT_EQ(spec.type_id, kSheetsOperationType) << spec.id;
    EXPECT_FALSE(spec.is_destructive) << spec.id;
    // Only the file actions use Lifecycle execution and return an Outcome; the palette does
    // neither.
    EXPECT_EQ(spec.execution_mode == kesp_actions::Execution::Lifecycle, file) << spec.id;
    EXPECT_EQ(spec.return_mode == kesp_actions::Returns::Outcome, file) << spec.id;
    if (file) {
      EXPECT_EQ(spec.input, (kesp_actions::ActionInput{kesp_actions::TextInput{
                                "path", "Direct spreadsheet path", "path (omit to use the system file picker)", false}}));
      // With no arguments each file action encodes its variant with no path.
      EXPECT_EQ(operation_of(spec.encoder.encode({})), file_operation(i, std::nullopt));
    }
  }
  EXPECT_EQ(operation_of(specs[6].encoder.encode({})), (SheetsOperation{SheetsOperation::OpenCommandPalette{}}));

  // new_sheet_spec(2) names the sheet "Sheet3", the same count-plus-one naming as the new-sheet
  // encoder.
  const ActionSpec new_sheet = new_sheet_spec(2);
  EXPECT_EQ(std::tie(new_sheet.id, new_sheet.title, new_sheet.kind),
            std::make_tuple(std::string("new-sheet"), std::string("New sheet"), DispatchKind::Document));
  EXPECT_EQ(std::get<SheetsAction::AddSheet>(action_of(new_sheet.encoder.encode({})).value).name, "Sheet3");
}

// The result has two layers: an empty outer result when the type id is not exactly the operation
// type, as the trailing-space case shows, and an inner error with a message when the type matches
// but the payload does not decode, here because the reference is a number instead of text.
TEST(ParseOperationPayload, ReadsOnlyOperations) {
  const std::string go = R"({"GoToCell":{"reference":"B2"}})";
  EXPECT_FALSE(parse_operation_payload("sheets.action", go));
  EXPECT_FALSE(parse_operation_payload("sheets.operation ", go));
  auto parsed = parse_operation_payload("sheets.operation", go);
  // Both layers must hold a value before the operation is read.
  ASSERT_TRUE(parsed && *parsed);
  EXPECT_EQ(**parsed, (SheetsOperation{SheetsOperation::GoToCell{"B2"}}));
  auto bad = parse_operation_payload("sheets.operation", R"({"GoToCell":{"reference":7}})");
  ASSERT_TRUE(bad);
  ASSERT_FALSE(*bad);
  EXPECT_FALSE(bad->error().message.empty());
}

}  // namespace
}  // namespace sheets::actions
