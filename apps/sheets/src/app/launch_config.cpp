/*
 * Fills the toolkit's launch configuration with this program's functions and decides the window's
 * claim on the data folder. Only a lock that another process already holds refuses the window,
 * with the lock's own text; no store path, or any other failure to lock, gives an empty holder and
 * the window opens anyway.
 */
#include "app/launch_config.h"

#include "actions/typed_dispatch.h"
#include "app/shots.h"
#include "doc/persistence_lock.h"
#include "doc/store_path.h"

namespace sheets::app {

void register_actions(kesp_ui::app::App& app) { actions::register_sheets_action_type(app.action_registry_mut()); }

kesp_ui::launch::WindowSize default_window_size() { return {1280, 800}; }

tl::expected<std::shared_ptr<void>, std::string> claim_data_folder() {
  const std::optional<std::filesystem::path> store = doc::workbook_store_path();
  // No store path: an empty holder, so the window opens with nothing locked.
  if (!store) return std::shared_ptr<void>();
  auto lock = doc::lock_data_folder(store->parent_path());
  // The lock moves into a shared holder typed as void, which the launcher keeps without needing to
  // know the lock's type.
  if (lock) return std::make_shared<doc::FolderLock>(std::move(*lock));
  if (lock.error().held_elsewhere) return tl::unexpected(std::move(lock.error().text));
  // A folder that cannot hold the lock cannot hold a save either; the window says so when it saves.
  return std::shared_ptr<void>();
}

kesp_ui::launch::LaunchConfig sheets_launch_config() {
  kesp_ui::launch::LaunchConfig config;
  config.app_id = std::string(kAppId);
  config.shell_lists = {};
  config.shot_scenarios.assign(kShotScenarioNames.begin(), kShotScenarioNames.end());
  config.make_app = make_app;
  config.render_shot = render_shot;
  config.register_actions = register_actions;
  config.default_window_size = default_window_size;
  config.shell_flag_b = [] { return true; };
  config.persistence_opener = kesp_ui::persist::open;
  config.shell_flags = {1, 0, 1, 1};
  config.claim_window = claim_data_folder;
  return config;
}

}  // namespace sheets::app
