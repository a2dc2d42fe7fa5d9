// The status line at the bottom of the window, computed every frame from the derived state without
// reading the document: the status text, the sum, average and count of the selected numbers, or the
// active cell's format.
//
//   app.status.text = "Ready";  select B2:B6 holding numbers
//   status_line_text(app);      // "Sum 10    Avg 2.5    Count 4"
#pragma once

#include <optional>
#include <string>

namespace sheets::app {

class SheetsApp;

// "Sum {}    Avg {}    Count {}" over the selected number cells, with at least two of them. Each
// populated cell inside the selection counts once, however many ranges hold it.
std::optional<std::string> selection_summary(const SheetsApp& app);

std::optional<std::string> status_line_text(const SheetsApp& app);

}  // namespace sheets::app
