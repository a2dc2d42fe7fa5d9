/*
 * Tests how the suite locale is read from a settings file, how that file is found under the config
 * folder named by XDG_CONFIG_HOME, and how workbook settings overlay it. The locale entry may be
 * an object or an array. Any file that is missing, malformed, of the wrong shape or too large must
 * quietly yield the default Locale. The overlay takes each workbook setting that is set and fills
 * every unset one from the suite.
 */
#include "app/workbook/locale.h"

#include <gtest/gtest.h>
#include <settings_store/settings_path.h>

#include "app/app_fixture.h"
#include "app/workbook/suite_locale.h"

namespace sheets::app {
namespace {

using actions::Locale;
using actions::Measurement;
using testing::TempFolder;

// Each case gets its own fresh temp folder, so no file is left over from an earlier case.
TEST(SuiteLocale, ReadsTheLocaleEntryInBothFormsAndDefaultsSilently) {
  const Locale eur_long{model::Currency::EUR, model::DateFormat::Long, model::TimeFormat::H12, Measurement::Imperial};
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file at all
    Locale expected;
  };
  // The last case pads a valid entry with kMaxSettingsBytes spaces, so the file goes past the size
  // limit by the entry's length and must read as defaults even though it is valid JSON.
  const Case cases[] = {
      {"object form",
       R"({"theme":"dark","locale":{"currency":"EUR","date_format":"Long","time_format":"H12","measurement":"Imperial"}})",
       eur_long},
      {"array form", R"({"locale":["EUR","Long","H12","Imperial"]})", eur_long},
      {"no locale entry", R"({"theme":"dark"})", Locale{}},
      {"locale of the wrong shape", R"({"locale":["EUR","Long"]})", Locale{}},
      {"unknown currency", R"({"locale":["XYZ","Long","H12","Imperial"]})", Locale{}},
      {"not JSON", "locale = EUR", Locale{}},
      {"not an object", R"(["EUR","Long","H12","Imperial"])", Locale{}},
      {"empty file", "", Locale{}},
      {"no file", std::nullopt, Locale{}},
      {"a file larger than any the suite writes",
       R"({"locale":["EUR","Long","H12","Imperial"]})" + std::string(settings_store::kMaxSettingsBytes, ' '), Locale{}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const auto path = folder.path() / "settings.json";
    // An empty string still creates a zero-byte file, which is kept apart from the no-file case.
    if (c.file) std::ofstream(path) << *c.file;
    EXPECT_EQ(read_locale_file(path), c.expected) << c.what;
  }
  TempFolder folder;
  // A path that names a folder rather than a file also falls back to defaults.
  EXPECT_EQ(read_locale_file(folder.path()), Locale{}) << "a folder";
}

TEST(SuiteLocale, FindsTheSuiteSettingsFile) {
  TempFolder config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  EXPECT_EQ(read_suite_locale(), Locale{});
  std::filesystem::create_directories(config.path() / "kesp");
  // The array form lists currency, date format, time format and measurement, in that order.
  std::ofstream(config.path() / "kesp" / "settings.json") << R"({"locale":["GBP","EU","H24","Metric"]})";
  EXPECT_EQ(read_suite_locale().currency, model::Currency::GBP);
}

TEST(EffectiveLocale, WorkbookSettingsOverTheSuite) {
  const Locale suite{model::Currency::JPY, model::DateFormat::US, model::TimeFormat::H12, Measurement::Metric};
  using model::Currency;
  using model::DateFormat;
  using model::TimeFormat;
  // EffectiveLocale is ordered time, date, currency and has no measurement.
  EXPECT_EQ(overlay_locale(doc::DocSettings{}, suite), (EffectiveLocale{TimeFormat::H12, DateFormat::US, Currency::JPY}));
  EXPECT_EQ(overlay_locale(doc::DocSettings{TimeFormat::H24, DateFormat::EU, Currency::INR}, suite),
            (EffectiveLocale{TimeFormat::H24, DateFormat::EU, Currency::INR}));
  // Only the date is set here, so the time and the currency fall through to the suite's.
  EXPECT_EQ(overlay_locale(doc::DocSettings{std::nullopt, DateFormat::Long, std::nullopt}, suite),
            (EffectiveLocale{TimeFormat::H12, DateFormat::Long, Currency::JPY}));
}

}  // namespace
}  // namespace sheets::app
