// The fixed two-sheet workbook that the screenshot mode shows: "Budget" (five monthly expense rows with
// totals, averages, a budget check and formats in USD) and "Sales" (four regions by quarter with yearly
// totals and growth, in EUR).
//
//   write_sample_workbook(doc);   // sheet_names(doc) == {"Budget", "Sales"}; Budget!E2 is "=SUM(B2:D2)"
#pragma once

#include <crdt/document.h>

namespace sheets::doc {

// Appends both sheets with their inputs and formats; meant for an empty workbook.
void write_sample_workbook(crdt::Document& doc);

}  // namespace sheets::doc
