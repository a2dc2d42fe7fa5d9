// The command list and the command palette, driven as the toolkit drives them: real key and pointer
// events on the application object, the palette's invocation taken and run by the toolkit's runner, and
// the document and view read back.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <kesp_ui/app.h>
#include <kesp_ui/palette_runner.h>

#include "actions/action_json.h"
#include "actions/typed_dispatch.h"
#include "app/app_fixture.h"
#include "app/chrome/palette.h"
#include "app/command_list.h"
#include "app/shots.h"
#include "app/workbook/cell_writes.h"
#include "app/workbook/commands.h"
#include "app/workbook/record.h"
#include "doc/cells.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using actions::SheetsAction;
using kesp_ui::KeyEvent;
using kesp_ui::NamedKey;
using testing::AppFixture;

// Control held for Ctrl+K, which opens the palette.
const kesp_ui::Modifiers kControl{kesp_ui::Modifiers::control_bit};

// Alongside the application object, the launcher supplies the action registry, and the runner
// takes whatever invocation the palette left behind and runs it against app and state; theme and
// text serve only draw.
class Palette : public AppFixture {
 protected:
  kesp_ui::app::App launcher;
  kesp_ui::PaletteRunner runner;
  kesp_ui::Theme theme = kesp_ui::Theme::light();
  kesp_ui::TextRenderer text;

  void SetUp() override {
    AppFixture::SetUp();
    // Registers the Sheets action type in the registry that every run below is given.
    actions::register_sheets_action_type(launcher.action_registry_mut());
  }

  // One event as the frame driver delivers it: handled by the object, then its palette entry run.
  bool deliver(const kesp_ui::Event& event) {
    kesp_ui::EventCtx ctx;
    app.handle_event(state, event, ctx);
    // Runs right after handling, so an Enter that chose a command has already changed the document
    // before the test reads it back.
    runner.take_and_run(&launcher.action_registry(), app, state);
    return ctx.handled;
  }
  bool key(KeyEvent k) { return deliver(k); }
  void type(std::string_view s) {
    // Sends one press per byte, so typed text must be ASCII; file paths are typed this way too.
    for (char c : s) key(KeyEvent::press(std::string(1, c)));
  }
  // An ASSERT in a helper only returns from the helper, so a failed open still lets the test
  // continue.
  void open() { ASSERT_TRUE(key(KeyEvent::press("k", kControl))); }

  // The cursor indexes the filtered matches and each match indexes the entries; at() throws if the
  // filter matched nothing.
  const kesp_ui::CommandEntry& selected() const {
    const auto& palette = app.chrome.palette.widget;
    return palette.entries().at(palette.matches().at(palette.cursor()));
  }

  // Lays out and draws the whole window at the given size; rect() and row_at depend on the layout
  // applied here, so presses are only aimed after a draw.
  kesp_ui::Scene draw(double width = 1280, double height = 800) {
    kesp_ui::widget::layout::LayoutTree tree;
    kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
    const auto leaf = app.build_layout(ctx);
    EXPECT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, static_cast<std::uint32_t>(width),
                                                               static_cast<std::uint32_t>(height)));
    app.apply_layout(tree.layout(leaf), {0, 0});
    kesp_ui::Scene scene;
    kesp_ui::DrawCtx draw_ctx;
    app.draw_window(scene, kesp_ui::Affine::identity(), text, theme, draw_ctx);
    return scene;
  }

  std::string input(std::uint32_t col, std::uint32_t row) { return doc::read_cell_input(doc(), 0, col, row); }
};

bool ends_with(std::string_view s, std::string_view tail) {
  // The size check comes first because s.size() - tail.size() would wrap around for a shorter s.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

TEST_F(Palette, OpensOnCtrlKWithGoToCellFirstAndWithoutItself) {
  // Active cell B2, which the go-to-cell entry carries as its input value.
  grid::set_grid_extent(app.view, 1, 1);
  // Control bindings exist only while the palette is open: none before it opens, some after, none
  // again after Escape.
  EXPECT_TRUE(app.control_bindings().empty());
  open();
  const auto& palette = app.chrome.palette.widget;
  ASSERT_TRUE(palette.is_open());
  ASSERT_FALSE(palette.entries().empty());
  EXPECT_TRUE(ends_with(palette.entries()[0].id, "#go-to-cell"));
  EXPECT_EQ(palette.entries()[0].input_value, "B2");
  std::size_t go_to = 0;
  for (const auto& entry : palette.entries()) {
    EXPECT_FALSE(ends_with(entry.id, "#commands")) << "the palette does not list itself";
    EXPECT_FALSE(ends_with(entry.id, "#autosum-active")) << "B1 above B2 is a label";
    go_to += ends_with(entry.id, "#go-to-cell") ? 1 : 0;
  }
  EXPECT_EQ(go_to, 1u);
  EXPECT_FALSE(app.control_bindings().empty());
  EXPECT_TRUE(app.any_binding());

  EXPECT_TRUE(key(KeyEvent::press(NamedKey::Escape)));
  EXPECT_FALSE(palette.is_open());
  EXPECT_TRUE(app.control_bindings().empty());
  EXPECT_FALSE(app.any_binding());

  // An open cell editor keeps Ctrl+K from opening the palette.
  type("7");
  ASSERT_TRUE(app.view.editor);
  key(KeyEvent::press("k", kControl));
  EXPECT_FALSE(palette.is_open());
}

TEST_F(Palette, FilteringAndEnterRunTheCommandOnTheSelectionItWasBuiltFrom) {
  grid::select_range(app.view, 1, 1, 2, 3);  // B2:C4
  open();
  type("sum sel");
  EXPECT_EQ(selected().title, "Sum selection");
  // The selection changes after the palette opened; the command still sums B2:C4.
  grid::set_grid_extent(app.view, 5, 5);
  EXPECT_TRUE(key(KeyEvent::press(NamedKey::Enter)));
  EXPECT_FALSE(app.chrome.palette.is_open());
  EXPECT_FALSE(runner.last_error()) << *runner.last_error();
  // Each sum lands in row index 4, row 5, directly below its column's part of B2:C4.
  EXPECT_EQ(input(1, 4), "=SUM(B2:B4)");
  EXPECT_EQ(input(2, 4), "=SUM(C2:C4)");

  // A destructive command asks for a second Enter.
  const std::string before = input(0, 1);
  // Active cell A2, on the row that Delete row removes once confirmed.
  grid::set_grid_extent(app.view, 0, 1);
  open();
  type("delete row");
  EXPECT_EQ(selected().title, "Delete row");
  key(KeyEvent::press(NamedKey::Enter));
  // The first Enter only arms the destructive command: the palette stays open and A2 is unchanged.
  EXPECT_TRUE(app.chrome.palette.is_open());
  EXPECT_EQ(input(0, 1), before);
  key(KeyEvent::press(NamedKey::Enter));
  EXPECT_FALSE(app.chrome.palette.is_open());
  EXPECT_NE(input(0, 1), before);
}

TEST_F(Palette, GoToCellPromptsWithTheActiveCell) {
  grid::set_grid_extent(app.view, 3, 2);
  open();
  key(KeyEvent::press(NamedKey::Enter));
  ASSERT_NE(app.chrome.palette.widget.prompt_entry(), nullptr);
  EXPECT_EQ(app.chrome.palette.widget.filter_text(), "D3");
  // Two Backspaces erase the prefilled "D3" before the new reference is typed.
  key(KeyEvent::press(NamedKey::Backspace));
  key(KeyEvent::press(NamedKey::Backspace));
  type("c9");
  key(KeyEvent::press(NamedKey::Enter));
  EXPECT_FALSE(runner.last_error()) << *runner.last_error();
  EXPECT_EQ(app.view.active, (model::CellRef{2, 8}));
  EXPECT_EQ(app.status.text, "Jumped to C9");
}

TEST_F(Palette, AnExportRunsThroughTheLifecycleUntilItsOutcome) {
  testing::TempFolder files;
  open();
  type("export csv");
  EXPECT_EQ(selected().title, "Export CSV");
  key(KeyEvent::press(NamedKey::Enter));
  ASSERT_NE(app.chrome.palette.widget.prompt_entry(), nullptr);
  type((files.path() / "out.csv").string());
  key(KeyEvent::press(NamedKey::Enter));
  // The export runs as a pending operation rather than inside the Enter.
  ASSERT_TRUE(runner.pending());
  // Runs up to 10000 rounds of tick, poll and a 1 ms sleep, at least ten seconds in all, until the
  // runner has nothing pending.
  for (int i = 0; i < 10000 && runner.pending(); ++i) {
    tick();
    runner.poll(app, state);
    std::this_thread::sleep_for(1ms);
  }
  // The expected value borrows the id from the recorded outcome, so only success is compared; with
  // no outcome, the default id makes the check fail.
  EXPECT_EQ(runner.last_outcome(), kesp_ui::OperationOutcome(kesp_ui::OperationSucceeded{runner.last_outcome() ? std::get<kesp_ui::OperationSucceeded>(*runner.last_outcome()).id : kesp_ui::OperationId{}}));
  EXPECT_TRUE(std::filesystem::exists(files.path() / "out.csv"));
  EXPECT_EQ(app.status.text, "Exported .csv to out.csv");
}

TEST_F(Palette, PressesOnARowRunItAndOutsideClose) {
  open();
  const kesp_ui::Scene scene = draw();
  const kesp_ui::Rect bounds = app.chrome.layout.bounds;
  const kesp_ui::Rect rect = app.chrome.palette.widget.rect();
  // Centred, 12% of the height down, over a dimmed window.
  EXPECT_NEAR((rect.x0 + rect.x1) / 2, (bounds.x0 + bounds.x1) / 2, 0.5);
  EXPECT_DOUBLE_EQ(rect.y0, bounds.y0 + 0.12 * bounds.height());
  bool dimmed = false;
  for (const auto& command : scene.commands()) {
    if (const auto* fill = std::get_if<kesp_ui::draw::Fill>(&command)) {
      // The dimming is a fill of exactly the window bounds in black at alpha 110.
      dimmed |= fill->shape.rect == bounds && fill->color == kesp_ui::Color::rgba(0, 0, 0, 110);
    }
  }
  EXPECT_TRUE(dimmed);

  // The second row ("Create column chart from selection" after go-to-cell) runs on a press.
  std::optional<kesp_ui::Point> second;
  // Steps down the palette's centre line one pixel at a time until row_at reports row 1.
  for (double y = rect.y0; y < rect.y1 && !second; y += 1) {
    const kesp_ui::Point p{(rect.x0 + rect.x1) / 2, y};
    if (app.chrome.palette.widget.row_at(p) == 1u) second = p;
  }
  ASSERT_TRUE(second);
  EXPECT_TRUE(palette_press(app.chrome, *second));
  // palette_press does not go through deliver, so the chosen invocation is run here by hand; the
  // tick then brings the derived charts up to date.
  runner.take_and_run(&launcher.action_registry(), app, state);
  EXPECT_FALSE(runner.last_error());
  tick();
  EXPECT_EQ(app.workbook.derived.charts.size(), 1u);

  open();
  draw();
  // Near the window's bottom-left corner, outside the palette: the press is consumed and closes
  // the palette.
  EXPECT_TRUE(palette_press(app.chrome, {bounds.x0 + 2, bounds.y1 - 2}));
  EXPECT_FALSE(app.chrome.palette.is_open());
  EXPECT_FALSE(palette_press(app.chrome, {bounds.x0 + 2, bounds.y1 - 2})) << "closed: the press goes on";
}

TEST_F(Palette, ActionResourcesOnlyForTheWorkbookTree) {
  // Only contextual = false with global = true yields resources: the single workbook address with
  // no children. The other three pairs yield none.
  const auto resources = app.action_resources(false, true);
  ASSERT_EQ(resources.resources.size(), 1u);
  EXPECT_EQ(resources.resources[0].address, "sheets.workbook");
  EXPECT_TRUE(resources.resources[0].children.empty());
  EXPECT_TRUE(resources.extra.empty());
  for (auto [contextual, global] : {std::pair{true, true}, {true, false}, {false, false}}) {
    EXPECT_TRUE(app.action_resources(contextual, global).resources.empty());
  }
}

TEST_F(Palette, TheCommandPaletteScreenshotRenders) {
  testing::TempFolder out;
  const auto path = out.path() / "palette.png";
  const auto outcome = render_shot({path, std::string("commandpalette"), kesp_ui::launch::WindowSize{900, 600}});
  EXPECT_TRUE(std::holds_alternative<kesp_ui::launch::ShotWritten>(outcome));
  // A floor of 1000 bytes checks that more than a trivial file was written.
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

// ---- the command list

class CommandList : public AppFixture {
 protected:
  // Finds the command by id in a freshly built list, encodes it with empty input and decodes the
  // payload text back into an action; an unknown id records a non-fatal failure.
  SheetsAction payload(std::string_view id) {
    for (const auto& spec : command_list(app.workbook, app.view).commands) {
      if (spec.id == id) return *actions::decode_sheets_action(spec.encoder.encode({}).payload_text());
    }
    ADD_FAILURE() << "no command " << id;
    return {};
  }
  bool listed(std::string_view id) {
    const auto commands = command_list(app.workbook, app.view).commands;
    return actions::find_action(commands, id) != nullptr;
  }
  // Flattens a SetCells action into (A1 name, raw input) pairs; std::get throws bad_variant_access
  // for any other kind of action.
  std::vector<std::pair<std::string, std::string>> writes(const SheetsAction& action) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& w : std::get<SheetsAction::SetCells>(action.value).cells) {
      out.emplace_back(model::cell_a1_name(w.col, w.row), w.raw);
    }
    return out;
  }
  // Records one cell write on sheet 0, then ticks so the command list built afterwards sees the
  // written value.
  void set(std::uint32_t col, std::uint32_t row, std::string raw) {
    ASSERT_TRUE(record_action(
        app.workbook, doc(), SheetsAction::set_cell(0, sheet_id_at(doc(), 0), col, row, std::move(raw), std::nullopt)));
    tick();
  }
};

TEST_F(CommandList, PayloadsComeFromTheSelection) {
  grid::select_range(app.view, 1, 1, 2, 3);  // B2:C4
  using W = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(writes(payload("sum-selection")), (W{{"B5", "=SUM(B2:B4)"}, {"C5", "=SUM(C2:C4)"}}));
  // With B2 active alone, its sum goes to B3 and fill down has no second row to fill.
  grid::set_grid_extent(app.view, 1, 1);
  EXPECT_EQ(writes(payload("sum-selection")), (W{{"B3", "=SUM(B2:B2)"}}));
  EXPECT_TRUE(writes(payload("fill-down")).empty()) << "one row fills nothing";

  // Fill down shifts references and keeps the top cell's format.
  set(0, 0, "=B1*2");
  grid::select_range(app.view, 0, 0, 0, 2);
  EXPECT_EQ(writes(payload("fill-down")), (W{{"A2", "=B2*2"}, {"A3", "=B3*2"}}));
  grid::select_range(app.view, 0, 0, 2, 0);
  EXPECT_EQ(writes(payload("fill-right")), (W{{"B1", "=C1*2"}, {"C1", "=D1*2"}}));

  const auto listing = command_list(app.workbook, app.view);
  ASSERT_TRUE(listing.active_range);
  EXPECT_EQ(listing.active_range->range_text, "A1:C1");
  for (const auto& spec : listing.active_range->commands) {
    EXPECT_NE(spec.id, "go-to-cell");
    EXPECT_NE(spec.id, "toggle-formula-view");
  }
  // The full list is the range commands plus two others; go-to-cell and toggle-formula-view stay
  // out of the range ones.
  EXPECT_EQ(listing.commands.size(), listing.active_range->commands.size() + 2);
  EXPECT_TRUE(actions::find_action(listing.commands, "delete-row-active")->is_destructive);
  EXPECT_TRUE(actions::find_action(listing.commands, "delete-column-active")->is_destructive);
  EXPECT_FALSE(actions::find_action(listing.commands, "insert-row-active")->is_destructive);
  EXPECT_EQ(actions::find_action(listing.commands, "toggle-formula-view")->title, "Show formulas");
  // The toggle's title follows the current formula view.
  app.view.formula_view = true;
  EXPECT_EQ(actions::find_action(command_list(app.workbook, app.view).commands, "toggle-formula-view")->title,
            "Hide formulas");
}

TEST_F(CommandList, AWholeColumnCostsTheLimitNotTheColumn) {
  // All of column B is kMaxRows cells. The format and fill payloads stop at kCellWriteBudget
  // cells, while the sum still writes one cell.
  grid::select_range(app.view, 1, 0, 1, model::kMaxRows - 1);
  EXPECT_EQ(std::get<SheetsAction::SetFormats>(payload("format-percent").value).cells.size(), kCellWriteBudget);
  EXPECT_EQ(std::get<SheetsAction::SetCells>(payload("fill-down").value).cells.size(), kCellWriteBudget);
  EXPECT_EQ(writes(payload("sum-selection")).size(), 1u);
}

TEST_F(CommandList, AutoSumNeedsARunOfNumbersOrFormulasAbove) {
  set(7, 1, "Label");
  set(7, 2, "4");
  set(7, 3, " 5 ");
  set(7, 4, "=H3+1");
  // H2 is a label, then come H3 "4", H4 " 5 " and H5 "=H3+1". With H6 active, the run above is
  // H3:H5, and the padded " 5 " counts as a number.
  grid::set_grid_extent(app.view, 7, 5);  // H6
  EXPECT_EQ(std::get<SheetsAction::SetCell>(payload("autosum-active").value).raw, "=SUM(H3:H5)");
  set(7, 3, "5 kg");
  // "5 kg" in H4 breaks the run, leaving only H5.
  EXPECT_EQ(std::get<SheetsAction::SetCell>(payload("autosum-active").value).raw, "=SUM(H5:H5)");
  set(7, 4, "");
  // With H5 emptied, no number sits directly above H6, so the command is not listed.
  EXPECT_FALSE(listed("autosum-active"));
  grid::set_grid_extent(app.view, 7, 0);
  EXPECT_FALSE(listed("autosum-active")) << "never in the first row";
}

}  // namespace
}  // namespace sheets::app
