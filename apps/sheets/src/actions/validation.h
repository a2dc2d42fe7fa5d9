// Validation of an action against the workbook as it stands: every check of every variant, in a fixed
// order, each with its own refusal message (refusals.h). The first failing check ends validation.
//
// Validation only reads, and only through lookups that create nothing, so a refused action leaves the
// document and its heads exactly as they were. Sheets are found by identity; the position fields of the
// records take part in no check. Checks against the document's content are validation's too: a comment
// thread that no longer exists, a reply identity already taken, an insertion that would push content
// off the grid. What validation resolves (the target sheet, an insertion position, the parsed formats,
// the cells a row or column change moves) is handed to the writes, which look nothing up again.
//
//   auto checked = validate_sheets_action(doc, SheetsAction{SheetsAction::SetSheetColor{0, id, 6}});
//   checked.error() == refused_error("sheet color is invalid")
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <kesp_actions/action_error.h>
#include <tl/expected.hpp>

#include "actions/sheets_action.h"
#include "doc/cells.h"
#include "model/number_format.h"

namespace sheets::actions {

using ActionResult = tl::expected<void, kesp_actions::ActionError>;

// What validation found out about an action that the writes need.
struct ValidAction {
  // The index of the sheet the action targets (the sheet moved, copied, deleted, written to); 0 when the
  // action targets none.
  std::uint64_t sheet = 0;
  // Where an inserted or moved sheet goes: its index in the list of sheets without the moving one.
  std::uint64_t position = 0;
  // The parsed format of each cell write, in the action's order (the sheets of an import one after the
  // other); none for a write without a format.
  std::vector<std::optional<model::NumberFormat>> formats;
  // For a row or column insertion or deletion: the target sheet's inputs and formats as they stand,
  // viewed in the document (valid until the action's first write).
  doc::SheetCellsView cells;
};

using Validated = tl::expected<ValidAction, kesp_actions::ActionError>;

inline constexpr std::size_t kMaxCellsPerAction = 16'384;
inline constexpr std::size_t kMaxRawInputBytes = 32'768;
inline constexpr std::size_t kMaxImportSheets = 64;
inline constexpr std::uint64_t kMaxImportCells = 65'536;
inline constexpr std::uint64_t kMaxImportInputBytes = 8'388'608;
inline constexpr std::size_t kMaxSheetNameCharacters = 100;
inline constexpr std::size_t kMaxCommentBytes = 4'096;
inline constexpr std::uint32_t kSheetColorCount = 6;

// The `Refused` error carrying the message.
kesp_actions::ActionError refused_error(std::string_view message);

// --- predicates

// A character from U+0000 to U+001F or from U+007F to U+009F anywhere in the text.
bool has_control_character(std::string_view text);
// Not blank (Unicode white space trimmed), at most 100 characters untrimmed, no control character.
bool sheet_name_is_valid(std::string_view name);
// At most 4,096 bytes untrimmed, not blank, no control character.
bool comment_text_is_valid(std::string_view text);
// One of the 20 canonical number-format ids: it reads back as itself.
bool format_code_is_valid(std::string_view id);
// Inside the grid with c0 <= c1 and r0 <= r1.
bool valid_cell_rect(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1);
// 0 for "column", 1 for "line", 2 for anything else.
std::uint8_t parse_chart_kind(std::string_view kind);
// 32 hexadecimal digits in either case, plain or hyphenated 8-4-4-4-12; the hyphenated form may also
// stand in braces or after "urn:uuid:". Any version and variant.
bool is_uuid_text(std::string_view text);

// The format an id names when it is one of the canonical ids; none otherwise.
std::optional<model::NumberFormat> parse_format_code(std::string_view id);

// Every check of the action, in order; what the writes need when all pass.
Validated validate_sheets_action(const crdt::Document& doc, const SheetsAction& action);

}  // namespace sheets::actions
