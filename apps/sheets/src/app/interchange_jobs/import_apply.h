// Adding imported sheets to the workbook: the sheets a reader produced become one `ImportSheets` action,
// recorded like every other edit, after which the last new sheet is the active one.
//
// The same path serves a saved workbook that arrives after the document was already edited
// (`import_saved_workbook`): its sheets are added as an import. Their sheet form keeps each plain cell's
// raw input, so that a text stored as "'007" comes back as the text 007, not the number 7.
//
//   auto cells = apply_imported_workbook(scope, doc, std::move(outcome_sheets));
//   // the application then shows "Imported {n} cells from ..." or the error as its status
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <crdt/document.h>
#include <tl/expected.hpp>

#include "doc/cells.h"
#include "doc/interchange_sheet.h"
#include "interchange/interchange_worker.h"

namespace sheets::app {

struct WorkbookScope;

// Records the import, makes the last imported sheet active and refreshes; the number of cells written, or
// "the workbook contains more than 65536 populated cells", the framework's refusal, or "the imported sheet
// was not created".
tl::expected<std::size_t, std::string> apply_imported_workbook(WorkbookScope scope, crdt::Document& doc,
                                                               std::vector<doc::InterchangeSheet> sheets);
// The same for an import the worker has converted: its records are recorded as they are, unless the
// workbook's currency is no longer the one they were converted with; then the sheets are converted again.
tl::expected<std::size_t, std::string> apply_imported_workbook(WorkbookScope scope, crdt::Document& doc,
                                                               interchange::ImportRead import);

// A saved sheet in the form an import reads: formulas with their value text, every other cell with its
// raw input as typed (a leading apostrophe kept, numbers in full precision).
doc::InterchangeSheet saved_sheet_form(const doc::SheetSnapshot& snapshot);

// Adds the sheets of a saved workbook that arrived after the document was edited, in their sheet form with
// the workbook's currency, as one import.
tl::expected<std::size_t, std::string> import_saved_workbook(WorkbookScope scope, crdt::Document& doc,
                                                             crdt::Document& saved);

}  // namespace sheets::app
