/*
 * Carries out the toolbar-menu, sheet-tab, settings-chip and tab-rename commands against the
 * document. Each workbook change is built as one `SheetsAction`, passed to `record_action` and
 * followed by `refresh_after_change`. The returned `CommandOutcome` carries the status text, or,
 * through `outcome_of` and `refusal_of`, the dispatch refusal. Duplicating, inserting, moving and
 * deleting a sheet first commit the open cell editor. `show_sheet_after` then makes the resulting
 * sheet active and resets the grid extent.
 */
#include "app/menu_commands.h"

#include <algorithm>

#include <fmt/core.h>

#include "actions/sheets_action.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/overlays.h"
#include "app/interchange_jobs/file_requests.h"
#include "app/keys.h"
#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "app/workbook/refresh.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"
#include "model/cell_ref.h"
#include "model/number_format.h"
#include "model/numeric.h"

namespace sheets::app {
namespace {

using actions::SheetsAction;

// Font size given to the tab-rename label when it opens.
constexpr float kRenameFontSize = 14.0f;

// Records one `SetFormats` of `format` over every selected cell of the active sheet; nothing for an
// empty selection. Returns the refusal text when the framework did not apply it.
std::optional<std::string> format_selection(SheetsApp& app, crdt::Document& doc, model::NumberFormat format) {
  // One item per selected cell, all with the same format; an empty selection records nothing but
  // still refreshes.
  std::vector<actions::FormatItem> items;
  for (const model::CellRef& cell : grid::selected_cells(app.view)) items.push_back({cell.col, cell.row, format});
  std::optional<std::string> refused;
  if (!items.empty()) {
    const std::uint64_t sheet = app.workbook.derived.active_sheet;
    // `refusal_text` is empty when the dispatch applied the action, so `refused` stays empty both
    // on success and on an empty selection.
    refused = refusal_text(
        record_action(app.workbook, doc, SheetsAction::set_formats(sheet, sheet_id_at(doc, sheet), std::move(items))));
  }
  refresh_after_change(app.workbook_scope(), doc);
  return refused;
}

// An editor that is still open is committed first, so the text it holds is written before the
// format is recorded over the selection.
CommandOutcome apply_number_format(SheetsApp& app, crdt::Document& doc, MenuCommand command) {
  (void)commit_open_editor(app.workbook_scope(), doc);
  // Menu kinds below the count of number-format kinds are those kinds themselves: the command's
  // kind becomes the format kind, and its payload is passed along unchanged.
  const model::NumberFormat format{static_cast<model::NumberFormatKind>(command.kind), command.payload};
  // A refusal becomes the outcome's text, with its second field set to true; otherwise the status
  // names the format and the selection.
  if (std::optional<std::string> refused = format_selection(app, doc, format)) return {std::move(*refused), true};
  return shown(
      fmt::format(status_text::kAppliedFormat, model::format_display_name(format), grid::selection_label(app.view)));
}

// Maps an import or export command to its file format; the ODS commands and any other kind fall
// through to the default, Ods.
doc::InterchangeFormat interchange_format(std::uint8_t kind) {
  switch (kind) {
    case kImportCsvCommand:
    case kExportCsvCommand: return doc::InterchangeFormat::Csv;
    case kImportXlsxCommand:
    case kExportXlsxCommand: return doc::InterchangeFormat::Xlsx;
    default: return doc::InterchangeFormat::Ods;
  }
}

// Shows `sheet` at A1 once the action that moved it there was applied; the status tells which.
CommandOutcome show_sheet_after(SheetsApp& app, crdt::Document& doc, const actions::DispatchResult& done,
                                std::uint64_t sheet, std::string_view success) {
  // The extent is reset to 0, 0 only when the action applied; the refresh runs either way, and
  // `outcome_of` picks the success text or the refusal.
  if (done) {
    app.workbook.derived.active_sheet = sheet;
    grid::set_grid_extent(app.view, 0, 0);
  }
  refresh_after_change(app.workbook_scope(), doc);
  return outcome_of(done, success);
}

void open_rename_editor(SheetsApp& app, std::uint64_t sheet) {
  const auto& names = app.workbook.derived.sheet_names;
  // An index past the known names opens the editor on an empty text instead of reading out of
  // range.
  kesp_ui::EditableLabel label = kesp_ui::EditableLabel::from_text(sheet < names.size() ? names[sheet] : std::string())
                                     .with_id("sheet_tab_rename");
  label.set_font_size(kRenameFontSize);
  label.begin_edit();
  app.chrome.overlays.rename = std::move(label);
  app.chrome.overlays.rename_sheet = sheet;
  // The rect is computed once here, and `rename_editor_event` reuses it for every event the editor
  // takes.
  app.chrome.layout.rename_rect = rename_rect(app.chrome.layout, app.chrome.metrics, sheet);
}

CommandOutcome commit_rename(SheetsApp& app, crdt::Document& doc, std::string_view typed) {
  const std::uint64_t sheet = app.chrome.overlays.rename_sheet;
  const std::string name(model::trim_white_space(typed));
  const auto& names = app.workbook.derived.sheet_names;
  // The typed name is trimmed first; an empty result, or the name the sheet already has, records
  // nothing, refreshes nothing and returns an empty outcome. For example, "  Sales " on a sheet
  // named Sales does nothing.
  if (name.empty() || (sheet < names.size() && names[sheet] == name)) return {};
  const auto done = record_action(app.workbook, doc, SheetsAction::rename_sheet(sheet, sheet_id_at(doc, sheet), name));
  refresh_after_change(app.workbook_scope(), doc);
  return outcome_of(done, fmt::format(status_text::kRenamedSheet, name));
}

}  // namespace

// An empty cell ends the run. A formula counts by its leading '=' alone, whatever its result; any
// other text counts only when its trimmed form parses with `parse_decimal`.
bool belongs_to_sum_run(std::string_view input) {
  if (input.empty()) return false;
  return input.starts_with('=') || model::parse_decimal(model::trim_white_space(input)).has_value();
}

CommandOutcome run_menu_command(SheetsApp& app, crdt::Document& doc, MenuCommand command) {
  // Kinds below the count of number-format kinds are number formats; every other kind is matched
  // below, and an unknown one does nothing.
  if (command.kind < model::kNumberFormatKinds.size()) return apply_number_format(app, doc, command);
  switch (command.kind) {
    case kNewSheetCommand:
      return add_sheet(app.workbook_scope(), doc);
    case kImportCsvCommand:
    case kImportXlsxCommand:
    case kImportOdsCommand: return request_import_path(app.jobs, interchange_format(command.kind));
    case kExportCsvCommand:
    case kExportXlsxCommand:
    case kExportOdsCommand:
      // Export asks for a path, with a name built from the sheet names and the active sheet's
      // index.
      return request_export_path(app.jobs, export_sheet_name(app.workbook.derived.sheet_names, app.workbook.derived.active_sheet),
                                 interchange_format(command.kind));
    case kClearFormatCommand: {
      // Clearing records a default-constructed `NumberFormat` over the selection, through the same
      // path as applying a format.
      if (std::optional<std::string> refused = format_selection(app, doc, model::NumberFormat{})) {
        return {std::move(*refused), true};
      }
      return shown(fmt::format(status_text::kClearedFormat, grid::selection_label(app.view)));
    }
    case kDocumentSettingsCommand:
      // The open toolbar menu is closed before the popover opens, and the overlays are laid out
      // again so the popover gets its geometry.
      app.chrome.overlays.open_menu.reset();
      app.chrome.overlays.settings_open = true;
      layout_overlays(app.chrome, app.view, shown_workbook(app));
      return {};
    case kFormulaViewCommand: return toggle_formula_view(app);
    case kAutoSumCommand: return autosum(app, doc);
    default: return {};
  }
}

CommandOutcome autosum(SheetsApp& app, crdt::Document& doc) {
  const model::CellRef active = app.view.active;
  // Row 0 has nothing above it.
  if (active.row == 0) return shown(status_text::kNothingToSum);
  const std::uint64_t sheet = app.workbook.derived.active_sheet;
  std::uint32_t k = 0;
  // k counts the unbroken cells above the active one that belong to the run, reading upward from
  // the row just above; the first cell that does not belong stops it, and so does reaching row 0.
  // With B5 active (row index 4) and B1 to B4 all numbers, k reaches 4 and the formula is
  // =SUM(B1:B4).
  while (active.row - k > 0 && belongs_to_sum_run(doc::read_cell_input(doc, sheet, active.col, active.row - 1 - k))) {
    ++k;
  }
  // The cell directly above does not belong to the run, so nothing is written.
  if (k == 0) return shown(status_text::kNoNumericRun);
  const std::string formula = fmt::format("=SUM({}:{})", model::cell_a1_name(active.col, active.row - k),
                                          model::cell_a1_name(active.col, active.row - 1));
  // The formula is recorded into the active cell itself, as one `set_cell`.
  const auto done = record_action(
      app.workbook, doc,
      SheetsAction::set_cell(sheet, sheet_id_at(doc, sheet), active.col, active.row, formula, std::nullopt));
  refresh_after_change(app.workbook_scope(), doc);
  return outcome_of(done, fmt::format(status_text::kInsertedFormula, formula));
}

CommandOutcome run_tab_command(SheetsApp& app, crdt::Document& doc, std::uint64_t sheet, TabCommand command) {
  // The sheet count is read before any action; Delete compares it with a fresh count to learn
  // whether the deletion happened.
  const std::uint64_t count = doc::sheet_count(doc);
  switch (command.tag) {
    case TabCommand::ClearColour:
    case TabCommand::SetColour: {
      std::optional<std::uint32_t> colour;
      // Clearing sends an empty colour; setting sends the command's value.
      if (command.tag == TabCommand::SetColour) colour = command.value;
      const auto done = record_action(
          app.workbook, doc, SheetsAction{SheetsAction::SetSheetColor{sheet, sheet_id_at(doc, sheet), colour}});
      refresh_after_change(app.workbook_scope(), doc);
      return outcome_of(done, colour ? status_text::kSetTabColour : status_text::kClearedTabColour);
    }
    // Renaming only opens the editor; the name is recorded when the editor commits it, in
    // `rename_editor_event`.
    case TabCommand::Rename: open_rename_editor(app, sheet); return {};
    case TabCommand::Duplicate: {
      // An index past the last sheet does nothing.
      if (sheet >= count) return {};
      (void)commit_open_editor(app.workbook_scope(), doc);
      const auto done = record_action(app.workbook, doc, SheetsAction::duplicate_sheet(sheet, sheet_id_at(doc, sheet)));
      // The copy is shown at the index just after the original.
      return show_sheet_after(app, doc, done, sheet + 1, status_text::kDuplicatedSheet);
    }
    case TabCommand::InsertSheet: {
      (void)commit_open_editor(app.workbook_scope(), doc);
      // The new sheet goes after the pressed tab, clamped to the end. With 3 sheets and sheet 5
      // pressed, it goes at index 3 and is named Sheet4.
      const std::uint64_t at = std::min(sheet + 1, count);
      auto [before, after] = sheet_neighbours(app, at, std::nullopt);
      const auto done = record_action(
          app.workbook, doc,
          SheetsAction::insert_sheet(at, std::move(before), std::move(after), fmt::format("Sheet{}", count + 1)));
      return show_sheet_after(app, doc, done, at, status_text::kInsertedSheet);
    }
    case TabCommand::MoveLeft:
    case TabCommand::MoveRight: {
      const bool left = command.tag == TabCommand::MoveLeft;
      // The first sheet cannot move left and the last cannot move right; such a press does
      // nothing.
      if (left ? sheet == 0 : sheet + 1 >= count) return {};
      (void)commit_open_editor(app.workbook_scope(), doc);
      const std::uint64_t to = left ? sheet - 1 : sheet + 1;
      // The moving sheet is left out of the neighbour lookup, so the pair names the sheets it will
      // sit between. Moving sheet 0 right to 1 among s0, s1, s2 gives (s2, s1).
      auto [before, after] = sheet_neighbours(app, to, sheet);
      const auto done = record_action(app.workbook, doc,
                                      SheetsAction{SheetsAction::MoveSheet{sheet, sheet_id_at(doc, sheet), to,
                                                                           std::move(before), std::move(after)}});
      return show_sheet_after(app, doc, done, to, left ? status_text::kMovedSheetLeft : status_text::kMovedSheetRight);
    }
    case TabCommand::Delete: {
      // The last remaining sheet is never deleted.
      if (count < 2) return shown(status_text::kKeepsOneSheet);
      (void)commit_open_editor(app.workbook_scope(), doc);
      const auto done =
          record_action(app.workbook, doc, SheetsAction{SheetsAction::DeleteSheet{sheet, sheet_id_at(doc, sheet)}});
      const std::uint64_t remaining = doc::sheet_count(doc);
      // An unchanged count means the deletion was not applied, so the refusal is returned and the
      // active sheet stays as it was.
      if (remaining >= count) return refusal_of(done);
      const std::uint64_t active = app.workbook.derived.active_sheet;
      // Deleting a sheet before the active one shifts the active index down by one, and the result
      // is clamped to the new last index. With 3 sheets and sheet 2 active, deleting 0 shows 1,
      // and deleting 2 also shows 1.
      return show_sheet_after(app, doc, done, std::min(sheet < active ? active - 1 : active, remaining - 1),
                              status_text::kDeletedSheet);
    }
    default: return {};
  }
}

CommandOutcome apply_setting_chip(SheetsApp& app, crdt::Document& doc, const SettingChip& chip) {
  // The settings are read back from the document by the refresh, so a refused change leaves them as
  // they were.
  doc::DocSettings settings = app.workbook.derived.settings;
  apply_chip_setting(settings, chip);
  const SheetsAction::SetDocSettings change{settings.currency, settings.date_format, settings.time_format};
  const auto done = record_action(app.workbook, doc, SheetsAction{change});
  refresh_after_change(app.workbook_scope(), doc);
  return refusal_of(done);
}

std::pair<std::optional<std::string>, std::optional<std::string>> sheet_neighbours(
    const SheetsApp& app, std::uint64_t target, std::optional<std::uint64_t> exclude) {
  const auto& entries = app.workbook.derived.search_entries;
  // The index in the list with `exclude` left out, mapped back to the entries.
  auto at = [&](std::uint64_t index) -> std::optional<std::string> {
    // Indexes at or past the excluded entry step over it by one.
    if (exclude && index >= *exclude) ++index;
    if (index >= entries.size()) return std::nullopt;
    return entries[index].sheet_id;
  };
  // With entries s0, s1, s2 and nothing excluded, target 3 gives (none, s2): a sheet inserted at
  // the end has only a sheet before it.
  return {at(target), target == 0 ? std::nullopt : at(target - 1)};
}

bool rename_editor_event(SheetsApp& app, crdt::Document& doc, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  if (!app.chrome.overlays.rename) return false;
  // Every event goes to the open editor and is marked handled, so nothing behind it sees the
  // event.
  ctx.handled = true;
  kesp_ui::EditableLabel& label = *app.chrome.overlays.rename;
  // Before each event, the label is placed at the rect stored when the editor opened.
  label.apply_layout_external(app.chrome.layout.rename_rect);
  const std::optional<kesp_ui::LabelOutcome> outcome = label.handle_event(event, ctx);
  if (!outcome) return true;
  // Any outcome closes the editor before the rename is recorded; only a committed text renames the
  // sheet, and any other outcome just closes it.
  app.chrome.overlays.rename.reset();
  if (const auto* committed = std::get_if<kesp_ui::LabelCommitted>(&*outcome)) {
    app.show(commit_rename(app, doc, committed->text));
  }
  return true;
}

}  // namespace sheets::app
