#include "app/sheets_app.h"

#include "app/chrome/draw_window.h"
#include "app/chrome/window_layout.h"
#include "app/launch_config.h"
#include "app/refresh.h"
#include "app/tick.h"
#include "doc/persistence.h"
#include "grid/grid_view.h"
#include <utility>

namespace sheets::app {

SheetsApp new_app_state() { return SheetsApp(); }

std::unique_ptr<kesp_ui::AppObject> make_app() { return std::unique_ptr<kesp_ui::AppObject>(new SheetsApp(new_app_state())); }

namespace {

// What of a tick's work shows in the window without a refresh: the document's heads, the status text,
// and the workbook opening or the loading overlay going.
struct TickMarks {
  crdt::Heads heads;
  std::string status;
  bool ready = false;
  bool loading = false;

  friend bool operator==(const TickMarks&, const TickMarks&) = default;
};

TickMarks tick_marks(const SheetsApp& app, crdt::Document& doc) {
  return {doc.heads(), app.status.text, app.ready(), app.flags.loading};
}

}  // namespace

void SheetsApp::tick(kesp_ui::State& state, kesp_ui::FrameCtx& frame) {
  // Before the load starts, so that the load worker measures the cells as the first frame draws them.
  if (!flags.load_started && frame.text != nullptr && frame.theme != nullptr) {
    take_window_measure(workbook_scope(), *frame.text, *frame.theme);
  }
  const TickMarks before = tick_marks(*this, state.document);
  run_tick(*this, state.document, frame.now);
  if (tick_marks(*this, state.document) != before) mark_frame_dirty();
}

kesp_ui::widget::layout::NodeId SheetsApp::build_layout(kesp_ui::LayoutCtx& ctx) {
  chrome.text_scale = ctx.theme.text_scale;
  grid::set_zoom(view, ctx.theme.text_scale);
  // The toolkit's leaf: 100% of the parent's width and height, bound to this object.
  return AppObject::build_layout(ctx);
}

void SheetsApp::apply_layout(const kesp_ui::widget::layout::Layout& layout, kesp_ui::Point origin) {
  AppObject::apply_layout(layout, origin);
  layout_window(*this, rect_);
  mark_frame_dirty();
}

void SheetsApp::draw_window(kesp_ui::Scene& scene, const kesp_ui::Affine& t, kesp_ui::TextRenderer& text,
                            const kesp_ui::Theme& theme, kesp_ui::DrawCtx& ctx) {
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
  if (workbook.derived.active_sheet >= workbook.derived.sheet_names.size()) return std::nullopt;
  return workbook.derived.sheet_names[workbook.derived.active_sheet];
}

std::optional<crdt::Heads> SheetsApp::take_heads_before() {
  return std::exchange(workbook.dispatch.heads_before, std::nullopt);
}

bool SheetsApp::needs_frame() {
  return !flags.reduced_motion && status.bubble.needs_frame(workbook.persistence.services.now());
}

bool SheetsApp::render_dirty() const { return view.dirty || flags.chrome_dirty; }

void SheetsApp::damage(std::vector<kesp_ui::Rect>& out) const {
  if (render_dirty()) out.push_back(rect_);
}

void SheetsApp::clear_render_dirty() {
  view.dirty = false;
  flags.chrome_dirty = false;
}

void SheetsApp::close(kesp_ui::State& state) {
  status.text = doc::status_after(doc::save_workbook_on_close(workbook.persistence, state.document),
                                 std::move(status.text));
}

}  // namespace sheets::app
