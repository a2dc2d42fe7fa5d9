/*
 * A text label that turns into a TextInput for renaming in place. begin_edit builds a fresh input
 * from the stored text with everything selected. While editing, handle_event routes events to the
 * input and finishes with a commit (a submit, or a primary press outside the label) or a cancel
 * (Escape). Only a commit replaces the stored text. changed_ flags anything that needs redrawing
 * and is reset by clear_changed. The label's rect, inset horizontally by the padding, is handed to
 * the input on every layout.
 */
#include "kesp_ui/editable_label.h"

#include "kesp_ui/app_object.h"

namespace kesp_ui {
namespace {

// Room between the editing frame and the text.
constexpr double field_padding = 4.0;

}  // namespace

EditableLabel EditableLabel::from_text(std::string text) {
  EditableLabel label;
  label.text_ = std::move(text);
  return label;
}

// Rvalue-qualified so it chains on a temporary, as in from_text(...).with_id(...).
EditableLabel EditableLabel::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

void EditableLabel::set_font_size(float size) {
  // An equal size changes nothing and leaves changed_ alone.
  if (size == font_size_) return;
  font_size_ = size;
  input_.set_font_size(size);
  changed_ = true;
}

void EditableLabel::clear_changed() {
  changed_ = false;
  input_.clear_changed();
}

void EditableLabel::begin_edit() {
  // A second call while editing keeps the edit in progress instead of resetting the input.
  if (editing_) return;
  // The input is rebuilt each time, so no text from a cancelled edit carries over.
  input_ = TextInput::local().with_initial_value(text_).with_id(id_);
  input_.set_font_size(font_size_);
  input_.set_focused(true);
  input_.apply_layout_external(field_rect());
  // Everything selected, as a rename starts: typing replaces the old name.
  input_.select_all();
  editing_ = true;
  changed_ = true;
}

// Insets only left and right: a rect spanning x 10..110 gives a field spanning 14..106 with the
// same top and bottom.
Rect EditableLabel::field_rect() const { return Rect{rect_.x0 + field_padding, rect_.y0, rect_.x1 - field_padding, rect_.y1}; }

void EditableLabel::apply_layout_external(Rect rect) {
  if (rect != rect_) changed_ = true;
  rect_ = rect;
  input_.apply_layout_external(field_rect());
}

std::optional<LabelOutcome> EditableLabel::handle_event(const Event& event, const EventCtx& ctx) {
  if (!editing_) return std::nullopt;
  // Ends editing for both outcomes, but only a commit copies the input's text into the label.
  const auto finish = [&](LabelOutcome outcome) -> std::optional<LabelOutcome> {
    if (auto* committed = std::get_if<LabelCommitted>(&outcome)) text_ = committed->text;
    editing_ = false;
    changed_ = true;
    return outcome;
  };
  // Only the press of Escape cancels; its release is not matched.
  if (const auto* key = std::get_if<KeyEvent>(&event); key && !key->released && key->named() == NamedKey::Escape) {
    return finish(LabelCancelled{});
  }
  if (const auto* pointer = std::get_if<PointerEvent>(&event);
      pointer && pointer->kind == PointerEvent::Kind::Press && pointer->button == PointerButton::Primary) {
    // Pointer coordinates are divided by the scale factor before comparing with rect_; a
    // non-positive factor counts as 1.
    const double scale = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
    // A press outside commits and is not passed to the input; presses inside reach it below.
    if (!rect_.contains({pointer->x / scale, pointer->y / scale})) return finish(LabelCommitted{input_.text()});
  }
  if (input_.handle_event(event, ctx).submitted) return finish(LabelCommitted{input_.text()});
  return std::nullopt;
}

void EditableLabel::draw(Scene& scene, const Affine& t, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) const {
  if (rect_.width() <= 0 || rect_.height() <= 0) return;
  if (editing_) {
    scene.fill_rounded_rect(t, rect_, theme.control_radius, theme.colors.background);
    scene.stroke_rounded_rect(t, rect_.inflate(-0.5, -0.5), theme.control_radius, Stroke{.width = 1.5, .miter_limit = 4.0, .dashes = {}}, theme.colors.accent);
    input_.draw(scene, t, text, theme, ctx);
    return;
  }
  const Rect field = field_rect();
  // Line height from measuring an empty string, used to centre the text: a field 24 high with a
  // line of 16 puts the text 4 below the field's top.
  const double line = text.measure("", font_size_).height;
  // The layer clips the text to the label's rect.
  scene.push_layer(t, Shape{rect_, 0}, 1.0f);
  text.draw_text(scene, t, text_, {field.x0, field.y0 + (field.height() - line) / 2}, font_size_, theme.colors.text);
  scene.pop_layer();
}

}  // namespace kesp_ui
