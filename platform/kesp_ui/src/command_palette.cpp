/*
 * Implements a command palette: entries built from flat actions are filtered by a text field,
 * shown at most max_rows at a time around a cursor, and run with Enter. An entry that needs text
 * turns the same field into a prompt, and a destructive entry needs a second Enter on the same
 * row. Running encodes the arguments with the entry's encoder and leaves a PaletteInvocation for
 * the owner to collect with take_invocation; encoding failures become an error row instead.
 * apply_layout_external must run before row_at and draw, because both rely on rect_, rows_top_ and
 * row_height_.
 */
#include "kesp_ui/command_palette.h"

#include <algorithm>
#include <exception>

#include <support/ascii.h>

#include "kesp_ui/app_object.h"
#include "kesp_ui/surface.h"

namespace kesp_ui {
namespace {

using kesp_actions::ActionInput;

constexpr double palette_width = 560;
constexpr std::string_view list_placeholder = "Type a command\xE2\x80\xA6";
constexpr std::string_view confirm_hint = "Press Enter again to confirm";
constexpr std::string_view no_matches = "No matching commands";


// A text or form input's placeholder; empty for any other input.
std::string placeholder_of(const ActionInput& input) {
  if (const auto* t = std::get_if<kesp_actions::TextInput>(&input)) return t->placeholder;
  if (const auto* f = std::get_if<kesp_actions::FormInput>(&input)) return f->placeholder;
  return {};
}

// The text input's label or the first form argument's label; empty otherwise.
std::string label_of(const ActionInput& input) {
  if (const auto* t = std::get_if<kesp_actions::TextInput>(&input)) return t->label;
  if (const auto* f = std::get_if<kesp_actions::FormInput>(&input); f && !f->arguments.empty()) {
    return f->arguments.front().label;
  }
  return {};
}

// The argument that receives the prompt's text.
std::string argument_of(const ActionInput& input) {
  if (const auto* t = std::get_if<kesp_actions::TextInput>(&input)) return t->argument;
  if (const auto* f = std::get_if<kesp_actions::FormInput>(&input); f && !f->arguments.empty()) {
    return f->arguments.front().name;
  }
  // With no named argument, the text is stored under the shared value argument.
  return std::string(kesp_actions::value_argument);
}

}  // namespace

CommandEntry CommandEntry::from_flat_action(const kesp_actions::FlatAction& action) {
  const kesp_actions::ActionSpec& spec = action.spec;
  CommandEntry e;
  e.id = action.id;
  e.title = spec.title;
  e.resource_title = action.resource_title;
  e.kind = spec.kind;
  e.execution = spec.execution_mode;
  e.type_id = spec.type_id;
  e.destructive = spec.is_destructive;
  e.encoder = spec.encoder;
  // Only actions without a fixed payload derive an input from their arguments and encoder; the
  // rest keep the entry's default input.
  if (!spec.fixed_payload) {
    e.input = kesp_actions::resource::derive_input(spec.arguments, spec.encoder, placeholder_of(spec.input));
    // A text encoder without named arguments has no label of its own; the action's prompt names what to type.
    if (auto* t = std::get_if<kesp_actions::TextInput>(&e.input); t && t->label.empty()) t->label = label_of(spec.input);
  }
  return e;
}

// Any input other than NoInput makes activation open a prompt instead of running at once.
bool CommandEntry::needs_text() const { return !std::holds_alternative<kesp_actions::NoInput>(input); }

CommandPalette CommandPalette::commands() { return CommandPalette(); }

// Leaves open_ and error_ unchanged.
void CommandPalette::clear() {
  entries_.clear();
  cursor_ = 0;
  confirming_.reset();
  prompt_.reset();
}

void CommandPalette::push(CommandEntry entry) { entries_.push_back(std::move(entry)); }

void CommandPalette::reset_field(std::string text) {
  // Rebuilding the field replaces its text and state, so the old font size is carried over and
  // focus is set again.
  const float size = filter_.font_size();
  filter_ = TextInput::local().with_initial_value(std::move(text)).with_id("command_palette_filter");
  filter_.set_font_size(size);
  filter_.set_focused(true);
}

void CommandPalette::open() {
  open_ = true;
  prompt_.reset();
  confirming_.reset();
  error_.reset();
  cursor_ = 0;
  reset_field("");
}

void CommandPalette::close() {
  open_ = false;
  prompt_.reset();
  confirming_.reset();
}

// Splits the lowercased filter on spaces, skipping empty pieces, and keeps each entry whose
// lowercased "title resource_title" contains every term. The filter "op  file" gives the terms
// "op" and "file", which match "Open" with the resource title "File.txt". An empty filter keeps
// every entry. The result holds indices into entries_, in entry order.
std::vector<std::size_t> CommandPalette::matches() const {
  std::vector<std::string> terms;
  const std::string filter = support::ascii_lower(std::string(filter_.text()));
  std::size_t i = 0;
  while (i < filter.size()) {
    // find returns npos after the last space, and min clamps that to the end, so i = end + 1 ends
    // the loop.
    const std::size_t end = std::min(filter.find(' ', i), filter.size());
    if (end > i) terms.push_back(filter.substr(i, end - i));
    i = end + 1;
  }
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const std::string hay = support::ascii_lower(entries_[k].title + " " + entries_[k].resource_title);
    const bool all = std::all_of(terms.begin(), terms.end(),
                                 [&](const std::string& term) { return hay.find(term) != std::string::npos; });
    if (all) out.push_back(k);
  }
  return out;
}

void CommandPalette::set_cursor(std::size_t row) {
  const std::size_t count = matches().size();
  // Clamps to the last match, or 0 when there is none; a real move drops a pending confirmation,
  // so confirming stays tied to one row.
  const std::size_t to = count == 0 ? 0 : std::min(row, count - 1);
  if (to != cursor_) confirming_.reset();
  cursor_ = to;
}

// Scrolls just far enough to keep the cursor on the last visible row, but never past the end: with
// max_rows of 8, 20 matches and the cursor at 10, rows 3 to 10 are shown.
std::size_t CommandPalette::first_row(std::size_t count) const {
  if (count <= max_rows || cursor_ < max_rows) return 0;
  return std::min(cursor_ + 1 - max_rows, count - max_rows);
}

std::optional<std::size_t> CommandPalette::row_at(Point p) const {
  // No row is hit while closed, while prompting, before layout (row_height_ is still 0), outside
  // the palette's width or above the rows.
  if (!open_ || prompt_ || row_height_ <= 0 || p.x < rect_.x0 || p.x >= rect_.x1 || p.y < rows_top_) {
    return std::nullopt;
  }
  const std::size_t count = matches().size();
  // The distance below rows_top_ gives the visible row index; an index beyond the rows actually
  // drawn misses.
  const auto shown = static_cast<std::size_t>((p.y - rows_top_) / row_height_);
  if (shown >= std::min(count, max_rows)) return std::nullopt;
  return first_row(count) + shown;
}

// Without text the encoder gets empty arguments; an encoder that takes text gets it raw, and any
// other encoder gets it under argument_of's name. On success the invocation is stored and the
// palette closes; an exception keeps the palette open and shows its message.
void CommandPalette::run(const CommandEntry& entry, std::optional<std::string> text) {
  try {
    if (!entry.encoder) {
      error_ = "this command cannot run";
      return;
    }
    kesp_actions::EncodedAction action;
    if (!text) action = entry.encoder.encode(kesp_actions::ActionArgs{});
    else if (entry.encoder.takes_text()) action = entry.encoder.encode_text(*text);
    else action = entry.encoder.encode(kesp_actions::ActionArgs{}.set_text(argument_of(entry.input), *text));
    if (!entry.type_id.empty()) action = kesp_actions::resource::enforce_operation_type(std::move(action), entry.type_id);
    invocation_ = PaletteInvocation{entry.id, entry.kind, entry.execution, std::move(action)};
    close();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void CommandPalette::activate_selected() {
  if (!open_) return;
  if (prompt_) {
    // Copied because run closes the palette, which resets prompt_ and would destroy the referenced
    // entry.
    const CommandEntry entry = *prompt_;
    run(entry, filter_.text());
    return;
  }
  const auto m = matches();
  if (cursor_ >= m.size()) return;
  const CommandEntry& entry = entries_[m[cursor_]];
  // Entries that need text switch to a prompt, seeded with the entry's input_value or an empty
  // text.
  if (entry.needs_text()) {
    open_action_argument(entry, entry.input_value.value_or(""));
    return;
  }
  // The first Enter on a destructive entry only marks it by its entries_ index; a second Enter on
  // that same entry runs it.
  if (entry.destructive && confirming_ != m[cursor_]) {
    confirming_ = m[cursor_];
    return;
  }
  run(entry, std::nullopt);
}

void CommandPalette::open_action_argument(CommandEntry entry, std::string initial_text) {
  open_ = true;
  confirming_.reset();
  error_.reset();
  prompt_ = std::move(entry);
  reset_field(std::move(initial_text));
}

PaletteResponse CommandPalette::handle_event(const Event& event, const EventCtx& ctx) {
  if (!open_) return {};
  // Pointer events go to the field; other events that are not keys are left unhandled.
  if (std::holds_alternative<PointerEvent>(event)) return {filter_.handle_event(event, ctx).handled, false};
  const auto* key = std::get_if<KeyEvent>(&event);
  if (key == nullptr) return {};
  // Every key event, including a release, is reported as handled while the palette is open.
  PaletteResponse out{true, false};
  if (key->released) return out;
  // Any key press clears the previous error.
  error_.reset();
  const auto named = key->named();
  if (named == NamedKey::Escape) {
    close();
    out.closed = true;
  } else if (named == NamedKey::Enter) {
    activate_selected();
    // Closed only when the activation actually ran; opening a prompt, asking for confirmation or
    // showing an error keeps the palette open.
    out.closed = !open_;
  } else if (!prompt_ && named == NamedKey::ArrowDown) {
    set_cursor(cursor_ + 1);
  } else if (!prompt_ && named == NamedKey::ArrowUp) {
    set_cursor(cursor_ == 0 ? 0 : cursor_ - 1);
  } else if (filter_.handle_event(event, ctx).changed && !prompt_) {
    cursor_ = 0;
    confirming_.reset();
  }
  return out;
}

// Names for the keys handle_event already reacts to.
std::vector<ControlBinding> CommandPalette::control_action_bindings() const {
  return {{"palette.next", KeyEvent::press(NamedKey::ArrowDown)},
          {"palette.previous", KeyEvent::press(NamedKey::ArrowUp)},
          {"palette.run", KeyEvent::press(NamedKey::Enter)},
          {"palette.dismiss", KeyEvent::press(NamedKey::Escape)}};
}

// Hands out a pending invocation once; later calls get nullopt until something else runs.
std::optional<PaletteInvocation> CommandPalette::take_invocation() {
  auto out = std::move(invocation_);
  invocation_.reset();
  return out;
}

CommandPalette::Metrics CommandPalette::metrics(const TextRenderer& text, const Theme& theme) {
  const double body = theme.text_sizes[1];
  // Measuring an empty string at body size gives the line height; the field is that line plus
  // spacing[0] above and below plus 4, a row the same plus 2.
  const double line = text.measure("", static_cast<float>(body)).height;
  return {theme.spacing[1], line + 2 * theme.spacing[0] + 4, line + 2 * theme.spacing[0] + 2, body};
}

Size CommandPalette::desired_size(const TextRenderer& text, const Theme& theme) const {
  const Metrics m = metrics(text, theme);
  // A prompt shows one row; the list shows between 1 and max_rows, so an empty result still leaves
  // a row for the no-match text.
  const std::size_t rows = prompt_ ? 1 : std::clamp<std::size_t>(matches().size(), 1, max_rows);
  // Width grows with the text scale; height stacks padding, the field, half a padding, the rows
  // and a final padding.
  return {palette_width * text.text_scale(),
          m.padding + m.field_height + m.padding / 2 + double(rows) * m.row_height + m.padding};
}

void CommandPalette::apply_layout_external(Rect rect, const TextRenderer& text, const Theme& theme) {
  rect_ = rect;
  const Metrics m = metrics(text, theme);
  const Rect field{rect.x0 + m.padding, rect.y0 + m.padding, rect.x1 - m.padding, rect.y0 + m.padding + m.field_height};
  filter_.set_font_size(static_cast<float>(m.body));
  // The editable text is inset by spacing[1] inside the drawn field.
  filter_.apply_layout_external(Rect{field.x0 + theme.spacing[1], field.y0, field.x1 - theme.spacing[1], field.y1});
  // Rows begin half a padding below the field; row_at and draw both use these values.
  rows_top_ = field.y1 + m.padding / 2;
  row_height_ = m.row_height;
}

void CommandPalette::draw(Scene& scene, const Affine& t, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) const {
  // Nothing is drawn while closed or before layout gives the palette an area.
  if (!open_ || rect_.width() <= 0 || rect_.height() <= 0) return;
  const Metrics m = metrics(text, theme);
  const auto& c = theme.colors;
  const auto size = static_cast<float>(m.body);
  const double line = text.measure("", size).height;
  surface::card(scene, t, rect_, theme.popover_radius, c.surface);

  const Rect field{rect_.x0 + m.padding, rect_.y0 + m.padding, rect_.x1 - m.padding, rect_.y0 + m.padding + m.field_height};
  scene.fill_rounded_rect(t, field, theme.control_radius, c.background);
  // The hint shows only while the field is empty: the prompt's placeholder, or the list
  // placeholder.
  if (filter_.text().empty()) {
    const std::string hint = prompt_ ? placeholder_of(prompt_->input) : std::string(list_placeholder);
    text.draw_text(scene, t, hint, {filter_.rect().x0, field.y0 + (field.height() - line) / 2}, size, c.text_muted);
  }
  filter_.draw(scene, t, text, theme, ctx);

  const double row_x0 = rect_.x0 + m.padding;
  const double row_x1 = rect_.x1 - m.padding;
  const double inset = theme.spacing[1];
  const auto row_rect = [&](std::size_t k) {
    return Rect{row_x0, rows_top_ + double(k) * row_height_, row_x1, rows_top_ + double(k + 1) * row_height_};
  };
  const auto text_top = [&](const Rect& r) { return r.y0 + (r.height() - line) / 2; };
  const double width = row_x1 - row_x0 - 2 * inset;

  // The first row shows the error in the danger colour, or else the prompt's title; in a prompt
  // nothing else is drawn.
  if (error_ || prompt_) {
    const Rect r = row_rect(0);
    // The label is added after a separator only when the prompt has one.
    const std::string shown = error_ ? *error_ : prompt_->title + (label_of(prompt_->input).empty() ? "" : " \xE2\x80\x94 " + label_of(prompt_->input));
    text.draw_text(scene, t, text.elide_to_width(shown, size, width), {r.x0 + inset, text_top(r)}, size,
                   error_ ? c.danger : c.text_secondary);
    if (prompt_) return;
  }
  const auto found = matches();
  // With no matches, the no-match text takes the first row unless an error already fills it.
  if (found.empty()) {
    if (!error_) {
      const Rect r = row_rect(0);
      text.draw_text(scene, t, std::string(no_matches), {r.x0 + inset, text_top(r)}, size, c.text_muted);
    }
    return;
  }
  const std::size_t first = first_row(found.size());
  const std::size_t shown = std::min(found.size() - first, max_rows);
  for (std::size_t k = 0; k < shown; ++k) {
    const std::size_t row = first + k;
    // The error occupies the first visible row, so that row's match is skipped rather than pushed
    // down.
    if (error_ && k == 0) continue;
    const CommandEntry& entry = entries_[found[row]];
    const Rect r = row_rect(k);
    if (row == cursor_) scene.fill_rounded_rect(t, r, theme.control_radius, c.accent_chip_on(c.surface, 3.0));
    // The row awaiting a second Enter shows the confirmation hint in place of its resource title.
    const bool confirm = confirming_ == found[row];
    const std::string side = confirm ? std::string(confirm_hint) : entry.resource_title;
    // The right-hand text is limited to 40% of the width, and the title is elided to what remains.
    const std::string right = text.elide_to_width(side, size, width * 0.4);
    const double right_width = text.measure(right, size).width;
    text.draw_text_weighted(scene, t, text.elide_to_width_weighted(entry.title, size, 2, width - right_width - inset),
                            {r.x0 + inset, text_top(r)}, size, 2, entry.destructive ? c.danger : c.text);
    if (!right.empty()) {
      text.draw_text(scene, t, right, {r.x1 - inset - right_width, text_top(r)}, size, confirm ? c.danger : c.text_muted);
    }
  }
}

}  // namespace kesp_ui
