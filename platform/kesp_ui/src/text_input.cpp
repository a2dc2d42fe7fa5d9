/*
 * A single-line text field that keeps its text and a caret and selection (core_), and turns
 * pointer and key events into edits. Every edit goes through apply, which re-clamps the caret and
 * marks the field for redrawing. Typed, spaced and pasted text all pass through insert_filtered,
 * which turns line breaks and tabs into spaces and drops what the filter rejects. Hit-testing and
 * drawing share one horizontal scroll derived only from the caret. Both measure with the renderer
 * the last draw used, or a fixed-advance one before any draw.
 */
#include "kesp_ui/text_input.h"

#include <algorithm>
#include <cmath>

#include "kesp_ui/app_object.h"
#include "kesp_ui/clipboard.h"
#include "utf8.h"

namespace kesp_ui {
namespace {

// Also kept free at the right edge when scrolling, so a caret at the end of the text stays
// visible.
constexpr double caret_width = 1.0;

// Select all, copy, cut and paste: the letters a field answers with the primary modifier.
bool is_editing_shortcut(const KeyEvent& key) {
  return key.is_character("a") || key.is_character("c") || key.is_character("x") || key.is_character("v");
}

}  // namespace

// Builders work on a temporary and hand the field back by move; an initial value puts the caret
// after its last byte.
TextInput TextInput::with_initial_value(std::string value) && {
  text_ = std::move(value);
  core_ = text_edit::EditCore::at_end(text_);
  changed_ = true;
  return std::move(*this);
}

TextInput TextInput::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

TextInput TextInput::with_filter(CharFilter filter) && {
  filter_ = std::move(filter);
  return std::move(*this);
}

void TextInput::set_font_size(float size) {
  // Only a real change marks the field for redrawing; setting the same size again leaves changed_
  // alone.
  if (size == font_size_) return;
  font_size_ = size;
  changed_ = true;
}

void TextInput::set_focused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  changed_ = true;
}

void TextInput::select_all() {
  // The caret first collapses at 0 without extending, so the extending move to the end that
  // follows spans the whole text.
  core_.set_caret(text_, 0, false);
  core_.set_caret(text_, text_.size(), true);
  changed_ = true;
}

void TextInput::apply(const text_edit::Edit& edit) {
  // An edit can shorten the text, so the core's offsets are clamped to it after every edit.
  text_edit::apply_edit(text_, edit);
  core_.clamp_to(text_);
  changed_ = true;
}

bool TextInput::insert_filtered(std::string_view inserted) {
  // Characters are taken between scalar boundaries, so the filter sees whole code points, never
  // stray bytes of a multi-byte sequence.
  std::string kept;
  const auto bounds = utf8::scalar_boundaries(inserted);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::string_view piece = inserted.substr(bounds[i], bounds[i + 1] - bounds[i]);
    // The field holds one line: each line break or tab becomes one space, and the filter then
    // judges that space. Example: pasting a, tab, b with a filter that accepts only letters keeps
    // "ab".
    const bool line_break = piece == "\n" || piece == "\r" || piece == "\t";
    const std::string_view ch = line_break ? std::string_view(" ") : piece;
    const char32_t code = line_break ? U' ' : utf8::decode_scalar(inserted, bounds[i], bounds[i + 1]);
    if (filter_ && !filter_(code)) continue;
    kept += ch;
  }
  // Nothing left means no edit at all: text, caret and changed_ stay as they were.
  if (kept.empty()) return false;
  apply(core_.insert(text_, kept));
  return true;
}

double TextInput::scroll(const TextRenderer& text) const {
  // Zero while the caret fits, else just enough to put the caret's right edge at the field's.
  // Example: a field 100 wide with the caret 120 in gives a scroll of 21.
  const double caret_x = text.measure(std::string_view(text_).substr(0, core_.caret), font_size_).width;
  return std::max(0.0, caret_x + caret_width - rect_.width());
}

std::size_t TextInput::offset_at(double x, const TextRenderer& text) const {
  // The click becomes a position along the unscrolled text and is matched against the width of
  // each prefix ending on a character boundary. The nearest stop's index picks the byte offset, so
  // a click never lands inside a multi-byte character.
  const double local = x - rect_.x0 + scroll(text);
  const auto bounds = utf8::scalar_boundaries(text_);
  std::vector<double> stops;
  stops.reserve(bounds.size());
  for (std::size_t b : bounds) stops.push_back(text.measure(std::string_view(text_).substr(0, b), font_size_).width);
  return bounds[text_edit::nearest_caret_stop(stops, local)];
}

// Before the first draw nothing is recorded, so hit-testing uses fixed advances, which need not
// match the text drawn later.
TextRenderer TextInput::measurer() const { return drawn_with_ ? *drawn_with_ : TextRenderer::deterministic(); }

TextInputResponse TextInput::handle_event(const Event& event, const EventCtx& ctx) {
  TextInputResponse out;
  const TextRenderer text = measurer();
  // out.changed compares against this copy, so caret and selection moves alone never report a
  // change.
  const std::string before = text_;
  if (const auto* pointer = std::get_if<PointerEvent>(&event)) {
    // Positions arrive in device pixels and the rect is in logical units; a scale of zero or less
    // counts as 1.
    const double scale = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
    const Point at{pointer->x / scale, pointer->y / scale};
    switch (pointer->kind) {
      case PointerEvent::Kind::Press:
        // Only a primary press inside the field starts an interaction; with shift the selection is
        // extended to the clicked offset.
        if (pointer->button != PointerButton::Primary || !rect_.contains(at)) return out;
        set_focused(true);
        core_.set_caret(text_, offset_at(at.x, text), pointer->modifiers.shift());
        dragging_ = true;
        changed_ = true;
        out.handled = true;
        return out;
      case PointerEvent::Kind::Move:
        // Moves are answered only between a press in the field and its release, and they extend
        // the selection even when the pointer leaves the rect.
        if (!dragging_) return out;
        core_.set_caret(text_, offset_at(at.x, text), true);
        changed_ = true;
        out.handled = true;
        return out;
      case PointerEvent::Kind::Release:
        if (!dragging_) return out;
        dragging_ = false;
        out.handled = true;
        return out;
    }
    return out;
  }
  const auto* key = std::get_if<KeyEvent>(&event);
  // Key releases go unhandled; any other key starts as handled, and only the branches that ignore
  // it clear the flag.
  if (key == nullptr || key->released) return out;
  const bool shift = key->modifiers.shift();
  out.handled = true;
  if (const auto named = key->named()) {
    switch (*named) {
      // Enter edits nothing; it only tells the owner the field was submitted.
      case NamedKey::Enter: out.submitted = true; break;
      case NamedKey::ArrowLeft: apply(core_.motion(text_, text_edit::Motion::Left, shift)); break;
      case NamedKey::ArrowRight: apply(core_.motion(text_, text_edit::Motion::Right, shift)); break;
      case NamedKey::Home: apply(core_.motion(text_, text_edit::Motion::Start, shift)); break;
      case NamedKey::End: apply(core_.motion(text_, text_edit::Motion::End, shift)); break;
      case NamedKey::Backspace: apply(core_.delete_backward(text_)); break;
      case NamedKey::Delete: apply(core_.delete_forward(text_)); break;
      case NamedKey::Space: insert_filtered(" "); break;
      // Named keys not listed here, such as Tab or Escape, are left to the owner.
      default: out.handled = false; break;
    }
  } else if (key->modifiers.primary() && is_editing_shortcut(*key)) {
    // The selection is read once, before acting; when start equals end nothing is selected, and
    // copy and cut do nothing.
    const auto [start, end] = core_.range();
    if (key->is_character("a")) {
      select_all();
    } else if (key->is_character("c")) {
      if (start != end) text_selection::clipboard_copy(std::string_view(text_).substr(start, end - start));
    } else if (key->is_character("x")) {
      if (start != end) {
        text_selection::clipboard_copy(std::string_view(text_).substr(start, end - start));
        apply(core_.delete_backward(text_));
      }
    } else if (const auto pasted = text_selection::clipboard_paste()) {
      insert_filtered(*pasted);
    }
  } else if (key->modifiers.types_text()) {
    insert_filtered(*key->character());
  } else {
    // Another shortcut, which the owner may answer; unanswered, it types nothing.
    out.handled = false;
  }
  out.changed = text_ != before;
  return out;
}

void TextInput::draw(Scene& scene, const Affine& t, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) const {
  (void)ctx;
  // The method is const yet records the renderer, so later events measure the text as it was
  // drawn; this happens even when the field has no area.
  drawn_with_ = text;
  if (rect_.width() <= 0 || rect_.height() <= 0) return;
  // An empty string still reports the scaled line height, which sets the height of the selection
  // band and the caret.
  const double line = text.measure("", font_size_).height;
  const double top = rect_.y0 + (rect_.height() - line) / 2;
  // The line is shifted left by the scroll; x_of gives the on-screen x of any byte offset in that
  // shifted line.
  const double x0 = rect_.x0 - scroll(text);
  const auto x_of = [&](std::size_t offset) {
    return x0 + text.measure(std::string_view(text_).substr(0, offset), font_size_).width;
  };
  scene.push_layer(t, Shape{rect_, 0}, 1.0f);
  const auto [start, end] = core_.range();
  // The band is drawn before the text so the text lies on top of it; strength 3 mixes 15 percent
  // of the accent into the background.
  if (start != end) {
    scene.fill_rect(t, Rect{x_of(start), top, x_of(end), top + line},
                    theme.colors.accent_chip_on(theme.colors.background, 3.0));
  }
  text.draw_text(scene, t, text_, {x0, top}, font_size_, theme.colors.text);
  if (focused_) {
    const double cx = std::round(x_of(core_.caret));
    scene.fill_rect(t, Rect{cx, top, cx + caret_width, top + line}, theme.colors.text);
  }
  scene.pop_layer();
}

}  // namespace kesp_ui
