#include "app/chrome/name_box.h"

#include <fmt/format.h>

#include "app/sheets_app.h"
#include "app/status_texts.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::app {
namespace {

constexpr float kNameBoxFontSize = 14.0f;

// The input's rectangle inside the name box.
kesp_ui::Rect input_rect(const kesp_ui::Rect& box) { return {box.x0 + 8, box.y0 + 2, box.x1 - 4, box.y1 - 2}; }

void close_name_box(SheetsApp& app) {
  app.chrome.overlays.name_box.reset();
}

// A press that leaves the name box: the primary button outside it, or Escape.
bool dismisses(const SheetsApp& app, const kesp_ui::Event& event, double scale) {
  if (const auto* key = std::get_if<kesp_ui::KeyEvent>(&event)) {
    return !key->released && key->named() == kesp_ui::NamedKey::Escape;
  }
  if (const auto* pointer = std::get_if<kesp_ui::PointerEvent>(&event)) {
    const kesp_ui::Point at{pointer->x / scale, pointer->y / scale};
    return pointer->kind == kesp_ui::PointerEvent::Kind::Press &&
           pointer->button == kesp_ui::PointerButton::Primary && !app.chrome.name_box.contains(at);
  }
  return false;
}

}  // namespace

void focus_name_box(SheetsApp& app) {
  app.chrome.overlays.open_menu.reset();
  app.chrome.overlays.settings_open = false;
  app.chrome.overlays.tab_menu.reset();
  kesp_ui::TextInput input = kesp_ui::TextInput::local()
                                 .with_initial_value(model::cell_a1_name(app.view.active.col, app.view.active.row))
                                 .with_filter(grid::printable_char)
                                 .with_id("sheet_name_box");
  input.set_font_size(kNameBoxFontSize);
  input.set_focused(true);
  // Typing replaces the whole name: the user means a new place, not an edit of the current one.
  input.select_all();
  app.chrome.overlays.name_box = std::move(input);
}

bool name_box_event(SheetsApp& app, const kesp_ui::Event& event, kesp_ui::EventCtx& ctx) {
  if (!app.chrome.overlays.name_box) return false;
  ctx.handled = true;
  if (dismisses(app, event, ctx.scale_factor > 0 ? ctx.scale_factor : 1.0)) {
    close_name_box(app);
    return true;
  }
  kesp_ui::TextInput& input = *app.chrome.overlays.name_box;
  input.apply_layout_external(input_rect(app.chrome.name_box));
  const kesp_ui::TextInputResponse response = input.handle_event(event, ctx);
  if (response.submitted) {
    const std::string text = input.text();
    close_name_box(app);
    app.show(go_to_cell_reference(app, text));
  }
  return true;
}

CommandOutcome go_to_cell_reference(SheetsApp& app, std::string_view text) {
  const std::string_view trimmed = model::trim_white_space(text);
  if (trimmed.empty()) return {};
  std::optional<model::CellRef> first;
  std::optional<model::CellRef> second;
  if (const std::size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
    first = model::parse_a1_name(trimmed.substr(0, colon));
    second = model::parse_a1_name(trimmed.substr(colon + 1));
  } else {
    first = second = model::parse_a1_name(trimmed);
  }
  if (!first || !second || !model::within_grid(*first) || !model::within_grid(*second)) {
    return shown(fmt::format(status_text::kInvalidReference, trimmed));
  }
  if (*first == *second) {
    grid::set_grid_extent(app.view, first->col, first->row);
  } else {
    grid::select_range(app.view, first->col, first->row, second->col, second->row);
  }
  return shown(fmt::format(status_text::kWentTo, grid::selection_label(app.view)));
}

}  // namespace sheets::app
