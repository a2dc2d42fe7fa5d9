// The application object: one value per window that owns the derived caches, the view state and the
// workers' channels for as long as the window lives, but not the workbook document, which the toolkit's
// `State` holds and hands to every operation that reads or changes it.
//
// The toolkit drives the object through its table of operations (the overrides below); what the window
// does lives in free functions, one file per concern (tick, refresh, status line, locale, commands,
// shots). The workbook model holds the persistence state; its `ready` and `screenshot_mode` are the
// object's ready and screenshot flags.
//
//   SheetsApp app = new_app_state();
//   kesp_ui::State state;
//   kesp_ui::FrameCtx frame{support::now()};
//   app.tick(state, frame);                 // starts the load; later ticks open the workbook
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <crdt/document.h>
#include <kesp_ui/app_object.h>

#include "app/app_groups.h"
#include "app/chrome/window_chrome.h"
#include "app/interchange_jobs/interchange_jobs.h"
#include "app/services/suite_services.h"
#include "app/status_state.h"
#include "app/workbook/command_outcome.h"
#include "app/workbook/workbook_model.h"
#include "doc/persistence_state.h"
#include "grid/grid_view.h"

namespace sheets::app {

class SheetsApp final : public kesp_ui::AppObject {
 public:
  grid::GridView view = grid::new_grid_view();
  WindowChrome chrome;
  WorkbookModel workbook;
  SuiteServices services;
  StatusState status;
  InterchangeJobs jobs;
  AppFlags flags;

  bool ready() const { return workbook.persistence->ready; }
  // The whole window is drawn again. Called by event routing, the tick and the operations below, never by
  // the parts of the window themselves.
  void mark_frame_dirty() { flags.chrome_dirty = true; }
  // Shows what a command returned: its text in the status line; nothing changes for an empty outcome.
  void show(CommandOutcome outcome) {
    if (outcome.status) status.text = std::move(*outcome.status);
  }
  bool screenshot_mode() const { return workbook.persistence->screenshot_mode; }
  WorkbookScope workbook_scope() { return {workbook, view, services.search.worker}; }

  // ---- the operation table
  std::string_view type_name() const override { return "sheets::app::SheetsApp"; }
  std::string name() const override { return "SheetsApp"; }
  void tick(kesp_ui::State& state, kesp_ui::FrameCtx& frame) override;
  kesp_ui::widget::layout::NodeId build_layout(kesp_ui::LayoutCtx& ctx) override;
  void apply_layout(const kesp_ui::widget::layout::Layout& layout, kesp_ui::Point origin) override;
  void draw_window(kesp_ui::Scene& scene, const kesp_ui::Affine& t, kesp_ui::TextRenderer& text,
                   const kesp_ui::Theme& theme, kesp_ui::DrawCtx& ctx) override;
  void handle_event(kesp_ui::State& state, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) override;
  void draw_with_presence(kesp_ui::Scene& scene, const kesp_ui::Affine& t, kesp_ui::TextRenderer& text,
                          const kesp_ui::Theme& theme, kesp_ui::DrawCtx& ctx,
                          const kesp_ui::PresenceCtx& presence) override;
  std::vector<std::string> operation_kinds() const override;
  void set_reduced_motion(bool reduced) override;
  std::optional<std::string> current_item() const override;
  std::optional<crdt::Heads> take_heads_before() override;
  bool needs_frame() override;
  bool render_dirty() const override;
  void damage(std::vector<kesp_ui::Rect>& out) const override;
  void clear_render_dirty() override;
  void close(kesp_ui::State& state) override;
  // The tree and its ids come from app/services/accessibility.h; activation routes them here.
  kesp_ui::a11y::AccessNode accessibility_tree() const override;
  bool activate_access_id(std::string_view id, kesp_ui::a11y::ActionKind kind, kesp_ui::State& state) override;

  // ---- the command palette, the suite's resources and search
  std::optional<kesp_ui::PaletteInvocation> take_palette_invocation() override;
  std::vector<kesp_ui::ControlBinding> control_bindings() const override;
  kesp_ui::ActionResources action_resources(bool contextual, bool global) const override;
  std::vector<kesp_actions::Resource> resource_list(const kesp_ui::State& state) const override;
  std::optional<kesp_actions::Resource> open_resource(const kesp_ui::State& state,
                                                      std::string_view address) const override;
  std::vector<kesp_ui::search::provider::SearchProviderHandle> shared_handles() const override;
  // ---- the suite's operations: imports, exports and the window's own (app/interchange_jobs/lifecycle.h)
  kesp_ui::DispatchResult dispatch_operation(kesp_ui::State& state, kesp_actions::DispatchKind kind,
                                             const kesp_actions::EncodedAction& action) override;
  kesp_ui::BeginResult begin_operation(kesp_ui::State& state, const kesp_ui::OperationId& id,
                                       kesp_actions::DispatchKind kind,
                                       const kesp_actions::EncodedAction& action) override;
  std::optional<kesp_ui::OperationOutcome> cancel_operation(kesp_ui::State& state, const kesp_ui::OperationId& id,
                                                            bool cancel) override;
};

// A new window's application object.
SheetsApp new_app_state();

}  // namespace sheets::app
