/*
 * Builds the ActionSpec records through which the program offers its workbook commands, text
 * prompts and file operations, and reads encoded operations back. Each builder fills the id,
 * title, kind, arguments, type id and encoder, then passes the spec through finish_spec, which
 * derives the prompt from those parts, so it must come last. Fixed specs encode their record once,
 * and their encoder hands out that stored copy on every call. Text-input specs route the "value"
 * argument through value_text_encoder to a TextActionEncoder that holds its own copies of indices
 * and ids.
 */
#include "actions/action_specs.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <kesp_actions/resource.h>

#include "actions/action_json.h"
#include "actions/typed_dispatch.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::actions {
namespace {

using kesp_actions::ActionArgs;
using kesp_actions::ActionArgument;
using kesp_actions::ActionEncoder;
using kesp_actions::ActionSpec;
using kesp_actions::DispatchKind;
using kesp_actions::EncodedAction;

// Encoding a record the program built itself cannot fail; if it does, the program is broken.
[[noreturn]] void invariant_failed(const char* text) {
  // Writes the message and aborts, so the caller never gets a result to continue with.
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Used only for operations built in this file, so a failed encoding means a broken invariant, not
// bad input.
EncodedAction must_encode_operation(std::string_view type_id, const SheetsOperation& operation, const char* text) {
  auto encoded = encode_sheets_operation(type_id, operation);
  if (!encoded) invariant_failed(text);
  return std::move(*encoded);
}

std::string trimmed(std::string_view text) { return std::string(model::trim_white_space(text)); }

ActionArgument value_argument(std::string_view label) {
  // The third field marks the argument as required; the path argument of the file operations
  // passes false instead.
  return ActionArgument{std::string(kesp_actions::value_argument), std::string(label), true};
}

ActionSpec finish_spec(ActionSpec spec, std::string_view placeholder) {
  // The prompt depends on both the arguments and the encoder, so it can only be derived once both
  // are set.
  spec.input = kesp_actions::resource::derive_input(spec.arguments, spec.encoder, placeholder);
  return spec;
}

// An `ActionSpec` that hands out `action` whatever is typed.
ActionSpec fixed_spec(std::string_view id, std::string_view title, DispatchKind kind, std::string_view type_id,
                      EncodedAction action) {
  ActionSpec spec;
  spec.id = std::string(id);
  spec.title = std::string(title);
  spec.kind = kind;
  spec.type_id = std::string(type_id);
  // The lambda owns the encoded action and ignores its arguments, returning a copy on every call.
  spec.encoder = ActionEncoder::from_args([action = std::move(action)](const ActionArgs&) { return action; });
  return finish_spec(std::move(spec), "");
}

// Maps a typed one-based row to a zero-based one: "5" and " +5 " give 4. Only one leading plus is
// dropped, so "++5", "-5", "5x", "", "0" and anything above 4294967295 all give 0.
std::uint32_t row_position(std::string_view text) {
  std::string_view digits = model::trim_white_space(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t number = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, number);
  // Refusing 0 keeps number - 1 from wrapping to 4294967295.
  if (digits.empty() || ec != std::errc{} || ptr != end || number == 0) return 0;
  return number - 1;
}

}  // namespace

DispatchKind operation_kind(const SheetsOperation& operation) {
  // Relies on the six imports and exports being the first alternatives, in the order
  // file_operation uses, so the index alone decides between Effect and View.
  return operation.value.index() <= 5 ? DispatchKind::Effect : DispatchKind::View;
}

SheetsOperation file_operation(std::size_t variant, std::optional<std::string> path) {
  // Every variant above 4 falls to ExportOds, so 5 and any out-of-range value give the same
  // operation.
  switch (variant) {
    case 0:
      return {SheetsOperation::ImportCsv{std::move(path)}};
    case 1:
      return {SheetsOperation::ImportXlsx{std::move(path)}};
    case 2:
      return {SheetsOperation::ImportOds{std::move(path)}};
    case 3:
      return {SheetsOperation::ExportCsv{std::move(path)}};
    case 4:
      return {SheetsOperation::ExportXlsx{std::move(path)}};
    default:
      return {SheetsOperation::ExportOds{std::move(path)}};
  }
}

kesp_actions::ArgsEncoderFn path_operation_encoder(std::size_t variant) {
  return [variant](const ActionArgs& args) {
    std::optional<std::string> path = args.text(kPathArgument);
    // A path of only white space counts as none, which leaves the choice to the file picker; a
    // non-blank path keeps its surrounding spaces.
    if (path && model::trim_white_space(*path).empty()) path.reset();
    return must_encode_operation(kSheetsOperationType, file_operation(variant, std::move(path)),
                                 "sheet operation serializes");
  };
}

ActionEncoder value_text_encoder(TextActionEncoder encoder) {
  return ActionEncoder::from_args([encoder = std::move(encoder)](const ActionArgs& args) {
    // An absent argument reaches the text encoder as an empty string rather than failing.
    return encoder(args.text(kesp_actions::value_argument).value_or(std::string()));
  });
}

TextActionEncoder new_sheet_input_encoder(std::uint64_t sheet_count) {
  return [sheet_count](std::string_view text) {
    std::string name = trimmed(text);
    // With three sheets, an empty name becomes "Sheet4".
    if (name.empty()) name = fmt::format("Sheet{}", sheet_count + 1);
    return encode_sheets_action_payload(SheetsAction::add_sheet(std::move(name)));
  };
}

TextActionEncoder rename_sheet_input_encoder(std::uint64_t index, std::string sheet_id) {
  return [index, sheet_id = std::move(sheet_id)](std::string_view text) {
    // The name is trimmed but not checked, so blank text renames the sheet to an empty name.
    return encode_sheets_action_payload({SheetsAction::RenameSheet{index, sheet_id, trimmed(text)}});
  };
}

TextActionEncoder row_input_encoder(std::uint64_t index, std::string sheet_id) {
  return [index, sheet_id = std::move(sheet_id)](std::string_view text) {
    return encode_sheets_action_payload({SheetsAction::InsertRow{index, sheet_id, row_position(text)}});
  };
}

TextActionEncoder column_input_encoder(std::uint64_t index, std::string sheet_id) {
  return [index, sheet_id = std::move(sheet_id)](std::string_view text) {
    // Text that parse_column_letters rejects becomes column 0.
    const std::uint32_t at = model::parse_column_letters(model::trim_white_space(text)).value_or(0);
    return encode_sheets_action_payload({SheetsAction::InsertColumn{index, sheet_id, at}});
  };
}

TextActionEncoder chart_input_encoder(std::uint64_t index, std::string sheet_id, std::string chart_id) {
  return [index, sheet_id = std::move(sheet_id), chart_id = std::move(chart_id)](std::string_view text) {
    std::optional<SheetsAction> chart = parse_chart_spec(index, sheet_id, chart_id, text);
    // A text that does not read as a chart still becomes an action, one that validation refuses with
    // its chart message, so the user learns why.
    if (!chart) chart = SheetsAction{SheetsAction::PutChart{index, sheet_id, chart_id, "", "invalid", 1, 1, 0, 0}};
    return encode_sheets_action_payload(*chart);
  };
}

TextActionEncoder comment_edit_input_encoder(std::uint64_t index, std::string sheet_id, std::string comment_id) {
  return [index, sheet_id = std::move(sheet_id), comment_id = std::move(comment_id)](std::string_view text) {
    return encode_sheets_action_payload({SheetsAction::EditComment{index, sheet_id, comment_id, trimmed(text)}});
  };
}

TextActionEncoder comment_reply_input_encoder(std::uint64_t index, std::string sheet_id, std::string comment_id) {
  return [index, sheet_id = std::move(sheet_id), comment_id = std::move(comment_id)](std::string_view text) {
    // The author is always "You", and the reply text is trimmed just like an edit.
    return encode_sheets_action_payload(SheetsAction::reply_comment(index, sheet_id, comment_id, "You", trimmed(text)));
  };
}

ActionSpec args_action_spec(std::string_view id, std::string_view title, std::vector<ActionArgument> arguments,
                            std::string_view placeholder, DispatchKind kind, std::optional<std::string_view> type_id,
                            std::size_t variant) {
  ActionSpec spec;
  spec.id = std::string(id);
  spec.title = std::string(title);
  spec.kind = kind;
  spec.arguments = std::move(arguments);
  // Without a type id, the spec is filed under the operation type that path_operation_encoder
  // produces.
  spec.type_id = std::string(type_id.value_or(kSheetsOperationType));
  spec.encoder = ActionEncoder::from_args(
      [encode = path_operation_encoder(variant),
       type_id = type_id ? std::optional<std::string>(*type_id) : std::nullopt](const ActionArgs& args) {
        EncodedAction action = encode(args);
        // Refiles the encoded operation under the given type id; without one, it stays as encoded.
        if (type_id) action = kesp_actions::resource::enforce_operation_type(std::move(action), *type_id);
        return action;
      });
  return finish_spec(std::move(spec), placeholder);
}

ActionSpec value_input_spec(std::string_view id, std::string_view title, std::string_view label,
                            std::string_view placeholder, std::string_view type_id, DispatchKind kind) {
  ActionSpec spec;
  spec.id = std::string(id);
  spec.title = std::string(title);
  spec.kind = kind;
  spec.arguments = {value_argument(label)};
  spec.type_id = std::string(type_id);
  spec.encoder = value_text_encoder([type_id = std::string(type_id)](std::string_view text) {
    // Every value spec produces GoToCell with the text exactly as typed, whatever its id or title.
    EncodedAction action = must_encode_operation(
        kSheetsOperationType, {SheetsOperation::GoToCell{std::string(text)}}, "SheetsOperation is serializable");
    return kesp_actions::resource::enforce_operation_type(std::move(action), type_id);
  });
  return finish_spec(std::move(spec), placeholder);
}

ActionSpec text_input_spec(std::string_view id, std::string_view title, std::string_view label,
                           std::string_view placeholder, TextActionEncoder encoder) {
  ActionSpec spec;
  spec.id = std::string(id);
  spec.title = std::string(title);
  // Text-input specs always produce workbook actions, so their kind and type are fixed here rather
  // than passed in.
  spec.kind = DispatchKind::Document;
  spec.arguments = {value_argument(label)};
  spec.type_id = std::string(kSheetsActionType);
  spec.encoder = value_text_encoder(std::move(encoder));
  return finish_spec(std::move(spec), placeholder);
}

tl::expected<ActionSpec, kesp_actions::ActionError> action_payload_spec(std::string_view id, std::string_view title,
                                                                        std::string_view type_id,
                                                                        const SheetsAction& action) {
  auto encoded = encode_sheets_action(type_id, action);
  // Unlike the command builders below, this one hands a failed encoding back to the caller.
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  return fixed_spec(id, title, DispatchKind::Document, type_id, std::move(*encoded));
}

tl::expected<ActionSpec, kesp_actions::ActionError> operation_payload_spec(std::string_view id, std::string_view title,
                                                                           DispatchKind kind, std::string_view type_id,
                                                                           const SheetsOperation& operation) {
  auto encoded = encode_sheets_operation(type_id, operation);
  if (!encoded) return tl::unexpected(std::move(encoded.error()));
  return fixed_spec(id, title, kind, type_id, std::move(*encoded));
}

ActionSpec action_command_spec(std::string_view id, std::string_view title, const SheetsAction& action) {
  auto spec = action_payload_spec(id, title, kSheetsActionType, action);
  // The record comes from the program, so a failure aborts instead of returning an error.
  if (!spec) invariant_failed("SheetsAction is serializable");
  // A fixed payload marks the command as runnable without prompting for a value.
  spec->fixed_payload = true;
  return std::move(*spec);
}

ActionSpec delete_action_spec(std::string_view verb, std::string_view title, const SheetsAction& action) {
  // The verb doubles as the spec id.
  ActionSpec spec = fixed_spec(verb, title, DispatchKind::Document, kSheetsActionType,
                               encode_sheets_action_payload(action));
  spec.fixed_payload = true;
  // Only the exact verb "delete" is marked destructive.
  if (verb == "delete") return std::move(spec).destructive();
  return spec;
}

ActionSpec operation_action_spec(std::string_view id, std::string_view title, DispatchKind kind,
                                 const SheetsOperation& operation) {
  auto spec = operation_payload_spec(id, title, kind, kSheetsOperationType, operation);
  if (!spec) invariant_failed("SheetsOperation is always serializable");
  const std::size_t variant = operation.value.index();
  // Indices 3 to 5 are the three exports, which may overwrite a file.
  if (variant >= 3 && variant <= 5) return std::move(*spec).destructive();
  return std::move(*spec);
}

std::vector<ActionSpec> workbook_operation_specs() {
  struct FileSpec {
    std::string_view id;
    std::string_view title;
  };
  // Each entry's position is the variant handed to file_operation, so the order must stay
  // ImportCsv at 0 through ExportOds at 5.
  static constexpr FileSpec kFileSpecs[] = {
      {"import-csv", "Import CSV"},
      {"import-xlsx", "Import Excel workbook"},
      {"import-ods", "Import OpenDocument spreadsheet"},
      {"export-csv", "Export CSV"},
      {"export-xlsx", "Export Excel workbook"},
      {"export-ods", "Export OpenDocument spreadsheet"},
  };
  std::vector<ActionSpec> out;
  for (std::size_t variant = 0; variant < std::size(kFileSpecs); ++variant) {
    const FileSpec& file = kFileSpecs[variant];
    // The path argument is optional, so running without it falls back to the file picker; each
    // file spec runs through the operation lifecycle and returns an outcome.
    out.push_back(args_action_spec(file.id, file.title,
                                   {ActionArgument{std::string(kPathArgument), std::string(kPathLabel), false}},
                                   kPathPlaceholder, DispatchKind::Effect, kSheetsOperationType, variant)
                      .execution(kesp_actions::Execution::Lifecycle)
                      .returns(kesp_actions::Returns::Outcome));
  }
  out.push_back(operation_action_spec("commands", "Open command palette", DispatchKind::View,
                                      {SheetsOperation::OpenCommandPalette{}}));
  return out;
}

ActionSpec new_sheet_spec(std::uint64_t sheet_count) {
  // sheet_count is captured now, so a later change in the number of sheets shows in the suggested
  // name only once the spec is rebuilt.
  return text_input_spec("new-sheet", "New sheet", "Name", "sheet name…", new_sheet_input_encoder(sheet_count));
}

std::optional<tl::expected<SheetsOperation, JsonError>> parse_operation_payload(std::string_view type_id,
                                                                                 std::string_view payload) {
  // Returning nothing, rather than an error, tells a payload of another type apart from a
  // malformed operation.
  if (type_id != kSheetsOperationType) return std::nullopt;
  return decode_sheets_operation(payload);
}

}  // namespace sheets::actions
