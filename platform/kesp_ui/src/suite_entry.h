// The application's entry for the rest of the desktop on the session bus: under the application id as
// bus name, at the path made of it ("so.kesp.sheets" serves "/so/kesp/sheets"), interface
// "so.kesp.Actions". Private to the toolkit; the window serves it while it runs.
//
// Methods (ids are exactly 16 bytes; kinds are "Document", "Effect" or "View"):
//   DispatchAction(s type_id, ay payload) -> (s status, s message)          "done" or "failed"
//   DispatchOperation(s kind, s type_id, ay payload) -> (s status, s message)
//                                                  "handled", "not-handled" or "failed"
//   BeginOperation(ay id, s kind, s type_id, ay payload) -> (s status, s message)
//                                                  "pending", "completed", "not-handled" or "failed"
//   FinishOperation(ay id) -> (s status, s code, s message, b disconnected)
//   CancelOperation(ay id) -> (s status, s code, s message, b disconnected)
//                                                  "none" (no outcome yet), "succeeded", "cancelled", "failed"
//   ListResources() -> aas                         per action: address#id, resource kind, resource title,
//                                                  action title
// Every call runs on the UI thread and answers at once; no method waits for a worker. Payloads come
// from anywhere and go through the same decoding and validation as everything else.
#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "kesp_ui/app.h"
#include "kesp_ui/app_object.h"
#include "kesp_ui/state.h"

namespace kesp_ui::suite {

inline constexpr const char* entry_interface = "so.kesp.Actions";

// "/so/kesp/sheets" for "so.kesp.sheets"; characters a bus path cannot hold become "_".
std::string entry_path(const std::string& app_id);

class Entry {
 public:
  virtual ~Entry() = default;
};

// Serves the entry on the session bus (DBUS_SESSION_BUS_ADDRESS) until the result is dropped. Fails with
// a reason when there is no bus or the name is taken; the window then runs without it.
tl::expected<std::unique_ptr<Entry>, std::string> serve(const std::string& app_id, app::App& app, AppObject& object,
                                                        State& state);

}  // namespace kesp_ui::suite
