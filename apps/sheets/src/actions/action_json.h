// Reading the JSON form of `SheetsAction` and `SheetsOperation` (the writers are members of the records).
//
// The form is externally tagged: an object with one member named after the variant whose value holds the
// fields, either as an object (members in any order, unknown members skipped, optional members may be
// left out) or as an array of every field in declaration order; a variant without fields may also be its
// bare name as a string. Integer fields take only plain non-negative integers (no sign, fraction or
// exponent). The first error ends the reading and no partial record comes back; its message names the
// record ("struct variant SheetsAction::SetCell with 6 elements"), the field or variant concerned, and the
// line and column.
//
//   decode_sheets_action(R"({"DeleteSheet":{"idx":0,"sheet_id":"s1"}})");   // a DeleteSheet
//   decode_sheets_operation(R"("ToggleFormulaView")");                      // a ToggleFormulaView
#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "actions/json_reader.h"
#include "actions/sheets_action.h"
#include "actions/sheets_operation.h"

namespace sheets::actions {

// The whole input must be one value, optionally surrounded by white space.
tl::expected<SheetsAction, JsonError> decode_sheets_action(std::string_view bytes);
tl::expected<SheetsOperation, JsonError> decode_sheets_operation(std::string_view bytes);

}  // namespace sheets::actions
