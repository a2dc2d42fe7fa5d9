// The location of the suite's settings file, a JSON text shared by every application of the suite
// (it holds, among others, the "locale" entry). The file itself may not exist; callers read it leniently.
//
//   if (auto path = settings_store::settings_path()) read_locale_from(*path);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace settings_store {

// "$XDG_CONFIG_HOME/kesp/settings.json" when that variable is set and not empty, else
// "$HOME/.config/kesp/settings.json"; absent when there is no home folder either.
std::optional<std::filesystem::path> settings_path();

// The same rule over given values, for callers that already read the environment (and for tests).
// An absent or empty value counts as unset.
std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home);

}  // namespace settings_store
