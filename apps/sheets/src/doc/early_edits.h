// What was done to the workbook while its saved file was still being read. The window accepts edits from
// the moment it appears, and actions may arrive from outside the program at any time, so a document that
// started empty may hold sheets and settings by the time the saved workbook arrives. The two documents
// were started apart, each with a workbook of its own, so merging them would keep only one of the two;
// instead the saved document becomes the workbook, whole, and what the early document holds is carried
// into it:
// - every early sheet is added after the saved ones, with what a copy of a sheet carries (inputs,
//   formats, charts, comments, colour); it keeps its identity unless a saved sheet already has it, and
//   keeps its name unless that is blank, which becomes "Imported" as for an imported sheet;
// - each workbook setting the early document sets replaces the saved one; the others stay as saved.
// No saved cell, sheet or setting is otherwise touched.
//
//   auto carried = carry_early_edits(early, saved, actions::new_identity);
//   // carried->sheets[i]: where early sheet i now stands, after the saved sheets
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>

namespace sheets::doc {

inline constexpr std::string_view kBlankCarriedSheetName = "Imported";

struct CarriedEdits {
  // For each early sheet, its index in the saved document; none for a list element that is no sheet.
  std::vector<std::optional<std::uint64_t>> sheets;
  bool settings = false;  // whether a setting was carried
  bool any() const {
    return settings || std::any_of(sheets.begin(), sheets.end(), [](const auto& at) { return at.has_value(); });
  }
  friend bool operator==(const CarriedEdits&, const CarriedEdits&) = default;
};

// Carries the early document's sheets and settings into the saved one in one change; on a refusal of
// the library nothing is written. `fresh_identity` names a sheet whose identity a saved sheet has.
[[nodiscard]] crdt::Result<CarriedEdits> carry_early_edits(crdt::Document& early, crdt::Document& saved,
                                                           const std::function<std::string()>& fresh_identity);

}  // namespace sheets::doc
