// The toolkit's persistence opener: where the toolkit keeps an application's own window state. The
// launch configuration carries an opener so that a suite shell can substitute its own; the launcher
// opens it once per window and hands the result to the application through `app::App`.
//
//   auto store = kesp_ui::persist::open("so.kesp.sheets");   // ~/.local/state/kesp/so.kesp.sheets
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace kesp_ui::persist {

struct PersistStore {
  std::filesystem::path folder;  // not created until something is written there
  friend bool operator==(const PersistStore&, const PersistStore&) = default;
};

struct PersistError {
  std::string message;
  friend bool operator==(const PersistError&, const PersistError&) = default;
};

using Opener = std::function<tl::expected<PersistStore, PersistError>(std::string_view app_id)>;

// "$XDG_STATE_HOME/kesp/<app id>" when that variable is set and not empty, else
// "$HOME/.local/state/kesp/<app id>"; an error without a home, or for an empty app id or one holding
// "/" or "..".
tl::expected<PersistStore, PersistError> open(std::string_view app_id);

}  // namespace kesp_ui::persist
