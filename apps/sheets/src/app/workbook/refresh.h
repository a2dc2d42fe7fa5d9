// The refresh of the derived state after a change: the window draws from what the application keeps
// (sheet names and colours, workbook settings, search entries, and for the active sheet its values,
// inputs, formats as shown, charts and comments), never from the document directly.
//
// A refresh with nothing changed compares heads and stops. A change anywhere re-reads the sheet list, the
// settings and the search entries of every sheet and re-evaluates the active sheet; a switch of the
// active sheet alone re-evaluates the new sheet without re-reading the list. The search catalog is not
// written here: the refresh hands the search worker the kept sheets and which of their cells changed.
// The first refresh after a saved workbook opened takes the sheets the load worker already read and
// evaluated (the same values a reading on this thread gives), so that opening evaluates nothing here.
//
// The grid reads the active sheet in place through a view of what is kept (`scope.view.data`); the widths
// its cells need are measured with their evaluation, so the painter takes only per-column maxima. The
// window's measure is taken before the load starts (`take_window_measure`, from what the first frame
// will draw with), so that the load worker measures every loaded sheet; a sheet measured with another
// measure, or none, is measured whole when it is shown (`measure_active_sheet`, before each frame).
//
//   refresh_after_change(scope, doc);
//   scope.view.data.value({0, 0});   // A1 of the active sheet
#pragma once

#include <crdt/document.h>

namespace kesp_ui {
class TextRenderer;
struct Theme;
}  // namespace kesp_ui

namespace sheets::doc {
struct OpenedWorkbook;
}  // namespace sheets::doc

namespace sheets::app {

struct WorkbookScope;

void refresh_after_change(WorkbookScope scope, crdt::Document& doc);

// Keeps the measure the window's cells will be drawn with, as the first frame's layout and chrome metrics
// set it: the zoom follows the theme's text scale and cells are written in the theme's large size.
void take_window_measure(WorkbookScope scope, const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme);

// Keeps the measure the window's cells are drawn with, for measuring cells at the next refreshes, and
// measures the active sheet when its widths were taken with another one. Called before each frame.
void measure_active_sheet(WorkbookScope scope, const kesp_ui::TextRenderer& text);

// Shows the sheet and cell that opening the workbook chose, and keeps what the load worker derived for
// the next refresh.
void apply_opened_workbook(WorkbookScope scope, const doc::OpenedWorkbook& opened);

}  // namespace sheets::app
