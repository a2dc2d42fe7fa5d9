#include "actions/apply.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "doc/annotations.h"
#include "doc/cells.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "formula/references.h"
#include "model/cell_ref.h"
#include "model/number_format.h"

namespace sheets::actions {
namespace {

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

// The action framework's error for a write the document refused.
template <class T>
ActionResult written(const crdt::Result<T>& result) {
  if (!result) return tl::unexpected(kesp_actions::ActionError::document(result.error()));
  return {};
}

// An anchor corner moved by an insertion; one pushed past the grid's edge stays on the last row or column.
std::uint32_t grow_clamped(std::uint32_t c, const LineChange& change) {
  if (c < change.at) return c;
  return std::min(c, change.limit() - 2) + 1;
}

// Puts moved corners back in order.
void normalise(model::CellRange& range) { range = model::CellRange::spanning(range.first(), range.last()); }

ActionResult shift_charts(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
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
        if (auto done = written(doc::delete_chart(doc, sheet, chart.id)); !done) return done;
        continue;
      }
      if (first > change.at) --first;
      if (last >= change.at) --last;
    }
    if (auto done = written(doc::set_chart_range(doc, sheet, chart.id, chart.range)); !done) return done;
  }
  return {};
}

ActionResult shift_comments(crdt::Document& doc, std::uint64_t sheet, const LineChange& change) {
  bool rows = change.axis == LineChange::Axis::Row;
  for (doc::SheetComment comment : doc::read_sheet_comments(doc, sheet)) {
    model::CellRange& range = comment.range;
    std::uint32_t& first = rows ? range.r0 : range.c0;
    std::uint32_t& last = rows ? range.r1 : range.c1;
    if (change.insert) {
      first = grow_clamped(first, change);
      last = grow_clamped(last, change);
    } else if (first == change.at && last == change.at) {
      if (auto done = written(doc::delete_comment(doc, sheet, comment.id)); !done) return done;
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
    if (auto done = written(doc::set_comment_range(doc, sheet, comment.id, range)); !done) return done;
  }
  return {};
}

// What a cell holds, as the snapshot shows it.
struct Content {
  std::string raw;
  model::NumberFormat format;

  friend bool operator==(const Content&, const Content&) = default;
};

// Moves the sheet's cells, which validation read (and found clear of the grid's edge for an insertion).
ActionResult change_lines(crdt::Document& doc, std::uint64_t sheet, const doc::SheetSnapshot& snapshot,
                          const LineChange& change) {
  // The sheet before and after, cell by cell; only the positions whose content differs are written.
  std::map<model::CellRef, Content> before;
  std::map<model::CellRef, Content> after;
  auto moved = [&](model::CellRef ref) -> std::optional<model::CellRef> {
    auto coordinate = change.move(change.coordinate(ref));
    if (!coordinate) return std::nullopt;
    change.coordinate(ref) = *coordinate;
    return ref;
  };
  for (const auto& [ref, raw] : snapshot.inputs) {
    before[ref].raw = raw;
    if (auto to = moved(ref)) after[*to].raw = change.rewrite(raw);
  }
  for (const auto& [ref, format] : snapshot.formats) {
    before[ref].format = format;
    if (auto to = moved(ref)) after[*to].format = format;
  }
  std::vector<doc::CellContent> writes;
  const Content empty;
  for (const auto& [ref, content] : before) {
    auto now = after.find(ref);
    if (now == after.end()) {
      writes.push_back({ref, {}, {}});
    } else if (now->second != content) {
      writes.push_back({ref, now->second.raw, now->second.format});
    }
  }
  for (const auto& [ref, content] : after) {
    if (!before.contains(ref) && content != empty) writes.push_back({ref, content.raw, content.format});
  }
  std::sort(writes.begin(), writes.end(), [](const auto& a, const auto& b) { return a.ref < b.ref; });

  if (auto done = written(doc::replace_cells(doc, sheet, writes)); !done) return done;
  if (auto done = shift_charts(doc, sheet, change); !done) return done;
  return shift_comments(doc, sheet, change);
}

// The writes of each variant, with what validation resolved.
struct Writes {
  crdt::Document& doc;
  const ValidAction& valid;

  // Each write in list order: its input, then its format when it has one; `formats` runs alongside.
  // Written in one pass over the sheet's cell map (an import or a paste may carry a million cells).
  ActionResult cells(std::uint64_t sheet, const std::vector<CellWrite>& cells, std::size_t& format_index) const {
    std::vector<doc::CellWrite> writes;
    writes.reserve(cells.size());
    for (const CellWrite& cell : cells) {
      writes.push_back(doc::CellWrite{{cell.col, cell.row}, cell.raw, valid.formats[format_index++]});
    }
    return written(doc::write_cells(doc, sheet, writes));
  }

  ActionResult operator()(const action::ImportSheets& a) const {
    std::size_t format_index = 0;
    for (const ImportedSheet& sheet : a.sheets) {
      auto index = doc::append_sheet(doc, sheet.name, sheet.sheet_id);
      if (!index) return written(index);
      if (auto done = cells(*index, sheet.cells, format_index); !done) return done;
    }
    return {};
  }

  ActionResult operator()(const action::SetCell& a) const {
    std::size_t format_index = 0;
    return cells(valid.sheet, {CellWrite{a.col, a.row, a.raw, a.fmt}}, format_index);
  }

  ActionResult operator()(const action::SetFormat& a) const {
    return written(doc::write_cell_format(doc, valid.sheet, a.col, a.row, *valid.formats.front()));
  }

  ActionResult operator()(const action::SetCells& a) const {
    std::size_t format_index = 0;
    return cells(valid.sheet, a.cells, format_index);
  }

  ActionResult operator()(const action::SetFormats& a) const {
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      const FormatWrite& cell = a.cells[i];
      auto done = written(doc::write_cell_format(doc, valid.sheet, cell.col, cell.row, *valid.formats[i]));
      if (!done) return done;
    }
    return {};
  }

  ActionResult operator()(const action::AddSheet& a) const {
    return written(doc::append_sheet(doc, a.name, a.new_sheet_id));
  }

  ActionResult operator()(const action::InsertSheet& a) const {
    return written(doc::insert_sheet(doc, valid.position, a.name, a.new_sheet_id));
  }

  ActionResult operator()(const action::DeleteSheet&) const { return written(doc::delete_sheet(doc, valid.sheet)); }

  ActionResult operator()(const action::RenameSheet& a) const {
    return written(doc::rename_sheet(doc, valid.sheet, a.name));
  }

  ActionResult operator()(const action::MoveSheet&) const {
    return written(doc::move_sheet(doc, valid.sheet, valid.position));
  }

  ActionResult operator()(const action::DuplicateSheet& a) const {
    return written(doc::duplicate_sheet(doc, valid.sheet, a.new_sheet_id));
  }

  ActionResult operator()(const action::SetSheetColor& a) const {
    return written(doc::set_sheet_color(doc, valid.sheet, a.color));
  }

  ActionResult operator()(const action::InsertRow& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Row, true, a.at});
  }
  ActionResult operator()(const action::DeleteRow& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Row, false, a.at});
  }
  ActionResult operator()(const action::InsertColumn& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Column, true, a.at});
  }
  ActionResult operator()(const action::DeleteColumn& a) const {
    return change_lines(doc, valid.sheet, valid.cells, {LineChange::Axis::Column, false, a.at});
  }

  ActionResult operator()(const action::SetDocSettings& a) const {
    return written(doc::write_doc_settings(doc, doc::DocSettings{a.time_format, a.date_format, a.currency}));
  }

  ActionResult operator()(const action::PutChart& a) const {
    return written(doc::put_chart(
        doc, valid.sheet, doc::SheetChart{a.chart_id, a.title, parse_chart_kind(a.kind), {a.c0, a.r0, a.c1, a.r1}}));
  }

  ActionResult operator()(const action::DeleteChart& a) const {
    return written(doc::delete_chart(doc, valid.sheet, a.chart_id));
  }

  ActionResult operator()(const action::PutComment& a) const {
    return written(doc::put_comment(
        doc, valid.sheet, doc::SheetComment{a.comment_id, a.author, a.body, false, {a.c0, a.r0, a.c1, a.r1}, {}}));
  }

  ActionResult operator()(const action::ReplyComment& a) const {
    return written(
        doc::put_comment_reply(doc, valid.sheet, a.comment_id, doc::CommentReply{a.reply_id, a.author, a.body}));
  }

  ActionResult operator()(const action::EditComment& a) const {
    return written(doc::set_comment_body(doc, valid.sheet, a.comment_id, a.body));
  }

  ActionResult operator()(const action::DeleteComment& a) const {
    return written(doc::delete_comment(doc, valid.sheet, a.comment_id));
  }

  ActionResult operator()(const action::SetCommentResolved& a) const {
    return written(doc::set_comment_resolved(doc, valid.sheet, a.comment_id, a.resolved));
  }
};

}  // namespace

ActionResult apply_sheets_action(crdt::Document& doc, const SheetsAction& action) {
  auto valid = validate_sheets_action(doc, action);
  if (!valid) return tl::unexpected(valid.error());
  // One action is one change of the document, or none: a refusal while writing drops everything the
  // action wrote before it.
  crdt::Transaction transaction(doc);
  ActionResult done = std::visit(Writes{doc, *valid}, action.value);
  if (done) transaction.commit();
  return done;
}

}  // namespace sheets::actions
