// What the toolbar's menus, the sheet-tab menu, the document-settings chips and the tab-rename editor do.
// Every workbook change goes out as one recorded `SheetsAction` followed by a refresh; the command then
// returns its status text, or the framework's refusal when the action was not applied. A command that
// changes the active sheet first commits an open editor on the sheet it belongs to.
//
//   run_menu_command(app, doc, {3, 0});                           // Percent on the selection
//   run_tab_command(app, doc, 0, {TabCommand::MoveRight, 0});     // {"Moved sheet right"}
//   autosum(app, doc);                                            // {"Inserted =SUM(B1:B4)"} on B5
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <crdt/document.h>
#include <kesp_ui/app_object.h>

#include "app/chrome/overlay_items.h"
#include "app/chrome/window_layout.h"
#include "app/workbook/command_outcome.h"

namespace sheets::app {

class SheetsApp;

CommandOutcome run_menu_command(SheetsApp& app, crdt::Document& doc, MenuCommand command);
CommandOutcome run_tab_command(SheetsApp& app, crdt::Document& doc, std::uint64_t sheet, TabCommand command);

// Sums the run of numbers and formulas directly above the active cell into it.
CommandOutcome autosum(SheetsApp& app, crdt::Document& doc);
// A cell above the active one that AutoSum adds up: a number as typed (white space around it ignored),
// or a formula.
bool belongs_to_sum_run(std::string_view input);

// The chip's value replaces its row's workbook setting, and all three settings are recorded.
CommandOutcome apply_setting_chip(SheetsApp& app, crdt::Document& doc, const SettingChip& chip);

// (the identity of the sheet at `target`, the identity of the one before it) in the sheet order of the
// search entries, with the entry at `exclude` left out; each absent where there is no such sheet.
std::pair<std::optional<std::string>, std::optional<std::string>> sheet_neighbours(
    const SheetsApp& app, std::uint64_t target, std::optional<std::uint64_t> exclude);

// While the tab-rename editor is open, hands it the event and returns true; a confirmed new name renames
// the sheet. False when it is closed.
bool rename_editor_event(SheetsApp& app, crdt::Document& doc, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx);

}  // namespace sheets::app
