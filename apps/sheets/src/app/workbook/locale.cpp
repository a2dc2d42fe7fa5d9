/*
 * Combines the workbook's own locale settings with the suite's locale, field by field.
 */
#include "app/workbook/locale.h"

#include "app/workbook/workbook_model.h"

namespace sheets::app {

EffectiveLocale overlay_locale(const doc::DocSettings& settings, const actions::Locale& suite) {
  // Each of time format, date format and currency comes from the workbook settings when set there,
  // from the suite locale otherwise.
  return EffectiveLocale{settings.time_format.value_or(suite.time_format),
                         settings.date_format.value_or(suite.date_format), settings.currency.value_or(suite.currency)};
}

EffectiveLocale effective_locale(const WorkbookModel& workbook) {
  return overlay_locale(workbook.derived.settings, workbook.suite_locale);
}

model::Currency workbook_currency(const WorkbookModel& workbook) {
  // Same result as `effective_locale(workbook).currency`.
  return workbook_currency(workbook.derived.settings, workbook.suite_locale);
}

model::Currency workbook_currency(const doc::DocSettings& settings, const actions::Locale& suite) {
  return overlay_locale(settings, suite).currency;
}

}  // namespace sheets::app
