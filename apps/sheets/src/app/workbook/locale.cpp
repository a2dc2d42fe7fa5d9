#include "app/workbook/locale.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <settings_store/settings_path.h>

#include "app/workbook/workbook_model.h"

namespace sheets::app {

EffectiveLocale overlay_locale(const doc::DocSettings& settings, const actions::Locale& suite) {
  return EffectiveLocale{settings.time_format.value_or(suite.time_format),
                         settings.date_format.value_or(suite.date_format), settings.currency.value_or(suite.currency)};
}

EffectiveLocale effective_locale(const WorkbookModel& workbook) {
  return overlay_locale(workbook.derived.settings, workbook.suite_locale);
}

model::Currency workbook_currency(const WorkbookModel& workbook) {
  return workbook_currency(workbook.derived.settings, workbook.suite_locale);
}

model::Currency workbook_currency(const doc::DocSettings& settings, const actions::Locale& suite) {
  return overlay_locale(settings, suite).currency;
}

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
