#include "settings_store/settings_path.h"

#include <cstdlib>

namespace settings_store {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::optional<std::filesystem::path> settings_path_from(std::optional<std::string_view> xdg_config_home,
                                                        std::optional<std::string_view> home) {
  if (xdg_config_home && !xdg_config_home->empty()) {
    return std::filesystem::path(*xdg_config_home) / "kesp" / "settings.json";
  }
  if (home && !home->empty()) return std::filesystem::path(*home) / ".config" / "kesp" / "settings.json";
  return std::nullopt;
}

std::optional<std::filesystem::path> settings_path() {
  return settings_path_from(env("XDG_CONFIG_HOME"), env("HOME"));
}

}  // namespace settings_store
