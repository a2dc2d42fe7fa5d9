/*
 * Builds the settings file location from XDG_CONFIG_HOME or HOME and reads that file whole within
 * a size cap; settings_path reads the environment and hands the rest to settings_path_from.
 */
#include "settings_store/settings_path.h"

#include <cstdlib>
#include <fstream>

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

std::optional<std::string> read_settings_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the cap tells a file at the cap from a larger one without reading the rest.
  std::string text(kMaxSettingsBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() counts as a failed read: a short read sets eof and fail, which is the normal end of
  // a file under the cap.
  if (in.bad()) return std::nullopt;
  const auto length = static_cast<std::size_t>(in.gcount());
  // A full buffer of kMaxSettingsBytes + 1 bytes means at least one byte lies past the cap.
  if (length > kMaxSettingsBytes) return std::nullopt;
  text.resize(length);
  return text;
}

}  // namespace settings_store
