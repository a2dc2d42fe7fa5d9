// The status line at the bottom of the window: the status text, the sum, average and count of the
// selected numbers, or the active cell's format. The summary is computed by the tick only when the
// view's data or the selection changed (`update_selection_summary`); composing the line reads that
// cache, so a frame never walks the selection.
//
// The summary's numbers are written in the active cell's format (`active_format`) when it is a number,
// currency or percent format, else as plain numbers; without a sheet there is no summary.
//
//   status.text = "Ready";  select B2:B6 holding numbers
//   update_selection_summary(status.summary, view, true, active_format);
//   status_line_text(status, active_format);      // "Sum 10    Avg 2.5    Count 4"
#pragma once

#include <optional>
#include <string>

namespace sheets::grid {
struct GridView;
}
namespace sheets::model {
struct NumberFormat;
}

namespace sheets::app {

struct SelectionSummaryCache;
struct StatusState;

// "Sum {}    Avg {}    Count {}" over the selected number cells, with at least two of them. Each
// populated cell inside the selection counts once, however many ranges hold it. Walks the selection's
// populated cells.
std::optional<std::string> selection_summary(const grid::GridView& view, bool has_sheet,
                                             const model::NumberFormat& active_format);

// Computes the summary again into `cache` when the data version, the selection or the presence of a
// sheet changed since it was last computed.
void update_selection_summary(SelectionSummaryCache& cache, const grid::GridView& view, bool has_sheet,
                              const model::NumberFormat& active_format);

// The line from the status text and the cached summary; the active cell's format name without either.
std::optional<std::string> status_line_text(const StatusState& status, const model::NumberFormat& active_format);

}  // namespace sheets::app
