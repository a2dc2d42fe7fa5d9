/*
 * Turns each SheetsAction into the ActionContext the suite shows: a fixed label per variant and an
 * ActionTarget built from the record's sheet, cell, chart or comment identities.
 * describe_sheets_action first gets the application and a humanized fallback label from
 * default_action_label. It then visits the action's variant with the describe overloads and
 * replaces the label and target with what the matching overload returns. Each on_* helper pairs
 * one target kind with its address and title, so each overload only picks a label and the fields
 * to name.
 */
#include "actions/action_labels.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "actions/addresses.h"
#include "model/cell_ref.h"

namespace sheets::actions {
namespace {

using kesp_actions::ActionTarget;

// What one describe overload yields: the label that replaces the humanized fallback, and the
// target attached to it.
struct Description {
  std::string label;
  ActionTarget target;
};

// Column letters and the one-based row, without the 32-bit ceiling of the row number.
std::string a1_name(std::uint32_t col, std::uint32_t row) {
  // Widening before adding one keeps the largest row from wrapping, so row 4294967295 is named
  // 4294967296, not 0.
  return fmt::format("{}{}", model::column_letters(col), std::uint64_t{row} + 1);
}

Description on_workbook(std::string label, std::string title) {
  // Workbook-level actions share one fixed address and kind, and only the title differs between
  // them.
  return {std::move(label), ActionTarget{std::string(kWorkbookAddress), std::string(kWorkbookKind), std::move(title)}};
}

Description on_sheet(std::string label, std::string_view sheet_id, std::string title) {
  return {std::move(label), ActionTarget{sheet_address_text(sheet_id), std::string(kSheetKind), std::move(title)}};
}

Description on_cell(std::string label, std::string_view sheet_id, std::uint32_t col, std::uint32_t row) {
  return {std::move(label),
          ActionTarget{cell_address_text(sheet_id, col, row), std::string(kCellKind), a1_name(col, row)}};
}

// A range is summarized by its cell count alone; range_address_text builds the whole target, so no
// bounds of the range reach the description.
Description on_range(std::string label, std::string_view sheet_id, std::size_t cells) {
  return {std::move(label), range_address_text(sheet_id, cells)};
}

// Rows and columns are action targets only, never resources, so their addresses are made here.
Description on_row(std::string label, std::string_view sheet_id, std::uint32_t at) {
  // The address joins the row kind, the sheet id and the zero-based index with colons, while the
  // title is one-based in 64 bits: index 0 is titled "Row 1".
  return {std::move(label), ActionTarget{fmt::format("{}:{}:{}", kRowKind, sheet_id, at), std::string(kRowKind),
                                         fmt::format("Row {}", std::uint64_t{at} + 1)}};
}

Description on_column(std::string label, std::string_view sheet_id, std::uint32_t at) {
  // Columns are titled by their letters alone, so index 27 keeps 27 in the address but is titled
  // "AB".
  return {std::move(label), ActionTarget{fmt::format("{}:{}:{}", kColumnKind, sheet_id, at),
                                         std::string(kColumnKind), model::column_letters(at)}};
}

Description on_chart(std::string label, std::string_view sheet_id, std::string_view chart_id, std::string title) {
  return {std::move(label),
          ActionTarget{chart_address_text(sheet_id, chart_id), std::string(kChartKind), std::move(title)}};
}

Description on_comment(std::string label, std::string_view sheet_id, std::string_view comment_id,
                       std::string title) {
  return {std::move(label),
          ActionTarget{comment_address_text(sheet_id, comment_id), std::string(kCommentKind), std::move(title)}};
}

// Shared title for the thread-level comment actions, whose records give no cell to name.
const std::string kThread = "Comment thread";

// Only the count of imported sheets reaches the title: three sheets give "3 imported sheet(s)".
Description describe(const action::ImportSheets& a) {
  return on_workbook("Import workbook", fmt::format("{} imported sheet(s)", a.sheets.size()));
}
Description describe(const action::SetCell& a) { return on_cell("Edit cell", a.sheet_id, a.col, a.row); }
Description describe(const action::SetFormat& a) { return on_cell("Format cell", a.sheet_id, a.col, a.row); }
Description describe(const action::SetCells& a) { return on_range("Edit range", a.sheet_id, a.cells.size()); }
Description describe(const action::SetFormats& a) { return on_range("Format range", a.sheet_id, a.cells.size()); }
Description describe(const action::AddSheet& a) { return on_sheet("Add sheet", a.new_sheet_id, a.name); }
Description describe(const action::InsertSheet& a) { return on_sheet("Insert sheet", a.new_sheet_id, a.name); }
// Records that carry no name get the generic title "Sheet".
Description describe(const action::DeleteSheet& a) { return on_sheet("Delete sheet", a.sheet_id, "Sheet"); }
Description describe(const action::RenameSheet& a) { return on_sheet("Rename sheet", a.sheet_id, a.name); }
Description describe(const action::MoveSheet& a) { return on_sheet("Move sheet", a.sheet_id, "Sheet"); }
// The target is the copy's new id, not the id of the sheet being duplicated.
Description describe(const action::DuplicateSheet& a) {
  return on_sheet("Duplicate sheet", a.new_sheet_id, "Sheet");
}
Description describe(const action::SetSheetColor& a) { return on_sheet("Change sheet color", a.sheet_id, "Sheet"); }
Description describe(const action::InsertRow& a) { return on_row("Insert row", a.sheet_id, a.at); }
Description describe(const action::DeleteRow& a) { return on_row("Delete row", a.sheet_id, a.at); }
Description describe(const action::InsertColumn& a) { return on_column("Insert column", a.sheet_id, a.at); }
Description describe(const action::DeleteColumn& a) { return on_column("Delete column", a.sheet_id, a.at); }
Description describe(const action::SetDocSettings&) { return on_workbook("Update workbook settings", "Workbook"); }
Description describe(const action::PutChart& a) { return on_chart("Update chart", a.sheet_id, a.chart_id, a.title); }
Description describe(const action::DeleteChart& a) { return on_chart("Delete chart", a.sheet_id, a.chart_id, "Chart"); }
Description describe(const action::PutComment& a) {
  // A new comment is titled by its anchor cell, from c0 and r0.
  return on_comment("Add comment", a.sheet_id, a.comment_id, a1_name(a.c0, a.r0));
}
Description describe(const action::ReplyComment& a) {
  return on_comment("Reply to comment", a.sheet_id, a.comment_id, kThread);
}
Description describe(const action::EditComment& a) {
  return on_comment("Edit comment", a.sheet_id, a.comment_id, kThread);
}
Description describe(const action::DeleteComment& a) {
  return on_comment("Delete comment", a.sheet_id, a.comment_id, kThread);
}
Description describe(const action::SetCommentResolved& a) {
  // One record type gives two labels, chosen by the flag it sets.
  return on_comment(a.resolved ? "Resolve comment" : "Reopen comment", a.sheet_id, a.comment_id, kThread);
}

// The variant's name is the key of the single member of the action's JSON value, read without building it.
std::string first_label(const SheetsAction& action) {
  return kesp_actions::context::humanize_identifier(action.variant_name());
}

}  // namespace

kesp_actions::ActionContext default_action_label(std::string_view application_id,
                                                 std::string_view application_title,
                                                 const SheetsAction& action) {
  // Every field other than the application and the label keeps its default.
  kesp_actions::ActionContext context;
  context.application = kesp_actions::ApplicationRef{std::string(application_id), std::string(application_title)};
  context.label = first_label(action);
  return context;
}

kesp_actions::ActionContext describe_sheets_action(const SheetsAction& action) {
  // Called only to fill the application; the humanized label it sets is overwritten below.
  kesp_actions::ActionContext context = default_action_label(kApplicationId, kApplicationTitle, action);
  // The visit compiles only when every alternative of the action's variant has a describe
  // overload, so each new action kind needs one here.
  Description described = std::visit([](const auto& variant) { return describe(variant); }, action.value);
  context.label = std::move(described.label);
  context.target = std::move(described.target);
  return context;
}

}  // namespace sheets::actions
