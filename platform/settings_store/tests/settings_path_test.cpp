/*
 * Tests the path rule over given values, its reading of the real environment, and
 * read_settings_text over files written to a per-process temporary folder. The path cases expect a
 * non-empty XDG_CONFIG_HOME to win, then a fallback to HOME/.config, and no path when neither is
 * usable. The file cases expect the bytes back unchanged, including CR, LF and an embedded NUL.
 * They expect no text for a file over the cap, a missing file or a folder.
 */
#include "settings_store/settings_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

using Opt = std::optional<std::string_view>;

TEST(SettingsPath, PrefersANonEmptyConfigHomeThenFallsBackToHome) {
  struct Case {
    const char* what;
    Opt xdg;
    Opt home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"config home wins", "/cfg", "/home/ann", "/cfg/kesp/settings.json"},
      {"config home without home", "/cfg", std::nullopt, "/cfg/kesp/settings.json"},
      {"empty config home falls back", "", "/home/ann", "/home/ann/.config/kesp/settings.json"},
      {"unset config home falls back", std::nullopt, "/home/ann", "/home/ann/.config/kesp/settings.json"},
      {"no home at all", std::nullopt, std::nullopt, std::nullopt},
      {"empty home is no home", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = settings_store::settings_path_from(c.xdg, c.home);
    if (c.expected) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), *c.expected);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(SettingsPath, ReadsTheProcessEnvironment) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The old value is copied before setenv, since the pointer getenv returned may not stay valid
  // once the environment changes.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/tmp/settings-path-test", 1);
  auto got = settings_store::settings_path();
  // The environment is restored before the assertions, so a failing ASSERT cannot return early and
  // leave the variable set for later tests.
  if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->string(), "/tmp/settings-path-test/kesp/settings.json");
}

TEST(SettingsFile, ReadsTheWholeTextUpToTheCapAndNothingElse) {
  const auto dir = std::filesystem::temp_directory_path() / ("settings_file_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  // The explicit length of 11 keeps the embedded NUL and the trailing x; without it the string
  // would end at the NUL.
  const std::string small("{\"a\":1}\r\n\0x", 11);
  const std::string at_cap(settings_store::kMaxSettingsBytes, ' ');
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a small file, bytes as they are", write("small.json", small), small},
      {"an empty file", write("empty.json", ""), ""},
      {"a file of exactly the cap", write("at_cap.json", at_cap), at_cap},
      {"one byte over the cap", write("over_cap.json", at_cap + " "), std::nullopt},
      {"no file", dir / "missing.json", std::nullopt},
      {"a folder", dir, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(settings_store::read_settings_text(c.path), c.expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
