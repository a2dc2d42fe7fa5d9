// One node of an application's accessibility tree: what a screen reader announces for a part of the
// window (role, label, description, value), where it is (bounds in window pixels), where it stands in
// its set, its state flags and its children. The toolkit's bridge reads the whole tree from the
// application object each time it needs it; a node keeps its `numeric_id` from frame to frame when the
// application derives it from the node's `id`.
//
// Positions in a set are counted from 1; 0 means the node is not part of a set.
//
//   auto tab = kesp_ui::a11y::AccessNode{.role = kesp_ui::a11y::Role::Tab, .label = "Sheet1"};
//   auto tabs = kesp_ui::a11y::AccessNode{.role = kesp_ui::a11y::Role::TabList, .label = "Sheets"}
//                   .with_children({tab});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kesp_ui/geometry.h"

namespace kesp_ui::a11y {

// Role values are stored by applications and the bridge as numbers, so each keeps its value.
enum class Role : std::uint8_t {
  Unknown = 0,
  Toolbar = 4,
  TabList = 5,
  Tab = 6,
  Group = 8,
  Article = 9,
  Grid = 10,
  Row = 11,
  Cell = 12,
  Button = 17,
  TextInput = 25,
  Application = 36,
};

// What an assistive technology asks of a node. Applications act on the first two and decline the rest.
enum class ActionKind : std::uint8_t {
  Activate = 0,  // press, open or select the node
  Focus = 1,     // move the keyboard focus to the node
  ScrollIntoView = 2,
  ShowMenu = 3,
};

struct AccessNode {
  Role role = Role::Unknown;
  std::string label{};
  std::string description{};
  std::optional<std::string> value{};
  std::string id{};
  std::uint64_t numeric_id = 0;
  Rect bounds{};
  std::uint32_t position_in_set = 0;
  std::uint32_t set_size = 0;
  bool selected = false;
  bool focused = false;
  bool busy = false;
  std::vector<AccessNode> children{};

  AccessNode with_children(std::vector<AccessNode> nodes) && {
    children = std::move(nodes);
    return std::move(*this);
  }
  AccessNode with_optional_value(std::optional<std::string> v) && {
    value = std::move(v);
    return std::move(*this);
  }

  friend bool operator==(const AccessNode&, const AccessNode&) = default;
};

}  // namespace kesp_ui::a11y
