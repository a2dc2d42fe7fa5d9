/*
 * Tests for the accessibility tree and activation by id over the sample workbook. Each test first
 * lays the window out at 1280 x 800 through `build_layout`, `compute_widget_layout` and
 * `apply_layout`, so that node bounds and the announced grid window exist before the tree is read.
 * A test can call `lay_out` again to shrink the window. The tests check the order, roles, ids and
 * numeric ids of the tree, how the grid announces its visible cells, and which ids and action
 * kinds `activate_access_id` takes or declines.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/accessibility.h"
#include "app/app_fixture.h"
#include "doc/sheet_list.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using kesp_ui::a11y::AccessNode;
using kesp_ui::a11y::ActionKind;
using kesp_ui::a11y::Role;

class Accessibility : public testing::AppFixture {
protected:
  // Every layout pass measures against this one theme, so a second `lay_out` call measures the
  // same way as the first.
  kesp_ui::Theme theme = kesp_ui::Theme::light();

  void SetUp() override {
    AppFixture::SetUp();
    lay_out(1280, 800);
  }

  // A failed `ASSERT_TRUE` here returns only from this helper and the calling test goes on, so the
  // failure shows up as a later mismatch.
  void lay_out(double width, double height) {
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = app.build_layout(ctx);
    // The casts truncate the size, so a width of 40.9 lays out as 40.
    ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(
        tree, static_cast<std::uint32_t>(width),
        static_cast<std::uint32_t>(height)));
    app.apply_layout(tree.layout(leaf), {0, 0});
  }

  // Returns whether the app took the action. The kind defaults to Activate.
  bool activate(std::string_view id, ActionKind kind = ActionKind::Activate) {
    return app.activate_access_id(id, kind, state);
  }
};

// A node as the tree lists it: role, label and id.
struct Shape {
  Role role;
  std::string label;
  std::string id;
};

// Two fixed expectations: any change to how `access_numeric_id` hashes an id breaks these numbers.
TEST(AccessNumericId, IsFnv1aOverTheIdAndOneMarkerByte) {
  // Worked out by hand from the offset basis and prime.
  EXPECT_EQ(access_numeric_id("sheets.new-sheet"), 8788200425185921760ull);
  EXPECT_EQ(access_numeric_id("sheets.toolbar.file"), 4104642754164783065ull);
}

TEST_F(Accessibility, TreeOrderRolesAndIdsOnTheSampleWorkbook) {
  const AccessNode root = app.accessibility_tree();
  EXPECT_EQ(root.role, Role::Application);
  EXPECT_EQ(root.label, "Spreadsheet");
  // The four groups come in a fixed order: toolbar, tab list, grid, then the comments-and-charts
  // group.
  ASSERT_EQ(root.children.size(), 4u);
  // Sheet ids are read from the document because each tab's id is "sheets.tab:" followed by the
  // sheet's id.
  const std::string budget = *doc::sheet_resource_id(doc(), 0);
  const std::string sales = *doc::sheet_resource_id(doc(), 1);

  // Only the children of the toolbar and the tab list are listed. The grid's and the annotations'
  // children are checked elsewhere.
  const std::vector<std::vector<Shape>> expected{
      {{Role::Button, "File menu", "sheets.toolbar.file"},
       {Role::Button, "Format menu", "sheets.toolbar.format"},
       {Role::Button, "AutoSum", "sheets.toolbar.autosum"},
       {Role::Button, "Document settings", "sheets.toolbar.settings"},
       {Role::Button, "Show formulas", "sheets.toolbar.formula-view"},
       {Role::TextInput, "Name box", "sheets.name-box"},
       {Role::TextInput, "Formula bar", "sheets.formula-bar"},
       {Role::Button, "Add sheet", "sheets.new-sheet"}},
      {{Role::Tab, "Budget", "sheets.tab:" + budget},
       {Role::Tab, "Sales", "sheets.tab:" + sales}},
  };
  const std::vector<Shape> groups{{Role::Toolbar, "Spreadsheet actions", ""},
                                  {Role::TabList, "Sheets", ""},
                                  {Role::Grid, "Budget", ""},
                                  {Role::Group, "Comments and charts", ""}};
  // Groups are compared by role and label only. Their empty ids in `groups` are not compared.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(root.children[g].role, groups[g].role) << g;
    EXPECT_EQ(root.children[g].label, groups[g].label) << g;
  }
  for (std::size_t g = 0; g < expected.size(); ++g) {
    const std::vector<AccessNode> &nodes = root.children[g].children;
    ASSERT_EQ(nodes.size(), expected[g].size()) << g;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].role, expected[g][i].role) << expected[g][i].id;
      EXPECT_EQ(nodes[i].label, expected[g][i].label) << expected[g][i].id;
      EXPECT_EQ(nodes[i].id, expected[g][i].id);
      // Each numeric id must equal the hash of its string id, so the number follows the id and not
      // the node's position.
      EXPECT_EQ(nodes[i].numeric_id, access_numeric_id(expected[g][i].id));
    }
  }
  const std::vector<AccessNode> &tabs = root.children[1].children;
  EXPECT_TRUE(tabs[0].selected);
  EXPECT_FALSE(tabs[1].selected);
  // Positions in a set count from 1: the second of two tabs is position 2 of 2.
  EXPECT_EQ(tabs[1].position_in_set, 2u);
  EXPECT_EQ(tabs[1].set_size, 2u);
  EXPECT_EQ(tabs[0].bounds, app.chrome.layout.tabs[0].rect);
  // The toolbar's sixth child is the name box, and its value is the active cell's A1 name.
  EXPECT_EQ(root.children[0].children[5].value, "E2"); // the sample opens on E2
  EXPECT_TRUE(root.children[3].children.empty());

  // The same ids give the same numbers in the next frame.
  EXPECT_EQ(app.accessibility_tree(), root);
}

TEST_F(Accessibility, GridAnnouncesHeadersRowsAndCellValues) {
  // Columns and rows count from 0, so (4, 1) makes E2 the active cell.
  grid::set_grid_extent(app.view, 4, 1); // E2, "=SUM(B2:D2)"
  const AccessNode grid = app.accessibility_tree().children[2];
  EXPECT_EQ(grid.value, "Active cell E2");
  EXPECT_FALSE(grid.busy);
  EXPECT_EQ(grid.description,
            "Worksheet; selected range E2; 48 columns by 200 rows; only the "
            "visible grid window is announced");
  // The grid's first child is the header row. Its child 1 is column B, at position 2.
  const AccessNode &headers = grid.children[0];
  EXPECT_EQ(headers.label, "Column headers");
  EXPECT_EQ(headers.children[1].label, "Column B");
  EXPECT_EQ(headers.children[1].value, "B");
  EXPECT_EQ(headers.children[1].position_in_set, 2u);

  // Row r sits at grid child r, since child 0 holds the headers. So child 2 is row 2, and its
  // child 4 is column E.
  const AccessNode &row2 = grid.children[2];
  EXPECT_EQ(row2.label, "Row 2");
  EXPECT_EQ(row2.position_in_set, 2u);
  const AccessNode &e2 = row2.children[4];
  EXPECT_EQ(e2.label, "E2");
  EXPECT_EQ(e2.description, "Column E, row 2");
  ASSERT_TRUE(e2.value);
  // Only the suffix is checked, so the computed value in front of it is left free.
  EXPECT_TRUE(e2.value->ends_with(" (input: =SUM(B2:D2))")) << *e2.value;
  EXPECT_TRUE(e2.focused && e2.selected);
  EXPECT_FALSE(row2.children[3].focused);
  // Far right of the sample data nothing is written.
  EXPECT_FALSE(row2.children[9].value);

  // In formula view the cell's value is its input alone, and the toolbar's fifth button offers the
  // way back.
  app.view.formula_view = true;
  const AccessNode formulas = app.accessibility_tree();
  EXPECT_EQ(formulas.children[2].children[2].children[4].value, "=SUM(B2:D2)");
  EXPECT_EQ(formulas.children[0].children[4].label, "Show calculated results");

  app.flags.loading = true;
  EXPECT_TRUE(app.accessibility_tree().children[2].busy);
}

TEST_F(Accessibility,
       GridWithoutRoomAnnouncesEightByTwentyFourAroundTheActiveCell) {
  // The window is too small for any visible grid, so the app announces a fixed window around the
  // active cell U51 (column 20, row 50).
  lay_out(40, 120);
  grid::set_grid_extent(app.view, 20, 50);
  const AccessNode grid = app.accessibility_tree().children[2];
  // The 25 children are the header row plus 24 rows.
  ASSERT_EQ(grid.children.size(), 25u);
  EXPECT_EQ(grid.children[0].children.size(), 8u);
  // Eight columns around index 20 run from 16 to 23, that is Q to X.
  EXPECT_EQ(grid.children[0].children[0].label,
            "Column Q");                       // U centred in Q..X
  // Twenty-four rows around row 51 run from 39 to 62, so the first data child is row 39.
  EXPECT_EQ(grid.children[1].label, "Row 39"); // 51 centred in 39..62
}

TEST_F(Accessibility, ActivationByIdInOrder) {
  const std::string sales = *doc::sheet_resource_id(doc(), 1);
  // Activating the File button twice opens its menu and then closes it.
  EXPECT_TRUE(activate("sheets.toolbar.file"));
  EXPECT_EQ(app.chrome.overlays.open_menu, kFileMenu);
  EXPECT_TRUE(activate("sheets.toolbar.file"));
  EXPECT_FALSE(app.chrome.overlays.open_menu);

  EXPECT_TRUE(activate("sheets.tab:" + sales));
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_TRUE(app.accessibility_tree().children[1].children[1].selected);

  // Focus on the name box opens it and marks its node focused.
  EXPECT_TRUE(activate("sheets.name-box", ActionKind::Focus));
  EXPECT_TRUE(app.chrome.overlays.name_box);
  EXPECT_TRUE(app.accessibility_tree().children[0].children[5].focused);

  EXPECT_TRUE(activate("sheets.toolbar.formula-view"));
  EXPECT_TRUE(app.view.formula_view);
  EXPECT_TRUE(activate("sheets.toolbar.formula-view"));
  EXPECT_FALSE(app.view.formula_view);

  EXPECT_TRUE(activate("sheets.formula-bar"));
  EXPECT_TRUE(app.view.editor);
}

// Each case must decline: an unknown id, a tab id whose sheet is missing, an action kind the node
// does not take, a trailing space (ids match exactly), and annotation ids with extra or unknown
// parts.
TEST_F(Accessibility, UnknownIdsAndOtherActionKindsDecline) {
  const struct {
    std::string id;
    ActionKind kind;
  } cases[]{
      {"sheets.nothing", ActionKind::Activate},
      {"sheets.tab:no-such-sheet", ActionKind::Activate},
      {"sheets.tab:no-such-sheet", ActionKind::Focus},
      {"sheets.toolbar.file", ActionKind::ScrollIntoView},
      {"sheets.new-sheet", ActionKind::ShowMenu},
      {"sheets.toolbar.file ", ActionKind::Activate},
      {"sheets.annotation:comment:c1:edit:more", ActionKind::Activate},
      {"sheets.annotation:chart:c1:reply", ActionKind::Activate},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(activate(c.id, c.kind)) << c.id;
  }
  // Declined actions leave the menus, the sheet list and the active sheet as they were.
  EXPECT_FALSE(app.chrome.overlays.open_menu);
  EXPECT_EQ(app.workbook.derived.sheet_names.size(), 2u);
  EXPECT_EQ(app.workbook.derived.active_sheet, 0u);
}

} // namespace
} // namespace sheets::app
