/*
 * Tests SheetsApp as built by new_app_state: its starting status, flags and empty derived state.
 * It also covers what the app reports to its host: type name, current item, one-shot heads, dirty
 * state and damage, and whether it needs a frame. Further tests check how it builds and places its
 * layout, and that closing in screenshot mode queues no save.
 */
#include <gtest/gtest.h>
#include <kesp_ui/layout.h>
#include <kesp_ui/theme.h>

#include "app/sheets_app.h"
#include "app/workbook/commands.h"
#include "app_fixture.h"

namespace sheets::app {
namespace {

using testing::AppFixture;

// A fresh app has nothing loaded or open. Its settings are all unset and both generation counters
// are zero.
TEST(AppState, StartsAsANewWindow) {
  SheetsApp app = new_app_state();
  EXPECT_EQ(app.status.text, "Ready");
  EXPECT_EQ(app.status.bubble.duration(), std::chrono::milliseconds(1900));
  EXPECT_FALSE(app.status.pinned);
  EXPECT_TRUE(app.flags.chrome_dirty);
  EXPECT_FALSE(app.flags.load_started || app.flags.loading || app.flags.reduced_motion);
  EXPECT_FALSE(app.ready() || app.screenshot_mode());
  EXPECT_FALSE(app.chrome.overlays.open_menu || app.chrome.overlays.settings_open || app.chrome.overlays.tab_menu);
  EXPECT_FALSE(app.chrome.palette.is_open());
  EXPECT_FALSE(app.view.editor);
  EXPECT_EQ(app.chrome.text_scale, 1.0);
  EXPECT_EQ(app.workbook.derived.settings, (doc::DocSettings{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(app.workbook.suite_locale, actions::Locale{});
  EXPECT_EQ(app.workbook.persistence->generation, 0u);
  EXPECT_EQ(app.jobs.worker.generation, 0u);
  EXPECT_FALSE(app.workbook.derived.cache);
  EXPECT_EQ(editor_caret_index(app.view), std::nullopt);
}

// current_item reads the name at the active_sheet index, and gives nothing while the index is past
// the end of sheet_names.
TEST(AppState, OperationTable) {
  SheetsApp app = new_app_state();
  EXPECT_EQ(app.type_name(), "sheets::app::SheetsApp");
  EXPECT_EQ(app.name(), "SheetsApp");
  EXPECT_EQ(app.operation_kinds(), std::vector<std::string>{"sheets.operation"});
  EXPECT_EQ(app.current_item(), std::nullopt);
  app.workbook.derived.sheet_names = {"Budget", "Sales"};
  app.workbook.derived.active_sheet = 1;
  EXPECT_EQ(app.current_item(), "Sales");
  app.workbook.derived.active_sheet = 2;
  EXPECT_EQ(app.current_item(), std::nullopt);

  // take_heads_before hands out the stored heads once, then clears them.
  app.workbook.dispatch.heads_before = crdt::Heads{};
  EXPECT_EQ(app.take_heads_before(), crdt::Heads{});
  EXPECT_EQ(app.take_heads_before(), std::nullopt);

  // The frame flag makes the object dirty and damages its rectangle.
  EXPECT_TRUE(app.render_dirty());
  // While dirty, damage reports one rectangle. After clear_render_dirty it reports none.
  std::vector<kesp_ui::Rect> damage;
  app.damage(damage);
  EXPECT_EQ(damage.size(), 1u);
  app.clear_render_dirty();
  EXPECT_FALSE(app.render_dirty());
  damage.clear();
  app.damage(damage);
  EXPECT_TRUE(damage.empty());
  app.mark_frame_dirty();
  EXPECT_TRUE(app.render_dirty());

  // The bubble animates unless motion is reduced.
  const support::Instant now = support::now();
  // Fixes the clock so the bubble's animation is judged at one instant. A frame is needed only
  // after poke, and reduced motion suppresses it.
  app.workbook.persistence->services.now = [now] { return now; };
  EXPECT_FALSE(app.needs_frame());
  app.status.bubble.poke(now);
  EXPECT_TRUE(app.needs_frame());
  app.set_reduced_motion(true);
  EXPECT_TRUE(app.flags.reduced_motion);
  EXPECT_FALSE(app.needs_frame());
}

TEST(AppState, LayoutIsOneLeafAndSetsTheZoom) {
  SheetsApp app = new_app_state();
  kesp_ui::widget::layout::LayoutTree tree;
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  theme.text_scale = 1.5;
  kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
  // Clearing first lets the check below show that the theme's new text scale marks the app dirty.
  app.clear_render_dirty();
  const auto leaf = app.build_layout(ctx);
  EXPECT_TRUE(app.render_dirty()) << "a new zoom draws the window again";
  EXPECT_EQ(tree.children(tree.root()), std::vector<kesp_ui::widget::layout::NodeId>{leaf});
  ASSERT_EQ(tree.widget_records().size(), 1u);
  EXPECT_EQ(tree.widget_records()[0].second, &app);
  EXPECT_EQ(app.chrome.text_scale, 1.5);
  EXPECT_EQ(app.view.zoom, 1.5);
  ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, 640, 480));
  // The layout is 640 by 480 and is offset by {10, 20}. The rectangle is read as left, top, right,
  // bottom, which gives 10, 20, 650, 500.
  app.apply_layout(tree.layout(leaf), {10, 20});
  EXPECT_EQ(app.rect(), (kesp_ui::Rect{10, 20, 650, 500}));
  // The grid gets the band between the formula bar and the sheet tabs.
  EXPECT_EQ(app.view.grid_rect, app.chrome.layout.grid);
  EXPECT_EQ(app.chrome.layout.bounds, app.rect());
  // The grid starts 84 below the top and stops 38 above the bottom, at 104 and 462.
  EXPECT_EQ(app.view.grid_rect, (kesp_ui::Rect{10, 20 + 84, 650, 500 - 38}));
}

class AppClose : public AppFixture {};

// Screenshot mode leaves the status at "Ready" and queues no persistence job on close.
TEST_F(AppClose, CloseInScreenshotModeSavesNothing) {
  app.close(state);
  EXPECT_EQ(app.status.text, "Ready");
  EXPECT_FALSE(app.workbook.persistence->pending_job);
}

}  // namespace
}  // namespace sheets::app
