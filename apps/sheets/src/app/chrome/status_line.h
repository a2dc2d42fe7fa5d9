// The status line at the bottom of the window: the status text, the sum, average and count of the
// selected numbers, or the active cell's format. The summary is computed by the tick only when the
// view's data or the selection changed (`update_selection_summary`); composing the line reads that
// cache, so a frame never walks the selection.
//
//   app.status.text = "Ready";  select B2:B6 holding numbers
//   update_selection_summary(app);
//   status_line_text(app);      // "Sum 10    Avg 2.5    Count 4"
#pragma once

#include <optional>
#include <string>

namespace sheets::app {

class SheetsApp;

// "Sum {}    Avg {}    Count {}" over the selected number cells, with at least two of them. Each
// populated cell inside the selection counts once, however many ranges hold it. Walks the selection's
// populated cells.
std::optional<std::string> selection_summary(const SheetsApp& app);

// Computes the summary again into `app.status.summary` when the data version, the selection or the
// presence of a sheet changed since it was last computed.
void update_selection_summary(SheetsApp& app);

// The line from the status text and the cached summary.
std::optional<std::string> status_line_text(const SheetsApp& app);

}  // namespace sheets::app
