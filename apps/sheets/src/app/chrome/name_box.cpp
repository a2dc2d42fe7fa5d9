/*
 * Runs the name box's text input: opening it over the other overlays, routing events to it while
 * it is open, and turning a submitted name into a selection. While an input exists, every event is
 * marked handled, whether the input uses it or not. Submitting closes the input and hands its text
 * to `go_to_cell_reference`. That function parses one name, or two around a colon, checks that
 * both lie within the grid, and reports the result as a status outcome.
 */
#include "app/chrome/name_box.h"

#include <fmt/core.h>
#include <kesp_ui/app_object.h>

#include "app/chrome/window_chrome.h"
#include "app/status_texts.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"
#include "model/cell_ref.h"
#include "model/numeric.h"

namespace sheets::app {
namespace {

// This is only the starting size; the frame layout resets the input to the chrome's body size
// whenever the two differ.
constexpr float kNameBoxFontSize = 14.0f;

// The input's rectangle inside the name box.
kesp_ui::Rect input_rect(const kesp_ui::Rect& box) { return {box.x0 + 8, box.y0 + 2, box.x1 - 4, box.y1 - 2}; }


// A press that leaves the name box: the primary button outside it, or Escape.
bool dismisses(const WindowChrome& chrome, const kesp_ui::Event& event, double scale) {
  if (const auto* key = std::get_if<kesp_ui::KeyEvent>(&event)) {
    // Only the press of Escape counts, so its release does not dismiss a second time.
    return !key->released && key->named() == kesp_ui::NamedKey::Escape;
  }
  if (const auto* pointer = std::get_if<kesp_ui::PointerEvent>(&event)) {
    // Pointer positions are divided by the scale factor to compare them with the box in layout
    // units.
    const kesp_ui::Point at{pointer->x / scale, pointer->y / scale};
    return pointer->kind == kesp_ui::PointerEvent::Kind::Press &&
           pointer->button == kesp_ui::PointerButton::Primary && !chrome.name_box.contains(at);
  }
  return false;
}

}  // namespace

void focus_name_box(WindowChrome& chrome, const grid::GridView& view) {
  chrome.overlays.open_menu.reset();
  chrome.overlays.settings_open = false;
  chrome.overlays.tab_menu.reset();
  kesp_ui::TextInput input = kesp_ui::TextInput::local()
                                 .with_initial_value(model::cell_a1_name(view.active.col, view.active.row))
                                 .with_filter(grid::printable_char)
                                 .with_id("sheet_name_box");
  input.set_font_size(kNameBoxFontSize);
  input.set_focused(true);
  // Typing replaces the whole name: the user means a new place, not an edit of the current one.
  input.select_all();
  chrome.overlays.name_box = std::move(input);
}

std::optional<CommandOutcome> name_box_event(WindowChrome& chrome, grid::GridView& view, const kesp_ui::Event& event,
                                             kesp_ui::EventCtx& ctx) {
  if (!chrome.overlays.name_box) return std::nullopt;
  ctx.handled = true;
  // A scale factor that is not positive falls back to 1, so the division in `dismisses` stays
  // finite.
  if (dismisses(chrome, event, ctx.scale_factor > 0 ? ctx.scale_factor : 1.0)) {
    chrome.overlays.name_box.reset();
    return CommandOutcome{};
  }
  kesp_ui::TextInput& input = *chrome.overlays.name_box;
  // The input is laid out again before it handles the event, so presses and the caret match the
  // box's current place.
  input.apply_layout_external(input_rect(chrome.name_box));
  const kesp_ui::TextInputResponse response = input.handle_event(event, ctx);
  if (response.submitted) {
    // The text is copied before the reset, because the reset destroys the input that holds it.
    const std::string text = input.text();
    chrome.overlays.name_box.reset();
    return go_to_cell_reference(view, text);
  }
  return CommandOutcome{};
}

CommandOutcome go_to_cell_reference(grid::GridView& view, std::string_view text) {
  const std::string_view trimmed = model::trim_white_space(text);
  if (trimmed.empty()) return {};
  std::optional<model::CellRef> first;
  std::optional<model::CellRef> second;
  if (const std::size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
    first = model::parse_a1_name(trimmed.substr(0, colon));
    second = model::parse_a1_name(trimmed.substr(colon + 1));
  } else {
    // A single name fills both ends, so the two ends compare equal and take the single-cell path.
    first = second = model::parse_a1_name(trimmed);
  }
  // Both ends must parse and lie within the grid. "A1:" fails because its empty second part does
  // not parse, and then nothing moves.
  if (!first || !second || !model::within_grid(*first) || !model::within_grid(*second)) {
    return shown(fmt::format(status_text::kInvalidReference, trimmed));
  }
  if (*first == *second) {
    grid::set_grid_extent(view, first->col, first->row);
  } else {
    // The ends are passed in the order they were typed.
    grid::select_range(view, first->col, first->row, second->col, second->row);
  }
  return shown(fmt::format(status_text::kWentTo, grid::selection_label(view)));
}

}  // namespace sheets::app
