/*
 * Checks text_scale_from against a table of cases, each made of an environment override value and
 * an optional settings file path. The settings files are first written into a per-process
 * temporary folder. The expected results read as a precedence: a parsable override wins, then a
 * numeric "text_scale" in a settings object, then 1.0. Values are kept within 0.5..4.0, and NaN
 * reads as 1.0.
 */
#include "text_scale.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace {

using kesp_ui::text_scale_from;

TEST(TextScale, OverrideThenSettingsThenOneClampedLikeTheRenderer) {
  // The process id in the folder name keeps concurrent test runs from sharing files.
  const auto dir = std::filesystem::temp_directory_path() / ("kesp_ui_text_scale_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const char* text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any case reads it.
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  const auto two = write("two.json", R"({"locale": {"currency": "EUR"}, "text_scale": 2})");
  const auto big = write("big.json", R"({"text_scale": 12.5})");
  const auto text = write("text.json", R"({"text_scale": "1.5"})");
  const auto array = write("array.json", R"([{"text_scale": 2}])");
  const auto broken = write("broken.json", R"({"text_scale": 2)");
  const auto none = write("none.json", R"({"locale": "USD"})");
  // Never written, so it stands for a settings file that does not exist.
  const auto missing = dir / "missing.json";
  struct Case {
    const char* what;
    std::optional<std::string_view> env;
    std::optional<std::filesystem::path> settings;
    double expected;
  };
  const Case cases[] = {
      {"nothing at all", std::nullopt, std::nullopt, 1.0},
      {"settings number", std::nullopt, two, 2.0},
      {"settings clamped", std::nullopt, big, 4.0},
      {"settings text is not a number", std::nullopt, text, 1.0},
      {"settings array", std::nullopt, array, 1.0},
      {"settings broken", std::nullopt, broken, 1.0},
      {"settings without the entry", std::nullopt, none, 1.0},
      {"settings file missing", std::nullopt, missing, 1.0},
      {"override wins", "1.5", two, 1.5},
      {"override with spaces", " 1.25 ", two, 1.25},
      {"override clamped low", "0.1", two, 0.5},
      {"override clamped high", "9", std::nullopt, 4.0},
      {"override not a number falls back to settings", "large", two, 2.0},
      {"empty override falls back to settings", "", two, 2.0},
      {"override nan counts as 1", "nan", two, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(text_scale_from(c.env, c.settings), c.expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
