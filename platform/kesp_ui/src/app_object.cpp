/*
 * Supplies the default behaviour of an AppObject: it fills its parent's layout area, draws
 * nothing, handles no events, reports no damage, resources or action resources, and answers every
 * dispatch, begin and cancel with "not handled" or an empty result. Some methods are built on
 * others: draw_with_presence forwards to draw_window, dispatch_result converts
 * dispatch_operation's outcome, begin forwards to begin_operation, and operation_kind_set and
 * any_binding are derived from operation_kinds and control_bindings.
 */
#include "kesp_ui/app_object.h"

#include <algorithm>

namespace kesp_ui {

void AppObject::tick(State& state, FrameCtx& frame) {
  (void)state;
  (void)frame;
}

widget::layout::NodeId AppObject::build_layout(LayoutCtx& ctx) {
  using widget::layout::Dimension;
  // The leaf asks for all of the parent's width and height, so the object covers the whole area it
  // is placed in.
  const auto node = ctx.tree.new_leaf({.width = Dimension::percent(100), .height = Dimension::percent(100)});
  (void)ctx.tree.add_child(ctx.parent, node);
  // Binds the new node to this object; the returned id is the node now held by ctx.parent.
  ctx.tree.bind_widget(node, *this);
  return node;
}

void AppObject::apply_layout(const widget::layout::Layout& layout, Point origin) {
  // layout.location is relative to the parent, so the parent's origin is added: origin (10, 20)
  // with location (5, 5) puts the rect's corner at (15, 25).
  const Point at{origin.x + layout.location.x, origin.y + layout.location.y};
  rect_ = Rect::from_origin_size(at, layout.size);
}

void AppObject::draw_window(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
                            DrawCtx& ctx) {
  (void)scene, (void)t, (void)text, (void)theme, (void)ctx;
}

void AppObject::draw_with_presence(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
                                   DrawCtx& ctx, const PresenceCtx& presence) {
  (void)presence;
  // The presence context is not used, so drawing with presence looks exactly like draw_window.
  draw_window(scene, t, text, theme, ctx);
}

void AppObject::handle_event(State& state, const Event& event, EventCtx& ctx) {
  (void)state, (void)event;
  // Reports the event as not handled.
  ctx.handled = false;
}

void AppObject::damage(std::vector<Rect>& out) const { (void)out; }

std::set<std::string> AppObject::operation_kind_set() const {
  // Copying into a set orders the kinds and drops duplicates.
  const auto kinds = operation_kinds();
  return {kinds.begin(), kinds.end()};
}

bool AppObject::activate_access_id(std::string_view id, a11y::ActionKind kind, State& state) {
  (void)id, (void)kind, (void)state;
  return false;
}

bool AppObject::any_binding() const {
  const auto bindings = control_bindings();
  // True when at least one binding is set; false when there are no bindings.
  return std::any_of(bindings.begin(), bindings.end(), [](const ControlBinding& b) { return b.is_set(); });
}

std::vector<kesp_actions::Resource> AppObject::resource_list(const State& state) const {
  (void)state;
  return {};
}

std::optional<kesp_actions::Resource> AppObject::open_resource(const State& state, std::string_view address) const {
  (void)state, (void)address;
  return std::nullopt;
}

ActionResources AppObject::action_resources(bool contextual, bool global) const {
  (void)contextual, (void)global;
  return {};
}

DispatchResult AppObject::dispatch_operation(State& state, kesp_actions::DispatchKind kind,
                                             const kesp_actions::EncodedAction& action) {
  (void)state, (void)kind, (void)action;
  return OperationNotHandled{};
}

OperationResult AppObject::dispatch_result(State& state, kesp_actions::DispatchKind kind,
                                           const kesp_actions::EncodedAction& action) {
  // A DispatchHandled outcome becomes BeginCompleted, and every other alternative is returned
  // unchanged, so each of them must convert to OperationResult.
  return std::visit(
      [](auto&& r) -> OperationResult {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, DispatchHandled>) return BeginCompleted{};
        else return r;
      },
      dispatch_operation(state, kind, action));
}

BeginResult AppObject::begin_operation(State& state, const OperationId& id, kesp_actions::DispatchKind kind,
                                       const kesp_actions::EncodedAction& action) {
  (void)state, (void)id, (void)kind, (void)action;
  return OperationNotHandled{};
}

BeginResult AppObject::begin(State& state, const OperationId& id, kesp_actions::DispatchKind kind,
                             const kesp_actions::EncodedAction& action) {
  // Adds nothing to begin_operation.
  return begin_operation(state, id, kind, action);
}

std::optional<OperationOutcome> AppObject::cancel_operation(State& state, const OperationId& id, bool cancel) {
  (void)state, (void)id, (void)cancel;
  return std::nullopt;
}

void AppObject::close(State& state) { (void)state; }

}  // namespace kesp_ui
