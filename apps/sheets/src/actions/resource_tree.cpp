#include "actions/resource_tree.h"

#include <utility>

#include <fmt/format.h>

#include "actions/action_specs.h"
#include "actions/addresses.h"
#include "actions/typed_dispatch.h"
#include "doc/annotations.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::actions {
namespace {

using kesp_actions::ActionSpec;
using kesp_actions::DispatchKind;
using kesp_actions::Resource;

// Reveals are built by the program and always encode.
ActionSpec open_spec(std::string_view title, SheetsOperation reveal) {
  return operation_action_spec(kOpenVerb, title, DispatchKind::View, reveal);
}

std::string chart_description(const doc::SheetChart& chart) {
  return fmt::format("{} | {} | {}:{}", chart.title, chart.kind == doc::kChartLine ? "line" : "column",
                     model::cell_a1_name(chart.range.c0, chart.range.r0),
                     model::cell_a1_name(chart.range.c1, chart.range.r1));
}

Resource chart_resource(std::uint64_t index, const std::string& sheet_id, const doc::SheetChart& chart) {
  return new_resource(chart_address_text(sheet_id, chart.id), kChartKind, chart.title)
      .with_action(open_spec("Open chart range",
                             {SheetsOperation::RevealCell{sheet_id, chart.range.c0, chart.range.r0}}))
      .with_action(text_input_spec("edit", "Edit chart", "Title | type | source range",
                                   fmt::format("Current: {}", chart_description(chart)),
                                   chart_input_encoder(index, sheet_id, chart.id)))
      .with_action(delete_action_spec("delete", "Delete chart",
                                      {SheetsAction::DeleteChart{index, sheet_id, chart.id}}));
}

Resource comment_resource(std::uint64_t index, const std::string& sheet_id, const doc::SheetComment& comment) {
  return new_resource(comment_address_text(sheet_id, comment.id), kCommentKind,
                      model::cell_a1_name(comment.range.c0, comment.range.r0))
      .with_action(open_spec("Open comment anchor",
                             {SheetsOperation::RevealCell{sheet_id, comment.range.c0, comment.range.r0}}))
      .with_action(text_input_spec("edit", "Edit comment", "Comment", "comment…",
                                   comment_edit_input_encoder(index, sheet_id, comment.id)))
      .with_action(text_input_spec("reply", "Reply to comment", "Reply", "reply…",
                                   comment_reply_input_encoder(index, sheet_id, comment.id)))
      .with_action(delete_action_spec(
          "toggle-resolved", comment.resolved ? "Reopen comment" : "Resolve comment",
          {SheetsAction::SetCommentResolved{index, sheet_id, comment.id, !comment.resolved}}))
      .with_action(delete_action_spec("delete", "Delete comment",
                                      {SheetsAction::DeleteComment{index, sheet_id, comment.id}}));
}

Resource sheet_resource(const CommandListing& listing, const crdt::Document& doc, std::uint64_t index) {
  const ListedSheet& sheet = listing.sheets[index];
  const std::string& id = sheet.sheet_id;
  std::string title = model::trim_white_space(sheet.name).empty() ? fmt::format("Sheet{}", index + 1) : sheet.name;
  Resource out = new_resource(sheet_address_text(id), kSheetKind, std::move(title))
                     .with_action(open_spec("Open sheet", {SheetsOperation::RevealSheet{id}}));
  if (const auto& range = listing.active_range; range && range->sheet_id == id) {
    Resource child = new_resource(fmt::format("sheets.range:{}:{}", id, range->range_text), kRangeKind, range->range_text);
    child.actions = range->commands;
    out = std::move(out).with_child(std::move(child));
  }
  out = std::move(out)
            .with_action(text_input_spec("rename", "Rename sheet", "Name", "sheet name…",
                                         rename_sheet_input_encoder(index, id)))
            .with_action(delete_action_spec("delete", "Delete sheet", {SheetsAction::DeleteSheet{index, id}}))
            .with_action(text_input_spec("insert-row", "Insert row above", "Row", "1-based row number (e.g. 5)",
                                         row_input_encoder(index, id)))
            .with_action(text_input_spec("insert-column", "Insert column left", "Column", "column letter (e.g. C)",
                                         column_input_encoder(index, id)));
  for (const doc::SheetChart& chart : doc::read_sheet_charts(doc, index)) {
    out = std::move(out).with_child(chart_resource(index, id, chart));
  }
  for (const doc::SheetComment& comment : doc::read_sheet_comments(doc, index)) {
    out = std::move(out).with_child(comment_resource(index, id, comment));
  }
  return out;
}

}  // namespace

bool is_range_command(std::string_view id) { return id != kGoToCellId && id != kToggleFormulaViewId; }

const ActionSpec* find_action(const std::vector<ActionSpec>& actions, std::string_view id) {
  for (const ActionSpec& spec : actions) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

Resource new_resource(std::string_view address, std::string_view kind, std::string_view title) {
  return Resource{std::string(address), std::string(kind), std::string(title)};
}

Resource new_resource(std::string address, std::string_view kind, std::string title) {
  return Resource{std::move(address), std::string(kind), std::move(title)};
}

Resource workbook_action_specs(const CommandListing& listing) {
  Resource root = new_resource(kWorkbookAddress, kWorkbookKind, std::string_view("Workbook"));
  for (const ActionSpec& command : listing.commands) root = std::move(root).with_action(command);
  for (ActionSpec& spec : workbook_operation_specs()) root = std::move(root).with_action(std::move(spec));
  return std::move(root).with_action(new_sheet_spec(listing.sheet_names.size()));
}

std::vector<Resource> build_resource_tree(const CommandListing& listing, const crdt::Document& doc) {
  Resource root = workbook_action_specs(listing);
  for (std::uint64_t index = 0; index < listing.sheets.size(); ++index) {
    root = std::move(root).with_child(sheet_resource(listing, doc, index));
  }
  std::vector<Resource> out;
  out.push_back(std::move(root));
  return out;
}

Resource cell_open_resource(std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  return new_resource(cell_address_text(sheet_id, col, row), kCellKind, model::cell_a1_name(col, row))
      .with_action(open_spec("Open cell", {SheetsOperation::RevealCell{std::string(sheet_id), col, row}}));
}

}  // namespace sheets::actions
