// The records of an import action: each imported sheet's cells as the inputs and formats the workbook
// stores, under a fresh identity.
//
// A cell without a formula and with the General format is read as typed input (a CSV field 1,234 is
// stored as 1234 with the Number format, 2024-03-05 as its date serial); a formula is stored as it is,
// with the format its cached value implies when it has none of its own; any other cell keeps its text and
// format. General is written as no format.
//
//   auto built = build_imported_sheets(outcome_sheets, model::Currency::USD);
//   if (built) record(actions::SheetsAction::import_sheets(std::move(built->sheets)));
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "actions/sheets_action.h"
#include "doc/interchange_sheet.h"
#include "model/locale_enums.h"

namespace sheets::interchange {

struct ImportRecords {
  std::vector<actions::ImportedSheet> sheets;
  std::size_t cells = 0;
};

// Fails with "the workbook contains more than 65536 populated cells" as soon as the sheets so far hold
// more, and at the first cell whose input passes what one cell or one import may hold, naming it. A name that is empty after trimming white space becomes "Imported"; names are not made unique
// here (validation of the action applies the workbook's rules).
tl::expected<ImportRecords, std::string> build_imported_sheets(std::span<const doc::InterchangeSheet> sheets,
                                                                model::Currency default_currency);

}  // namespace sheets::interchange
