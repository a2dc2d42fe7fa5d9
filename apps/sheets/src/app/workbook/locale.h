// Which currency, date style and time style apply: the workbook's own settings where they are set, the
// suite's locale setting otherwise. The suite's setting is the "locale" entry of the suite's settings
// file (app/workbook/suite_locale.h), read until the workbook is open.
//
//   EffectiveLocale l = effective_locale(app.workbook);   // {H24, Long, EUR}
//   workbook_currency(app.workbook) == model::Currency::EUR
#pragma once

#include "actions/locale.h"
#include "doc/settings.h"
#include "model/locale_enums.h"

namespace sheets::app {

struct WorkbookModel;

struct EffectiveLocale {
  model::TimeFormat time_format = model::TimeFormat::H24;
  model::DateFormat date_format = model::DateFormat::ISO;
  model::Currency currency = model::Currency::USD;

  friend bool operator==(const EffectiveLocale&, const EffectiveLocale&) = default;
};

EffectiveLocale overlay_locale(const doc::DocSettings& settings, const actions::Locale& suite);
EffectiveLocale effective_locale(const WorkbookModel& workbook);
model::Currency workbook_currency(const WorkbookModel& workbook);
// The same for settings and a suite locale of their own (as a worker reads them).
model::Currency workbook_currency(const doc::DocSettings& settings, const actions::Locale& suite);

}  // namespace sheets::app
