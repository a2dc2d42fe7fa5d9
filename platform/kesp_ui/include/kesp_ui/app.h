// The handle the launcher gives the application while it starts: the action registry in which the
// application registers its decoders, and the persistence store the launcher opened for it.
//
//   void register_actions(kesp_ui::app::App& app) {
//     register_sheets_action_type(app.action_registry_mut());
//   }
#pragma once

#include <optional>

#include <kesp_actions/action_registry.h>

#include "kesp_ui/persist.h"

namespace kesp_ui::app {

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  kesp_actions::ActionRegistry& action_registry_mut() { return registry_; }
  const kesp_actions::ActionRegistry& action_registry() const { return registry_; }

  const std::optional<persist::PersistStore>& persistence() const { return store_; }
  void set_persistence(std::optional<persist::PersistStore> store) { store_ = std::move(store); }

 private:
  kesp_actions::ActionRegistry registry_;
  std::optional<persist::PersistStore> store_;
};

}  // namespace kesp_ui::app
