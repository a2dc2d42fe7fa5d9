// What a window command did, for the one place that shows it: the status line's new text (the
// command's success text, or the action framework's refusal when it did not apply the action), or
// nothing when the status line keeps its text. A command writes neither the status text nor the redraw
// flags; event routing, the tick and the application object's operations show what it returns
// (`SheetsApp::show`) and draw the window again.
//
//   app.show(add_sheet(app, doc));           // "Added sheet", or why the sheet was not added
//   CommandOutcome kept = CommandOutcome{};  // the status line keeps its text
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "actions/typed_dispatch.h"

namespace sheets::app {

struct [[nodiscard]] CommandOutcome {
  std::optional<std::string> status;
  // True when `status` is the framework's refusal of the command's action.
  bool refused = false;

  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The command succeeded (or did what it could without an action) and says so.
inline CommandOutcome shown(std::string_view text) { return CommandOutcome{std::string(text), false}; }

// The framework's refusal when the action was not applied; otherwise `success`.
inline CommandOutcome outcome_of(const actions::DispatchResult& result, std::string_view success) {
  if (!result) return CommandOutcome{result.error().display(), true};
  return shown(success);
}

// The refusal when the action was not applied; nothing when it was.
inline CommandOutcome refusal_of(const actions::DispatchResult& result) {
  if (!result) return CommandOutcome{result.error().display(), true};
  return {};
}

}  // namespace sheets::app
