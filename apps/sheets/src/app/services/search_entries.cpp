/*
 * Lists, in sheet order, each derived sheet that has a sheet_id as an entry with that id, the
 * sheet's name and no cells; sheets without an id are skipped.
 */
#include "app/services/search_entries.h"

#include "app/workbook/derived_sheets.h"

namespace sheets::app {

std::vector<SheetSearchEntry> build_search_entries(const DerivedSheets& sheets) {
  std::vector<SheetSearchEntry> entries;
  for (const std::shared_ptr<DerivedSheet>& sheet : sheets.sheets) {
    if (!sheet->sheet_id) continue;
    entries.push_back(SheetSearchEntry{*sheet->sheet_id, sheet->name, {}});
  }
  return entries;
}

}  // namespace sheets::app
