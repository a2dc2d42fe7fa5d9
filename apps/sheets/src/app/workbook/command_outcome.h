// What a window command did, for the one place that shows it: the status line's new text (the
// command's success text, or the action framework's refusal when it did not apply the action), or
// nothing when the status line keeps its text. A command writes neither the status text nor the redraw
// flags; event routing, the tick and the application object's operations show what it returns
// (`SheetsApp::show`) and draw the window again.
//
//   app.show(add_sheet(app.workbook_scope(), doc));   // "Added sheet", or why the sheet was not added
//   CommandOutcome kept = CommandOutcome{};  // the status line keeps its text
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sheets::app {

struct [[nodiscard]] CommandOutcome {
  std::optional<std::string> status;
  // True when `status` is the framework's refusal of the command's action.
  bool refused = false;

  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The command succeeded (or did what it could without an action) and says so. A command that recorded
// an action builds its outcome from the framework's result (`outcome_of` in app/workbook/record.h).
inline CommandOutcome shown(std::string_view text) { return CommandOutcome{std::string(text), false}; }

}  // namespace sheets::app
