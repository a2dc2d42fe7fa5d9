// A single-line text field whose text lives in the widget (`local`): typing with a character filter,
// caret motions and selection (Shift extends), deletion, the clipboard, pointer placement, and Enter to
// submit. The owner lays it out in a rectangle of its choice (`apply_layout_external`), hands it events
// and asks it to draw; it draws the text, the selection and, while focused, the caret, clipped to its
// rectangle and scrolled so that the caret stays visible.
//
// `changed` says that something the field shows changed since the owner last cleared it (text, caret,
// focus, font size), so the owner knows to redraw.
//
//   auto input = kesp_ui::TextInput::local().with_initial_value("B2").with_id("sheet_name_box");
//   input.set_font_size(14);
//   input.set_focused(true);
//   input.apply_layout_external(rect);
//   input.draw(scene, t, text, theme, draw_ctx);
//   if (input.handle_event(event, ctx).submitted) go_to(input.text());
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kesp_ui/edit_core.h"
#include "kesp_ui/events.h"
#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/text_renderer.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

struct DrawCtx;
struct EventCtx;

struct TextInputResponse {
  bool handled = false;
  bool changed = false;    // the text changed
  bool submitted = false;  // Enter was pressed
  friend bool operator==(const TextInputResponse&, const TextInputResponse&) = default;
};

class TextInput {
 public:
  // Decides per character (a Unicode scalar value) whether typing or pasting may insert it.
  using CharFilter = std::function<bool(char32_t)>;

  static TextInput local() { return TextInput(); }
  // The text, with the caret at its end.
  TextInput with_initial_value(std::string value) &&;
  TextInput with_id(std::string id) &&;
  TextInput with_filter(CharFilter filter) &&;

  const std::string& text() const { return text_; }
  const std::string& id() const { return id_; }
  const text_edit::EditCore& core() const { return core_; }

  float font_size() const { return font_size_; }
  // A size other than the current one marks the field changed.
  void set_font_size(float size);
  bool focused() const { return focused_; }
  void set_focused(bool focused);
  void select_all();
  bool changed() const { return changed_; }
  void clear_changed() { changed_ = false; }

  void apply_layout_external(Rect rect) { rect_ = rect; }
  Rect rect() const { return rect_; }

  // Keys (presses only) and pointer events. A primary press inside the rectangle focuses the field and
  // places the caret where the text was last drawn. A character key types as the cell editor's does
  // (`Modifiers::types_text`): with Control, Meta or Alt it is select all, copy, cut or paste (a, c, x,
  // v with the primary modifier) or is left unhandled, so that a shortcut pressed out of habit types
  // nothing; Control and Alt together (AltGr) type.
  TextInputResponse handle_event(const Event& event, const EventCtx& ctx);
  // Draws, and remembers how the text was measured so that pointer events map to what is shown.
  void draw(Scene& scene, const Affine& t, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) const;

 private:
  TextInput() = default;

  // Inserts what the filter lets through (line breaks and tabs become spaces first).
  bool insert_filtered(std::string_view inserted);
  void apply(const text_edit::Edit& edit);
  double scroll(const TextRenderer& text) const;
  std::size_t offset_at(double x, const TextRenderer& text) const;
  TextRenderer measurer() const;

  std::string text_;
  std::string id_;
  CharFilter filter_;
  text_edit::EditCore core_;
  float font_size_ = 12.0f;
  bool focused_ = false;
  bool changed_ = true;
  bool dragging_ = false;
  Rect rect_;
  // The renderer of the last drawing (its text scale included).
  mutable std::optional<TextRenderer> drawn_with_;
};

}  // namespace kesp_ui
