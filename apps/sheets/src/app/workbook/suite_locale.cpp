/*
 * Reads the "locale" entry of the suite's settings file. A default Locale comes back at any step
 * that fails: no settings path, no text, JSON that is no object, no entry, or an entry
 * from_settings_value rejects.
 */
#include "app/workbook/suite_locale.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <settings_store/settings_path.h>

namespace sheets::app {

actions::Locale read_locale_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = settings_store::read_settings_text(path);
  if (!text) return {};
  auto settings = actions::parse_settings_json(*text);
  if (!settings || !settings->is_object()) return {};
  const auto entry = settings->find("locale");
  if (entry == settings->end()) return {};
  auto locale = actions::Locale::from_settings_value(*entry);
  return locale ? *locale : actions::Locale{};
}

actions::Locale read_suite_locale() {
  const auto path = settings_store::settings_path();
  return path ? read_locale_file(*path) : actions::Locale{};
}

}  // namespace sheets::app
