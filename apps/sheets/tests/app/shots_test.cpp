#include "app/shots.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "actions/typed_dispatch.h"
#include "app/launch_config.h"
#include "app_fixture.h"

namespace sheets::app {
namespace {

using testing::TempFolder;
namespace launch = kesp_ui::launch;

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 24u);
  if (bytes.size() < 24) return {0, 0};
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
  };
  return {be32(16), be32(20)};
}

TEST(Shots, WritesAPngOfTheRequestedSize) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::optional<launch::WindowSize> size;
    std::optional<std::string> scenario;
    std::pair<std::uint32_t, std::uint32_t> expected;
  };
  const Case cases[] = {
      {"default size", std::nullopt, std::nullopt, {1280, 800}},
      {"given size", launch::WindowSize{640, 360}, "summary", {640, 360}},
      {"unknown scenario", std::nullopt, "no-such-scenario", {1280, 800}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto path = folder.path() / "nested" / ("shot" + std::to_string(n++) + ".png");
    ::testing::internal::CaptureStdout();
    const launch::ShotOutcome outcome = render_shot(launch::ShotRequest{path, c.scenario, c.size});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, launch::ShotOutcome(launch::ShotWritten{})) << c.what;
    EXPECT_EQ(out, "sheets: wrote shot to " + path.string() + "\n") << c.what;
    EXPECT_EQ(png_size(path), c.expected) << c.what;
  }
  EXPECT_EQ(render_shot(launch::ShotRequest{}), launch::ShotOutcome(launch::ShotNotRequested{}));
}

TEST(Shots, AWriteFailureIsReported) {
  TempFolder folder;
  std::ofstream(folder.path() / "file") << "x";
  const launch::ShotOutcome outcome = render_shot(launch::ShotRequest{folder.path() / "file" / "shot.png", {}, {}});
  const auto* failed = std::get_if<launch::ShotFailed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message.starts_with("Sheets screenshot failed: ")) << failed->message;
}

TEST(LaunchConfig, WhatTheProgramHandsTheLauncher) {
  const launch::LaunchConfig config = sheets_launch_config();
  EXPECT_EQ(config.app_id, "so.kesp.sheets");
  EXPECT_EQ(config.app_id.size(), 14u);
  for (const auto& list : config.shell_lists) EXPECT_TRUE(list.empty());
  ASSERT_EQ(config.shot_scenarios.size(), 20u);
  EXPECT_EQ(config.shot_scenarios[0], "file");
  EXPECT_EQ(config.shot_scenarios[11], "fillseries");
  EXPECT_EQ(config.shot_scenarios[12], "scrollbars");
  EXPECT_EQ(config.shot_scenarios[19], "comments");
  ASSERT_TRUE(config.default_window_size);
  EXPECT_EQ(config.default_window_size(), (launch::WindowSize{1280, 800}));
  ASSERT_TRUE(config.shell_flag_b);
  EXPECT_TRUE(config.shell_flag_b());
  EXPECT_FALSE(config.shell_flag_a);
  EXPECT_EQ(config.shell_flags, (std::array<std::uint8_t, 4>{1, 0, 1, 1}));
  ASSERT_TRUE(config.make_app);
  const auto object = config.make_app();
  EXPECT_EQ(object->type_name(), "sheets::app::SheetsApp");
  EXPECT_TRUE(config.render_shot && config.persistence_opener);

  kesp_ui::app::App app;
  config.register_actions(app);
  const auto decoded =
      app.action_registry().decode(actions::encode_sheets_action_payload(actions::SheetsAction::add_sheet("X")));
  EXPECT_TRUE(decoded) << decoded.error().display();
}

}  // namespace
}  // namespace sheets::app
