// The location of the suite's settings file, a JSON text shared by every application of the suite
// (it holds, among others, the "locale" entry), and the one way to read it. The file itself may not
// exist; callers read it leniently.
//
//   if (auto path = settings_store::settings_path()) read_locale_from(*path);
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings_store {

// "$XDG_CONFIG_HOME/kesp/settings.json" when that variable is set and not empty, else
// "$HOME/.config/kesp/settings.json"; absent when there is no home folder either.
std::optional<std::filesystem::path> settings_path();

// The same rule over given values, for callers that already read the environment (and for tests).
// An absent or empty value counts as unset.
std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home);

// A settings file is small; one far larger than any the suite writes is not read at all.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// The whole text of the settings file at `path`; absent when it cannot be read (no file, a folder, a
// read error) or holds more than `kMaxSettingsBytes` bytes.
std::optional<std::string> read_settings_text(const std::filesystem::path& path);

}  // namespace settings_store
