// The member groups of the application object that are small records of their own: the command
// palette, the chrome, the overlays, the search catalog, the interchange and lifecycle state, the status
// and the flags. Each starts at the values a new window has; the behaviour that fills a group lives in
// the file of its concern.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kesp_ui/editable_label.h>
#include <kesp_ui/command_palette.h>
#include <kesp_ui/geometry.h>
#include <kesp_ui/operation.h>
#include <kesp_ui/portal.h>
#include <kesp_ui/status_bubble.h>
#include <kesp_ui/text_input.h>
#include <support/clock.h>

#include "actions/sheets_operation.h"
#include "app/chrome/chrome_metrics.h"
#include "app/chrome/overlay_items.h"
#include "app/chrome/window_layout.h"
#include "app/search_worker.h"
#include "app/status_texts.h"
#include "doc/interchange_sheet.h"
#include "interchange/interchange_worker.h"
#include "model/cell_ref.h"

namespace sheets::app {

// The command palette and the entry the user ran in it (the widget keeps it until the toolkit takes it).
struct PaletteState {
  kesp_ui::CommandPalette widget = kesp_ui::CommandPalette::commands();

  bool is_open() const { return widget.is_open(); }
};

// The formula field's caret stops as last drawn, and the text and size they were measured for.
struct FormulaCaretStops {
  std::vector<double> stops;
  std::string text;
  float size = 0;
  double scale = 0;
  double start = 0;
  double right = 0;
};

// The status pill as laid out for the next frame: the status line and where it stands.
struct StatusPill {
  std::string line;
  kesp_ui::Rect rect;
};

struct ChromeState {
  // The text scale of the last layout.
  double text_scale = 1.0;
  // Where the name box stands; its text input is laid out inside it.
  kesp_ui::Rect name_box;
  ChromeMetrics metrics = chrome_metrics();
  WindowLayout layout;
  FormulaCaretStops caret;
  // Absent while there is no status line to show.
  std::optional<StatusPill> pill;
};

struct OverlayState {
  // 1 File, 2 Format, 3 More.
  std::optional<std::uint8_t> open_menu;
  bool settings_open = false;
  // The sheet index whose tab menu is open.
  std::optional<std::uint64_t> tab_menu;
  // The name box's text input while the user types a cell reference into it.
  std::optional<kesp_ui::TextInput> name_box;
  // The geometry of the open overlays, rebuilt by every layout (app/chrome/overlays.h).
  std::vector<MenuRow> menu_rows;
  kesp_ui::Rect menu_rect;
  std::vector<SettingChip> chips;
  kesp_ui::Rect popover_rect;
  std::array<double, 3> popover_row_tops{};  // currency, date, time
  std::vector<TabMenuRow> tab_menu_rows;
  std::vector<TabSwatch> swatches;
  kesp_ui::Rect tab_menu_rect;
  // The tab-rename editor while a sheet is renamed, and the sheet it renames.
  std::optional<kesp_ui::EditableLabel> rename;
  std::uint64_t rename_sheet = 0;
  // A press in the formula field drags the editor's selection until the button is released.
  bool formula_drag = false;
  // Where the pointer last moved, as the overlays' hover last saw it.
  kesp_ui::Point hover_point;
};

// The search catalog, its two tables and the worker that writes them (app/search_worker.h).
using SearchState = SheetsSearch;

// A jump to a sheet and cell that the next tick serves.
struct PendingReveal {
  std::string sheet_id;
  model::CellRef cell;

  friend bool operator==(const PendingReveal&, const PendingReveal&) = default;
};

// An import or export with a path, recorded by the lifecycle's begin for the next tick to start.
struct PendingRequest {
  kesp_ui::OperationId id{};
  actions::SheetsOperation operation;
};

// The open file dialog: the receiver of its answer and what the chosen path is for.
struct ChooserRequest {
  support::Receiver<kesp_ui::portal::PickAnswer> receiver;
  bool export_flag = false;
  doc::InterchangeFormat format = doc::InterchangeFormat::Csv;
  // The lifecycle operation that asked; none for the menus.
  std::optional<kesp_ui::OperationId> owner;
};

// A finished worker result kept until the lifecycle asks to publish or apply it: the written temporary
// file of an export (removed when dropped unpublished) or the converted import.
struct HeldResult {
  bool export_flag = false;
  doc::InterchangeFormat format = doc::InterchangeFormat::Csv;
  std::uint64_t generation = 0;
  std::filesystem::path path;
  std::variant<interchange::TempFile, interchange::ImportRead> payload;
};

// Opens a file dialog and returns the receiver of its answer at once.
using PickSender = std::function<support::Receiver<kesp_ui::portal::PickAnswer>(kesp_ui::portal::PickRequest)>;
inline support::Receiver<kesp_ui::portal::PickAnswer> send_pick_request(kesp_ui::portal::PickRequest request) {
  return std::move(request).send();
}

struct InterchangeState {
  // The operation generation counter, the running job's receiver, busy flag, generation and
  // cancellation marker.
  interchange::InterchangeWorker worker;
  std::optional<ChooserRequest> chooser;
  std::optional<PendingRequest> pending_request;
  std::optional<PendingReveal> pending_reveal;
  // An import or export runs under the operation lifecycle.
  bool lifecycle = false;
  kesp_ui::OperationId lifecycle_id{};
  bool commit_requested = false;
  kesp_ui::OperationId commit_id{};
  std::optional<HeldResult> held;
  // Who started the worker's current or last job: a lifecycle operation, or none for the menus.
  std::optional<kesp_ui::OperationId> job_owner;
  // The outcome of a finished lifecycle operation, waiting to be collected.
  std::optional<kesp_ui::OperationOutcome> outcome;
  // How dialogs and worker threads are started; tests replace them.
  PickSender pick = send_pick_request;
  interchange::InterchangeSpawn spawn = interchange::spawn_interchange_thread;
};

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

// The last press that selected a cell, which a second press on the same cell soon after turns into a
// double click.
struct LastClick {
  support::Instant time;
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  friend bool operator==(const LastClick&, const LastClick&) = default;
};

struct AppFlags {
  bool load_started = false;
  bool loading = false;
  bool reduced_motion = false;
  // True at start so that the first frame draws.
  bool chrome_dirty = true;
};

}  // namespace sheets::app
