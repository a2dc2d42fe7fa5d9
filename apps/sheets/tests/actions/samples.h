// One value of every action and operation variant, with every field set to something other than its
// default, for the round-trip tests.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actions/sheets_action.h"
#include "actions/sheets_operation.h"

namespace sheets::actions::testing {

// Values sit at boundaries, such as the largest 64-bit sheet index and the largest 32-bit colour
// and row. Texts contain quotes, newlines, tabs, backslashes and non-ASCII characters outside the
// Basic Multilingual Plane, and optional fields are mixed between absent and set, so JSON escaping
// and null handling both get exercised.
inline std::vector<SheetsAction> one_action_of_each_variant() {
  using A = SheetsAction;
  // Each entry is wrapped in A explicitly, so every variant type is named once; the vector's order
  // is the order the round-trip test traces them.
  std::vector<SheetsAction> all{
      A{A::ImportSheets{{ImportedSheet{"Imported \"q\"", "id-1", {CellWrite{1, 2, "x\ny", "text"}, CellWrite{3, 4, "", {}}}},
                         ImportedSheet{"Empty", "id-2", {}}}}},
      A{A::SetCell{1, "s1", 2, 3, "=A1*2", "currency:EUR"}},
      A{A::SetFormat{2, "s1", 16383, 1048575, "date:Long"}},
      A{A::SetCells{3, "s1", {CellWrite{0, 0, "\u00e9\U0001F600", std::nullopt}, CellWrite{5, 6, "7", "percent"}}}},
      A{A::SetFormats{4, "s1", {FormatWrite{1, 1, "general"}}}},
      A{A::AddSheet{"Budget", "new-1"}},
      A{A::InsertSheet{18446744073709551615ull, "b", std::nullopt, "Inserted", "new-2"}},
      A{A::DeleteSheet{5, "s2"}},
      A{A::RenameSheet{6, "s2", "Renamed"}},
      A{A::MoveSheet{7, "s2", 8, std::nullopt, "a"}},
      A{A::DuplicateSheet{9, "s2", "new-3"}},
      A{A::SetSheetColor{10, "s2", 4294967295u}},
      A{A::InsertRow{11, "s3", 4294967295u}},
      A{A::DeleteRow{12, "s3", 1}},
      A{A::InsertColumn{13, "s3", 2}},
      A{A::DeleteColumn{14, "s3", 3}},
      A{A::SetDocSettings{model::Currency::INR, model::DateFormat::Long, model::TimeFormat::H12}},
      A{A::PutChart{15, "s4", "c-1", "Sales\t2024", "line", 1, 2, 3, 4}},
      A{A::DeleteChart{16, "s4", "c-1"}},
      A{A::PutComment{17, "s4", "m-1", 5, 6, 7, 8, "Ann", "Body \\ text"}},
      A{A::ReplyComment{18, "s4", "m-1", "r-1", "Bob", "Reply"}},
      A{A::EditComment{19, "s4", "m-1", "Edited"}},
      A{A::DeleteComment{20, "s4", "m-1"}},
      A{A::SetCommentResolved{21, "s4", "m-1", true}},
  };
  return all;
}

// Optional paths are given both as values and as nullopt, so encoders must write a string and a
// null. The field-less variants cover the bare-string encoding.
inline std::vector<SheetsOperation> one_operation_of_each_variant() {
  using O = SheetsOperation;
  return {
      O{O::ImportCsv{"/tmp/a.csv"}},   O{O::ImportXlsx{std::nullopt}}, O{O::ImportOds{"b.ods"}},
      O{O::ExportCsv{std::nullopt}},   O{O::ExportXlsx{"c.xlsx"}},     O{O::ExportOds{std::nullopt}},
      O{O::OpenCommandPalette{}},      O{O::GoToCell{"B12"}},          O{O::ToggleFormulaView{}},
      O{O::RevealSheet{"s1"}},         O{O::RevealCell{"s1", 3, 4}},
  };
}

}  // namespace sheets::actions::testing
