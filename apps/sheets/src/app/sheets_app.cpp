/*
 * Implements the window's toolkit operations by handing each to the free functions of its concern.
 * A tick compares what shows before and after the tick's work and asks for a redraw only on a
 * change; drawing always lays out the frame first. Accessibility actions are routed by node id to
 * menus, commands, sheet tabs and annotation cards. Suite operations run through the interchange
 * lifecycle, after which carry_out shows their status and does what they asked of the window.
 * Redraws are whole-window: mark_frame_dirty sets the chrome flag, damage reports the full rect
 * while it is set, and clear_render_dirty resets it.
 */
#include "app/sheets_app.h"

#include <kesp_ui/state.h>

#include "actions/resource_tree.h"
#include "app/chrome/cards.h"
#include "app/chrome/chrome_press.h"
#include "app/chrome/draw_window.h"
#include "app/chrome/name_box.h"
#include "app/chrome/overlays.h"
#include "app/chrome/window_layout.h"
#include "app/chrome/palette.h"
#include "app/command_list.h"
#include "app/interchange_jobs/lifecycle.h"
#include "app/keys.h"
#include "app/launch_config.h"
#include "app/menu_commands.h"
#include "app/services/accessibility.h"
#include "app/services/search_provider.h"
#include "app/tick.h"
#include "app/workbook/commands.h"
#include "app/workbook/refresh.h"
#include "doc/persistence.h"
#include "grid/cell_editor.h"
#include "grid/grid_view.h"
#include <utility>

namespace sheets::app {

SheetsApp new_app_state() { return SheetsApp(); }

std::unique_ptr<kesp_ui::AppObject> make_app() { return std::unique_ptr<kesp_ui::AppObject>(new SheetsApp(new_app_state())); }

namespace {

// What of a tick's work shows in the window: the document's heads, the status text, the workbook opening
// or the loading overlay going, and what the grid shows (a refresh showing the sheet again, a jump to a
// cell, a zoom).
struct TickMarks {
  crdt::Heads heads;
  std::string status;
  bool ready = false;
  bool loading = false;
  grid::ViewMarks view;

  // The defaulted equality compares every field, so a change in any one of heads, status text,
  // readiness, loading or view marks counts as a visible change.
  friend bool operator==(const TickMarks&, const TickMarks&) = default;
};

// Taken once before and once after the tick's work; the two are compared to decide whether to
// redraw.
TickMarks tick_marks(const SheetsApp& app, crdt::Document& doc) {
  return {doc.heads(), app.status.text, app.ready(), app.flags.loading, grid::view_marks(app.view)};
}

// Opening a menu first closes the settings panel and the tab menu, so at most one of them is open.
// Toggling the menu already open closes it; any other menu replaces it, e.g. File open then Format
// pressed leaves only Format open.
void toggle_menu(SheetsApp& app, std::uint8_t menu) {
  OverlayState& overlays = app.chrome.overlays;
  overlays.settings_open = false;
  overlays.tab_menu.reset();
  if (overlays.open_menu == menu) {
    overlays.open_menu.reset();
  } else {
    overlays.open_menu = menu;
  }
  // The overlays are laid out again because their placement depends on which one is open.
  layout_overlays(app.chrome, app.view, shown_workbook(app));
}

// Carries out `kind` on the node with id `id` (compared whole); true when the id was handled. Only
// activation and focus are acted on.
bool route_access_id(SheetsApp& app, std::string_view id, kesp_ui::a11y::ActionKind kind, crdt::Document& doc) {
  using kesp_ui::a11y::ActionKind;
  // Any other action kind returns false at once, leaving it unhandled.
  if (kind != ActionKind::Activate && kind != ActionKind::Focus) return false;
  // The comma expression runs the void call and then returns true.
  if (id == "sheets.toolbar.file") return toggle_menu(app, kFileMenu), true;
  if (id == "sheets.toolbar.format") return toggle_menu(app, kFormatMenu), true;
  if (id == "sheets.toolbar.more") return toggle_menu(app, kMoreMenu), true;
  if (id == "sheets.toolbar.autosum") return app.show(run_menu_command(app, doc, {kAutoSumCommand, 0})), true;
  if (id == "sheets.toolbar.settings") {
    return app.show(run_menu_command(app, doc, {kDocumentSettingsCommand, 0})), true;
  }
  if (id == "sheets.toolbar.formula-view") return app.show(toggle_formula_view(app)), true;
  if (id == "sheets.name-box") return focus_name_box(app.chrome, app.view), true;
  if (id == "sheets.formula-bar") return grid::open_editor_if_closed(app.view), true;
  if (id == "sheets.new-sheet") return app.show(add_sheet(app.workbook_scope(), doc)), true;
  // The text after the tab prefix is resolved to a sheet index; an id that resolves to nothing
  // falls through to the annotation check below.
  if (id.starts_with(kAccessTabPrefix)) {
    if (const std::optional<std::size_t> index = access_tab_index(app.workbook, id.substr(kAccessTabPrefix.size()))) {
      return app.show(select_sheet(app.workbook_scope(), doc, *index)), true;
    }
    // An unknown sheet is offered to the cards on activation, where it cannot match either.
  }
  // Annotation ids are acted on only for activation; focusing one is reported as unhandled.
  if (kind != ActionKind::Activate || !id.starts_with(kAccessAnnotationPrefix)) return false;
  const std::optional<CardAction> action =
      annotation_action(app.workbook, id.substr(kAccessAnnotationPrefix.size()));
  // An annotation id that resolves to no card action is reported as unhandled.
  if (!action) return false;
  app.show(apply_annotation_edit(app.workbook_scope(), app.chrome, doc, *action));
  return true;
}

// Does what a suite operation asked of the window besides the jobs, and shows its status text.
template <class Result>
void carry_out(SheetsApp& app, crdt::Document& doc, OperationRun<Result> run) {
  // The operation's own status is shown first; a status from toggling the formula view below then
  // replaces it, since show only overwrites when a status is present.
  app.show(std::move(run.shown));
  switch (run.window) {
    case WindowOperation::None:
      break;
    case WindowOperation::OpenCommandPalette:
      open_command_palette(app.chrome, app.view, command_list(app.workbook, app.view), doc);
      break;
    case WindowOperation::ToggleFormulaView:
      app.show(toggle_formula_view(app));
      break;
  }
}

}  // namespace

void SheetsApp::tick(kesp_ui::State& state, kesp_ui::FrameCtx& frame) {
  // Captured before the measuring and the tick's work so that changes from either count.
  const TickMarks before = tick_marks(*this, state.document);
  // Before the load starts, so that the load worker measures the cells as the first frame draws them.
  if (!flags.load_started && frame.text != nullptr && frame.theme != nullptr) {
    take_window_measure(workbook_scope(), *frame.text, *frame.theme);
  }
  run_tick(*this, state.document, frame.now, frame.wake);
  if (tick_marks(*this, state.document) != before) mark_frame_dirty();
}

kesp_ui::widget::layout::NodeId SheetsApp::build_layout(kesp_ui::LayoutCtx& ctx) {
  chrome.text_scale = ctx.theme.text_scale;
  // set_zoom reports whether the zoom changed, and only then is a redraw asked for.
  if (grid::set_zoom(view, ctx.theme.text_scale)) mark_frame_dirty();
  // The toolkit's leaf: 100% of the parent's width and height, bound to this object.
  return AppObject::build_layout(ctx);
}

void SheetsApp::apply_layout(const kesp_ui::widget::layout::Layout& layout, kesp_ui::Point origin) {
  AppObject::apply_layout(layout, origin);
  // Runs after the base class has applied the layout, so the chrome and grid are placed in rect_
  // as it stands afterwards.
  layout_window(chrome, view, shown_workbook(*this), rect_);
  mark_frame_dirty();
}

void SheetsApp::draw_window(kesp_ui::Scene& scene, const kesp_ui::Affine& t, kesp_ui::TextRenderer& text,
                            const kesp_ui::Theme& theme, kesp_ui::DrawCtx& ctx) {
  // Both draw paths lay out the frame at the draw time first, so what is drawn matches the current
  // state.
  lay_out_frame(*this, text, theme, ctx.now);
  app::draw_window(*this, scene, t, text, theme, ctx);
}

void SheetsApp::draw_with_presence(kesp_ui::Scene& scene, const kesp_ui::Affine& t, kesp_ui::TextRenderer& text,
                                   const kesp_ui::Theme& theme, kesp_ui::DrawCtx& ctx,
                                   const kesp_ui::PresenceCtx& presence) {
  lay_out_frame(*this, text, theme, ctx.now);
  app::draw_with_presence(*this, scene, t, text, theme, ctx, presence);
}

std::vector<std::string> SheetsApp::operation_kinds() const { return {std::string(actions::kSheetsOperationType)}; }

void SheetsApp::set_reduced_motion(bool reduced) { flags.reduced_motion = reduced; }

std::optional<std::string> SheetsApp::current_item() const {
  // An active index past the end, e.g. 0 with no sheet names yet, gives no current item.
  if (workbook.derived.active_sheet >= workbook.derived.sheet_names.size()) return std::nullopt;
  return workbook.derived.sheet_names[workbook.derived.active_sheet];
}

std::optional<crdt::Heads> SheetsApp::take_heads_before() {
  // The heads are handed over and cleared, so a second call before the next change returns
  // nothing.
  return std::exchange(workbook.dispatch.heads_before, std::nullopt);
}

bool SheetsApp::needs_frame() {
  // Extra frames are requested only for the status bubble's animation, and never under reduced
  // motion.
  return !flags.reduced_motion && status.bubble.needs_frame(workbook.persistence->services.now());
}

bool SheetsApp::render_dirty() const { return flags.chrome_dirty; }

void SheetsApp::damage(std::vector<kesp_ui::Rect>& out) const {
  // Damage is all or nothing: the whole window rect while the chrome flag is set, nothing
  // otherwise.
  if (render_dirty()) out.push_back(rect_);
}

void SheetsApp::clear_render_dirty() { flags.chrome_dirty = false; }

kesp_ui::a11y::AccessNode SheetsApp::accessibility_tree() const {
  // A load that has started but is not ready counts as pending, except in screenshot mode; either
  // that or the loading flag marks the tree busy.
  const bool load_pending = flags.load_started && !ready() && !screenshot_mode();
  return app::accessibility_tree(view, workbook, chrome, load_pending || flags.loading);
}

bool SheetsApp::activate_access_id(std::string_view id, kesp_ui::a11y::ActionKind kind, kesp_ui::State& state) {
  const bool handled = route_access_id(*this, id, kind, state.document);
  if (handled) mark_frame_dirty();
  return handled;
}

std::vector<kesp_actions::Resource> SheetsApp::resource_list(const kesp_ui::State& state) const {
  return workbook_resources(workbook, view, state.document);
}

std::optional<kesp_actions::Resource> SheetsApp::open_resource(const kesp_ui::State& state,
                                                                std::string_view address) const {
  return resolve_resource_address(workbook, view, state.document, address);
}

std::vector<kesp_ui::search::provider::SearchProviderHandle> SheetsApp::shared_handles() const {
  // Each call makes a new provider over the search catalog.
  return {std::make_shared<const SheetsSearchProvider>(services.search.catalog)};
}

void SheetsApp::close(kesp_ui::State& state) {
  // The save result is turned into status text together with the current text, which is moved in.
  status.text = doc::status_after(doc::save_workbook_on_close(*workbook.persistence, state.document),
                                 std::move(status.text));
}

// ---- the command palette and the suite's actions

std::optional<kesp_ui::PaletteInvocation> SheetsApp::take_palette_invocation() {
  return chrome.palette.widget.take_invocation();
}

std::vector<kesp_ui::ControlBinding> SheetsApp::control_bindings() const {
  // Bindings are offered only while the palette is open.
  if (!chrome.palette.is_open()) return {};
  return chrome.palette.widget.control_action_bindings();
}

kesp_ui::ActionResources SheetsApp::action_resources(bool contextual, bool global) const {
  // Only a global, non-contextual request gets the workbook's action specs, built from the current
  // command list; every other combination gets none.
  if (contextual || !global) return {};
  return {{actions::workbook_action_specs(command_list(workbook, view))}, {}};
}

// ---- the suite's operations

kesp_ui::DispatchResult SheetsApp::dispatch_operation(kesp_ui::State& state, kesp_actions::DispatchKind kind,
                                                      const kesp_actions::EncodedAction& action) {
  OperationRun<kesp_ui::DispatchResult> run =
      app::dispatch_operation({jobs, workbook, view}, state.document, kind, action);
  // The result is moved out before the run is moved into carry_out, which takes the rest of it.
  kesp_ui::DispatchResult result = std::move(run.result);
  carry_out(*this, state.document, std::move(run));
  // Only a handled dispatch asks for a redraw.
  if (std::holds_alternative<kesp_ui::DispatchHandled>(result)) mark_frame_dirty();
  return result;
}

kesp_ui::BeginResult SheetsApp::begin_operation(kesp_ui::State& state, const kesp_ui::OperationId& id,
                                                kesp_actions::DispatchKind kind,
                                                const kesp_actions::EncodedAction& action) {
  OperationRun<kesp_ui::BeginResult> run =
      app::begin_operation({jobs, workbook, view}, state.document, id, kind, action);
  kesp_ui::BeginResult result = std::move(run.result);
  carry_out(*this, state.document, std::move(run));
  // A pending or completed start redraws; any other begin result does not.
  if (std::holds_alternative<kesp_ui::BeginPending>(result) || std::holds_alternative<kesp_ui::BeginCompleted>(result)) {
    mark_frame_dirty();
  }
  return result;
}

std::optional<kesp_ui::OperationOutcome> SheetsApp::cancel_operation(kesp_ui::State& state,
                                                                     const kesp_ui::OperationId& id, bool cancel) {
  (void)state;
  OperationAnswer answer = app::cancel_operation(jobs, id, cancel);
  show(std::move(answer.shown));
  // A redraw is asked for only when the cancel produced an outcome.
  if (answer.outcome) mark_frame_dirty();
  return std::move(answer.outcome);
}

}  // namespace sheets::app
