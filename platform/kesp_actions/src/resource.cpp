/*
 * Builds a tree of resources that carry action specs and flattens it into one list, each action
 * keyed by its encoded address. It also chooses how an action's input is gathered from its
 * arguments and its encoder.
 */
#include "kesp_actions/resource.h"

#include <utility>

namespace kesp_actions {

Resource Resource::with_action(ActionSpec spec) && {
  actions.push_back(std::move(spec));
  return std::move(*this);
}

Resource Resource::with_child(Resource child) && {
  children.push_back(std::move(child));
  return std::move(*this);
}

namespace resource {
namespace {

// Depth-first: all of a node's own actions come before any action of its children, whatever order
// the builder calls were made in.
void flatten_into(const Resource& node, std::vector<FlatAction>& out) {
  for (const ActionSpec& spec : node.actions) {
    ActionAddress address{node.address, spec.id};
    std::string id = address.encode();
    out.push_back(FlatAction{std::move(id), std::move(address), node.kind, node.title, spec});
  }
  for (const Resource& child : node.children) flatten_into(child, out);
}

}  // namespace

ActionInput derive_input(const std::vector<ActionArgument>& arguments, const ActionEncoder& encoder,
                         std::string_view placeholder) {
  // A text encoder always gets one text field: the first argument, or a required field named
  // value_argument with an empty label when there are no arguments.
  if (encoder.takes_text()) {
    if (arguments.empty()) return TextInput{std::string(value_argument), "", std::string(placeholder), true};
    const ActionArgument& first = arguments.front();
    return TextInput{first.name, first.label, std::string(placeholder), first.required};
  }
  if (arguments.empty()) return NoInput{};
  // An arguments encoder gets no input for zero arguments, a text field for one and a form with
  // all of them for more.
  if (arguments.size() == 1) {
    const ActionArgument& only = arguments.front();
    return TextInput{only.name, only.label, std::string(placeholder), only.required};
  }
  return FormInput{arguments, std::string(placeholder)};
}

EncodedAction enforce_operation_type(EncodedAction action, std::string_view type_id) {
  action.type_id = std::string(type_id);
  return action;
}

std::vector<FlatAction> flatten(const std::vector<Resource>& resources) {
  std::vector<FlatAction> out;
  for (const Resource& root : resources) flatten_into(root, out);
  return out;
}

}  // namespace resource
}  // namespace kesp_actions
