#include "settings_store/settings_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_CONFIG_HOME", "/tmp/settings-path-test", 1);
  auto got = settings_store::settings_path();
  if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->string(), "/tmp/settings-path-test/kesp/settings.json");
}

}  // namespace
