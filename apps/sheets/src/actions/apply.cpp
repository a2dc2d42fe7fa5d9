#include "actions/apply.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "actions/refusals.h"
#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "formula/references.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::actions {
namespace {

ActionResult refuse(std::string_view message) { return tl::unexpected(refused_error(message)); }

model::NumberFormat parse_format(std::string_view id) { return model::parse_format_id(id, model::Currency::USD); }

// One inserted or deleted row or column.
struct LineChange {
  enum class Axis { Row, Column } axis;
  bool insert;
  std::uint32_t at;

  std::uint32_t limit() const { return axis == Axis::Row ? model::kMaxRows : model::kMaxColumns; }

  std::uint32_t& coordinate(model::CellRef& ref) const { return axis == Axis::Row ? ref.row : ref.col; }

  // Where a cell's coordinate goes; nothing when its row or column is deleted.
  std::optional<std::uint32_t> move(std::uint32_t c) const {
    if (insert) return c >= at && c < UINT32_MAX ? c + 1 : c;
    if (c == at) return std::nullopt;
    return c > at ? c - 1 : c;
  }

  std::string rewrite(std::string_view raw) const {
    if (axis == Axis::Row) {
      return insert ? formula::rewrite_formula_for_insert_row(raw, at) : formula::rewrite_formula_for_delete_row(raw, at);
    }
    return insert ? formula::rewrite_formula_for_insert_column(raw, at)
                  : formula::rewrite_formula_for_delete_column(raw, at);
  }
};

// An anchor corner moved by an insertion; one pushed past the grid's edge stays on the last row or column.
std::uint32_t grow_clamped(std::uint32_t c, const LineChange& change) {
  if (c < change.at) return c;
  return std::min(c, change.limit() - 2) + 1;
}

// Puts moved corners back in order.
void normalise(model::CellRange& range) { range = model::CellRange::spanning(range.first(), range.last()); }

void shift_charts(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  bool rows = change.axis == LineChange::Axis::Row;
  for (doc::SheetChart chart : doc::read_sheet_charts(doc, sheet)) {
    std::uint32_t& first = rows ? chart.range.r0 : chart.range.c0;
    std::uint32_t& last = rows ? chart.range.r1 : chart.range.c1;
    if (change.insert) {
      first = grow_clamped(first, change);
      last = grow_clamped(last, change);
    } else {
      // A chart goes only with its whole range; a deleted edge row or column shrinks the range.
      if (first == change.at && last == change.at) {
        doc::delete_chart(doc, sheet, chart.id);
        continue;
      }
      if (first > change.at) --first;
      if (last >= change.at) --last;
    }
    doc::put_chart(doc, sheet, chart);
  }
}

// After a comment is written back with all its replies in "comment_replies", the nested copy of those replies
// in the entry that was read would list each reply twice.
void drop_nested_replies(crdt::Document& doc, std::uint64_t sheet, const std::string& comment_id) {
  for (const crdt::ObjId& copy : doc::sheet_child_maps(doc, sheet, doc::keys::kComments)) {
    auto entry = doc.get(copy, comment_id);
    if (!entry || !entry->has_value()) continue;
    // The first copy that holds the identity is the one the reader took the comment from.
    if (auto map = doc::get_map(doc, copy, comment_id)) {
      if (doc::get_map(doc, *map, doc::keys::kNestedReplies)) doc::delete_key(doc, *map, doc::keys::kNestedReplies);
    }
    return;
  }
}

void shift_comments(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  bool rows = change.axis == LineChange::Axis::Row;
  for (doc::SheetComment comment : doc::read_sheet_comments(doc, sheet)) {
    model::CellRange& range = comment.range;
    std::uint32_t& first = rows ? range.r0 : range.c0;
    std::uint32_t& last = rows ? range.r1 : range.c1;
    if (change.insert) {
      first = grow_clamped(first, change);
      last = grow_clamped(last, change);
    } else if (first == change.at && last == change.at) {
      doc::delete_comment(doc, sheet, comment.id);
      continue;
    } else if (first == change.at) {
      // Only the other corner survives, as a single cell.
      if (last > change.at) --last;
      range = model::CellRange::of(range.last());
    } else if (last == change.at) {
      if (first > change.at) --first;
      range = model::CellRange::of(range.first());
    } else {
      if (first > change.at) --first;
      if (last > change.at) --last;
    }
    normalise(range);
    doc::put_comment(doc, sheet, comment);
    drop_nested_replies(doc, sheet, comment.id);
  }
}

void shift_annotations(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  shift_charts(doc, sheet, change);
  shift_comments(doc, sheet, change);
}

ActionResult change_lines(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, sheet, model::Currency::USD);

  if (change.insert) {
    // Content that moves onto or past the grid's edge could never be reached again; refuse the insertion.
    auto on_edge = [&](model::CellRef ref) {
      std::uint32_t c = change.coordinate(ref);
      return c >= change.at && c >= change.limit() - 1;
    };
    bool blocked = std::any_of(snapshot.inputs.begin(), snapshot.inputs.end(),
                               [&](const auto& entry) { return on_edge(entry.first); }) ||
                   std::any_of(snapshot.formats.begin(), snapshot.formats.end(),
                               [&](const auto& entry) { return on_edge(entry.first); });
    if (blocked) {
      return refuse(change.axis == LineChange::Axis::Row ? refusal::kRowInsertPushesOut
                                                         : refusal::kColumnInsertPushesOut);
    }
  }

  std::vector<model::CellRef> old_positions;
  old_positions.reserve(snapshot.inputs.size() + snapshot.formats.size());
  std::vector<std::pair<model::CellRef, std::string>> inputs;
  inputs.reserve(snapshot.inputs.size());
  for (const auto& [ref, raw] : snapshot.inputs) {
    old_positions.push_back(ref);
    model::CellRef moved = ref;
    auto coordinate = change.move(change.coordinate(moved));
    if (!coordinate) continue;
    change.coordinate(moved) = *coordinate;
    inputs.emplace_back(moved, change.rewrite(raw));
  }
  std::vector<std::pair<model::CellRef, model::NumberFormat>> formats;
  formats.reserve(snapshot.formats.size());
  for (const auto& [ref, format] : snapshot.formats) {
    old_positions.push_back(ref);
    model::CellRef moved = ref;
    auto coordinate = change.move(change.coordinate(moved));
    if (!coordinate) continue;
    change.coordinate(moved) = *coordinate;
    formats.emplace_back(moved, format);
  }
  std::sort(old_positions.begin(), old_positions.end());
  old_positions.erase(std::unique(old_positions.begin(), old_positions.end()), old_positions.end());
  auto by_position = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(inputs.begin(), inputs.end(), by_position);
  std::sort(formats.begin(), formats.end(), by_position);

  for (model::CellRef ref : old_positions) {
    doc::write_cell_input(doc, sheet, ref.col, ref.row, "");
    doc::write_cell_format(doc, sheet, ref.col, ref.row, model::NumberFormat{});
  }
  for (const auto& [ref, raw] : inputs) doc::write_cell_input(doc, sheet, ref.col, ref.row, raw);
  for (const auto& [ref, format] : formats) doc::write_cell_format(doc, sheet, ref.col, ref.row, format);
  shift_annotations(doc, sheet, change);
  return {};
}

ActionResult check_comment_exists(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id) {
  auto comments = doc::read_sheet_comments(doc, sheet);
  bool found = std::any_of(comments.begin(), comments.end(),
                           [&](const doc::SheetComment& comment) { return comment.id == comment_id; });
  return found ? ActionResult{} : refuse(refusal::kCommentThreadGone);
}

// A reply identity names one reply of one thread. Looks at the replies as stored, in every concurrent copy
// and in the nested layout, not at the reader's view, which hides entries it cannot read.
bool reply_identity_used_elsewhere(crdt::Document& doc, std::uint64_t sheet, std::string_view comment_id,
                                   const std::string& reply_id) {
  for (const crdt::ObjId& copy : doc::sheet_child_maps(doc, sheet, doc::keys::kCommentReplies)) {
    if (auto reply = doc::get_map(doc, copy, reply_id)) {
      auto parent = doc::get_text(doc, *reply, doc::keys::kParentId);
      if (!parent || *parent != comment_id) return true;
    }
  }
  for (const crdt::ObjId& copy : doc::sheet_child_maps(doc, sheet, doc::keys::kComments)) {
    auto ids = doc.keys(copy);
    if (!ids) continue;
    for (const std::string& id : *ids) {
      if (id == comment_id) continue;
      auto thread = doc::get_map(doc, copy, id);
      if (!thread) continue;
      auto nested = doc::get_map(doc, *thread, doc::keys::kNestedReplies);
      if (nested && doc::get_map(doc, *nested, reply_id)) return true;
    }
  }
  return false;
}

struct Writes {
  crdt::Document& doc;

  ActionResult operator()(const action::ImportSheets& a) const {
    for (const ImportedSheet& sheet : a.sheets) {
      std::uint64_t index = doc::append_sheet(doc, sheet.name, sheet.sheet_id);
      write_cell_writes(doc, index, sheet.cells);
    }
    return {};
  }

  ActionResult operator()(const action::SetCell& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::write_cell_input(doc, *sheet, a.col, a.row, a.raw);
    if (a.fmt) doc::write_cell_format(doc, *sheet, a.col, a.row, parse_format(*a.fmt));
    return {};
  }

  ActionResult operator()(const action::SetFormat& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::write_cell_format(doc, *sheet, a.col, a.row, parse_format(a.fmt));
    return {};
  }

  ActionResult operator()(const action::SetCells& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    write_cell_writes(doc, *sheet, a.cells);
    return {};
  }

  ActionResult operator()(const action::SetFormats& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    for (const FormatWrite& cell : a.cells) doc::write_cell_format(doc, *sheet, cell.col, cell.row, parse_format(cell.fmt));
    return {};
  }

  ActionResult operator()(const action::AddSheet& a) const {
    doc::append_sheet(doc, a.name, a.new_sheet_id);
    return {};
  }

  ActionResult operator()(const action::InsertSheet& a) const {
    auto position = resolve_insertion_anchor(doc, a.before_sheet_id, a.after_sheet_id, std::nullopt);
    if (!position) return tl::unexpected(position.error());
    doc::insert_sheet(doc, *position, a.name, a.new_sheet_id);
    return {};
  }

  ActionResult operator()(const action::DeleteSheet& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::delete_sheet(doc, *sheet);
    return {};
  }

  ActionResult operator()(const action::RenameSheet& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::rename_sheet(doc, *sheet, a.name);
    return {};
  }

  ActionResult operator()(const action::MoveSheet& a) const {
    auto from = resolve_sheet_target(doc, a.sheet_id);
    if (!from) return tl::unexpected(from.error());
    auto to = resolve_insertion_anchor(doc, a.before_sheet_id, a.after_sheet_id, a.sheet_id);
    if (!to) return tl::unexpected(to.error());
    doc::move_sheet(doc, *from, *to);
    return {};
  }

  ActionResult operator()(const action::DuplicateSheet& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::duplicate_sheet(doc, *sheet, a.new_sheet_id);
    return {};
  }

  ActionResult operator()(const action::SetSheetColor& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::set_sheet_color(doc, *sheet, a.color);
    return {};
  }

  ActionResult lines(std::string_view sheet_id, LineChange change) const {
    auto sheet = resolve_sheet_target(doc, sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    return change_lines(doc, *sheet, change);
  }

  ActionResult operator()(const action::InsertRow& a) const {
    return lines(a.sheet_id, {LineChange::Axis::Row, true, a.at});
  }
  ActionResult operator()(const action::DeleteRow& a) const {
    return lines(a.sheet_id, {LineChange::Axis::Row, false, a.at});
  }
  ActionResult operator()(const action::InsertColumn& a) const {
    return lines(a.sheet_id, {LineChange::Axis::Column, true, a.at});
  }
  ActionResult operator()(const action::DeleteColumn& a) const {
    return lines(a.sheet_id, {LineChange::Axis::Column, false, a.at});
  }

  ActionResult operator()(const action::SetDocSettings& a) const {
    doc::DocSettings settings;
    if (a.time_format) settings.time_format = static_cast<std::uint8_t>(*a.time_format);
    if (a.date_format) settings.date_format = static_cast<std::uint8_t>(*a.date_format);
    if (a.currency) settings.currency = static_cast<std::uint8_t>(*a.currency);
    doc::write_doc_settings(doc, settings);
    return {};
  }

  ActionResult operator()(const action::PutChart& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::put_chart(doc, *sheet, doc::SheetChart{a.chart_id, a.title, parse_chart_kind(a.kind), {a.c0, a.r0, a.c1, a.r1}});
    return {};
  }

  ActionResult operator()(const action::DeleteChart& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::delete_chart(doc, *sheet, a.chart_id);
    return {};
  }

  ActionResult operator()(const action::PutComment& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    doc::put_comment(doc, *sheet, doc::SheetComment{a.comment_id, a.author, a.body, false, {a.c0, a.r0, a.c1, a.r1}, {}});
    return {};
  }

  ActionResult operator()(const action::ReplyComment& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    if (auto exists = check_comment_exists(doc, *sheet, a.comment_id); !exists) return exists;
    if (reply_identity_used_elsewhere(doc, *sheet, a.comment_id, a.reply_id)) {
      return refuse(refusal::kReplyIdentityExists);
    }
    doc::put_comment_reply(doc, *sheet, a.comment_id, doc::CommentReply{a.reply_id, a.author, a.body});
    return {};
  }

  ActionResult operator()(const action::EditComment& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    if (auto exists = check_comment_exists(doc, *sheet, a.comment_id); !exists) return exists;
    doc::set_comment_body(doc, *sheet, a.comment_id, a.body);
    return {};
  }

  ActionResult operator()(const action::DeleteComment& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    if (auto exists = check_comment_exists(doc, *sheet, a.comment_id); !exists) return exists;
    doc::delete_comment(doc, *sheet, a.comment_id);
    return {};
  }

  ActionResult operator()(const action::SetCommentResolved& a) const {
    auto sheet = resolve_sheet_target(doc, a.sheet_id);
    if (!sheet) return tl::unexpected(sheet.error());
    if (auto exists = check_comment_exists(doc, *sheet, a.comment_id); !exists) return exists;
    doc::set_comment_resolved(doc, *sheet, a.comment_id, a.resolved);
    return {};
  }
};

}  // namespace

ActionResult apply_sheets_action(crdt::Document& doc, const SheetsAction& action) {
  if (auto valid = validate_sheets_action(doc, action); !valid) return valid;
  ActionResult written = std::visit(Writes{doc}, action.value);
  // One action is one change of the document; a refusal wrote nothing, so there is nothing to commit.
  if (written) doc.commit();
  return written;
}

tl::expected<std::uint64_t, kesp_actions::ActionError> resolve_sheet_target(const crdt::Document& doc,
                                                                            std::string_view sheet_id) {
  if (auto index = doc::find_sheet_index(doc, sheet_id)) return *index;
  return tl::unexpected(refused_error(refusal::kSheetTargetGone));
}

tl::expected<std::uint64_t, kesp_actions::ActionError> resolve_insertion_anchor(
    const crdt::Document& doc, const std::optional<std::string>& before, const std::optional<std::string>& after,
    std::optional<std::string_view> moving) {
  if (auto checked = check_insertion_anchor(doc, before, after, moving); !checked) {
    return tl::unexpected(checked.error());
  }
  std::vector<std::string> identities = anchor_identities(doc, moving);
  auto position = [&](const std::string& id) -> std::uint64_t {
    return static_cast<std::uint64_t>(std::find(identities.begin(), identities.end(), id) - identities.begin());
  };
  if (before) return position(*before);
  if (after) return position(*after) + 1;
  return 0;
}

void write_cell_writes(crdt::Document& doc, std::uint64_t sheet, const std::vector<CellWrite>& cells) {
  for (const CellWrite& cell : cells) {
    doc::write_cell_input(doc, sheet, cell.col, cell.row, cell.raw);
    if (cell.fmt) doc::write_cell_format(doc, sheet, cell.col, cell.row, parse_format(*cell.fmt));
  }
}

void shift_annotations_for_insert_row(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at) {
  shift_annotations(doc, sheet, {LineChange::Axis::Row, true, at});
}
void shift_annotations_for_delete_row(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at) {
  shift_annotations(doc, sheet, {LineChange::Axis::Row, false, at});
}
void shift_annotations_for_insert_column(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at) {
  shift_annotations(doc, sheet, {LineChange::Axis::Column, true, at});
}
void shift_annotations_for_delete_column(crdt::Document& doc, std::uint64_t sheet, std::uint32_t at) {
  shift_annotations(doc, sheet, {LineChange::Axis::Column, false, at});
}

}  // namespace sheets::actions
