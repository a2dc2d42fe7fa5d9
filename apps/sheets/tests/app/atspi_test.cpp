// The real program's window read as a screen reader reads it: an X server, a private session bus with
// the accessibility bus switched on, the program, and a reader (atspi_dump.py, over pyatspi) that walks
// the window's tree over AT-SPI and presses a sheet tab. Skipped where a package is missing.
//
// The reader starts with an empty cache each run, so the test runs it again until the tree shows what
// it waits for, within a generous bound.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "desktop_session.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Child;
using testing::DesktopSession;
using testing::TempFolder;

// The first node in tree order that `match` accepts.
const json* find_node(const json& node, const std::function<bool(const json&)>& match) {
  if (node.is_object() && match(node)) return &node;
  const json* children = node.is_array() ? &node : node.is_object() && node.contains("children") ? &node["children"] : nullptr;
  if (children == nullptr) return nullptr;
  for (const json& child : *children) {
    if (const json* found = find_node(child, match)) return found;
  }
  return nullptr;
}

const json* named(const json& tree, const std::string& role, const std::string& name) {
  return find_node(tree, [&](const json& n) { return n["role"] == role && n["name"] == name; });
}

bool has_state(const json* node, const std::string& state) {
  if (node == nullptr) return false;
  for (const json& s : (*node)["states"]) {
    if (s == state) return true;
  }
  return false;
}

std::vector<std::string> child_names(const json* node) {
  std::vector<std::string> out;
  if (node == nullptr) return out;
  for (const json& child : (*node)["children"]) out.push_back(child["name"]);
  return out;
}

std::optional<std::string> text_of(const json* node) {
  if (node == nullptr || !(*node)["text"].is_string()) return std::nullopt;
  return (*node)["text"].get<std::string>();
}

class AtSpiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/dbus-daemon", "/usr/bin/dbus-send",
                                "/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"}) {
      if (!testing::executable(program)) GTEST_SKIP() << program << " is not installed (xvfb, xdotool, dbus, at-spi2-core)";
    }
    if (testing::run_output("/usr/bin/python3 -c 'import pyatspi; print(1)' 2>/dev/null") != "1\n") {
      GTEST_SKIP() << "python3-pyatspi is not installed";
    }
    ASSERT_TRUE(desktop_.start_x_server()) << "Xvfb did not start";
    ASSERT_TRUE(desktop_.start_session_bus(true)) << "the session bus or the accessibility bus did not start";
  }

  void write_workbook(crdt::Document& doc) {
    const auto store = home_.path() / "data" / "kesp" / "sheets";
    std::filesystem::create_directories(store);
    doc.commit();
    const auto bytes = doc.save();
    std::ofstream(store / "workbook.crdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  void start(const std::vector<std::string>& extra_environment = {}) {
    std::vector<std::string> env = desktop_.environment();
    env.insert(env.end(), extra_environment.begin(), extra_environment.end());
    sheets_ = std::make_unique<Child>(std::vector<std::string>{SHEETS_PROGRAM}, env);
    ASSERT_GT(sheets_->pid(), 0);
  }

  std::string reader(const std::string& args) const {
    return desktop_.shell_environment() + " /usr/bin/python3 " + ATSPI_DUMP_SCRIPT + " --pid " +
           std::to_string(sheets_->pid()) + " " + args + " 2>/dev/null";
  }

  // The window's tree as the reader sees it; null when the program is not (yet) on the bus.
  json dump() const {
    const std::string out = testing::run_output(reader("--timeout 10"));
    json tree = json::parse(out, nullptr, false);
    return tree.is_discarded() ? json() : tree;
  }

  // Reads the tree until `done` accepts it, within `limit`; the last tree read.
  json dump_until(const std::function<bool(const json&)>& done, testing::Clock::duration limit) {
    json tree;
    testing::wait_until(
        [&] {
          EXPECT_TRUE(sheets_->running()) << "the program ended";
          tree = dump();
          return done(tree) || !sheets_->running();
        },
        limit);
    return tree;
  }

  void close() {
    ASSERT_EQ(::kill(sheets_->pid(), SIGTERM), 0);
    const std::optional<int> status = sheets_->wait_for(60s);
    ASSERT_TRUE(status) << "the program did not close";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  }

  TempFolder home_;
  DesktopSession desktop_{home_.path()};
  std::unique_ptr<Child> sheets_;
};

TEST_F(AtSpiWindow, ReadsTheTreeAndPressesASheetTab) {
  {
    crdt::Document saved;
    ASSERT_TRUE(doc::append_sheet(saved, "Budget", "30000000-0000-4000-8000-000000000001"));
    ASSERT_TRUE(doc::append_sheet(saved, "Sales", "30000000-0000-4000-8000-000000000002"));
    ASSERT_TRUE(doc::write_cell_input(saved, 0, 0, 0, "Rent"));
    ASSERT_TRUE(doc::write_cell_input(saved, 0, 1, 0, "=1+1"));
    ASSERT_TRUE(doc::write_cell_input(saved, 1, 1, 0, "42"));
    write_workbook(saved);
  }
  ASSERT_NO_FATAL_FAILURE(start());

  // Once the workbook has loaded, B1 shows its formula's result.
  const auto loaded = [](const json& tree) {
    return text_of(named(tree, "table cell", "B1")) == "2 (input: =1+1)";
  };
  json tree = dump_until(loaded, 120s);
  ASSERT_TRUE(loaded(tree)) << "the loaded workbook never showed over AT-SPI; the reader saw " << tree.dump(1);

  const json* root = named(tree, "document frame", "Spreadsheet");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ((*root)["description"], "Editable workbook with formula bar and sheet tabs");
  EXPECT_EQ(child_names(root),
            (std::vector<std::string>{"Spreadsheet actions", "Sheets", "Budget", "Comments and charts"}));

  const json* toolbar = named(tree, "tool bar", "Spreadsheet actions");
  const std::vector<std::string> entries = child_names(toolbar);
  for (const char* entry : {"File menu", "Format menu", "AutoSum", "Document settings", "Show formulas", "Name box",
                            "Formula bar", "Add sheet"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry << " is not in the toolbar";
  }
  const json* name_box = named(tree, "text", "Name box");
  ASSERT_NE(name_box, nullptr) << "no text field named Name box";
  EXPECT_EQ(text_of(name_box), "A1");
  EXPECT_EQ(text_of(named(tree, "text", "Formula bar")), "Rent");
  const json* file = named(tree, "push button", "File menu");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ((*file)["actions"], (json{"Press", "SetFocus"}));
  // The name box lies inside the window, on the screen.
  const json& box = (*name_box)["extents"];
  ASSERT_TRUE(box.is_array());
  EXPECT_GT(box[2].get<int>(), 0);
  EXPECT_GT(box[3].get<int>(), 0);

  const json* tabs = named(tree, "page tab list", "Sheets");
  EXPECT_EQ(child_names(tabs), (std::vector<std::string>{"Budget", "Sales"}));
  EXPECT_TRUE(has_state(named(tree, "page tab", "Budget"), "selected"));
  EXPECT_FALSE(has_state(named(tree, "page tab", "Sales"), "selected"));

  const json* grid = named(tree, "table", "Budget");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(text_of(grid), "Active cell A1");
  const std::vector<std::string> rows = child_names(grid);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "Column headers");
  EXPECT_EQ(rows[1], "Row 1");
  const json* a1 = named(tree, "table cell", "A1");
  EXPECT_EQ(text_of(a1), "Rent");
  EXPECT_EQ((*a1)["description"], "Column A, row 1");
  EXPECT_TRUE(has_state(a1, "focused"));
  EXPECT_TRUE(has_state(a1, "selected"));
  EXPECT_EQ(text_of(named(tree, "table cell", "C1")), "");
  EXPECT_EQ(text_of(named(tree, "table cell", "Column B")), "B");

  // Pressing the tab "Sales" shows that sheet: the grid is named after it and shows its cells.
  EXPECT_EQ(testing::run_output(reader("--timeout 10 --press Sales --role 'page tab'")), "{\"pressed\": \"Sales\"}\n");
  const auto switched = [](const json& tree) {
    return named(tree, "table", "Sales") != nullptr && text_of(named(tree, "table cell", "B1")) == "42";
  };
  tree = dump_until(switched, 60s);
  ASSERT_TRUE(switched(tree)) << "the pressed tab did not show its sheet; the reader saw " << tree.dump(1);
  EXPECT_TRUE(has_state(named(tree, "page tab", "Sales"), "selected"));
  EXPECT_FALSE(has_state(named(tree, "page tab", "Budget"), "selected"));

  ASSERT_NO_FATAL_FAILURE(close());
}

// The extents of a node as [x, y, width, height].
std::vector<int> extents_of(const json* node) {
  if (node == nullptr || !(*node)["extents"].is_array()) return {};
  return (*node)["extents"].get<std::vector<int>>();
}

// At one and at two device pixels per pixel, a cell's extents are where it is drawn on the screen: the
// window's extents are its X window's, and the grid's default layout puts B2 at (164, 138), 108 by 26
// pixels, from the window's corner. A sheet added by a press announces its tab in a signal the reader
// can read, and the application describes itself by its name.
TEST_F(AtSpiWindow, BoundsAreScreenPixelsAtEveryScaleAndSignalsAreReadable) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE("scale factor " + std::to_string(scale));
    ASSERT_NO_FATAL_FAILURE(start({"QT_SCALE_FACTOR=" + std::to_string(scale)}));
    const auto laid_out = [](const json& tree) { return !extents_of(named(tree, "table cell", "B2")).empty(); };
    const json tree = dump_until(laid_out, 120s);
    ASSERT_TRUE(laid_out(tree)) << "no cell B2 over AT-SPI; the reader saw " << tree.dump(1);

    const std::string xdotool = "DISPLAY=" + desktop_.display() + " /usr/bin/xdotool ";
    std::string id = testing::run_output(xdotool + "search --onlyvisible --pid " + std::to_string(sheets_->pid()));
    while (!id.empty() && id.back() == '\n') id.pop_back();
    const std::string window = testing::run_output(xdotool + "getwindowgeometry --shell " + id + " 2>/dev/null");
    const std::vector<int> frame = extents_of(named(tree, "document frame", "Spreadsheet"));
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_NE(window.find("X=" + std::to_string(frame[0]) + "\n"), std::string::npos) << window;
    EXPECT_NE(window.find("Y=" + std::to_string(frame[1]) + "\n"), std::string::npos) << window;
    EXPECT_NE(window.find("WIDTH=" + std::to_string(frame[2]) + "\n"), std::string::npos) << window;
    EXPECT_NE(window.find("HEIGHT=" + std::to_string(frame[3]) + "\n"), std::string::npos) << window;
    EXPECT_EQ(extents_of(named(tree, "table cell", "B2")),
              (std::vector<int>{frame[0] + 164 * scale, frame[1] + 138 * scale, 108 * scale, 26 * scale}));

    if (scale == 2) {
      const json about = json::parse(testing::run_output(reader("--timeout 10 --about")), nullptr, false);
      EXPECT_EQ(about, (json{{"name", "sheets"}, {"description", "sheets"}}));

      const std::string errors = (home_.path() / "reader-errors").string();
      const json pressed = json::parse(
          testing::run_output(desktop_.shell_environment() + " /usr/bin/python3 " + ATSPI_DUMP_SCRIPT + " --pid " +
                              std::to_string(sheets_->pid()) + " --timeout 10 --press 'Add sheet' --listen 5 2>" +
                              errors),
          nullptr, false);
      ASSERT_TRUE(pressed.is_object()) << testing::run_output("cat " + errors);
      const bool tab_added = std::any_of(pressed["events"].begin(), pressed["events"].end(), [](const json& e) {
        return e["type"] == "object:children-changed:add" && e["source"] == "Sheets" && e["child"] == "Sheet2";
      });
      EXPECT_TRUE(tab_added) << pressed.dump(1);
      EXPECT_EQ(testing::run_output("grep -i signature " + errors), "");
    }
    ASSERT_NO_FATAL_FAILURE(close());
  }
}

}  // namespace
}  // namespace sheets::app
