#include "actions/validation.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "actions/refusals.h"
#include "doc/layout.h"
#include "doc/sheet_list.h"
#include "model/cell_ref.h"
#include "model/number_format.h"
#include "model/numeric.h"

namespace sheets::actions {
namespace {

ActionResult refuse(std::string_view message) { return tl::unexpected(refused_error(message)); }

// Decodes one scalar value of UTF-8 at `pos` and advances; a byte that starts no well-formed sequence
// counts as one character U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  return value;
}

bool is_blank(std::string_view text) { return model::trim_white_space(text).empty(); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint64_t cell_key(std::uint32_t col, std::uint32_t row) { return (std::uint64_t{col} << 32) | row; }

bool in_grid(std::uint32_t col, std::uint32_t row) { return col < model::kMaxColumns && row < model::kMaxRows; }

// Checks of one variant, in order.
struct Checks {
  const crdt::Document& doc;

  ActionResult operator()(const action::ImportSheets& a) const {
    if (a.sheets.empty() || a.sheets.size() > kMaxImportSheets) return refuse(refusal::kImportSheetCount);
    std::uint64_t cells = 0;
    std::uint64_t bytes = 0;
    std::unordered_set<std::string_view> identities;
    for (const ImportedSheet& sheet : a.sheets) {
      if (!sheet_name_is_valid(sheet.name)) return refuse(refusal::kImportSheetName);
      if (auto checked = check_new_sheet_identity(doc, sheet.sheet_id); !checked) return checked;
      if (!identities.insert(sheet.sheet_id).second) return refuse(refusal::kImportReusesIdentity);
      std::unordered_set<std::uint64_t> seen;
      for (const CellWrite& cell : sheet.cells) {
        ++cells;
        std::uint64_t length = cell.raw.size();
        bytes = length > UINT64_MAX - bytes ? UINT64_MAX : bytes + length;
        if (cells > kMaxImportCells) return refuse(refusal::kImportTooManyCells);
        if (bytes > kMaxImportInputBytes) return refuse(refusal::kImportInputTooLarge);
        if (!in_grid(cell.col, cell.row) || cell.raw.size() > kMaxRawInputBytes) {
          return refuse(refusal::kImportCellOutOfBounds);
        }
        if (cell.fmt && !format_code_is_valid(*cell.fmt)) return refuse(refusal::kImportFormatInvalid);
        if (!seen.insert(cell_key(cell.col, cell.row)).second) return refuse(refusal::kImportDuplicateCell);
      }
    }
    return {};
  }

  ActionResult operator()(const action::SetCell& a) const {
    return validate_cell_write(doc, a.sheet_id, a.col, a.row, a.raw, a.fmt);
  }

  ActionResult operator()(const action::SetFormat& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    if (!in_grid(a.col, a.row)) return refuse(refusal::kCellOutsideGrid);
    if (!format_code_is_valid(a.fmt)) return refuse(refusal::kCellFormatInvalid);
    return {};
  }

  ActionResult operator()(const action::SetCells& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    std::unordered_set<std::uint64_t> seen;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      const CellWrite& cell = a.cells[i];
      if (i >= kMaxCellsPerAction) return refuse(refusal::kTooManyCells);
      if (!in_grid(cell.col, cell.row)) return refuse(refusal::kCellOutsideGrid);
      if (cell.raw.size() > kMaxRawInputBytes) return refuse(refusal::kCellInputTooLarge);
      if (cell.fmt && !format_code_is_valid(*cell.fmt)) return refuse(refusal::kCellFormatInvalid);
      if (!seen.insert(cell_key(cell.col, cell.row)).second) return refuse(refusal::kDuplicateCell);
    }
    return {};
  }

  ActionResult operator()(const action::SetFormats& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    std::unordered_set<std::uint64_t> seen;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      const FormatWrite& cell = a.cells[i];
      if (i >= kMaxCellsPerAction) return refuse(refusal::kTooManyCells);
      if (!in_grid(cell.col, cell.row)) return refuse(refusal::kCellOutsideGrid);
      if (!format_code_is_valid(cell.fmt)) return refuse(refusal::kCellFormatInvalid);
      if (!seen.insert(cell_key(cell.col, cell.row)).second) return refuse(refusal::kDuplicateCell);
    }
    return {};
  }

  ActionResult operator()(const action::AddSheet& a) const {
    if (!sheet_name_is_valid(a.name)) return refuse(refusal::kSheetName);
    return check_new_sheet_identity(doc, a.new_sheet_id);
  }

  ActionResult operator()(const action::InsertSheet& a) const {
    if (!sheet_name_is_valid(a.name)) return refuse(refusal::kSheetName);
    if (auto fresh = check_new_sheet_identity(doc, a.new_sheet_id); !fresh) return fresh;
    return check_insertion_anchor(doc, a.before_sheet_id, a.after_sheet_id, std::nullopt);
  }

  ActionResult operator()(const action::DeleteSheet& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    // Deleting the only sheet would leave nothing to show; refuse it rather than report a change.
    if (doc::sheet_count_if_present(doc) < 2) return refuse(refusal::kLastSheet);
    return {};
  }

  ActionResult operator()(const action::RenameSheet& a) const {
    if (!sheet_name_is_valid(a.name)) return refuse(refusal::kSheetName);
    return check_sheet_target(doc, a.sheet_id);
  }

  ActionResult operator()(const action::MoveSheet& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    return check_insertion_anchor(doc, a.before_sheet_id, a.after_sheet_id, a.sheet_id);
  }

  ActionResult operator()(const action::DuplicateSheet& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    return check_new_sheet_identity(doc, a.new_sheet_id);
  }

  ActionResult operator()(const action::SetSheetColor& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    if (a.color && *a.color >= kSheetColorCount) return refuse(refusal::kSheetColor);
    return {};
  }

  ActionResult operator()(const action::InsertRow& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    if (a.at >= model::kMaxRows - 1) return refuse(refusal::kRowInsertPosition);
    return {};
  }

  ActionResult operator()(const action::DeleteRow& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    if (a.at >= model::kMaxRows) return refuse(refusal::kRowOutsideGrid);
    return {};
  }

  ActionResult operator()(const action::InsertColumn& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    if (a.at >= model::kMaxColumns - 1) return refuse(refusal::kColumnInsertPosition);
    return {};
  }

  ActionResult operator()(const action::DeleteColumn& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    if (a.at >= model::kMaxColumns) return refuse(refusal::kColumnOutsideGrid);
    return {};
  }

  ActionResult operator()(const action::SetDocSettings&) const { return {}; }

  ActionResult operator()(const action::PutChart& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    bool valid = is_uuid_text(a.chart_id) && !is_blank(a.title) && a.title.size() <= kMaxCommentBytes &&
                 parse_chart_kind(a.kind) != 2 && valid_cell_rect(a.c0, a.r0, a.c1, a.r1);
    return valid ? ActionResult{} : refuse(refusal::kChartPayload);
  }

  ActionResult operator()(const action::DeleteChart& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    return is_uuid_text(a.chart_id) ? ActionResult{} : refuse(refusal::kChartIdentity);
  }

  ActionResult operator()(const action::PutComment& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    bool valid = is_uuid_text(a.comment_id) && valid_cell_rect(a.c0, a.r0, a.c1, a.r1) &&
                 comment_text_is_valid(a.author) && comment_text_is_valid(a.body);
    return valid ? ActionResult{} : refuse(refusal::kCommentPayload);
  }

  ActionResult operator()(const action::ReplyComment& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    bool valid = is_uuid_text(a.comment_id) && is_uuid_text(a.reply_id) && comment_text_is_valid(a.author) &&
                 comment_text_is_valid(a.body);
    return valid ? ActionResult{} : refuse(refusal::kReplyPayload);
  }

  ActionResult operator()(const action::EditComment& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    bool valid = is_uuid_text(a.comment_id) && comment_text_is_valid(a.body);
    return valid ? ActionResult{} : refuse(refusal::kEditPayload);
  }

  ActionResult operator()(const action::DeleteComment& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    return is_uuid_text(a.comment_id) ? ActionResult{} : refuse(refusal::kCommentIdentity);
  }

  ActionResult operator()(const action::SetCommentResolved& a) const {
    if (auto target = check_sheet_target(doc, a.sheet_id); !target) return target;
    return is_uuid_text(a.comment_id) ? ActionResult{} : refuse(refusal::kCommentIdentity);
  }
};

}  // namespace

kesp_actions::ActionError refused_error(std::string_view message) {
  return kesp_actions::ActionError::refused(std::string(message));
}

bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_scalar(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool sheet_name_is_valid(std::string_view name) {
  if (is_blank(name)) return false;
  std::size_t characters = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    next_scalar(name, pos);
    ++characters;
  }
  return characters <= kMaxSheetNameCharacters && !has_control_character(name);
}

bool comment_text_is_valid(std::string_view text) {
  return text.size() <= kMaxCommentBytes && !is_blank(text) && !has_control_character(text);
}

bool format_code_is_valid(std::string_view id) {
  return model::format_id_string(model::parse_format_id(id, model::Currency::USD)) == id;
}

bool valid_cell_rect(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  return c0 < model::kMaxColumns && c1 < model::kMaxColumns && r0 < model::kMaxRows && r1 < model::kMaxRows &&
         c0 <= c1 && r0 <= r1;
}

std::uint8_t parse_chart_kind(std::string_view kind) {
  if (kind == "column") return 0;
  if (kind == "line") return 1;
  return 2;
}

bool is_uuid_text(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  bool wrapped = false;
  if (text.starts_with(kUrn)) {
    text.remove_prefix(kUrn.size());
    wrapped = true;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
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

ActionResult check_sheet_target(const crdt::Document& doc, std::string_view sheet_id) {
  if (sheet_id.empty()) return refuse(refusal::kSheetIdentityMissing);
  if (!doc::find_sheet_index(doc, sheet_id)) return refuse(refusal::kSheetTargetMismatch);
  return {};
}

ActionResult check_new_sheet_identity(const crdt::Document& doc, std::string_view identity) {
  if (!is_uuid_text(identity)) return refuse(refusal::kNewSheetNotUuid);
  if (doc::find_sheet_index(doc, identity)) return refuse(refusal::kNewSheetExists);
  return {};
}

std::vector<std::string> anchor_identities(const crdt::Document& doc, std::optional<std::string_view> moving) {
  std::optional<std::uint64_t> moving_index;
  if (moving) moving_index = doc::find_sheet_index(doc, *moving);
  std::vector<std::string> identities;
  std::uint64_t count = doc::sheet_count_if_present(doc);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (moving_index && *moving_index == i) continue;
    if (auto id = doc::sheet_resource_id(doc, i)) identities.push_back(std::move(*id));
  }
  return identities;
}

ActionResult check_insertion_anchor(const crdt::Document& doc, const std::optional<std::string>& before,
                                    const std::optional<std::string>& after,
                                    std::optional<std::string_view> moving) {
  std::vector<std::string> identities = anchor_identities(doc, moving);
  auto position = [&](const std::string& id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < identities.size(); ++i) {
      if (identities[i] == id) return i;
    }
    return std::nullopt;
  };
  bool matches;
  if (before && after) {
    auto k = position(*before);
    matches = k && *k >= 1 && identities[*k - 1] == *after;
  } else if (before) {
    matches = position(*before).has_value();
  } else if (after) {
    matches = position(*after).has_value();
  } else {
    matches = identities.empty();
  }
  return matches ? ActionResult{} : refuse(refusal::kAnchorMismatch);
}

ActionResult validate_cell_write(const crdt::Document& doc, std::string_view sheet_id, std::uint32_t col,
                                 std::uint32_t row, std::string_view raw, const std::optional<std::string>& fmt) {
  if (auto target = check_sheet_target(doc, sheet_id); !target) return target;
  if (!in_grid(col, row)) return refuse(refusal::kCellOutsideGrid);
  if (raw.size() > kMaxRawInputBytes) return refuse(refusal::kCellInputTooLarge);
  if (fmt && !format_code_is_valid(*fmt)) return refuse(refusal::kCellFormatInvalid);
  return {};
}

ActionResult validate_sheets_action(const crdt::Document& doc, const SheetsAction& action) {
  return std::visit(Checks{doc}, action.value);
}

}  // namespace sheets::actions
