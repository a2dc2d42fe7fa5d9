/*
 * Decides whether a workbook action may be applied to the document as it now stands, and collects
 * what applying it needs. `validate_sheets_action` visits the action's variant with `Checks`,
 * whose overloads run each action's tests in a fixed order and stop at the first failure with a
 * refusal from `refused_error`. Success yields a `ValidAction` holding the target sheet's index,
 * an insertion position, the parsed number formats of the action's cells and, for row and column
 * changes, the sheet's cells as read. Shared predicates for sheet names, comment text, identities,
 * format codes and cell rectangles are defined after `Checks`.
 */
#include "actions/validation.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "actions/refusals.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/layout.h"
#include "doc/sheet_list.h"
#include "model/cell_ref.h"
#include "model/number_format.h"
#include "model/numeric.h"
#include "model/utf8.h"

namespace sheets::actions {
namespace {

// `refuse` and `refused` build the same refusal and differ only in result type: `ActionResult` for
// checks that yield nothing, `Validated` for those that yield a `ValidAction`.
ActionResult refuse(std::string_view message) { return tl::unexpected(refused_error(message)); }

bool is_blank(std::string_view text) { return model::trim_white_space(text).empty(); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Packs a cell into one key, column in the high 32 bits and row in the low: column 2, row 5 gives
// 0x0000000200000005, so distinct cells never collide.
std::uint64_t cell_key(std::uint32_t col, std::uint32_t row) { return (std::uint64_t{col} << 32) | row; }

bool in_grid(std::uint32_t col, std::uint32_t row) { return col < model::kMaxColumns && row < model::kMaxRows; }

Validated refused(std::string_view message) { return tl::unexpected(refused_error(message)); }

// The index of the sheet with the identity.
Validated target_sheet(const crdt::Document& doc, std::string_view sheet_id) {
  // An empty identity gets its own refusal before any lookup.
  if (sheet_id.empty()) return refused(refusal::kSheetIdentityMissing);
  auto index = doc::find_sheet_index(doc, sheet_id);
  if (!index) return refused(refusal::kSheetTargetMismatch);
  // Position 0 and empty formats and cells; callers fill in what their action needs.
  return ValidAction{*index, 0, {}, {}};
}

ActionResult check_new_sheet_identity(const crdt::Document& doc, std::string_view identity) {
  // The form is checked before uniqueness, so malformed text is refused for its form whether or
  // not a sheet has it.
  if (!is_uuid_text(identity)) return refuse(refusal::kNewSheetNotUuid);
  if (doc::find_sheet_index(doc, identity)) return refuse(refusal::kNewSheetExists);
  return {};
}

// The identities of the sheets in order, without the moving sheet and without list elements that are not
// sheet maps: the list in which insertion anchors are looked up.
std::vector<std::string> anchor_identities(const crdt::Document& doc, std::optional<std::uint64_t> moving) {
  std::vector<std::string> identities;
  std::uint64_t count = doc::sheet_count_if_present(doc);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Skipping the moving sheet lets it be placed relative to its own neighbours; list elements
    // without an identity are dropped, so indices here can differ from the document's.
    if (moving && *moving == i) continue;
    if (auto id = doc::sheet_resource_id(doc, i)) identities.push_back(std::move(*id));
  }
  return identities;
}

// The anchors must name neighbours in the list of sheet identities without the moving sheet: both given,
// `after` directly before `before`; one given, present; none given, the list is empty. The position is
// the before anchor's, else the after anchor's plus one, else 0.
tl::expected<std::uint64_t, kesp_actions::ActionError> insertion_position(const crdt::Document& doc,
                                                                          const std::optional<std::string>& before,
                                                                          const std::optional<std::string>& after,
                                                                          std::optional<std::uint64_t> moving) {
  std::vector<std::string> identities = anchor_identities(doc, moving);
  auto position = [&](const std::string& id) -> std::optional<std::uint64_t> {
    for (std::size_t i = 0; i < identities.size(); ++i) {
      if (identities[i] == id) return i;
    }
    return std::nullopt;
  };
  std::optional<std::uint64_t> found;
  // With identities A, B, C: before B and after A gives 1; before B and after C is refused since C
  // is not directly before B; after C alone gives 3; no anchors is refused because the list is not
  // empty.
  if (before && after) {
    auto k = position(*before);
    // `*k >= 1` keeps the lookup of the preceding identity from underflowing when `before` is the
    // first sheet.
    if (k && *k >= 1 && identities[*k - 1] == *after) found = *k;
  } else if (before) {
    found = position(*before);
  } else if (after) {
    if (auto k = position(*after)) found = *k + 1;
  } else if (identities.empty()) {
    found = 0;
  }
  if (!found) return tl::unexpected(refused_error(refusal::kAnchorMismatch));
  return *found;
}

// Checks of one variant, in order.
struct Checks {
  const crdt::Document& doc;

  Validated operator()(const action::ImportSheets& a) const {
    if (a.sheets.empty() || a.sheets.size() > kMaxImportSheets) return refused(refusal::kImportSheetCount);
    ValidAction valid;
    std::uint64_t cells = 0;
    std::uint64_t bytes = 0;
    // The views point into `a.sheets`, which outlives this loop.
    std::unordered_set<std::string_view> identities;
    for (const ImportedSheet& sheet : a.sheets) {
      if (!sheet_name_is_valid(sheet.name)) return refused(refusal::kImportSheetName);
      if (auto checked = check_new_sheet_identity(doc, sheet.sheet_id); !checked) return tl::unexpected(checked.error());
      // After the document check, identities must also differ among the sheets of this one import.
      if (!identities.insert(sheet.sheet_id).second) return refused(refusal::kImportReusesIdentity);
      // A fresh set per sheet: the same cell may appear on two imported sheets.
      std::unordered_set<std::uint64_t> seen;
      for (const CellWrite& cell : sheet.cells) {
        ++cells;
        std::uint64_t length = cell.raw.size();
        // Counts run over all sheets and are raised before the limits are tested, so the cell that
        // takes a total past its limit is the one refused; the byte sum saturates at `UINT64_MAX`
        // rather than wrapping.
        bytes = length > UINT64_MAX - bytes ? UINT64_MAX : bytes + length;
        if (cells > kMaxImportCells) return refused(refusal::kImportTooManyCells);
        if (bytes > kMaxImportInputBytes) return refused(refusal::kImportInputTooLarge);
        if (!in_grid(cell.col, cell.row) || cell.raw.size() > kMaxRawInputBytes) {
          return refused(refusal::kImportCellOutOfBounds);
        }
        // A slot is added for every cell, empty when it has no format, so `formats[i]` belongs to
        // the i-th cell counted across all sheets in order.
        auto& format = valid.formats.emplace_back();
        if (cell.fmt && !(format = parse_format_code(*cell.fmt))) return refused(refusal::kImportFormatInvalid);
        // Duplicates are tested after the format, so a repeated cell with a bad format is reported
        // as a format refusal.
        if (!seen.insert(cell_key(cell.col, cell.row)).second) return refused(refusal::kImportDuplicateCell);
      }
    }
    return valid;
  }

  Validated operator()(const action::SetCell& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    if (!in_grid(a.col, a.row)) return refused(refusal::kCellOutsideGrid);
    // The length limit counts bytes of the raw input.
    if (a.raw.size() > kMaxRawInputBytes) return refused(refusal::kCellInputTooLarge);
    auto& format = valid->formats.emplace_back();
    if (a.fmt && !(format = parse_format_code(*a.fmt))) return refused(refusal::kCellFormatInvalid);
    return valid;
  }

  Validated operator()(const action::SetFormat& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    if (!in_grid(a.col, a.row)) return refused(refusal::kCellOutsideGrid);
    // Here the format is required: an invalid code leaves an empty slot and refuses.
    if (!(valid->formats.emplace_back() = parse_format_code(a.fmt))) return refused(refusal::kCellFormatInvalid);
    return valid;
  }

  Validated operator()(const action::SetCells& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    std::unordered_set<std::uint64_t> seen;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      const CellWrite& cell = a.cells[i];
      // The count is tested inside the loop, so the cells before the limit are checked first and
      // an error among them is reported instead of `kTooManyCells`.
      if (i >= kMaxCellsPerAction) return refused(refusal::kTooManyCells);
      if (!in_grid(cell.col, cell.row)) return refused(refusal::kCellOutsideGrid);
      if (cell.raw.size() > kMaxRawInputBytes) return refused(refusal::kCellInputTooLarge);
      auto& format = valid->formats.emplace_back();
      if (cell.fmt && !(format = parse_format_code(*cell.fmt))) return refused(refusal::kCellFormatInvalid);
      if (!seen.insert(cell_key(cell.col, cell.row)).second) return refused(refusal::kDuplicateCell);
    }
    return valid;
  }

  Validated operator()(const action::SetFormats& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    std::unordered_set<std::uint64_t> seen;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      const FormatWrite& cell = a.cells[i];
      if (i >= kMaxCellsPerAction) return refused(refusal::kTooManyCells);
      if (!in_grid(cell.col, cell.row)) return refused(refusal::kCellOutsideGrid);
      if (!(valid->formats.emplace_back() = parse_format_code(cell.fmt))) return refused(refusal::kCellFormatInvalid);
      if (!seen.insert(cell_key(cell.col, cell.row)).second) return refused(refusal::kDuplicateCell);
    }
    return valid;
  }

  Validated operator()(const action::AddSheet& a) const {
    if (!sheet_name_is_valid(a.name)) return refused(refusal::kSheetName);
    if (auto fresh = check_new_sheet_identity(doc, a.new_sheet_id); !fresh) return tl::unexpected(fresh.error());
    // A sheet added this way needs neither a target nor a position.
    return ValidAction{};
  }

  Validated operator()(const action::InsertSheet& a) const {
    if (!sheet_name_is_valid(a.name)) return refused(refusal::kSheetName);
    if (auto fresh = check_new_sheet_identity(doc, a.new_sheet_id); !fresh) return tl::unexpected(fresh.error());
    auto position = insertion_position(doc, a.before_sheet_id, a.after_sheet_id, std::nullopt);
    if (!position) return tl::unexpected(position.error());
    // The sheet index is left at 0; the result carries the insertion position.
    return ValidAction{0, *position, {}, {}};
  }

  Validated operator()(const action::DeleteSheet& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    // Deleting the only sheet would leave nothing to show; refuse it rather than report a change.
    if (doc::sheet_count_if_present(doc) < 2) return refused(refusal::kLastSheet);
    return valid;
  }

  Validated operator()(const action::RenameSheet& a) const {
    if (!sheet_name_is_valid(a.name)) return refused(refusal::kSheetName);
    return target_sheet(doc, a.sheet_id);
  }

  Validated operator()(const action::MoveSheet& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    // The sheet's own index is excluded from the anchors: moving B in A, B, C to before C and
    // after A looks up A, C and gives position 1.
    auto position = insertion_position(doc, a.before_sheet_id, a.after_sheet_id, valid->sheet);
    if (!position) return tl::unexpected(position.error());
    valid->position = *position;
    return valid;
  }

  Validated operator()(const action::DuplicateSheet& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    if (auto fresh = check_new_sheet_identity(doc, a.new_sheet_id); !fresh) return tl::unexpected(fresh.error());
    return valid;
  }

  Validated operator()(const action::SetSheetColor& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    // An absent colour passes; a given one must be below `kSheetColorCount`.
    if (a.color && *a.color >= kSheetColorCount) return refused(refusal::kSheetColor);
    return valid;
  }

  // A row (or column) change at `at`, below `count`; the sheet's cells are read for the writes. An
  // insertion moves the last row (or column) off the grid, where its content could never be reached
  // again: it is refused while anything is there, `pushes_out` naming the refusal.
  Validated lines(std::string_view sheet_id, bool rows, std::uint32_t at, std::uint32_t count, std::string_view message,
                  std::optional<std::string_view> pushes_out) const {
    auto valid = target_sheet(doc, sheet_id);
    if (!valid) return valid;
    // With `count` one short of the grid for insertions, `at` may not name the last row or column;
    // deletions accept every line in the grid.
    if (at >= count) return refused(message);
    valid->cells = doc::view_sheet_cells(doc, valid->sheet, model::Currency::USD);
    if (pushes_out) {
      const std::uint32_t last = rows ? model::kMaxRows - 1 : model::kMaxColumns - 1;
      // A cell counts as on the edge when its row (or column) is the last index, row `kMaxRows -
      // 1` for rows; both stored inputs and formats are checked.
      auto on_edge = [&](model::CellRef ref) { return (rows ? ref.row : ref.col) >= last; };
      if (std::any_of(valid->cells.inputs.begin(), valid->cells.inputs.end(),
                      [&](const formula::CellInput& input) { return on_edge(input.ref); }) ||
          std::any_of(valid->cells.formats.begin(), valid->cells.formats.end(),
                      [&](const auto& entry) { return on_edge(entry.first); })) {
        return refused(*pushes_out);
      }
    }
    return valid;
  }

  Validated operator()(const action::InsertRow& a) const {
    return lines(a.sheet_id, true, a.at, model::kMaxRows - 1, refusal::kRowInsertPosition, refusal::kRowInsertPushesOut);
  }

  Validated operator()(const action::DeleteRow& a) const {
    return lines(a.sheet_id, true, a.at, model::kMaxRows, refusal::kRowOutsideGrid, std::nullopt);
  }

  Validated operator()(const action::InsertColumn& a) const {
    return lines(a.sheet_id, false, a.at, model::kMaxColumns - 1, refusal::kColumnInsertPosition,
                 refusal::kColumnInsertPushesOut);
  }

  Validated operator()(const action::DeleteColumn& a) const {
    return lines(a.sheet_id, false, a.at, model::kMaxColumns, refusal::kColumnOutsideGrid, std::nullopt);
  }

  // Document settings are accepted without any check.
  Validated operator()(const action::SetDocSettings&) const { return ValidAction{}; }

  Validated operator()(const action::PutChart& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    // The title must not be blank and shares the comment byte limit; kind 2 is what
    // `parse_chart_kind` gives for any unknown name.
    bool ok = is_uuid_text(a.chart_id) && !is_blank(a.title) && a.title.size() <= kMaxCommentBytes &&
              parse_chart_kind(a.kind) != 2 && valid_cell_rect(a.c0, a.r0, a.c1, a.r1);
    return ok ? valid : refused(refusal::kChartPayload);
  }

  Validated operator()(const action::DeleteChart& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    return is_uuid_text(a.chart_id) ? valid : refused(refusal::kChartIdentity);
  }

  Validated operator()(const action::PutComment& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    bool ok = is_uuid_text(a.comment_id) && valid_cell_rect(a.c0, a.r0, a.c1, a.r1) &&
              comment_text_is_valid(a.author) && comment_text_is_valid(a.body);
    return ok ? valid : refused(refusal::kCommentPayload);
  }

  // A reply, an edit, a deletion or a resolution needs the thread it names to exist still.
  Validated existing_thread(Validated valid, std::string_view comment_id) const {
    if (!valid) return valid;
    // Reads the sheet's comments and searches them in order for the named thread.
    auto comments = doc::read_sheet_comments(doc, valid->sheet);
    bool found = std::any_of(comments.begin(), comments.end(),
                             [&](const doc::SheetComment& comment) { return comment.id == comment_id; });
    return found ? valid : refused(refusal::kCommentThreadGone);
  }

  Validated operator()(const action::ReplyComment& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    bool ok = is_uuid_text(a.comment_id) && is_uuid_text(a.reply_id) && comment_text_is_valid(a.author) &&
              comment_text_is_valid(a.body);
    // The order is payload, then the thread's existence, then whether the reply identity is
    // already taken in it.
    if (!ok) return refused(refusal::kReplyPayload);
    valid = existing_thread(std::move(valid), a.comment_id);
    if (!valid) return valid;
    if (doc::reply_identity_taken(doc, valid->sheet, a.comment_id, a.reply_id)) {
      return refused(refusal::kReplyIdentityExists);
    }
    return valid;
  }

  Validated operator()(const action::EditComment& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    bool ok = is_uuid_text(a.comment_id) && comment_text_is_valid(a.body);
    // The payload is checked before the thread is looked up, so a bad body is refused without
    // reading comments.
    return ok ? existing_thread(std::move(valid), a.comment_id) : refused(refusal::kEditPayload);
  }

  Validated operator()(const action::DeleteComment& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    return is_uuid_text(a.comment_id) ? existing_thread(std::move(valid), a.comment_id)
                                      : refused(refusal::kCommentIdentity);
  }

  Validated operator()(const action::SetCommentResolved& a) const {
    auto valid = target_sheet(doc, a.sheet_id);
    if (!valid) return valid;
    return is_uuid_text(a.comment_id) ? existing_thread(std::move(valid), a.comment_id)
                                      : refused(refusal::kCommentIdentity);
  }
};

}  // namespace

kesp_actions::ActionError refused_error(std::string_view message) {
  return kesp_actions::ActionError::refused(std::string(message));
}

bool has_control_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const model::Utf8Char c = model::utf8_char_at(text, pos);
    // Refuses C0 controls and DEL through the C1 range, so a tab or a newline, as in "a\nb", makes
    // text invalid.
    if (c.scalar <= 0x1F || (c.scalar >= 0x7F && c.scalar <= 0x9F)) return true;
    pos += c.length;
  }
  return false;
}

bool sheet_name_is_valid(std::string_view name) {
  // Blank names are refused first; the length limit counts UTF-8 characters, not bytes.
  if (is_blank(name)) return false;
  return model::utf8_length(name) <= kMaxSheetNameCharacters && !has_control_character(name);
}

bool comment_text_is_valid(std::string_view text) {
  // Unlike sheet names, comment text is limited in bytes.
  return text.size() <= kMaxCommentBytes && !is_blank(text) && !has_control_character(text);
}

bool format_code_is_valid(std::string_view id) {
  // Valid only when parsing and formatting again give back exactly `id`, so only the canonical
  // spelling of a format passes.
  return model::format_id_string(model::parse_format_id(id, model::Currency::USD)) == id;
}

bool valid_cell_rect(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  // Both corners must lie in the grid and be ordered; a single cell has `c0 == c1` and `r0 == r1`.
  return c0 < model::kMaxColumns && c1 < model::kMaxColumns && r0 < model::kMaxRows && r1 < model::kMaxRows &&
         c0 <= c1 && r0 <= r1;
}

std::uint8_t parse_chart_kind(std::string_view kind) {
  if (kind == "column") return 0;
  if (kind == "line") return 1;
  // Any other name, including an empty one, maps to 2, which the chart check refuses.
  return 2;
}

bool is_uuid_text(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  bool wrapped = false;
  // Accepted forms: 32 hex digits bare; 36 characters with hyphens at 8, 13, 18 and 23; or
  // `urn:uuid:` or braces around the 36-character form. Hex digits may be either case.
  if (text.starts_with(kUrn)) {
    text.remove_prefix(kUrn.size());
    wrapped = true;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    // Braces apply only when the whole text is 38 characters, so the inner part is exactly 36.
    text = text.substr(1, 36);
    wrapped = true;
  }
  if (text.size() == 32 && !wrapped) {
    for (char c : text) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

std::optional<model::NumberFormat> parse_format_code(std::string_view id) {
  // Parses the code twice, once in the validity check and once for the result.
  if (!format_code_is_valid(id)) return std::nullopt;
  return model::parse_format_id(id, model::Currency::USD);
}

Validated validate_sheets_action(const crdt::Document& doc, const SheetsAction& action) {
  // `Checks` needs only the document; every alternative of the action's variant has its own
  // overload, which `std::visit` selects.
  return std::visit(Checks{doc}, action.value);
}

}  // namespace sheets::actions
