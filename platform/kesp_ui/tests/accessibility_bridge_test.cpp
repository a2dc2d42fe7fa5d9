/*
 * Tests of AccessibilityBridge, which publishes a toolkit AccessNode tree as Qt accessible
 * interfaces under a window. Free tests check the role and state tables and the conversion of
 * bounds to screen rectangles. The Bridge fixture hands the bridge a tree hook that returns tree_
 * and an activate hook that records each call; tests change tree_ and call sync(), then read the
 * interfaces by child path. They check the published shape, actions, interfaces kept across syncs,
 * the notices each change yields, and interfaces deleted with their nodes.
 */
#include "accessibility_bridge.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QAccessible>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include "qt_platform.h"

namespace kesp_ui::qt {
namespace {

using a11y::AccessNode;
using a11y::ActionKind;
using a11y::Role;
using Notice = AccessibilityBridge::Notice;

TEST(AccessibilityRoles, MapToPlatformRoles) {
  const struct {
    Role role;
    QAccessible::Role expected;
  } cases[] = {
      {Role::Application, QAccessible::Document}, {Role::Toolbar, QAccessible::ToolBar},
      {Role::TabList, QAccessible::PageTabList},  {Role::Tab, QAccessible::PageTab},
      {Role::Group, QAccessible::Grouping},       {Role::Article, QAccessible::Grouping},
      {Role::Grid, QAccessible::Table},           {Role::Row, QAccessible::Row},
      {Role::Cell, QAccessible::Cell},            {Role::Button, QAccessible::Button},
      {Role::TextInput, QAccessible::EditableText}, {Role::Unknown, QAccessible::NoRole},
  };
  for (const auto& c : cases) EXPECT_EQ(qt_role(c.role), c.expected) << "role " << int(c.role);
}

// By the table, cells and a grid with a value are read-only while a text field is not, tabs and
// cells are selectable, and missing or infinite bounds make a node offscreen.
TEST(AccessibilityStates, FollowFlagsRoleAndBounds) {
  const Rect area{10, 10, 50, 30};
  struct Expected {
    bool focusable, focused, selectable, selected, busy, read_only, offscreen;
  };
  const struct {
    const char* what;
    AccessNode node;
    Expected expected;
  } cases[] = {
      {"plain group", {.role = Role::Group, .bounds = area}, {false, false, false, false, false, false, false}},
      {"group without bounds", {.role = Role::Group}, {false, false, false, false, false, false, true}},
      {"active cell", {.role = Role::Cell, .bounds = area, .selected = true, .focused = true},
       {true, true, true, true, false, true, false}},
      {"cell outside the selection", {.role = Role::Cell, .bounds = area}, {true, false, true, false, false, true, false}},
      {"selected tab", {.role = Role::Tab, .bounds = area, .selected = true},
       {true, false, true, true, false, false, false}},
      {"tab not laid out", {.role = Role::Tab}, {true, false, true, false, false, false, true}},
      {"text field with a value", {.role = Role::TextInput, .value = "A1", .bounds = area, .focused = true},
       {true, true, false, false, false, false, false}},
      {"busy grid with a value", {.role = Role::Grid, .value = "Active cell A1", .bounds = area, .busy = true},
       {false, false, false, false, true, true, false}},
      {"button", {.role = Role::Button, .bounds = area}, {true, false, false, false, false, false, false}},
      {"bounds that are not finite", {.role = Role::Button, .bounds = {0, 0, INFINITY, 10}},
       {true, false, false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    const QAccessible::State s = qt_state(c.node);
    const Expected got{bool(s.focusable), bool(s.focused), bool(s.selectable), bool(s.selected),
                       bool(s.busy),      bool(s.readOnly), bool(s.offscreen)};
    const Expected& e = c.expected;
    // All flags are compared at once so a failure names the case by its what text.
    EXPECT_TRUE(got.focusable == e.focusable && got.focused == e.focused && got.selectable == e.selectable &&
                got.selected == e.selected && got.busy == e.busy && got.read_only == e.read_only &&
                got.offscreen == e.offscreen)
        << c.what;
  }
}

// A cell 100 wide and 20 tall at (x, y).
AccessNode cell(std::string name, double x, double y) {
  return {.role = Role::Cell, .label = std::move(name), .bounds = {x, y, x + 100, y + 20}};
}

// A row across the full 200 width, 20 tall, at y.
AccessNode row(std::string label, double y, std::vector<AccessNode> cells) {
  return AccessNode{.role = Role::Row, .label = std::move(label), .bounds = {0, y, 200, y + 20}}.with_children(
      std::move(cells));
}

// A window's tree: a toolbar group (a button, a text field), and a grid of a header row and two rows of
// two cells.
AccessNode sample_tree() {
  // Path {0} is the toolbar, with Add at {0, 0} and Name at {0, 1}. In the grid at {1}, {1, 0} is
  // the header row with no bounds or children, and Rows 1 and 2 are {1, 1} and {1, 2}. Counting
  // the root, that makes 12 nodes.
  AccessNode toolbar =
      AccessNode{.role = Role::Toolbar, .label = "Actions"}.with_children(
          {{.role = Role::Button, .label = "Add", .id = "demo.add", .numeric_id = 7, .bounds = {10, 5, 40, 25}},
           {.role = Role::TextInput,
            .label = "Name",
            .value = "A1",
            .id = "demo.name",
            .numeric_id = 8,
            .bounds = {50, 5, 150, 25}}});
  AccessNode grid = AccessNode{.role = Role::Grid, .label = "Sheet", .value = "Active cell A1", .bounds = {0, 40, 200, 80}}
                        .with_children({{.role = Role::Row, .label = "Column headers"},
                                        row("Row 1", 40, {cell("A1", 0, 40), cell("B1", 100, 40)}),
                                        row("Row 2", 60, {cell("A2", 0, 60), cell("B2", 100, 60)})});
  // A1, at path {1, 1, 0}, holds the focus.
  grid.children[1].children[0].focused = true;
  return AccessNode{.role = Role::Application, .label = "Demo", .description = "A demo window"}.with_children(
      {std::move(toolbar), std::move(grid)});
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bridge needs a running Qt application, so every fixture test stops here without one.
    ASSERT_TRUE(ensure_gui_application(true).has_value());
    window_ = std::make_unique<QWindow>();
    window_->setGeometry(120, 70, 400, 300);
    bridge_ = std::make_unique<AccessibilityBridge>(
        *window_, AccessibilityBridge::Hooks{.tree = [this] { return tree_; },
                                             .activate = [this](std::string_view id, ActionKind kind) {
                                               activations_.emplace_back(std::string(id), kind);
                                               return true;
                                             }});
  }
  void TearDown() override {
    // The bridge goes before the window it was built on.
    bridge_.reset();
    window_.reset();
  }

  QAccessibleInterface* at(std::vector<int> path) const {
    QAccessibleInterface* node = bridge_->root();
    // A missing child turns the rest of the path into null rather than crashing.
    for (int i : path) node = node ? node->child(i) : nullptr;
    return node;
  }
  // The unique ids of every interface below the root, in tree order.
  static void collect(QAccessibleInterface* node, std::vector<QAccessible::Id>& out) {
    for (int i = 0; i < node->childCount(); ++i) {
      out.push_back(QAccessible::uniqueId(node->child(i)));
      collect(node->child(i), out);
    }
  }
  std::vector<QAccessible::Id> ids() const {
    std::vector<QAccessible::Id> out;
    collect(bridge_->root(), out);
    return out;
  }

  AccessNode tree_ = sample_tree();
  std::vector<std::pair<std::string, ActionKind>> activations_;
  std::unique_ptr<QWindow> window_;
  std::unique_ptr<AccessibilityBridge> bridge_;
};

TEST_F(Bridge, PublishesTheTreeUnderTheWindow) {
  QAccessibleInterface* root = bridge_->root();
  EXPECT_EQ(root->object(), window_.get());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window_.get()), root);
  EXPECT_EQ(root->role(), QAccessible::Document);
  EXPECT_EQ(root->text(QAccessible::Name), "Demo");
  EXPECT_EQ(root->text(QAccessible::Description), "A demo window");
  // The root's rect is the whole window on the screen.
  EXPECT_EQ(root->rect(), QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()));
  // The first question reads the tree.
  ASSERT_EQ(root->childCount(), 2);
  // 12 interfaces, one per node, root included.
  EXPECT_EQ(bridge_->interface_count(), 12u);

  QAccessibleInterface* toolbar = at({0});
  EXPECT_EQ(toolbar->parent(), root);
  EXPECT_EQ(root->indexOfChild(toolbar), 0);
  EXPECT_EQ(toolbar->object(), nullptr);
  EXPECT_EQ(toolbar->role(), QAccessible::ToolBar);
  const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
  // A group without bounds covers its children; bounds are on the screen.
  EXPECT_EQ(toolbar->rect(), QRect(origin + QPoint(10, 5), QSize(140, 20)));
  EXPECT_FALSE(toolbar->state().offscreen);

  QAccessibleInterface* name = at({0, 1});
  EXPECT_EQ(name->role(), QAccessible::EditableText);
  ASSERT_NE(name->textInterface(), nullptr);
  EXPECT_EQ(name->textInterface()->text(0, -1), "A1");
  EXPECT_EQ(name->textInterface()->characterCount(), 2);
  // Text ranges are by character: 1 to 2 of "A1" is "1".
  EXPECT_EQ(name->textInterface()->text(1, 2), "1");

  QAccessibleInterface* b2 = at({1, 2, 1});
  EXPECT_EQ(b2->text(QAccessible::Name), "B2");
  EXPECT_EQ(b2->role(), QAccessible::Cell);
  EXPECT_EQ(b2->rect(), QRect(origin + QPoint(100, 60), QSize(100, 20)));
  // An empty cell still offers its (empty) text; a node without an id offers no action.
  ASSERT_NE(b2->textInterface(), nullptr);
  EXPECT_EQ(b2->textInterface()->characterCount(), 0);
  EXPECT_EQ(b2->actionInterface(), nullptr);
  // The focused node anywhere below is the root's focus child, here A1.
  EXPECT_EQ(root->focusChild(), at({1, 1, 0}));
  // x 150 falls in the grid's 0 to 200 and y 65 in Row 2's 60 to 80, so the hit is Row 2, not the
  // cell below it.
  EXPECT_EQ(at({1})->childAt(origin.x() + 150, origin.y() + 65), at({1, 2}));
}

TEST(AccessibilityBounds, AreDevicePixelsOnTheScreen) {
  const struct {
    const char* what;
    Rect bounds;
    QPoint origin;
    double scale;
    QRect expected;
  } cases[] = {
      {"one device pixel per pixel", {164, 138, 272, 164}, {0, 0}, 1.0, {164, 138, 108, 26}},
      {"two", {164, 138, 272, 164}, {0, 0}, 2.0, {328, 276, 216, 52}},
      {"two, the window away from the corner", {164, 138, 272, 164}, {240, 140}, 2.0, {568, 416, 216, 52}},
      {"a fraction widens outward", {10.5, 3, 20.25, 4}, {0, 0}, 1.5, {15, 4, 16, 2}},
      {"no area", {10, 10, 10, 30}, {0, 0}, 2.0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(screen_rect(c.bounds, c.origin, c.scale), c.expected) << c.what;
}

TEST_F(Bridge, TheApplicationIsDescribedByItsName) {
  // The display name is global, so it is saved here and restored at the end.
  const QString name = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName("Demo sheets");
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->text(QAccessible::Description), "Demo sheets");
  EXPECT_EQ(app->role(), QAccessible::Application);
  // The window's root hangs under the application's interface.
  EXPECT_EQ(bridge_->root()->parent(), app);
  QGuiApplication::setApplicationDisplayName(name);
}

TEST_F(Bridge, ActionsCallTheObjectWithTheNodesId) {
  bridge_->sync();
  QAccessibleInterface* add = at({0, 0});
  ASSERT_NE(add->actionInterface(), nullptr);
  // A node with an id offers press and set-focus, in that order.
  EXPECT_EQ(add->actionInterface()->actionNames(),
            (QStringList{QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()}));
  add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  at({0, 1})->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  // An unknown action name calls nothing, so only two activations are recorded.
  add->actionInterface()->doAction("Unknown");
  EXPECT_EQ(activations_, (std::vector<std::pair<std::string, ActionKind>>{{"demo.add", ActionKind::Activate},
                                                                           {"demo.name", ActionKind::Focus}}));
}

TEST_F(Bridge, KeepsEachNodesInterfaceAcrossReads) {
  bridge_->sync();
  const std::vector<QAccessible::Id> first = ids();
  // An unchanged tree yields no notices and keeps every interface.
  EXPECT_EQ(bridge_->sync(), std::vector<Notice>{});
  EXPECT_EQ(ids(), first);
  // A tree read again from scratch, equal in content, keeps every interface too.
  tree_ = sample_tree();
  EXPECT_EQ(bridge_->sync(), std::vector<Notice>{});
  EXPECT_EQ(ids(), first);
}

TEST_F(Bridge, AnnouncesWhatChanged) {
  const struct {
    const char* what;
    void (*change)(AccessNode&);
    std::vector<Notice> expected;
  } cases[] = {
      {"a name", [](AccessNode& t) { t.children[1].label = "Other"; }, {{QAccessible::NameChanged, "Other"}}},
      {"a description", [](AccessNode& t) { t.children[0].children[0].description = "Adds"; },
       {{QAccessible::DescriptionChanged, "Add"}}},
      {"a value", [](AccessNode& t) { t.children[0].children[1].value = "B2"; }, {{QAccessible::ValueChanged, "Name"}}},
      {"a value that goes", [](AccessNode& t) { t.children[0].children[1].value.reset(); },
       {{QAccessible::ValueChanged, "Name"}}},
      {"busy", [](AccessNode& t) { t.children[1].busy = true; }, {{QAccessible::StateChanged, "Sheet"}}},
      {"bounds", [](AccessNode& t) { t.children[0].children[0].bounds.x1 = 45; },
       {{QAccessible::LocationChanged, "Add"}}},
      {"the focus",
       [](AccessNode& t) {
         t.children[1].children[1].children[0].focused = false;
         t.children[1].children[2].children[1].focused = true;
       },
       {{QAccessible::StateChanged, "A1"}, {QAccessible::StateChanged, "B2"}, {QAccessible::Focus, "B2"}}},
      {"a row added",
       [](AccessNode& t) { t.children[1].children.push_back(row("Row 3", 80, {cell("A3", 0, 80)})); },
       {{QAccessible::ObjectCreated, "Row 3"}}},
      {"a row removed", [](AccessNode& t) { t.children[1].children.pop_back(); },
       {{QAccessible::ObjectDestroyed, "Row 2"}}},
      // The reader drops what went before it places what came, so the places it is given hold.
      {"scrolled by a row",
       [](AccessNode& t) {
         t.children[1].children.erase(t.children[1].children.begin() + 1);
         t.children[1].children.push_back(row("Row 3", 80, {cell("A3", 0, 80)}));
       },
       {{QAccessible::ObjectDestroyed, "Row 1"}, {QAccessible::ObjectCreated, "Row 3"}}},
      {"two rows swapped", [](AccessNode& t) { std::swap(t.children[1].children[1], t.children[1].children[2]); },
       {{QAccessible::ObjectCreated, "Row 2"}}},
      {"a row moved to the front",
       [](AccessNode& t) {
         std::vector<AccessNode>& rows = t.children[1].children;
         std::rotate(rows.begin(), rows.begin() + 2, rows.end());
       },
       {{QAccessible::ObjectCreated, "Row 2"}}},
  };
  for (const auto& c : cases) {
    tree_ = sample_tree();
    bridge_->sync();
    c.change(tree_);
    EXPECT_EQ(bridge_->sync(), c.expected) << c.what;
  }
}

TEST_F(Bridge, DeletesTheInterfacesOfNodesThatWent) {
  bridge_->sync();
  const QAccessible::Id row2 = QAccessible::uniqueId(at({1, 2}));
  const QAccessible::Id b2 = QAccessible::uniqueId(at({1, 2, 1}));
  const QAccessible::Id row1 = QAccessible::uniqueId(at({1, 1}));
  // Removing Row 2 removes its interface and its cells'; 12 less 3 leaves 9.
  tree_.children[1].children.pop_back();
  bridge_->sync();
  // An id whose interface was deleted looks up to null.
  EXPECT_EQ(QAccessible::accessibleInterface(row2), nullptr);
  EXPECT_EQ(QAccessible::accessibleInterface(b2), nullptr);
  EXPECT_EQ(QAccessible::accessibleInterface(row1), at({1, 1}));
  EXPECT_EQ(bridge_->interface_count(), 9u);
  // Scrolled by a row: the row that stays keeps its interface; the new one gets a new interface.
  tree_ = sample_tree();
  tree_.children[1].children.erase(tree_.children[1].children.begin() + 1);
  tree_.children[1].children.push_back(row("Row 3", 80, {cell("A3", 0, 80)}));
  bridge_->sync();
  // Row 2 went in the previous sync, so coming back it gets a new interface at its new place.
  EXPECT_NE(QAccessible::uniqueId(at({1, 1})), row2) << "Row 2 came back as a new node";
  EXPECT_EQ(at({1, 1})->text(QAccessible::Name), "Row 2");
  EXPECT_EQ(at({1, 2})->text(QAccessible::Name), "Row 3");
  EXPECT_EQ(QAccessible::accessibleInterface(row1), nullptr);
}

TEST_F(Bridge, NodesSharingAnIdOrALabelStayApart) {
  // A copy of Add, sharing its id and numeric id, is appended to the toolbar.
  tree_.children[0].children.push_back(tree_.children[0].children[0]);
  // B2 is relabelled A2, so two cells in a row share a label.
  tree_.children[1].children[2].children[1].label = "A2";
  bridge_->sync();
  ASSERT_EQ(at({0})->childCount(), 3);
  EXPECT_NE(at({0, 0}), at({0, 2}));
  EXPECT_NE(at({1, 2, 0}), at({1, 2, 1}));
  // The second sync gives no notices, so the duplicates match themselves again and not each other.
  EXPECT_EQ(bridge_->sync(), std::vector<Notice>{});
}

TEST_F(Bridge, AGridRenamedKeepsItsCells) {
  bridge_->sync();
  const std::vector<QAccessible::Id> before = ids();
  tree_.children[1].label = "Other sheet";
  // B1, Row 1's second cell, gets a value.
  tree_.children[1].children[1].children[1].value = "7";
  EXPECT_EQ(bridge_->sync(), (std::vector<Notice>{{QAccessible::NameChanged, "Other sheet"},
                                                   {QAccessible::ValueChanged, "B1"}}));
  // Renaming the grid keeps every interface below it, cells included.
  EXPECT_EQ(ids(), before);
}

}  // namespace
}  // namespace kesp_ui::qt
