/*
 * Tests the widget layout. A LayoutTree holds styled nodes under a root. compute_widget_layout
 * sizes the root to the given width and height and places its children in a row. Each size is in
 * points, in percent of the parent or automatic, and leaves grow and shrink by the third and
 * fourth style values. Each node's layout is relative to its parent. Unusable sizes and bad edges
 * come back as error values. BoundNodeMap then hands laid-out rectangles, offset by an origin, to
 * the objects that built the nodes.
 */
#include "kesp_ui/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_app.h"

namespace {

using namespace kesp_ui::widget::layout;
using kesp_ui::Point;
using kesp_ui::Size;

TEST(Layout, LeavesInARowSizedInPointsPercentOrAutomatically) {
  struct Case {
    const char* what;
    std::vector<Style> leaves;
    double width, height;
    std::vector<Layout> expected;
  };
  // In the percent case, 50% of 400 gives 200 wide and 25% of 200 gives 50 tall. In the grow case,
  // the second leaf takes 400 - 100 = 300. In the overflow case, the 200 excess is removed in
  // proportion to width: the 300 leaf loses 150 and the 100 leaf loses 50. A shrink value of 0
  // keeps 300 even past the 200-wide root.
  const Case cases[] = {
      {"one leaf fills the root", {{Dimension::percent(100), Dimension::percent(100)}}, 1280, 800,
       {{{0, 0}, {1280, 800}}}},
      {"points then percent", {{Dimension::points(100), Dimension::points(20)}, {Dimension::percent(50), Dimension::percent(25)}},
       400, 200, {{{0, 0}, {100, 20}}, {{100, 0}, {200, 50}}}},
      {"automatic width is 0 and height stretches", {{Dimension::automatic(), Dimension::automatic()}}, 300, 90,
       {{{0, 0}, {0, 90}}}},
      {"grow takes the free space", {{Dimension::points(100), Dimension::points(10), 0, 1}, {Dimension::points(0), Dimension::points(10), 1, 1}},
       400, 50, {{{0, 0}, {100, 10}}, {{100, 0}, {300, 10}}}},
      {"overflow shrinks in proportion", {{Dimension::points(300), Dimension::points(10)}, {Dimension::points(100), Dimension::points(10)}},
       200, 50, {{{0, 0}, {150, 10}}, {{150, 0}, {50, 10}}}},
      {"no shrink keeps its width", {{Dimension::points(300), Dimension::points(10), 0, 0}}, 200, 50,
       {{{0, 0}, {300, 10}}}},
      {"zero-size root", {{Dimension::percent(100), Dimension::percent(100)}}, 0, 0, {{{0, 0}, {0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutTree tree;
    std::vector<NodeId> ids;
    for (const auto& s : c.leaves) {
      ids.push_back(tree.new_leaf(s));
      // Each leaf goes straight under the root, in order, so the row places them left to right.
      ASSERT_TRUE(tree.add_child(tree.root(), ids.back()).has_value());
    }
    ASSERT_TRUE(compute_widget_layout(tree, c.width, c.height).has_value());
    // The root takes exactly the requested size, including 0 by 0.
    EXPECT_EQ(tree.layout(tree.root()).size, (Size{c.width, c.height}));
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(tree.layout(ids[i]), c.expected[i]) << "leaf " << i;
  }
}

TEST(Layout, NestedNodesArePlacedRelativeToTheirParent) {
  LayoutTree tree;
  const auto left = tree.new_leaf({Dimension::points(100), Dimension::percent(100)});
  const auto right = tree.new_leaf({Dimension::points(200), Dimension::percent(50)});
  const auto inner = tree.new_leaf({Dimension::percent(50), Dimension::percent(100)});
  ASSERT_TRUE(tree.add_child(tree.root(), left));
  ASSERT_TRUE(tree.add_child(tree.root(), right));
  ASSERT_TRUE(tree.add_child(right, inner));
  ASSERT_TRUE(compute_widget_layout(tree, 400, 300));
  // right starts at x 100, just after left's 100, and its 50% height is 150 of 300.
  EXPECT_EQ(tree.layout(right), (Layout{{100, 0}, {200, 150}}));
  // inner sits at its parent's origin, and 50% of right's 200 gives it a width of 100.
  EXPECT_EQ(tree.layout(inner), (Layout{{0, 0}, {100, 150}}));
}

TEST(Layout, UnusableSizesAndBadEdgesAreErrorValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double width, height;
  };
  const Case sizes[] = {{"nan width", nan, 10}, {"infinite height", 10, inf}, {"negative", -1, 10},
                        {"absurdly large", 1e9, 10}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.what);
    LayoutTree tree;
    const auto leaf = tree.new_leaf({Dimension::percent(100), Dimension::percent(100)});
    ASSERT_TRUE(tree.add_child(tree.root(), leaf));
    // A good layout comes first so the refused one can be checked against it.
    ASSERT_TRUE(compute_widget_layout(tree, 50, 50));
    auto result = compute_widget_layout(tree, c.width, c.height);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("is not usable"), std::string::npos);
    EXPECT_EQ(tree.layout(leaf).size, (Size{50, 50})) << "a refused size keeps the last layout";
  }

  LayoutTree tree;
  const auto a = tree.new_leaf({});
  ASSERT_TRUE(tree.add_child(tree.root(), a));
  EXPECT_FALSE(tree.add_child(tree.root(), a)) << "second parent";
  EXPECT_FALSE(tree.add_child(a, tree.root())) << "root as child";
  EXPECT_FALSE(tree.add_child(a, a)) << "itself";
  EXPECT_FALSE(tree.add_child(tree.root(), NodeId{99})) << "unknown node";
}

TEST(Layout, BoundObjectsReceiveTheirRectangleAtTheOrigin) {
  kesp_ui::test_support::TestApp app;
  kesp_ui::test_support::TestApp other;
  LayoutTree tree;
  const kesp_ui::Theme theme;
  kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
  const NodeId node = app.build_layout(ctx);
  other.build_layout(ctx);  // recorded too, but not part of `app`
  BoundNodeMap map;
  // rebuild binds only the nodes that `app` built, which gives a single entry.
  map.rebuild(tree, app);
  ASSERT_EQ(map.entries().size(), 1u);
  EXPECT_EQ(map.entries()[0].first, node);
  ASSERT_TRUE(compute_widget_layout(tree, 640, 480));
  map.apply(tree, Point{10, 20});
  // Both 100% leaves share the row, so each is shrunk to half; only `app` is told.
  EXPECT_EQ(app.rect(), (kesp_ui::Rect{10, 20, 330, 500}));
  EXPECT_EQ(other.rect(), kesp_ui::Rect{});
}

}  // namespace
