// Adding imported sheets to the workbook: the sheets a reader produced become one `ImportSheets` action,
// recorded like every other edit, after which the last new sheet is the active one.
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

}  // namespace sheets::app
