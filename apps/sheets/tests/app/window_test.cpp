// The real program in a real window: an X server of its own (Xvfb on a free display), a private data
// folder, the window found by the program's process id, keys typed into it with xdotool, and a SIGTERM
// that closes it as the user would. Skipped where no X server or xdotool is installed.
//
// Nothing here waits a fixed time for the program: every wait is for something the test can see (the
// window, the saved file's content) with a generous bound. Keys typed before the workbook has opened are
// lost (their edits are refused by an empty document, and opening selects the first cell again), so a
// test types a sequence that goes to its cells through the name box and repeats it until the saved file
// shows it; repeating it writes the same inputs again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "desktop_session.h"
#include "doc/cells.h"
#include "doc/persistence_lock.h"
#include "doc/sheet_list.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::Child;
using testing::Clock;
using testing::DesktopSession;
using testing::run_output;
using testing::wait_until;

bool installed(const char* program) { return testing::executable(std::string("/usr/bin/") + program); }

// An X server of the test's own, a private home, and the program started in it.
class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed("Xvfb") || !installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(desktop_.start_x_server()) << "Xvfb did not start";
    std::filesystem::create_directories(store());
  }

  std::filesystem::path store() const { return home_.path() / "data" / "kesp" / "sheets"; }
  std::filesystem::path workbook() const { return store() / "workbook.crdt"; }

  void write_workbook(crdt::Document& doc) {
    doc.commit();
    const auto bytes = doc.save();
    std::ofstream(workbook(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The saved workbook, when there is one that loads.
  std::optional<crdt::Document> saved() const {
    std::ifstream in(workbook(), std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto loaded = crdt::Document::load(bytes);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
  }

  // The inputs of the saved workbook's first sheet by A1 name; empty without a workbook.
  std::map<std::string, std::string> saved_inputs() const {
    std::map<std::string, std::string> out;
    auto doc = saved();
    if (!doc || doc::sheet_count(*doc) == 0) return out;
    for (const auto& [cell, input] : doc::read_sheet_snapshot(*doc, 0, model::Currency::USD).inputs) {
      out[model::cell_a1_name(cell.col, cell.row)] = input;
    }
    return out;
  }

  // Starts the program and waits for its window.
  void start() {
    sheets_ = std::make_unique<Child>(std::vector<std::string>{SHEETS_PROGRAM}, desktop_.environment());
    ASSERT_GT(sheets_->pid(), 0);
    const std::string search = xdotool("search --onlyvisible --pid " + std::to_string(sheets_->pid()));
    ASSERT_TRUE(wait_until(
        [&] {
          window_ = run_output(search);
          while (!window_.empty() && window_.back() == '\n') window_.pop_back();
          return !window_.empty() && window_.find('\n') == std::string::npos;
        },
        60s))
        << "no window of the program appeared";
  }

  const std::string& window() const { return window_; }

  std::string xdotool(const std::string& args) const {
    return "DISPLAY=" + desktop_.display() + " /usr/bin/xdotool " + args + " 2>/dev/null";
  }
  // The system clipboard's text as another program reads it.
  std::string clipboard_text() const {
    return run_output("DISPLAY=" + desktop_.display() + " /usr/bin/xclip -o -selection clipboard 2>/dev/null");
  }
  // Another program puts `text` on the system clipboard. xclip stays behind to serve it until another
  // program takes the clipboard or the X server ends, with its output away from the pipe read here.
  void put_on_clipboard(const std::string& text) const {
    if (FILE* pipe = ::popen(("DISPLAY=" + desktop_.display() + " /usr/bin/xclip -i -selection clipboard >/dev/null 2>&1").c_str(), "w")) {
      std::fputs(text.c_str(), pipe);
      ::pclose(pipe);
    }
  }

  // Focuses the window and runs the xdotool commands ("key Return", "type 42") one after the other.
  void send(const std::vector<std::string>& commands) {
    run_output(xdotool("windowfocus --sync " + window_));
    for (const std::string& command : commands) run_output(xdotool(command));
  }

  // Sends `commands` until `done` holds, waiting up to `each` after every try, within `limit` in all.
  bool send_until(const std::vector<std::string>& commands, const std::function<bool()>& done,
                  Clock::duration each, Clock::duration limit) {
    for (const auto end = Clock::now() + limit; Clock::now() < end;) {
      send(commands);
      if (wait_until(done, each)) return true;
    }
    return false;
  }

  // The program's environment on this desktop.
  std::vector<std::string> environment() const { return desktop_.environment(); }

  // SIGKILL: the program ends without closing anything.
  void kill_hard() {
    ASSERT_EQ(::kill(sheets_->pid(), SIGKILL), 0);
    ASSERT_TRUE(sheets_->wait_for(60s)) << "the program did not end";
  }

  // SIGTERM, as the desktop closes a window; the exit status must be 0.
  void close() {
    ASSERT_EQ(::kill(sheets_->pid(), SIGTERM), 0);
    const std::optional<int> status = sheets_->wait_for(60s);
    ASSERT_TRUE(status) << "the program did not close";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  }

  TempFolder home_;
  DesktopSession desktop_{home_.path()};
  std::unique_ptr<Child> sheets_;
  std::string window_;
};

TEST_F(RealWindow, OpensLoadsAndClosesOnSigterm) {
  {
    crdt::Document saved;
    ASSERT_TRUE(doc::append_sheet(saved, "Loaded", "30000000-0000-4000-8000-000000000001"));
    ASSERT_TRUE(doc::write_cell_input(saved, 0, 1, 0, "kept"));
    write_workbook(saved);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  // A1 is typed into once the workbook has opened: the saved file then holds the loaded sheet and both
  // cells. A file that failed to load would have been moved aside and replaced by a new "Sheet1".
  const std::vector<std::string> mark_a1{"key --clearmodifiers Escape ctrl+g ctrl+a", "type A1", "key Return",
                                         "type ok", "key Return"};
  const bool marked = send_until(
      mark_a1, [&] { return saved_inputs()["A1"] == "ok"; }, 10s, 120s);
  ASSERT_TRUE(marked) << "the typed cell never reached the saved workbook; it holds "
                      << ::testing::PrintToString(saved_inputs());
  ASSERT_NO_FATAL_FAILURE(close());

  for (const auto& entry : std::filesystem::directory_iterator(store())) {
    const auto name = entry.path().filename();
    EXPECT_TRUE(name == "workbook.crdt" || name == doc::kLockFileName) << entry.path();
  }
  auto loaded = saved();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(doc::sheet_names(*loaded), std::vector<std::string>{"Loaded"});
  EXPECT_EQ(saved_inputs(), (std::map<std::string, std::string>{{"A1", "ok"}, {"B1", "kept"}}));
}

TEST_F(RealWindow, TypedCellsAreSaved) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A number, a formula and a non-ASCII letter, each committed with Return, from A1 down.
  const std::map<std::string, std::string> typed{{"A1", "42"}, {"A2", "=A1*2"}, {"A3", "\u00e9"}};
  const std::vector<std::string> keys{"key --clearmodifiers Escape ctrl+g ctrl+a", "type A1", "key Return",
                                      "type 42",  "key Return", "type '=A1*2'", "key Return", "type \u00e9",
                                      "key Return"};
  const bool saved_all = send_until(keys, [&] { return saved_inputs() == typed; }, 15s, 120s);
  ASSERT_TRUE(saved_all) << "the typed cells never reached the saved workbook; it holds "
                         << ::testing::PrintToString(saved_inputs());
  ASSERT_NO_FATAL_FAILURE(close());

  auto final_doc = saved();
  ASSERT_TRUE(final_doc);
  EXPECT_EQ(doc::sheet_names(*final_doc), std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(saved_inputs(), typed);
}

// Copy and paste through the system clipboard: a cell copied with Control+C is what another program
// reads, and another program's lines (CR LF ends, tab-separated) are pasted as cells.
TEST_F(RealWindow, CopiesToAndPastesFromTheSystemClipboard) {
  if (!installed("xclip")) GTEST_SKIP() << "xclip is not installed";
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string go_to_a1 = "key --clearmodifiers Escape ctrl+g ctrl+a";
  const std::vector<std::string> copy_a1{go_to_a1, "type A1", "key Return", "type 21", "key Return",
                                         "key --clearmodifiers ctrl+g ctrl+a", "type A1", "key Return",
                                         "key --clearmodifiers ctrl+c"};
  ASSERT_TRUE(send_until(copy_a1, [&] { return clipboard_text() == "21"; }, 10s, 120s))
      << "the clipboard holds " << ::testing::PrintToString(clipboard_text());

  put_on_clipboard("5\t6\r\n7\t8\r\n");
  ASSERT_TRUE(wait_until([&] { return clipboard_text() == "5\t6\r\n7\t8\r\n"; }, 30s));
  const std::map<std::string, std::string> pasted{{"A1", "21"}, {"C3", "5"}, {"D3", "6"}, {"C4", "7"}, {"D4", "8"}};
  const std::vector<std::string> paste_c3{go_to_a1, "type C3", "key Return", "key --clearmodifiers ctrl+v"};
  ASSERT_TRUE(send_until(paste_c3, [&] { return saved_inputs() == pasted; }, 15s, 120s))
      << "the saved workbook holds " << ::testing::PrintToString(saved_inputs());
  ASSERT_NO_FATAL_FAILURE(close());
  EXPECT_EQ(saved_inputs(), pasted);
}

// Shortcuts pressed out of habit while typing leave the typed text alone, and Alt with a letter opens no
// editor; Control and Alt together (AltGr on many layouts) still type. The name box, opened by Control+G
// or by a click, holds its text selected, so the typed name replaces it.
TEST_F(RealWindow, ShortcutLettersTypeNothingAndTheNameBoxTakesANewName) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string name_box = "mousemove --window " + window() + " 60 64";
  const std::vector<std::string> keys{"key --clearmodifiers Escape ctrl+g", "type C7", "key Return",
                                      "type 12", "key --clearmodifiers ctrl+s ctrl+z ctrl+b alt+x", "key Return",
                                      "key --clearmodifiers alt+f", "key Return",
                                      "key --clearmodifiers ctrl+alt+e", "key Return",
                                      name_box + " click 1", "type E2", "key Return", "type clicked", "key Return"};
  const std::map<std::string, std::string> typed{{"C7", "12"}, {"C9", "e"}, {"E2", "clicked"}};
  const bool saved_all = send_until(keys, [&] { return saved_inputs() == typed; }, 15s, 120s);
  ASSERT_TRUE(saved_all) << "the saved workbook holds " << ::testing::PrintToString(saved_inputs());
  ASSERT_NO_FATAL_FAILURE(close());
  EXPECT_EQ(saved_inputs(), typed);
}

// The name box and the command palette's prompt take letters as a cell does: Alt with a letter types
// nothing there, Control and Alt together (AltGr) type. Were the Alt letters typed, "dx4" and "fq2"
// would be refused and the two texts would land in other cells.
TEST_F(RealWindow, AltLettersTypeNothingInTheNameBoxAndThePalette) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<std::string> keys{
      "key --clearmodifiers Escape ctrl+g ctrl+alt+d alt+x", "type 4", "key Return", "type box", "key Return",
      // "go to" picks the palette's go-to entry, whose prompt takes the reference.
      "key --clearmodifiers Escape ctrl+k", "type go", "key --clearmodifiers alt+x space ctrl+alt+t", "type o",
      "key Return", "key --clearmodifiers ctrl+a ctrl+alt+f alt+q", "type 2", "key Return", "type palette",
      "key Return"};
  // A try made while the workbook opens may leave a text in the first cell; only the two cells count.
  const auto landed = [&] {
    auto inputs = saved_inputs();
    return inputs["D4"] == "box" && inputs["F2"] == "palette";
  };
  ASSERT_TRUE(send_until(keys, landed, 15s, 120s)) << "the saved workbook holds " << ::testing::PrintToString(saved_inputs());
  ASSERT_NO_FATAL_FAILURE(close());
  EXPECT_TRUE(landed());
}

// Cells and borders at the default layout: cells from (56, 112), columns 108 and rows 26 pixels wide,
// the column headers from y 84 to 112.
TEST_F(RealWindow, ClicksSelectDoubleClicksEditAndBordersResize) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string c3 = "mousemove --window " + window() + " 326 177";
  const std::string e5 = "mousemove --window " + window() + " 542 229";
  // C3 gets "ab"; a press elsewhere, then a double click on C3 opens its editor after "ab", so the typed
  // "cd" is appended. Without the double click, "cd" would replace "ab".
  const std::vector<std::string> edit_c3{"key --clearmodifiers Escape", c3 + " click 1", "type ab", "key Return",
                                         e5 + " click 1", c3 + " click --repeat 2 --delay 80 1", "type cd",
                                         "key Return"};
  const bool edited = send_until(edit_c3, [&] { return saved_inputs()["C3"] == "abcd"; }, 15s, 120s);
  ASSERT_TRUE(edited) << "the double-clicked cell never reached the saved workbook; it holds "
                      << ::testing::PrintToString(saved_inputs());

  // B's right border dragged from x 272 to 400: where C3 was, B3 is now.
  const std::vector<std::string> widen_b{"mousemove --window " + window() + " 272 98", "mousedown 1",
                                         "mousemove --window " + window() + " 340 98",
                                         "mousemove --window " + window() + " 400 98", "mouseup 1",
                                         c3 + " click 1", "type wide", "key Return"};
  const bool widened = send_until(widen_b, [&] { return saved_inputs()["B3"] == "wide"; }, 15s, 60s);
  ASSERT_TRUE(widened) << "the press after the resize did not land in B3; the workbook holds "
                       << ::testing::PrintToString(saved_inputs());
  ASSERT_NO_FATAL_FAILURE(close());
  // A first try made before the workbook opened may have left its typing in A1; the pointer's cells are
  // what counts.
  std::map<std::string, std::string> inputs = saved_inputs();
  EXPECT_EQ(inputs["C3"], "abcd");
  EXPECT_EQ(inputs["B3"], "wide");
}

// The same on a private session bus, with a workbook large enough that its search catalog takes a while
// to fill: the window answers the bus and takes typed cells while the catalog is still filling, no
// typed cell is lost, and a later search finds what was typed.
class RealWindowOnTheBus : public RealWindow {
 protected:
  // Long texts in many cells: indexing them takes the catalog seconds even on a fast machine, far longer
  // than one answer over the bus, so the check that the window answers first does not race it.
  static constexpr std::uint32_t kRows = 20'000;
  static constexpr std::uint32_t kColumns = 6;
  static constexpr const char* kSheetId = "30000000-0000-4000-8000-000000000007";

  void SetUp() override {
    if (!installed("dbus-daemon") || !installed("dbus-send")) GTEST_SKIP() << "dbus-daemon or dbus-send is not installed";
    RealWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(desktop_.start_session_bus(false)) << "the session bus did not start";
  }

  static std::string entry_text(std::uint32_t row, std::uint32_t col) {
    return "entry " + std::to_string(row) + " part " + std::to_string(col) +
           " of the ledger, written out at length so that every cell gives the catalog many words to index";
  }

  // Rows of six texts; the last cell in reading order, the last one the catalog takes in, is unique.
  void write_large_workbook() {
    crdt::Document doc;
    ASSERT_TRUE(doc::append_sheet(doc, "Ledger", kSheetId));
    for (std::uint32_t row = 0; row < kRows; ++row) {
      for (std::uint32_t col = 0; col < kColumns; ++col) {
        const bool last = row + 1 == kRows && col + 1 == kColumns;
        ASSERT_TRUE(doc::write_cell_input(doc, 0, col, row,
                                          last ? "omegalast" : entry_text(row, col)));
      }
    }
    write_workbook(doc);
  }

  // The inputs of these cells of the saved workbook's first sheet; empty texts without a workbook.
  std::vector<std::string> saved_cells(const std::vector<model::CellRef>& cells) const {
    std::vector<std::string> out(cells.size());
    auto doc = saved();
    if (!doc || doc::sheet_count(*doc) == 0) return out;
    for (std::size_t i = 0; i < cells.size(); ++i) out[i] = doc::read_cell(*doc, 0, cells[i], model::Currency::USD).raw;
    return out;
  }

  // One call to the program over the bus: the strings of its reply, or nothing when the call failed.
  std::optional<std::vector<std::string>> call(const std::string& method, const std::string& arg = "") const {
    const std::string reply = run_output("DBUS_SESSION_BUS_ADDRESS='" + desktop_.bus_address() +
                                         "' /usr/bin/dbus-send --session --print-reply --reply-timeout=20000 "
                                         "--dest=so.kesp.sheets /so/kesp/sheets " + method + " " + arg + " 2>/dev/null");
    if (reply.find("method return") == std::string::npos) return std::nullopt;
    std::vector<std::string> values;
    std::istringstream lines(reply);
    for (std::string line; std::getline(lines, line);) {
      const auto start = line.find_first_not_of(' ');
      if (start != std::string::npos && line.compare(start, 8, "string \"") == 0 && line.ends_with('"')) {
        values.push_back(line.substr(start + 8, line.size() - start - 9));
      }
    }
    return values;
  }

  // The reply of a call repeated until `done` holds for it, within 120 s.
  std::vector<std::string> call_until(const std::string& method, const std::string& arg,
                                      const std::function<bool(const std::vector<std::string>&)>& done) const {
    std::vector<std::string> last;
    wait_until(
        [&] {
          const auto values = call(method, arg);
          if (values) last = *values;
          return values && done(*values);
        },
        120s);
    return last;
  }
};

TEST_F(RealWindowOnTheBus, TypedCellsAreKeptAndFoundWhileTheCatalogFills) {
  ASSERT_NO_FATAL_FAILURE(write_large_workbook());
  ASSERT_NO_FATAL_FAILURE(start());

  // The UI thread answers once the workbook is open, before the catalog holds the sheet's last cell.
  const auto opened = call_until("so.kesp.Accessibility.Tree", "", [](const auto& v) {
    return v.size() == 1 && v[0].find(R"("label":"Ledger")") != std::string::npos;
  });
  ASSERT_EQ(opened.size(), 1u) << "the workbook never opened";
  const auto last_cell = call("so.kesp.Search.Search", "string:omegalast");
  ASSERT_TRUE(last_cell) << "search did not answer";
  EXPECT_TRUE(last_cell->empty()) << "the catalog was full before the window answered";

  // Three cells typed at once, down column H, while the catalog fills.
  const std::vector<model::CellRef> typed_cells{{7, 0}, {7, 1}, {7, 2}};
  const std::vector<std::string> typed{"zebra1", "zebra2", "zebra3"};
  const std::vector<std::string> keys{"key --clearmodifiers Escape ctrl+g ctrl+a", "type H1", "key Return",
                                      "type zebra1", "key Return", "type zebra2", "key Return", "type zebra3",
                                      "key Return"};
  ASSERT_TRUE(send_until(keys, [&] { return saved_cells(typed_cells) == typed; }, 30s, 180s))
      << "the typed cells never reached the saved workbook";

  // Once the catalog has caught up, a search finds a typed cell, and the sheet's last cell.
  const std::string key = std::string("sheets.cell:") + kSheetId + ":7:1";
  const auto found = call_until("so.kesp.Search.Search", "string:zebra2",
                                [&](const auto& v) { return std::find(v.begin(), v.end(), key) != v.end(); });
  EXPECT_NE(std::find(found.begin(), found.end(), key), found.end());
  EXPECT_FALSE(call_until("so.kesp.Search.Search", "string:omegalast", [](const auto& v) { return !v.empty(); }).empty());
  ASSERT_NO_FATAL_FAILURE(close());
  // Nothing of the workbook was lost either.
  EXPECT_EQ(saved_cells({{0, 0}, {kColumns - 1, kRows - 1}, {7, 0}, {7, 1}, {7, 2}}),
            (std::vector<std::string>{entry_text(0, 0), "omegalast", "zebra1", "zebra2", "zebra3"}));
}

// A saved workbook of 100,000 cells opened again and again on a desktop with a session bus and the
// accessibility bus switched on: every opening paints the loaded cells within a generous bound. The
// window draws only what is damaged, so a frame that took the cells in without damaging the window
// would leave the grid empty until something else drew it. The cells count as painted once the grid's
// B3:E8 shows dark text on its light background in the X server's copy of the window, read as another
// program reads the screen (the loading overlay writes only in the grid's middle). Each opening's time
// from the start and the worst of them are reported; SHEETS_PAINT_OPENINGS sets how many openings (10
// by default).
class RealWindowOpening : public RealWindow {
 protected:
  static constexpr std::uint32_t kCells = 100'000;
  static constexpr std::uint32_t kWide = 20;
  static constexpr const char* kSheetId = "30000000-0000-4000-8000-000000000008";
  // B3:E8 at the default layout: cells from (56, 112), columns 108 and rows 26 pixels wide.
  static constexpr int kLeft = 56 + 108, kTop = 112 + 2 * 26, kWidth = 4 * 108, kHeight = 6 * 26;

  void SetUp() override {
    if (!installed("import") || !installed("dbus-daemon") || !installed("dbus-send")) {
      GTEST_SKIP() << "ImageMagick's import, dbus-daemon or dbus-send is not installed";
    }
    RealWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(desktop_.start_session_bus(true)) << "the session bus or the accessibility bus did not start";
  }

  // Rows of 19 numbers and their sum, as a ledger holds them.
  void write_ledger() {
    crdt::Document doc;
    ASSERT_TRUE(doc::append_sheet(doc, "Ledger", kSheetId));
    for (std::uint32_t i = 0; i < kCells; ++i) {
      const std::uint32_t col = i % kWide, row = i / kWide;
      const std::string r = std::to_string(row + 1);
      const std::string input = col + 1 == kWide ? "=SUM(A" + r + ":S" + r + ")" : std::to_string(i) + ".25";
      ASSERT_TRUE(doc::write_cell_input(doc, 0, col, row, input));
    }
    write_workbook(doc);
  }

  // B3:E8 of the window as the X server holds it, read as another program reads the screen.
  struct Cells {
    bool read = false;      // every pixel came
    std::size_t dark = 0;   // text
    std::size_t light = 0;  // the cells' background
  };
  Cells shown_cells() const {
    const std::string pixels = run_output("DISPLAY=" + desktop_.display() + " /usr/bin/import -window " + window() +
                                          " -crop " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
                                          std::to_string(kLeft) + "+" + std::to_string(kTop) +
                                          " +repage -depth 8 rgb:- 2>/dev/null");
    Cells out;
    out.read = pixels.size() == std::size_t{3} * kWidth * kHeight;
    for (std::size_t at = 0; out.read && at < pixels.size(); at += 3) {
      const auto channel = [&](std::size_t i) { return static_cast<unsigned char>(pixels[at + i]); };
      const int least = std::min({channel(0), channel(1), channel(2)});
      const int most = std::max({channel(0), channel(1), channel(2)});
      if (most < 110) ++out.dark;
      if (least > 200) ++out.light;
    }
    return out;
  }
};

TEST_F(RealWindowOpening, ALargeSavedWorkbookIsPaintedOnEveryOpening) {
  ASSERT_NO_FATAL_FAILURE(write_ledger());
  int openings = 10;
  if (const char* asked = std::getenv("SHEETS_PAINT_OPENINGS")) openings = std::max(1, std::atoi(asked));
  // Far above an opening's time even sanitized on a busy machine, well below a stall of tens of seconds.
  constexpr auto kBound = 20s;
  // Digits fill thousands of pixels of B3:E8 and the background most of the rest; an empty grid, with or
  // without the overlay, has no dark pixels, and a window not yet drawn at all is black throughout.
  const auto painted_cells = [](const Cells& c) {
    return c.read && c.dark >= 200 && c.light >= std::size_t{kWidth} * kHeight / 2;
  };
  std::vector<double> seconds;
  for (int opening = 0; opening < openings; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening + 1));
    const auto started = Clock::now();
    ASSERT_NO_FATAL_FAILURE(start());
    Cells cells;
    const bool painted = wait_until([&] { return painted_cells(cells = shown_cells()); }, kBound);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    EXPECT_TRUE(painted) << "no cells painted " << seconds.back() << " s after the start (B3:E8 "
                         << (cells.read ? "read" : "not read") << ", " << cells.dark << " dark and " << cells.light
                         << " light pixels)";
    ASSERT_NO_FATAL_FAILURE(close());
  }
  std::string each;
  for (const double s : seconds) each += (each.empty() ? "" : ", ") + std::to_string(s).substr(0, 5);
  const double worst = *std::max_element(seconds.begin(), seconds.end());
  RecordProperty("worst_seconds_to_painted_cells", std::to_string(worst));
  std::printf("cells painted after %s s from the start; worst %.2f s over %d openings\n", each.c_str(), worst,
              openings);
}

// A second start on the data folder of a running window prints one line and ends with status 1 before
// any window opens, while the first window goes on editing and saving; every edit of the first is there
// after a restart, and a killed window leaves the folder to the next start at once.
TEST_F(RealWindow, OneWindowWritesTheDataFolder) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::unique_ptr<Child> second;
  const std::string line = testing::first_line_of(second, {SHEETS_PROGRAM}, environment(), STDERR_FILENO, 60s);
  EXPECT_EQ(line, "The workbook in " + store().string() + " is already open in another window");
  ASSERT_TRUE(second);
  const std::optional<int> status = second->wait_for(60s);
  ASSERT_TRUE(status) << "the second start did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;

  const auto type_into = [&](const std::string& cell, const std::string& text) {
    const std::vector<std::string> keys{"key --clearmodifiers Escape ctrl+g ctrl+a", "type " + cell, "key Return",
                                        "type " + text, "key Return"};
    return send_until(keys, [&] { return saved_inputs()[cell] == text; }, 10s, 120s);
  };
  ASSERT_TRUE(type_into("A1", "first")) << "the first window's edit was not saved";
  ASSERT_NO_FATAL_FAILURE(close());

  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(type_into("A2", "again"));
  ASSERT_NO_FATAL_FAILURE(kill_hard());
  ASSERT_NO_FATAL_FAILURE(start());  // its window opens: the lock was free
  ASSERT_NO_FATAL_FAILURE(close());
  EXPECT_EQ(saved_inputs(), (std::map<std::string, std::string>{{"A1", "first"}, {"A2", "again"}}));
}

// A display that cannot be opened ends the launch with its own line naming DISPLAY and status 1, never
// with an abort: no X server at the display, and a display name that does not parse.
TEST(Launcher, ADisplayThatCannotBeOpenedEndsWithStatusOne) {
  TempFolder home;
  for (const std::string display : {":65123", "not-a-display"}) {
    SCOPED_TRACE(display);
    const std::string h = home.path().string();
    std::vector<std::string> env{"HOME=" + h, "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                                 "XDG_RUNTIME_DIR=" + h, "PATH=/usr/bin:/bin", "DISPLAY=" + display};
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
    }
    std::unique_ptr<Child> program;
    const std::string line = testing::first_line_of(program, {SHEETS_PROGRAM}, env, STDERR_FILENO, 60s);
    EXPECT_NE(line.find("\"" + display + "\" named by DISPLAY"), std::string::npos) << line;
    ASSERT_TRUE(program);
    const std::optional<int> status = program->wait_for(60s);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  }
}

}  // namespace
}  // namespace sheets::app
