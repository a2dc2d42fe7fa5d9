/*
 * Picks the folder that holds an application's persisted state: XDG_STATE_HOME/kesp/<id>, or else
 * HOME/.local/state/kesp/<id>.
 */
#include "kesp_ui/persist.h"

#include <cstdlib>

namespace kesp_ui::persist {

tl::expected<PersistStore, PersistError> open(std::string_view app_id) {
  // Rejects ids that are empty or that contain a slash or ".." anywhere, so "a/b" and "x..y" both
  // fail.
  if (app_id.empty() || app_id.find('/') != std::string_view::npos || app_id.find("..") != std::string_view::npos) {
    return tl::unexpected(PersistError{"application id is not usable as a folder name"});
  }
  const char* state_home = std::getenv("XDG_STATE_HOME");
  // An empty variable counts as unset, so the next choice is tried.
  if (state_home != nullptr && *state_home != '\0') {
    return PersistStore{std::filesystem::path(state_home) / "kesp" / std::string(app_id)};
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return PersistStore{std::filesystem::path(home) / ".local" / "state" / "kesp" / std::string(app_id)};
  }
  return tl::unexpected(PersistError{"no home folder to keep application state in"});
}

}  // namespace kesp_ui::persist
