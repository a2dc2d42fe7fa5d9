// The application-object interface: the table of operations through which the toolkit drives an
// application's window, always on the UI thread. Every operation but `type_name` has the toolkit's
// default, so an application overrides only what it does.
//
// Per frame the toolkit calls `tick`; when the window's size or text scale changed (and before the first
// frame) it rebuilds the layout (`build_layout`, then `apply_layout` with the computed rectangle); it
// draws (`draw_with_presence`, which by default calls `draw_window`) when `render_dirty` or `needs_frame`
// says so, repaints what `damage` lists (the whole window when it lists nothing) and then calls
// `clear_render_dirty`. Input goes to `handle_event`. When the window closes, `close` runs once with the
// state before the object is dropped.
//
//   class Hello final : public kesp_ui::AppObject {
//     std::string_view type_name() const override { return "demo::Hello"; }
//     void draw_window(kesp_ui::Scene& s, const kesp_ui::Affine& t, kesp_ui::TextRenderer& text,
//                      const kesp_ui::Theme& theme, kesp_ui::DrawCtx&) override { ... }
//   };
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <crdt/document.h>
#include <kesp_actions/dispatch_kind.h>
#include <kesp_actions/encoded_action.h>
#include <kesp_actions/resource.h>
#include <support/clock.h>

#include "kesp_ui/access_node.h"
#include "kesp_ui/control_binding.h"
#include "kesp_ui/events.h"
#include "kesp_ui/geometry.h"
#include "kesp_ui/layout.h"
#include "kesp_ui/operation.h"
#include "kesp_ui/palette_invocation.h"
#include "kesp_ui/presence.h"
#include "kesp_ui/scene.h"
#include "kesp_ui/search_provider.h"
#include "kesp_ui/state.h"
#include "kesp_ui/text_renderer.h"
#include "kesp_ui/theme.h"

namespace kesp_ui {

// Handed to `tick`.
struct FrameCtx {
  support::Instant now{};
  double scale_factor = 1.0;
  // Set by the application to close its window after this frame.
  bool close_requested = false;
  // What this frame draws with, when the caller knows it (the window does), so that an application can
  // measure text as its drawing will before it has drawn. Null otherwise.
  const TextRenderer* text = nullptr;
  const Theme* theme = nullptr;
  // Runs the window's next frame as soon as it can rather than at its regular time, for a worker whose
  // result the next tick takes in. Any thread may call it, any number of times, also after the window
  // has gone, when it does nothing. Empty where no window runs the frames.
  std::function<void()> wake{};
  void request_close() { close_requested = true; }
};

// Handed to `handle_event`.
struct EventCtx {
  // Physical pixels per window pixel: pointer and wheel positions are divided by it.
  double scale_factor = 1.0;
  support::Instant now{};
  // The application's answer: whether it used the event.
  bool handled = false;
};

// Handed to `build_layout`: the tree, the parent under which the object adds its node, and the theme.
struct LayoutCtx {
  widget::layout::LayoutTree& tree;
  widget::layout::NodeId parent;
  const Theme& theme;
};

// Handed to the drawing operations.
struct DrawCtx {
  PermissionContext permissions = PermissionContext::permissive();
  support::Instant now{};
};

// The action resources an object offers: the main list and a second one beside it.
struct ActionResources {
  std::vector<kesp_actions::Resource> resources;
  std::vector<kesp_actions::Resource> extra;
};

class AppObject {
 public:
  virtual ~AppObject() = default;

  // A stable name of the object's type, e.g. "demo::Hello".
  virtual std::string_view type_name() const = 0;
  // What the object is called in the accessibility tree; the type name by default.
  virtual std::string name() const { return std::string(type_name()); }

  virtual void tick(State& state, FrameCtx& frame);
  // Adds the object's node under `ctx.parent` and binds it to this object. Default: one leaf of 100%
  // of the parent's width and height.
  virtual widget::layout::NodeId build_layout(LayoutCtx& ctx);
  // The computed rectangle of the node built above: position relative to `origin`.
  virtual void apply_layout(const widget::layout::Layout& layout, Point origin);
  // The rectangle stored by `apply_layout`.
  virtual Rect rect() const { return rect_; }

  virtual void draw_window(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
                           DrawCtx& ctx);
  virtual void draw_with_presence(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
                                  DrawCtx& ctx, const PresenceCtx& presence);
  virtual void handle_event(State& state, const Event& event, EventCtx& ctx);

  // Whether the object animates and wants the next frame drawn even when nothing is dirty.
  virtual bool needs_frame() { return false; }
  virtual bool render_dirty() const { return false; }
  // Appends the rectangles to repaint.
  virtual void damage(std::vector<Rect>& out) const;
  virtual void clear_render_dirty() {}

  virtual void set_reduced_motion(bool reduced) { (void)reduced; }
  // The type ids of the operations the object parses itself.
  virtual std::vector<std::string> operation_kinds() const { return {}; }
  // Every operation kind the object answers for: its own kinds (and those of any child objects).
  // Default: the set of `operation_kinds`.
  virtual std::set<std::string> operation_kind_set() const;
  // What the object currently shows, for the shell's title (e.g. the active sheet's name).
  virtual std::optional<std::string> current_item() const { return std::nullopt; }
  // The document heads from before the first action dispatched since the last call, handed over once.
  virtual std::optional<crdt::Heads> take_heads_before() { return std::nullopt; }

  // The accessibility tree of the window. Default: an empty node of unknown role.
  virtual a11y::AccessNode accessibility_tree() const { return {}; }
  // An assistive technology asks for `kind` on the node with accessibility id `id`; true when the
  // object handled it. Default: false.
  virtual bool activate_access_id(std::string_view id, a11y::ActionKind kind, State& state);

  // The entry the user ran in the object's command palette, handed over once. Default: absent.
  virtual std::optional<PaletteInvocation> take_palette_invocation() { return std::nullopt; }
  // The control actions the object claims while an overlay of its own is open. Default: none.
  virtual std::vector<ControlBinding> control_bindings() const { return {}; }
  // Whether `control_bindings` has a binding that is set.
  virtual bool any_binding() const;

  // Every resource the object offers, as one flat list. Default: empty.
  virtual std::vector<kesp_actions::Resource> resource_list(const State& state) const;
  // The resource at `address` (a search hit's or another component's), while what it names still
  // exists in the document. Default: absent.
  virtual std::optional<kesp_actions::Resource> open_resource(const State& state, std::string_view address) const;
  // The search providers the object shares with the suite's search. Default: none.
  virtual std::vector<search::provider::SearchProviderHandle> shared_handles() const { return {}; }

  // The resources (with their action specs) the object offers the suite. `contextual` asks for what
  // applies to the current selection, `global` for the application's own tree.
  virtual ActionResources action_resources(bool contextual, bool global) const;

  // Operations of the object's own kinds (see operation.h). Defaults: not handled, no outcome.
  virtual DispatchResult dispatch_operation(State& state, kesp_actions::DispatchKind kind,
                                            const kesp_actions::EncodedAction& action);
  // `dispatch_operation` seen as a finished operation.
  OperationResult dispatch_result(State& state, kesp_actions::DispatchKind kind,
                                  const kesp_actions::EncodedAction& action);
  virtual BeginResult begin_operation(State& state, const OperationId& id, kesp_actions::DispatchKind kind,
                                      const kesp_actions::EncodedAction& action);
  // The lifecycle's second way in: always `begin_operation`.
  BeginResult begin(State& state, const OperationId& id, kesp_actions::DispatchKind kind,
                    const kesp_actions::EncodedAction& action);
  // Finish (`cancel` false) or cancel the operation `id`; gives its outcome once it has one.
  virtual std::optional<OperationOutcome> cancel_operation(State& state, const OperationId& id, bool cancel);

  // The window is closing: last chance to finish work on the document (a final save). Does nothing by
  // default.
  virtual void close(State& state);

 protected:
  Rect rect_;
};

}  // namespace kesp_ui
