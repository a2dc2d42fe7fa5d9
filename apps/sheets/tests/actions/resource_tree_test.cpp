/*
 * Tests that build_resource_tree turns a CommandListing and the document into a single workbook
 * root whose children are the sheets. The active sheet also gets a range child, and every sheet
 * lists its charts and then its comments. Each resource carries ActionSpecs whose encoders are
 * decoded back into the SheetsAction or SheetsOperation they would dispatch, so the tests check
 * both the tree's shape and what its actions would do. Smaller tests cover cell_open_resource and
 * the command-id helpers is_range_command and find_action.
 */
#include "actions/resource_tree.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/action_json.h"
#include "actions/action_specs.h"
#include "actions/typed_dispatch.h"
#include "actions/workbook_fixture.h"

namespace sheets::actions::testing {
namespace {

using kesp_actions::ActionSpec;
using kesp_actions::Resource;

// Fixed identities for the chart and the comment; both reappear inside the expected resource
// addresses and actions.
const std::string kChart = "00000000-0000-4000-8000-0000000000c1";
const std::string kComment = "00000000-0000-4000-8000-0000000000d1";

std::vector<std::string> ids(const std::vector<ActionSpec>& specs) {
  std::vector<std::string> out;
  for (const ActionSpec& spec : specs) out.push_back(spec.id);
  return out;
}

std::vector<std::string> addresses(const std::vector<Resource>& resources) {
  std::vector<std::string> out;
  for (const Resource& r : resources) out.push_back(r.address);
  return out;
}

// Runs the spec's encoder with empty input and decodes the payload as a sheets action. A decode
// failure is recorded against the spec id and yields a default action, so the test can keep
// comparing instead of reading an empty optional.
SheetsAction action_of(const ActionSpec& spec) {
  auto decoded = decode_sheets_action(spec.encoder.encode({}).payload_text());
  EXPECT_TRUE(decoded) << spec.id;
  return decoded ? *decoded : SheetsAction{};
}

// Same as action_of, but for view-side operations such as RevealSheet and RevealCell.
SheetsOperation operation_of(const ActionSpec& spec) {
  auto decoded = decode_sheets_operation(spec.encoder.encode({}).payload_text());
  EXPECT_TRUE(decoded) << spec.id;
  return decoded ? *decoded : SheetsOperation{};
}

// The fixture comes from WorkbookTest, which supplies the sheets kA, kB and kC, the document doc_,
// must_apply and apply; the listing mirrors those three sheets.
class ResourceTreeTest : public WorkbookTest {
 protected:
  // Three sheets; the second listed with a blank name, the range C3 selected on it.
  CommandListing listing() const {
    CommandListing out;
    // The second name is whitespace only, so the tree has to fall back to a positional title; the
    // test expects "Sheet2" for index 1.
    out.sheet_names = {"A", "  ", "C"};
    out.sheets = {{kA, "A"}, {kB, "  "}, {kC, "C"}};
    // sum-selection is a range command, so it appears both among the workbook actions and under
    // the range child; go-to-cell is a text-input view command.
    out.commands = {action_command_spec("sum-selection", "Sum selection", {SheetsAction::SetCells{1, kB, {}}}),
                    value_input_spec("go-to-cell", "Go to cell…", "Cell reference", "e.g. B12", kSheetsOperationType,
                                     kesp_actions::DispatchKind::View)};
    // The range child is built from this: it goes on sheet kB, is titled "C3", and offers exactly
    // the listed commands.
    out.active_range = ActiveRange{kB, "C3", {out.commands[0]}};
    return out;
  }
};

TEST_F(ResourceTreeTest, HasTheWorkbookSheetsRangeChartsAndComments) {
  // Source columns 1..3 and rows 1..8 become "B2:D9" in the edit placeholder, and the chart's open
  // action reveals its first cell (1, 1).
  must_apply({SheetsAction::PutChart{1, kB, kChart, "Sales", "line", 1, 1, 3, 8}});
  // Anchored at column 2, row 4, so the comment's title is "C5" and its open action reveals (2,
  // 4).
  must_apply({SheetsAction::PutComment{1, kB, kComment, 2, 4, 2, 4, "Ann", "check"}});
  // Marking the comment resolved makes its toggle action read "Reopen comment" and encode resolved
  // = false.
  must_apply({SheetsAction::SetCommentResolved{1, kB, kComment, true}});

  const std::vector<Resource> tree = build_resource_tree(listing(), doc_);
  ASSERT_EQ(tree.size(), 1u);
  const Resource& root = tree[0];
  EXPECT_EQ(std::tie(root.address, root.kind, root.title),
            std::make_tuple(std::string("sheets.workbook"), std::string("sheets.workbook"), std::string("Workbook")));
  // The listing's commands come first, then the imports, exports and the palette, with new-sheet
  // last.
  EXPECT_EQ(ids(root.actions),
            (std::vector<std::string>{"sum-selection", "go-to-cell", "import-csv", "import-xlsx", "import-ods",
                                      "export-csv", "export-xlsx", "export-ods", "commands", "new-sheet"}));
  // The workbook alone is what the application offers as its action resources.
  EXPECT_EQ(ids(workbook_action_specs(listing()).actions), ids(root.actions));
  EXPECT_TRUE(workbook_action_specs(listing()).children.empty());
  // With three sheets, the new-sheet action proposes the name "Sheet4".
  EXPECT_EQ(std::get<SheetsAction::AddSheet>(action_of(root.actions.back()).value).name, "Sheet4");

  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].title, "A");
  EXPECT_EQ(root.children[2].title, "C");
  const Resource& b = root.children[1];
  EXPECT_EQ(std::tie(b.address, b.kind, b.title),
            std::make_tuple("sheets.sheet:" + kB, std::string("sheets.sheet"), std::string("Sheet2")));
  EXPECT_EQ(ids(b.actions), (std::vector<std::string>{"open", "rename", "delete", "insert-row", "insert-column"}));
  // Opening a sheet is a view operation, not a document change.
  EXPECT_EQ(operation_of(b.actions[0]), (SheetsOperation{SheetsOperation::RevealSheet{kB}}));
  EXPECT_EQ(action_of(b.actions[2]), (SheetsAction{SheetsAction::DeleteSheet{1, kB}}));
  EXPECT_TRUE(b.actions[2].is_destructive);
  // The row is typed as 1-based text; further down, "5" decodes to InsertRow at index 4.
  EXPECT_EQ(std::get<kesp_actions::TextInput>(b.actions[3].input).placeholder, "1-based row number (e.g. 5)");

  // Only the active sheet has a range child, and it comes before the charts and comments.
  EXPECT_TRUE(root.children[0].children.empty());
  // Child order is fixed: range, then charts, then comments. Addresses join kind, sheet id and the
  // item id or cell with ':'.
  EXPECT_EQ(addresses(b.children), (std::vector<std::string>{"sheets.range:" + kB + ":C3", "sheets.chart:" + kB + ":" + kChart,
                                                              "sheets.comment:" + kB + ":" + kComment}));
  const Resource& range = b.children[0];
  EXPECT_EQ(std::tie(range.kind, range.title), std::make_tuple(std::string("sheets.range"), std::string("C3")));
  EXPECT_EQ(ids(range.actions), (std::vector<std::string>{"sum-selection"}));

  const Resource& chart = b.children[1];
  EXPECT_EQ(chart.title, "Sales");
  EXPECT_EQ(ids(chart.actions), (std::vector<std::string>{"open", "edit", "delete"}));
  EXPECT_EQ(operation_of(chart.actions[0]), (SheetsOperation{SheetsOperation::RevealCell{kB, 1, 1}}));
  EXPECT_EQ(std::get<kesp_actions::TextInput>(chart.actions[1].input),
            (kesp_actions::TextInput{"value", "Title | type | source range", "Current: Sales | line | B2:D9", true}));
  EXPECT_EQ(action_of(chart.actions[2]), (SheetsAction{SheetsAction::DeleteChart{1, kB, kChart}}));

  const Resource& comment = b.children[2];
  EXPECT_EQ(comment.title, "C5");
  EXPECT_EQ(ids(comment.actions), (std::vector<std::string>{"open", "edit", "reply", "toggle-resolved", "delete"}));
  EXPECT_EQ(operation_of(comment.actions[0]), (SheetsOperation{SheetsOperation::RevealCell{kB, 2, 4}}));
  EXPECT_EQ(comment.actions[3].title, "Reopen comment");
  EXPECT_FALSE(comment.actions[3].is_destructive);
  EXPECT_EQ(action_of(comment.actions[3]), (SheetsAction{SheetsAction::SetCommentResolved{1, kB, kComment, false}}));
  EXPECT_TRUE(comment.actions[4].is_destructive);

  // Every text-input action of the tree, run, is accepted or refused by validation on this document;
  // an unreadable chart text becomes a refused chart, not a crash or a dropped action.
  auto edited = decode_sheets_action(chart.actions[1].encoder.encode_text("not a chart").payload_text());
  ASSERT_TRUE(edited);
  EXPECT_FALSE(apply(*edited));
  auto inserted = decode_sheets_action(b.actions[3].encoder.encode_text("5").payload_text());
  ASSERT_TRUE(inserted);
  EXPECT_EQ(*inserted, (SheetsAction{SheetsAction::InsertRow{1, kB, 4}}));
}

// An open comment offers "Resolve comment", which encodes resolved = true. Clearing active_range
// leaves the comment as sheet A's only child.
TEST_F(ResourceTreeTest, AnUnresolvedCommentOffersResolve) {
  must_apply({SheetsAction::PutComment{0, kA, kComment, 0, 0, 1, 1, "Ann", "x"}});
  CommandListing l = listing();
  l.active_range.reset();
  const std::vector<Resource> tree = build_resource_tree(l, doc_);
  const Resource& a = tree[0].children[0];
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].actions[3].title, "Resolve comment");
  EXPECT_EQ(action_of(a.children[0].actions[3]), (SheetsAction{SheetsAction::SetCommentResolved{0, kA, kComment, true}}));
}

TEST(CellOpenResource, RevealsTheCell) {
  // Column 27 is "AB" (A..Z cover 0..25, then AA = 26) and row 9 is shown as 10, giving the title
  // "AB10".
  const Resource cell = cell_open_resource("s1", 27, 9);
  EXPECT_EQ(std::tie(cell.address, cell.kind, cell.title),
            std::make_tuple(std::string("sheets.cell:s1:27:9"), std::string("sheets.cell"), std::string("AB10")));
  ASSERT_EQ(cell.actions.size(), 1u);
  EXPECT_EQ(std::tie(cell.actions[0].id, cell.actions[0].title, cell.actions[0].kind),
            std::make_tuple(std::string("open"), std::string("Open cell"), kesp_actions::DispatchKind::View));
  EXPECT_EQ(operation_of(cell.actions[0]), (SheetsOperation{SheetsOperation::RevealCell{"s1", 27, 9}}));
}

// find_action returns a pointer into the given vector, or nullptr when no spec has that id; the
// first workbook operation spec is expected to be import-csv.
TEST(CommandIds, RangeFilterAndLookup) {
  EXPECT_FALSE(is_range_command("go-to-cell"));
  EXPECT_FALSE(is_range_command("toggle-formula-view"));
  EXPECT_TRUE(is_range_command("sum-selection"));
  const std::vector<ActionSpec> specs = {new_sheet_spec(1), workbook_operation_specs()[0]};
  EXPECT_EQ(find_action(specs, "import-csv"), &specs[1]);
  EXPECT_EQ(find_action(specs, "edit"), nullptr);
}

}  // namespace
}  // namespace sheets::actions::testing
