// The search data of the workbook: one entry per sheet that has an identity, in sheet order, with the
// sheet's name and every cell whose input is not empty, its input and its shown text (the value through
// the explicit format, or for a formula without one its inferred format). The UI thread keeps only the
// list of sheets; the search worker reads cells from the kept sheets in blocks and hands them to the
// catalog (app/services/search_worker.h), keeping none.
//
//   auto sheets = build_search_entries(derived);   // identities and names, no cells
//   search_cell(sheet, {1, 1})->shown;             // "$1,234.50" for 1234.5 formatted as currency
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sheets::app {

struct DerivedSheets;

struct SearchCell {
  std::string raw;
  std::string shown;  // empty when there is no value
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  friend bool operator==(const SearchCell&, const SearchCell&) = default;
};

struct SheetSearchEntry {
  std::string sheet_id;
  std::string name;
  std::vector<SearchCell> cells;  // in reading order

  friend bool operator==(const SheetSearchEntry&, const SheetSearchEntry&) = default;
};

// The entries of the sheets with an identity, without their cells.
std::vector<SheetSearchEntry> build_search_entries(const DerivedSheets& sheets);

}  // namespace sheets::app
