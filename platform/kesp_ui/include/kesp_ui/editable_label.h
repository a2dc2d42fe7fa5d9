// A label that the user can edit in place, such as a tab's name being renamed. It shows its text until
// `begin_edit`; then it edits a copy (all of it selected) in a text field until the user confirms or
// cancels. Enter, or a primary press outside the label, confirms and gives the edited text; Escape
// cancels and gives the original back. The owner lays it out (`apply_layout_external`), hands it every
// event while it edits, and draws it.
//
//   auto label = kesp_ui::EditableLabel::from_text("Sheet1").with_id("sheet_tab_rename");
//   label.set_font_size(14);
//   label.begin_edit();
//   if (auto done = label.handle_event(event, ctx)) {
//     if (auto* c = std::get_if<kesp_ui::LabelCommitted>(&*done)) rename(c->text);
//   }
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "kesp_ui/events.h"
#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/text_input.h"
#include "kesp_ui/text_renderer.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

struct DrawCtx;
struct EventCtx;

struct LabelCommitted {
  std::string text;
  friend bool operator==(const LabelCommitted&, const LabelCommitted&) = default;
};
struct LabelCancelled {
  friend bool operator==(LabelCancelled, LabelCancelled) = default;
};
using LabelOutcome = std::variant<LabelCommitted, LabelCancelled>;

class EditableLabel {
 public:
  static EditableLabel from_text(std::string text);
  EditableLabel with_id(std::string id) &&;

  const std::string& id() const { return id_; }
  // The edited text while editing, else the label's text.
  const std::string& text() const { return editing_ ? input_.text() : text_; }
  bool editing() const { return editing_; }

  float font_size() const { return font_size_; }
  // A size other than the current one marks the label changed.
  void set_font_size(float size);
  bool changed() const { return changed_ || input_.changed(); }
  void clear_changed();

  // Starts editing with the whole text selected; does nothing while already editing.
  void begin_edit();

  void apply_layout_external(Rect rect);
  Rect rect() const { return rect_; }

  // While editing: the outcome when the edit ends, else nothing (the event went to the text field or
  // did nothing). Not editing: always nothing.
  std::optional<LabelOutcome> handle_event(const Event& event, const EventCtx& ctx);
  void draw(Scene& scene, const Affine& t, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) const;

 private:
  EditableLabel() = default;
  Rect field_rect() const;

  std::string text_;
  std::string id_;
  float font_size_ = 12.0f;
  bool editing_ = false;
  bool changed_ = true;
  TextInput input_ = TextInput::local();
  Rect rect_;
};

}  // namespace kesp_ui
