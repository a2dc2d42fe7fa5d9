// The command palette: a filterable list of the actions an application offers, opened over the window.
// The application fills it with entries made from its flat actions (`CommandEntry::from_flat_action`),
// opens it and hands it events while it is open; typing filters the list, Up and Down move the cursor,
// Enter runs the entry under the cursor and Escape closes. An entry whose action takes a text first
// asks for it in an argument prompt (`open_action_argument` opens one directly); a destructive entry
// asks for a second Enter. Running an entry leaves a `PaletteInvocation` for the application to take
// and closes the palette.
//
// The owner places it (`apply_layout_external`, with a rectangle of `desired_size`) and draws it; pointer
// presses map to the rows as they were laid out (`row_at`).
//
//   auto palette = kesp_ui::CommandPalette::commands();
//   for (const auto& action : kesp_actions::resource::flatten(tree))
//     palette.push(kesp_ui::CommandEntry::from_flat_action(action));
//   palette.open();
//   palette.handle_event(event, ctx);
//   if (auto run = palette.take_invocation()) dispatch(*run);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <kesp_actions/action_description.h>
#include <kesp_actions/resource.h>

#include "kesp_ui/control_binding.h"
#include "kesp_ui/events.h"
#include "kesp_ui/geometry.h"
#include "kesp_ui/palette_invocation.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/text_input.h"
#include "kesp_ui/text_renderer.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

struct DrawCtx;
struct EventCtx;

struct CommandEntry {
  std::string id{};              // the flat action's id
  std::string title{};
  std::string resource_title{};  // what the action applies to, shown beside the title
  kesp_actions::DispatchKind kind = kesp_actions::DispatchKind::Document;
  kesp_actions::Execution execution = kesp_actions::Execution::Immediate;
  std::string type_id{};
  bool destructive = false;
  // The prompt before running: nothing, one text, or several arguments (asked as one text for the
  // first of them).
  kesp_actions::ActionInput input{};
  kesp_actions::ActionEncoder encoder{};
  // The text the argument prompt starts with (e.g. the active cell's name for "go to cell").
  std::optional<std::string> input_value{};

  static CommandEntry from_flat_action(const kesp_actions::FlatAction& action);
  void set_input_value(std::string value) { input_value = std::move(value); }
  // Whether running the entry asks for a text first.
  bool needs_text() const;
};

struct PaletteResponse {
  bool handled = false;
  bool closed = false;  // the palette closed (Escape, or an entry ran)
  friend bool operator==(const PaletteResponse&, const PaletteResponse&) = default;
};

class CommandPalette {
 public:
  static constexpr std::size_t max_rows = 8;

  // An empty, closed palette of commands.
  static CommandPalette commands();

  void clear();
  void push(CommandEntry entry);
  // Opens on the list with an empty filter and the cursor on the first row.
  void open();
  void close();
  bool is_open() const { return open_; }

  const std::vector<CommandEntry>& entries() const { return entries_; }
  const std::string& filter_text() const { return filter_.text(); }
  // The entries the filter keeps (every term of the filter in the title or the resource title,
  // ignoring ASCII case), as indices into `entries`, in order.
  std::vector<std::size_t> matches() const;
  // The cursor, a row of `matches`.
  std::size_t cursor() const { return cursor_; }
  void set_cursor(std::size_t row);
  // The row of `matches` laid out at `p` (window pixels).
  std::optional<std::size_t> row_at(Point p) const;

  // Runs the entry under the cursor: asks for its text, or for confirmation, or leaves its invocation.
  void activate_selected();
  // Opens the palette on the argument prompt of `entry`, starting with `initial_text`.
  void open_action_argument(CommandEntry entry, std::string initial_text);
  // The entry whose argument is being asked for, while the prompt is open.
  const CommandEntry* prompt_entry() const { return prompt_ ? &*prompt_ : nullptr; }

  PaletteResponse handle_event(const Event& event, const EventCtx& ctx);

  // The keys the palette claims while open.
  std::vector<ControlBinding> control_action_bindings() const;
  // The entry that ran, handed over once.
  std::optional<PaletteInvocation> take_invocation();
  // Why the last entry could not run (its encoder refused the text), until the next event.
  const std::optional<std::string>& error() const { return error_; }

  Size desired_size(const TextRenderer& text, const Theme& theme) const;
  // Places the palette (its filter field and rows) in `rect`, measured as it will be drawn.
  void apply_layout_external(Rect rect, const TextRenderer& text, const Theme& theme);
  Rect rect() const { return rect_; }
  void draw(Scene& scene, const Affine& t, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) const;

 private:
  CommandPalette() = default;
  void run(const CommandEntry& entry, std::optional<std::string> text);
  void reset_field(std::string text);

  struct Metrics {
    double padding, field_height, row_height, body;
  };
  static Metrics metrics(const TextRenderer& text, const Theme& theme);

  std::vector<CommandEntry> entries_;
  bool open_ = false;
  TextInput filter_ = TextInput::local();
  std::size_t cursor_ = 0;
  std::optional<CommandEntry> prompt_;
  std::optional<std::size_t> confirming_;
  std::optional<PaletteInvocation> invocation_;
  std::optional<std::string> error_;
  // The first row shown: the list scrolls so that the cursor stays visible.
  std::size_t first_row(std::size_t count) const;

  Rect rect_;
  // Where the rows are laid out: the top of the first row and the row height.
  double rows_top_ = 0;
  double row_height_ = 0;
};

}  // namespace kesp_ui
