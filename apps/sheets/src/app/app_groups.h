// The member groups of the application object that are small records of their own: the command
// palette, the chrome, the overlays, the search catalog, the interchange and lifecycle state, the status
// and the flags. Each starts at the values a new window has; the behaviour that fills a group lives in
// the file of its concern.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <kesp_ui/operation.h>
#include <kesp_ui/status_bubble.h>

#include "model/cell_ref.h"

namespace sheets::app {

struct PaletteState {
  bool open = false;
};

struct ChromeState {
  // The text scale of the last layout.
  double text_scale = 1.0;
};

struct OverlayState {
  // 1 File, 2 Format, 3 More.
  std::optional<std::uint8_t> open_menu;
  bool settings_open = false;
  // The sheet index whose tab menu is open.
  std::optional<std::uint64_t> tab_menu;
};

struct SearchState {};

// A jump to a sheet and cell that the next tick serves.
struct PendingReveal {
  std::string sheet_id;
  model::CellRef cell;

  friend bool operator==(const PendingReveal&, const PendingReveal&) = default;
};

struct InterchangeState {
  std::uint64_t generation = 0;
  bool busy = false;
  std::uint64_t job_generation = 0;
  // The running job was cancelled; its result is discarded when it arrives.
  bool cancelled = false;
  std::optional<PendingReveal> pending_reveal;
  // An import or export runs under the operation lifecycle.
  bool lifecycle = false;
  kesp_ui::OperationId lifecycle_id{};
  bool commit_requested = false;
  kesp_ui::OperationId commit_id{};
};

inline constexpr auto kStatusBubbleDuration = std::chrono::seconds(1) + std::chrono::nanoseconds(900'000'000);

struct StatusState {
  std::string text = "Ready";
  std::string last_line;
  kesp_ui::StatusBubble bubble{kStatusBubbleDuration};
  // Once set the status pill counts as hovered; nothing clears it.
  bool pinned = false;
};

struct AppFlags {
  bool load_started = false;
  bool loading = false;
  bool reduced_motion = false;
  // True at start so that the first frame draws.
  bool chrome_dirty = true;
  // Read and cleared by the toolkit's pending-flag pair; nothing sets it.
  bool pending = false;
};

}  // namespace sheets::app
