// The window's import and export jobs: the file dialog waiting for an answer, the request a lifecycle
// operation recorded for the next tick, the worker and its running job, the finished result held until the
// lifecycle publishes or applies it, and a jump to a cell that the next tick serves. One job at a time.
//
//   InterchangeJobs jobs;
//   jobs.worker.busy;   // false: no job runs
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <kesp_ui/operation.h>
#include <kesp_ui/portal.h>

#include "actions/sheets_operation.h"
#include "doc/interchange_sheet.h"
#include "interchange/interchange_worker.h"
#include "model/cell_ref.h"

namespace sheets::app {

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

struct InterchangeJobs {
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

}  // namespace sheets::app
