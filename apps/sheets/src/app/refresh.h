// The refresh of the derived state after a change: the window draws from what the application keeps
// (sheet names and colours, workbook settings, search entries, and for the active sheet its values,
// inputs, formats as shown, charts and comments), never from the document directly.
//
// A refresh with nothing changed compares heads and stops. A change anywhere re-reads the sheet list, the
// settings and the search entries of every sheet and re-evaluates the active sheet; a switch of the
// active sheet alone re-evaluates the new sheet without re-reading the list. The search catalog is not
// written here: the refresh hands the search worker the kept sheets and which of their cells changed.
//
//   refresh_after_change(app, doc);
//   app.view.values;   // the active sheet's evaluated cells
#pragma once

#include <crdt/document.h>

#include "doc/workbook_open.h"

namespace sheets::app {

class SheetsApp;

void refresh_after_change(SheetsApp& app, crdt::Document& doc);

// Shows the sheet and cell that opening the workbook chose.
void apply_opened_workbook(SheetsApp& app, const doc::OpenedWorkbook& opened);

}  // namespace sheets::app
