// The tree of addressable resources that an application offers to the suite: each resource has an
// address, a kind, a title, child resources and the actions (`ActionSpec`s) that apply to it.
//
// `with_child` and `with_action` append and keep the order of appending, which is the order the suite
// shows. `flatten` lists every action of a tree in a stable depth-first order: a resource's own
// actions first, then those of each child in turn, recursively; each flat action carries its address
// and the encoded address as its id.
//
//   auto root = kesp_actions::Resource{"sheets.workbook", "sheets.workbook", "Workbook"}
//                   .with_action(new_sheet_spec)
//                   .with_child(sheet);
//   auto flat = kesp_actions::resource::flatten({root});   // new_sheet first, then the sheet's actions
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kesp_actions/action_address.h"
#include "kesp_actions/action_description.h"
#include "kesp_actions/encoded_action.h"

namespace kesp_actions {

struct Resource {
  std::string address{};
  std::string kind{};
  std::string title{};
  std::vector<Resource> children{};
  std::vector<ActionSpec> actions{};
  // A longer text that surfaces may show under the title.
  std::optional<std::string> description{};

  Resource with_action(ActionSpec spec) &&;
  Resource with_child(Resource child) &&;
};

struct FlatAction {
  std::string id{};         // `address.encode()`
  ActionAddress address{};  // the resource's address and the action spec's id
  std::string resource_kind{};
  std::string resource_title{};
  ActionSpec spec{};
};

namespace resource {

// The input prompt for a spec: a text encoder, or an argument encoder with one argument, prompts for
// one text; an argument encoder without arguments prompts for nothing; with several, for a form.
ActionInput derive_input(const std::vector<ActionArgument>& arguments, const ActionEncoder& encoder,
                         std::string_view placeholder);

// The same action filed under `type_id`; the payload is untouched.
EncodedAction enforce_operation_type(EncodedAction action, std::string_view type_id);

std::vector<FlatAction> flatten(const std::vector<Resource>& resources);

}  // namespace resource
}  // namespace kesp_actions
