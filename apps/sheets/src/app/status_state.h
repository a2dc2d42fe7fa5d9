// The window's status: the text the status line shows, the line last shown, the selection's summary and
// the status bubble. Commands and jobs return their texts; the application object writes them here.
//
//   StatusState status;
//   status.text;   // "Ready"
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kesp_ui/status_bubble.h>

#include "app/status_texts.h"
#include "model/cell_ref.h"

namespace sheets::app {

inline constexpr auto kStatusBubbleDuration = std::chrono::seconds(1) + std::chrono::nanoseconds(900'000'000);

// The selection's summary line as last computed, and what it was computed from: the view's data version
// and the selection's ranges (anchor and active cell each).
struct SelectionSummaryCache {
  std::optional<std::string> line;
  bool computed = false;
  bool had_sheet = false;
  std::uint64_t data_version = 0;
  std::vector<std::pair<model::CellRef, model::CellRef>> ranges;
};

struct StatusState {
  std::string text = std::string(status_text::kReady);
  std::string last_line;
  SelectionSummaryCache summary;
  kesp_ui::StatusBubble bubble{kStatusBubbleDuration};
  // Once set the status pill counts as hovered; nothing clears it.
  bool pinned = false;
};

}  // namespace sheets::app
