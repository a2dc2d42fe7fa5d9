// A control action that an open widget claims while it is open, with the key bound to it: an open
// command palette claims "next", "previous", "run" and "dismiss" so that the shell leaves those keys to
// it. A binding without a key names the control but claims nothing.
//
//   std::vector<kesp_ui::ControlBinding> b = object.control_bindings();
//   bool claims_keys = object.any_binding();   // some binding has a key
#pragma once

#include <optional>
#include <string>

#include "kesp_ui/events.h"

namespace kesp_ui {

struct ControlBinding {
  std::string action{};  // e.g. "palette.next"
  std::optional<KeyEvent> key{};

  bool is_set() const { return key.has_value(); }
  friend bool operator==(const ControlBinding&, const ControlBinding&) = default;
};

}  // namespace kesp_ui
