// How each workbook action is named to the suite (history, notifications, collaborator views): a label,
// the application that made it, and the element it targets with that element's address, kind and title.
//
// Describing never fails and checks nothing: identities that name nothing, coordinates outside the grid
// and empty names are described as they are. Addresses carry zero-based numbers; titles use the user's
// column letters and one-based rows, computed in 64 bits so that even the largest coordinate is named
// correctly.
//
//   describe_sheets_action(SheetsAction{SheetsAction::SetCell{0, "s1", 27, 0, "x", std::nullopt}});
//   // label "Edit cell", application "org.kesp.Sheets" / "Sheets",
//   // target "sheets.cell:s1:27:0", kind "sheets.cell", title "AB1"
#pragma once

#include <string_view>

#include <kesp_actions/action_context.h>

#include "actions/sheets_action.h"

namespace sheets::actions {

inline constexpr std::string_view kApplicationId = "org.kesp.Sheets";
inline constexpr std::string_view kApplicationTitle = "Sheets";

// The label, application and target of the action; every other part of the context is empty.
kesp_actions::ActionContext describe_sheets_action(const SheetsAction& action);

// A context with the application set to the two texts and a first label humanized from the action's
// variant name ("SetCell" gives "Set cell"), the key of the single member of its JSON value.
kesp_actions::ActionContext default_action_label(std::string_view application_id,
                                                 std::string_view application_title,
                                                 const SheetsAction& action);

}  // namespace sheets::actions
