// The application's entry for the rest of the desktop on the session bus: under the application id as
// bus name, at the path made of it ("so.kesp.sheets" serves "/so/kesp/sheets"), three interfaces.
// Private to the toolkit; the window serves it while it runs.
//
// "so.kesp.Actions" (ids are exactly 16 bytes; kinds are "Document", "Effect" or "View"):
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
//
// "so.kesp.Search", over the application's search providers:
//   Search(s query) -> aas                         the best hits, at most 256: per hit its key, group, title,
//                                                  text (empty when it has none) and action text
//   SearchLimited(s query, u limit) -> aas         the same with the caller's limit
//   OpenHit(s key, s action) -> (s status, s message)
//                                                  runs the open action of the resource a hit leads to:
//                                                  "opened", "nothing" (the hit leads nowhere now) or "failed"
//
// "so.kesp.Accessibility":
//   Tree() -> s                                    the accessibility tree as JSON: per node "role", "label",
//                                                  "description", "value" (null when none), "id",
//                                                  "numeric_id" (a decimal text: 64 bits do not fit a JSON
//                                                  number), "bounds" {x0, y0, x1, y1}, "flags" (of "selected",
//                                                  "focused", "busy") and "children"
//   Activate(s id, s kind) -> b                    kind "activate", "focus", "scroll-into-view" or
//                                                  "show-menu"; whether the node took it
//
// Search and SearchLimited run on a thread of the entry's own over the providers' shared handles, so a
// search never waits for the UI thread. Every other call touches the application object and runs on the
// UI thread, in the order the calls came, in turns of a few milliseconds so that a burst of calls never
// holds the window; each answers without waiting for a worker or a frame. A `Tree` answer is built once
// for all the calls of one turn, and reused later while the document's heads are the same, the object
// has no change waiting to be drawn, and the window has drawn no frame and delivered no event since. Payloads come from anywhere and go through the
// same decoding and validation as everything else.
#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "kesp_ui/app.h"
#include "kesp_ui/app_object.h"
#include "kesp_ui/state.h"

namespace kesp_ui::suite {

inline constexpr const char* entry_interface = "so.kesp.Actions";
inline constexpr const char* search_interface = "so.kesp.Search";
inline constexpr const char* accessibility_interface = "so.kesp.Accessibility";

// "/so/kesp/sheets" for "so.kesp.sheets"; characters a bus path cannot hold become "_".
std::string entry_path(const std::string& app_id);

class Entry {
 public:
  virtual ~Entry() = default;
  // On the UI thread: the window drew a frame or delivered an event, so what the application object
  // shows may have changed.
  virtual void window_changed() = 0;
};

// Serves the entry on the session bus (DBUS_SESSION_BUS_ADDRESS) until the result is dropped. Fails with
// a reason when there is no bus or the name is taken; the window then runs without it.
tl::expected<std::unique_ptr<Entry>, std::string> serve(const std::string& app_id, app::App& app, AppObject& object,
                                                        State& state);

}  // namespace kesp_ui::suite
