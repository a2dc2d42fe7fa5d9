/*
 * Holds named text arguments, an encoder wrapping either an arguments-based or a text-based
 * function, and chainable ActionSpec markers. Either kind of encoder works through either entry
 * point: encode pulls the text out of the arguments under value_argument, and encode_text wraps
 * the text into arguments under that name. The function sits in a shared const variant, so copies
 * of an encoder call the same function.
 */
#include "kesp_actions/action_description.h"

#include <cassert>
#include <type_traits>
#include <utility>

namespace kesp_actions {

ActionArgs& ActionArgs::set_text(std::string name, std::string value) {
  // A second set_text for the same name replaces the earlier value.
  texts_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  auto it = texts_.find(name);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

ActionEncoder ActionEncoder::from_args(ArgsEncoderFn fn) {
  return ActionEncoder(std::make_shared<const Fn>(std::in_place_index<0>, std::move(fn)));
}

ActionEncoder ActionEncoder::from_text(TextEncoderFn fn) {
  return ActionEncoder(std::make_shared<const Fn>(std::in_place_index<1>, std::move(fn)));
}

// Index 1 is the text alternative, matching from_text's in_place_index<1>; an empty encoder
// reports false.
bool ActionEncoder::takes_text() const { return fn_ != nullptr && fn_->index() == 1; }

EncodedAction ActionEncoder::encode(const ActionArgs& args) const {
  assert(fn_ != nullptr && "encode on an empty ActionEncoder");
  if (const auto* by_args = std::get_if<ArgsEncoderFn>(fn_.get())) return (*by_args)(args);
  // An absent value argument reaches the text function as an empty string.
  return std::get<TextEncoderFn>(*fn_)(args.text(value_argument).value_or(std::string()));
}

EncodedAction ActionEncoder::encode_text(std::string_view text) const {
  assert(fn_ != nullptr && "encode_text on an empty ActionEncoder");
  if (const auto* by_text = std::get_if<TextEncoderFn>(fn_.get())) return (*by_text)(text);
  ActionArgs args;
  args.set_text(std::string(value_argument), std::string(text));
  return std::get<ArgsEncoderFn>(*fn_)(args);
}

// The lvalue overloads mark a copy and leave the original spec unchanged.
ActionSpec ActionSpec::destructive() const& { return ActionSpec(*this).destructive(); }
ActionSpec ActionSpec::destructive() && {
  is_destructive = true;
  return std::move(*this);
}

ActionSpec ActionSpec::execution(Execution mode) const& { return ActionSpec(*this).execution(mode); }
ActionSpec ActionSpec::execution(Execution mode) && {
  execution_mode = mode;
  return std::move(*this);
}

ActionSpec ActionSpec::returns(Returns mode) const& { return ActionSpec(*this).returns(mode); }
ActionSpec ActionSpec::returns(Returns mode) && {
  return_mode = mode;
  return std::move(*this);
}

}  // namespace kesp_actions
