/*
 * Exercises the screenshot path and the launcher configuration. `render_shot` turns a
 * `ShotRequest` into one of three outcomes: a written PNG, a failure message, or nothing
 * requested. The size of each written file is read back from its header. The editing scenarios are
 * applied to a fresh app state so the open editor can be checked, and every named scenario is
 * rendered at one size. Standard output is captured around each render because success prints a
 * line.
 */
#include "app/shots.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "actions/typed_dispatch.h"
#include "app/launch_config.h"
#include "app_fixture.h"
#include "grid/cell_editor.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using testing::AppFixture;
using testing::TempFolder;
namespace launch = kesp_ui::launch;

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path& path) {
  // Reads the whole file into memory; a missing file yields zero bytes, which the size check below
  // reports.
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 24u);
  // Fewer than 24 bytes cannot hold the width and height, so returning {0, 0} here avoids reading
  // past the end.
  if (bytes.size() < 24) return {0, 0};
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  // Big-endian read of four bytes; for example 00 00 05 00 gives 1280.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
  };
  // In the PNG standard, the IHDR width is stored at offset 16 and the height at offset 20.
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
    // The "nested" folder does not exist yet, so `render_shot` must create parent folders; the
    // counter keeps each case's file distinct.
    const auto path = folder.path() / "nested" / ("shot" + std::to_string(n++) + ".png");
    ::testing::internal::CaptureStdout();
    const launch::ShotOutcome outcome = render_shot(launch::ShotRequest{path, c.scenario, c.size});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, launch::ShotOutcome(launch::ShotWritten{})) << c.what;
    EXPECT_EQ(out, "sheets: wrote shot to " + path.string() + "\n") << c.what;
    // An unknown scenario still renders, at the default 1280 by 800, instead of failing.
    EXPECT_EQ(png_size(path), c.expected) << c.what;
  }
  // A request with no path produces no file and reports that no shot was asked for.
  EXPECT_EQ(render_shot(launch::ShotRequest{}), launch::ShotOutcome(launch::ShotNotRequested{}));
}

TEST(Shots, AWriteFailureIsReported) {
  TempFolder folder;
  // A plain file named "file" cannot be a folder, so writing "file/shot.png" beneath it must fail.
  std::ofstream(folder.path() / "file") << "x";
  const launch::ShotOutcome outcome = render_shot(launch::ShotRequest{folder.path() / "file" / "shot.png", {}, {}});
  const auto* failed = std::get_if<launch::ShotFailed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message.starts_with("Sheets screenshot failed: ")) << failed->message;
}

// The set-ups of the editing scenarios, checked on the application's state.
TEST_F(AppFixture, EditingScenariosOpenTheEditorAsAUserWould) {
  using Chars = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* scenario;
    std::string cell;
    std::string text;
    std::uint64_t caret;
    Chars selection;
    std::optional<grid::PointedRef> pointed;
  };
  const Case cases[] = {
      {"editing", "E2", "=SUM(B2:D2)", 11, std::nullopt, std::nullopt},
      {"pointmode", "C10", "=B2+C2", 6, std::nullopt, grid::PointedRef{4, 6}},
      {"fbarselect", "E2", "=SUM(B2:D2)", 10, Chars{{5, 10}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case starts from a new state in screenshot mode and runs one tick before its scenario,
    // so cases do not leak into each other.
    SheetsApp shot = new_app_state();
    shot.workbook.persistence->screenshot_mode = true;
    kesp_ui::State shot_state;
    run_tick(shot, shot_state.document, now);
    shot_scenario(std::string(c.scenario))(shot, shot_state);
    EXPECT_EQ(grid::selection_label(shot.view), c.cell) << c.scenario;
    ASSERT_TRUE(shot.view.editor) << c.scenario;
    EXPECT_EQ(model::cell_a1_name(shot.view.editor->col, shot.view.editor->row), c.cell) << c.scenario;
    EXPECT_EQ(shot.view.editor->text, c.text) << c.scenario;
    // The caret is a character index: "=SUM(B2:D2)" has 11 characters, so the editing case leaves
    // the caret at its end.
    EXPECT_EQ(grid::caret_char_index(shot.view), c.caret) << c.scenario;
    // Characters 5 up to 10 of "=SUM(B2:D2)" are "B2:D2", the referenced range.
    EXPECT_EQ(grid::editor_selection_chars(shot.view), c.selection) << c.scenario;
    EXPECT_EQ(shot.view.pointed_ref, c.pointed) << c.scenario;
    // The pointing flag must be set exactly when a pointed reference is expected.
    EXPECT_EQ(shot.view.pointing, c.pointed.has_value()) << c.scenario;
  }
  // The point cell is the last one clicked; the selected characters are the referenced range.
  SheetsApp shot = new_app_state();
  shot.workbook.persistence->screenshot_mode = true;
  kesp_ui::State shot_state;
  run_tick(shot, shot_state.document, now);
  // Running "fbarselect" on the same state after "pointmode" checks that one scenario applied over
  // another still yields its own selection.
  shot_scenario(std::string("pointmode"))(shot, shot_state);
  EXPECT_EQ(shot.view.point_cell, (model::CellRef{2, 1}));
  shot_scenario(std::string("fbarselect"))(shot, shot_state);
  EXPECT_EQ(grid::editor_selected_text(shot.view), "B2:D2");
}

// Every scenario renders; "charts" and "comments" are one set-up and give one image.
TEST(Shots, EveryScenarioRendersAndChartsEqualsComments) {
  TempFolder folder;
  for (const std::string_view name : kShotScenarioNames) {
    const auto path = folder.path() / (std::string(name) + ".png");
    ::testing::internal::CaptureStdout();
    const launch::ShotOutcome outcome =
        render_shot(launch::ShotRequest{path, std::string(name), launch::WindowSize{640, 400}});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, launch::ShotOutcome(launch::ShotWritten{})) << name;
    EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{640, 400})) << name;
  }
  auto bytes = [&](const char* name) {
    std::ifstream in(folder.path() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes("charts.png"), bytes("comments.png"));
  // A differing pair shows the byte comparison above can actually fail.
  EXPECT_NE(bytes("charts.png"), bytes("file.png"));
}

TEST(LaunchConfig, WhatTheProgramHandsTheLauncher) {
  const launch::LaunchConfig config = sheets_launch_config();
  EXPECT_EQ(config.app_id, "so.kesp.sheets");
  // 14 is the length of "so.kesp.sheets".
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
  // Decoding succeeds only if `register_actions` registered the sheets action payloads; on failure
  // the decode error is printed.
  const auto decoded =
      app.action_registry().decode(actions::encode_sheets_action_payload(actions::SheetsAction::add_sheet("X")));
  EXPECT_TRUE(decoded) << decoded.error().display();
}

}  // namespace
}  // namespace sheets::app
