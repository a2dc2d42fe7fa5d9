// How the program offers its actions to the suite: one `ActionSpec` per invocable action, with its
// id, title, dispatch kind, arguments, the prompt derived from them, the type id of what it produces and
// the encoder that turns what the user typed into an `EncodedAction`.
//
// An action whose payload is fixed when it is listed (a command on the current selection, a delete)
// encodes once and hands out that same action whatever is typed. Text-input actions read the argument
// "value" and turn it into an action on the sheet, chart or comment they were built for; unreadable text
// never fails (rows and columns fall back to 0, an empty sheet name to "Sheet{n + 1}", a chart text that
// does not parse to a chart that validation refuses). Encoders own copies of their context.
//
//   auto rename = text_input_spec("rename", "Rename sheet", "Name", "sheet name…",
//                                 rename_sheet_input_encoder(0, "s1"));
//   rename.encoder.encode(kesp_actions::ActionArgs{}.set_text("value", " Q3 "));   // RenameSheet to "Q3"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kesp_actions/action_description.h>
#include <kesp_actions/action_error.h>
#include <kesp_actions/dispatch_kind.h>
#include <kesp_actions/encoded_action.h>
#include <tl/expected.hpp>

#include "actions/json_reader.h"
#include "actions/sheets_action.h"
#include "actions/sheets_operation.h"

namespace sheets::actions {

// The argument of the six import and export actions: a path typed instead of using the file chooser.
inline constexpr std::string_view kPathArgument = "path";
inline constexpr std::string_view kPathLabel = "Direct spreadsheet path";
inline constexpr std::string_view kPathPlaceholder = "path (omit to use the system file picker)";

// The dispatch kind of an operation: Effect for the six imports and exports, View for the others.
kesp_actions::DispatchKind operation_kind(const SheetsOperation& operation);

// The import or export of `variant` (0 ImportCsv ... 5 ExportOds) with `path`.
SheetsOperation file_operation(std::size_t variant, std::optional<std::string> path);

// ---- encoders

// Reads "path" (absent or only white space: no path, else the text exactly as typed) and encodes the
// import or export of `variant` under "sheets.operation".
kesp_actions::ArgsEncoderFn path_operation_encoder(std::size_t variant);

using TextActionEncoder = std::function<kesp_actions::EncodedAction(std::string_view)>;

// Reads the argument "value" (empty when absent) and hands it to `encoder`.
kesp_actions::ActionEncoder value_text_encoder(TextActionEncoder encoder);

TextActionEncoder new_sheet_input_encoder(std::uint64_t sheet_count);
TextActionEncoder rename_sheet_input_encoder(std::uint64_t index, std::string sheet_id);
// "5" or "+5" inserts at zero-based row 4; 0 and anything that is not an unsigned 32-bit number at row 0.
TextActionEncoder row_input_encoder(std::uint64_t index, std::string sheet_id);
// Column letters in either case; anything else inserts at column 0.
TextActionEncoder column_input_encoder(std::uint64_t index, std::string sheet_id);
TextActionEncoder chart_input_encoder(std::uint64_t index, std::string sheet_id, std::string chart_id);
TextActionEncoder comment_edit_input_encoder(std::uint64_t index, std::string sheet_id, std::string comment_id);
// Replies as "You".
TextActionEncoder comment_reply_input_encoder(std::uint64_t index, std::string sheet_id, std::string comment_id);

// ---- `ActionSpec` builders

// An `ActionSpec` with arguments whose encoder is `path_operation_encoder(variant)`, refiled under `type_id` when one
// is given.
kesp_actions::ActionSpec args_action_spec(std::string_view id, std::string_view title,
                                          std::vector<kesp_actions::ActionArgument> arguments,
                                          std::string_view placeholder, kesp_actions::DispatchKind kind,
                                          std::optional<std::string_view> type_id, std::size_t variant);

// One required argument "value"; the typed text, untrimmed, becomes `GoToCell` under "sheets.operation".
kesp_actions::ActionSpec value_input_spec(std::string_view id, std::string_view title, std::string_view label,
                                          std::string_view placeholder, std::string_view type_id,
                                          kesp_actions::DispatchKind kind);

// One required argument "value" with `label`, read by `encoder`; kind Document under "sheets.action".
kesp_actions::ActionSpec text_input_spec(std::string_view id, std::string_view title, std::string_view label,
                                         std::string_view placeholder, TextActionEncoder encoder);

// No arguments; the action is encoded now and handed out unchanged.
tl::expected<kesp_actions::ActionSpec, kesp_actions::ActionError> action_payload_spec(std::string_view id,
                                                                                      std::string_view title,
                                                                                      std::string_view type_id,
                                                                                      const SheetsAction& action);
tl::expected<kesp_actions::ActionSpec, kesp_actions::ActionError> operation_payload_spec(
    std::string_view id, std::string_view title, kesp_actions::DispatchKind kind, std::string_view type_id,
    const SheetsOperation& operation);

// A command on the current selection: `action_payload_spec` under "sheets.action", runnable without a
// prompt.
kesp_actions::ActionSpec action_command_spec(std::string_view id, std::string_view title, const SheetsAction& action);
// The same for a delete-like verb; destructive exactly when `verb` is "delete". Should the action not
// encode, it carries the payload "{}" (which the decoder refuses).
kesp_actions::ActionSpec delete_action_spec(std::string_view verb, std::string_view title, const SheetsAction& action);
// An operation under "sheets.operation"; the three exports are destructive (they may replace a file).
kesp_actions::ActionSpec operation_action_spec(std::string_view id, std::string_view title,
                                               kesp_actions::DispatchKind kind, const SheetsOperation& operation);

// The workbook's own actions that follow the commands: the six imports and exports (run through the
// operation lifecycle, returning an outcome) and "commands"; then "new-sheet" for `sheet_count` sheets.
std::vector<kesp_actions::ActionSpec> workbook_operation_specs();
kesp_actions::ActionSpec new_sheet_spec(std::uint64_t sheet_count);

// ---- reading an encoded operation

// Nothing when `type_id` is not "sheets.operation"; otherwise the operation or the JSON reader's error.
std::optional<tl::expected<SheetsOperation, JsonError>> parse_operation_payload(std::string_view type_id,
                                                                                 std::string_view payload);

}  // namespace sheets::actions
