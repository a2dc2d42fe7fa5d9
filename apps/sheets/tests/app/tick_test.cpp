#include "app/tick.h"

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <new>
#include <thread>

#include <gtest/gtest.h>
#include <kesp_ui/layout.h>
#include <kesp_ui/presence.h>
#include <kesp_ui/state.h>

#include "app/chrome/draw_window.h"
#include "app/workbook/commands.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/refresh.h"
#include "app_fixture.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/persistence.h"
#include "doc/sheet_list.h"
#include "grid/cell_editor.h"
#include "grid/grid_view.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using namespace std::chrono_literals;
using model::CellRef;
using testing::AppFixture;
using testing::TempFolder;

constexpr const char* kEuroSettings = R"({"locale":["EUR","EU","H24","Metric"]})";

TEST_F(AppFixture, ScreenshotModeOpensTheSampleInTheFirstTick) {
  EXPECT_TRUE(app.ready());
  EXPECT_TRUE(app.flags.load_started);
  EXPECT_EQ(app.workbook.persistence->generation, 0u);  // no worker was started
  EXPECT_FALSE(app.workbook.persistence->worker.joinable());
  // The ready steps ran in the same tick: the sample is shown at its first total.
  EXPECT_EQ(app.workbook.derived.sheet_names, (std::vector<std::string>{"Budget", "Sales"}));
  ASSERT_TRUE(app.workbook.derived.cache);
  EXPECT_EQ(app.view.active, (CellRef{4, 1}));
  EXPECT_EQ(app.workbook.derived.active_cell_format, model::NumberFormat::of(model::Currency::USD));
  EXPECT_EQ(app.status.last_line, "Currency (USD)");
}

TEST_F(AppFixture, AReadyTickDoesNotReadTheSuiteLocaleAgain) {
  write_settings(kEuroSettings);
  tick();
  EXPECT_EQ(app.workbook.suite_locale, actions::Locale{});
}

// A tick that loads from a real (empty) data folder through worker threads that are counted.
class LoadingTick : public ::testing::Test {
 protected:
  TempFolder data;
  TempFolder config;
  kesp_ui::State state;
  SheetsApp app = new_app_state();
  std::vector<std::string> threads;

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    app.workbook.persistence->services.store_path = [this] { return data.path() / "workbook.crdt"; };
    app.workbook.persistence->services.spawn = [this](std::string_view name, std::function<void()> body) {
      threads.emplace_back(name);
      return doc::spawn_worker_thread(name, std::move(body));
    };
  }

  // Ticks until the workbook is ready (bounded).
  void tick_until_ready() {
    for (int i = 0; i < 5000 && !app.ready(); ++i) {
      run_tick(app, state.document, support::now());
      if (!app.ready()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(app.ready());
  }
};

TEST_F(LoadingTick, StartsTheLoadOnceAndReadsTheLocaleUntilReady) {
  std::filesystem::create_directories(config.path() / "kesp");
  std::ofstream(config.path() / "kesp" / "settings.json") << kEuroSettings;
  run_tick(app, state.document, support::now());
  EXPECT_TRUE(app.flags.load_started);
  EXPECT_EQ(app.workbook.suite_locale.currency, model::Currency::EUR);
  tick_until_ready();
  ASSERT_FALSE(threads.empty());
  EXPECT_EQ(threads.front(), "sheets-persistence-load");
  EXPECT_EQ(std::count(threads.begin(), threads.end(), "sheets-persistence-load"), 1);
  EXPECT_EQ(app.workbook.derived.sheet_names, std::vector<std::string>{"Sheet1"});
  EXPECT_EQ(app.status.text, "Ready");
  app.close(state);
}

TEST_F(LoadingTick, ShowsTheSheetTheWorkbookOpensOn) {
  crdt::Document saved;
  ASSERT_TRUE(doc::append_sheet(saved, "First", "first-id"));
  ASSERT_TRUE(doc::append_sheet(saved, "Second", "second-id"));
  ASSERT_TRUE(doc::put_scalar(saved, doc::workbook_map(saved), doc::keys::kActive, std::int64_t{1}));
  saved.commit();
  const std::vector<std::uint8_t> bytes = saved.save();
  std::ofstream(data.path() / "workbook.crdt", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  app.view.anchor = app.view.active = {5, 5};
  tick_until_ready();
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.current_item(), "Second");
  EXPECT_EQ(app.view.active, (CellRef{0, 0}));
  EXPECT_EQ(app.view.anchor, (CellRef{0, 0}));
  app.close(state);
}

// The load worker reads and evaluates every sheet; the first refresh moves that in unless the suite's
// currency changed while it worked, and either way shows what reading the document now gives.
TEST_F(LoadingTick, OpensWithTheSheetsTheLoadWorkerEvaluated) {
  struct Case {
    const char* what;
    bool locale_changes_during_load;
    bool preparation_fails;
    model::Currency shown_currency;
  };
  const Case cases[] = {
      {"taken from the worker", false, false, model::Currency::USD},
      {"read again with the new currency", true, false, model::Currency::EUR},
      {"read here when the worker could not", false, true, model::Currency::USD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    TempFolder settings;
    ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    crdt::Document saved;
    ASSERT_TRUE(doc::append_sheet(saved, "Amounts", "amounts-id"));
    ASSERT_TRUE(doc::append_sheet(saved, "Texts", "texts-id"));
    const char* const amounts[][2] = {
        {"A1", "12.5"}, {"A2", "7"}, {"A3", "=SUM(A1:A2)"}, {"B1", "=A3*2"}, {"C2", "a text that widens its column"}};
    for (const auto& [a1, raw] : amounts) {
      const CellRef cell = *model::parse_a1_name(a1);
      ASSERT_TRUE(doc::write_cell_input(saved, 0, cell.col, cell.row, raw));
    }
    ASSERT_TRUE(doc::write_cell_format(saved, 0, 0, 0, model::NumberFormat::of(model::Currency::GBP)));
    ASSERT_TRUE(doc::write_cell_input(saved, 1, 0, 0, "word"));
    ASSERT_TRUE(doc::write_cell_input(saved, 1, 1, 0, "=UPPER(A1)&\" is a word wider than a column\""));
    saved.commit();
    const std::vector<std::uint8_t> bytes = saved.save();
    std::ofstream(folder.path() / "workbook.crdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    kesp_ui::State live;
    SheetsApp opened = new_app_state();
    opened.workbook.persistence->services.store_path = [&] { return folder.path() / "workbook.crdt"; };
    // The sheets the worker made, seen once its message has arrived, and the revisions of their widths.
    auto made = std::make_shared<std::shared_ptr<DerivedSheets>>();
    auto measured = std::make_shared<std::vector<std::uint64_t>>();
    opened.workbook.prepare_load = [made, measured, fails = c.preparation_fails](
                                       const actions::Locale& suite_locale,
                                       std::optional<grid::WidthMeasure> measure) {
      doc::PrepareWorkbook prepare = prepare_loaded_workbook(suite_locale, std::move(measure));
      return [prepare, made, measured, fails](crdt::Document& loaded) {
        auto prepared = prepare(loaded);
        *made = prepared->sheets;
        for (const auto& sheet : prepared->sheets->sheets) measured->push_back(sheet->widths.revision);
        if (fails) throw std::bad_alloc();
        return prepared;
      };
    };
    // Ticked as the window ticks: told what its frames draw with.
    const kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();
    const kesp_ui::Theme theme;
    const auto tick = [&] {
      kesp_ui::FrameCtx frame{support::now()};
      frame.text = &text;
      frame.theme = &theme;
      opened.tick(live, frame);
    };
    tick();
    if (c.locale_changes_during_load) {
      std::filesystem::create_directories(settings.path() / "kesp");
      std::ofstream(settings.path() / "kesp" / "settings.json") << kEuroSettings;
    }
    for (int i = 0; i < 5000 && !opened.ready(); ++i) {
      std::this_thread::sleep_for(1ms);
      tick();
    }
    ASSERT_TRUE(opened.ready());
    ASSERT_TRUE(*made);
    ASSERT_TRUE(opened.workbook.derived.sheets);
    EXPECT_EQ(opened.workbook.derived.sheets == *made, !c.locale_changes_during_load && !c.preparation_fails);
    EXPECT_FALSE(opened.workbook.derived.prepared);

    const DerivedSheets& shown = *opened.workbook.derived.sheets;
    EXPECT_EQ(shown.currency, c.shown_currency);
    const auto fresh = read_derived_sheets(live.document, c.shown_currency, formula::EvalClock::now());
    ASSERT_EQ(shown.sheets.size(), fresh->sheets.size());
    for (std::size_t i = 0; i < fresh->sheets.size(); ++i) {
      EXPECT_EQ(shown.sheets[i]->evaluation.copy_values(), fresh->sheets[i]->evaluation.copy_values()) << i;
      EXPECT_EQ(shown.sheets[i]->shown_formats, fresh->sheets[i]->shown_formats) << i;
    }
    EXPECT_EQ(opened.workbook.derived.search_entries, build_search_entries(*fresh));

    // The widths the cells need, as the first frame measures the active sheet: those the worker measured
    // for every sheet when its sheets were taken, which that frame keeps, else measured now.
    const bool taken = opened.workbook.derived.sheets == *made;
    const std::uint64_t active = opened.workbook.derived.active_sheet;
    refresh_chrome_metrics(opened, text, theme);
    measure_active_sheet(opened.workbook_scope(), text);
    const grid::WidthMeasure measure = grid::width_measure(opened.view, text);
    for (std::size_t i = 0; i < fresh->sheets.size(); ++i) {
      if (!taken && i != active) continue;
      grid::CellWidths full;
      grid::measure_sheet(full, sheet_data(*fresh->sheets[i]), measure);
      EXPECT_EQ(shown.sheets[i]->widths.key, measure.key()) << i;
      EXPECT_EQ(shown.sheets[i]->widths.wide_cells, full.wide_cells) << i;
      EXPECT_EQ(shown.sheets[i]->widths.columns, full.columns) << i;
      EXPECT_FALSE(full.wide_cells.empty()) << i;
      // Taken from the worker, nothing was measured again on this thread.
      if (taken) {
        EXPECT_EQ(shown.sheets[i]->widths.revision, measured->at(i)) << i;
      }
    }
    opened.close(live);
  }
}

// The saved workbook arrives while the user types: the saved sheets open as the worker evaluated them, the
// sheet the typed cells go into follows them and stays shown with its open editor, whose text then lands
// in that sheet. The first key needs a sheet the workbook does not have yet, whether it is entered before
// the saved workbook arrives or still being typed.
TEST_F(LoadingTick, ASavedWorkbookArrivingWhileTheUserTypesKeepsTheWorkerSheetsAndTheTypingSheet) {
  struct Case {
    const char* what;
    bool enter_a_cell_first;
    CellRef editing;
  };
  const Case cases[] = {{"a cell entered, then another typed", true, CellRef{1, 1}},
                        {"a cell still being typed", false, CellRef{0, 0}}};
  crdt::Document saved;
  ASSERT_TRUE(doc::append_sheet(saved, "Amounts", "amounts-id"));
  ASSERT_TRUE(doc::write_cell_input(saved, 0, 0, 0, "12.5"));
  ASSERT_TRUE(doc::write_cell_input(saved, 0, 0, 1, "=A1*2"));
  ASSERT_TRUE(doc::append_sheet(saved, "Texts", "texts-id"));
  ASSERT_TRUE(doc::write_cell_input(saved, 1, 1, 1, "saved B2"));
  saved.commit();
  const std::vector<std::uint8_t> bytes = saved.save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::ofstream(folder.path() / "workbook.crdt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    kesp_ui::State live;
    SheetsApp opened = new_app_state();
    opened.workbook.persistence->services.store_path = [&] { return folder.path() / "workbook.crdt"; };
    auto made = std::make_shared<std::shared_ptr<DerivedSheets>>();
    opened.workbook.prepare_load = [made](const actions::Locale& suite_locale,
                                          std::optional<grid::WidthMeasure> measure) {
      doc::PrepareWorkbook prepare = prepare_loaded_workbook(suite_locale, std::move(measure));
      return [prepare, made](crdt::Document& loaded) {
        auto prepared = prepare(loaded);
        *made = prepared->sheets;
        return prepared;
      };
    };
    const auto type = [&](std::string_view text) {
      for (const char letter : text) {
        kesp_ui::EventCtx ctx;
        opened.handle_event(live, kesp_ui::KeyEvent::press(std::string(1, letter), {}), ctx);
      }
    };
    const auto press = [&](kesp_ui::NamedKey key) {
      kesp_ui::EventCtx ctx;
      opened.handle_event(live, kesp_ui::KeyEvent::press(key, {}), ctx);
    };

    run_tick(opened, live.document, support::now());
    ASSERT_TRUE(opened.flags.load_started);
    ASSERT_FALSE(opened.ready());
    // Whenever the worker is done, its result is handled by a tick, after these keys.
    if (c.enter_a_cell_first) {
      type("typed early");
      press(kesp_ui::NamedKey::Enter);
      ASSERT_EQ(doc::sheet_names(live.document), std::vector<std::string>{"Sheet1"});
      press(kesp_ui::NamedKey::ArrowRight);
    }
    type("still typing");
    for (int i = 0; i < 5000 && !opened.ready(); ++i) {
      run_tick(opened, live.document, support::now());
      if (!opened.ready()) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(opened.ready());

    EXPECT_EQ(opened.status.text, doc::persistence_text::kKeptEarlyEdits);
    EXPECT_EQ(opened.workbook.derived.sheet_names, (std::vector<std::string>{"Amounts", "Texts", "Sheet1"}));
    EXPECT_EQ(opened.workbook.derived.active_sheet, 2u);
    EXPECT_EQ(opened.view.active, c.editing);
    ASSERT_TRUE(opened.view.editor);
    // The worker's sheets, with the typing sheet read beside them: nothing was read whole on this thread.
    ASSERT_TRUE(*made);
    EXPECT_EQ(opened.workbook.derived.sheets, *made);
    const auto fresh = read_derived_sheets(live.document, model::Currency::USD, formula::EvalClock::now());
    ASSERT_EQ(opened.workbook.derived.sheets->sheets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(opened.workbook.derived.sheets->sheets[i]->evaluation.copy_values(),
                fresh->sheets[i]->evaluation.copy_values())
          << i;
    }

    opened.show(commit_open_editor(opened.workbook_scope(), live.document));
    EXPECT_EQ(doc::read_cell_input(live.document, 2, c.editing.col, c.editing.row), "still typing");
    if (c.enter_a_cell_first) {
      EXPECT_EQ(doc::read_cell_input(live.document, 2, 0, 0), "typed early");
    }
    EXPECT_EQ(doc::read_cell_input(live.document, 1, 1, 1), "saved B2");
    opened.close(live);
  }
}

// The window draws only what a frame damages, so the frame whose tick takes the loaded workbook in must
// damage the grid and draw its cells, wherever the load's end falls among the frames: inside the tick
// that starts it, between a tick and its drawing, between two frames, or while the search worker's first
// pass holds the kept sheets (the width measure before the drawing waits for it). Where the case says so,
// the worker's wake runs a frame as the window's queued call does: at once between frames, else after
// the current frame; a wake that came before the result could be received would find nothing there.
// The bubble never asks for frames here (reduced motion), so only the damage paints.
TEST_F(LoadingTick, TheFrameThatTakesTheLoadedCellsDamagesAndDrawsThem) {
  crdt::Document saved;
  ASSERT_TRUE(doc::append_sheet(saved, "Ledger", "ledger-id"));
  const char* const inputs[][2] = {{"A1", "12.5"}, {"B2", "=A1*4"}, {"C3", "shown text"}};
  for (const auto& [a1, raw] : inputs) {
    const CellRef cell = *model::parse_a1_name(a1);
    ASSERT_TRUE(doc::write_cell_input(saved, 0, cell.col, cell.row, raw));
  }
  saved.commit();
  const std::vector<std::uint8_t> bytes = saved.save();
  std::ofstream(data.path() / "workbook.crdt", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  enum class At { InsideTheStartingTick, BeforeTick, BetweenTickAndDraw, DuringSearchPass };
  struct Case {
    const char* what;
    At at;
    int frame;  // the frame before whose tick, or inside which, the load ends
    bool wake_runs_a_frame;
  };
  const Case cases[] = {
      {"inside the tick that starts it", At::InsideTheStartingTick, 0, false},
      {"inside the tick that starts it, its wake running a frame", At::InsideTheStartingTick, 0, true},
      {"between the first tick and its drawing", At::BetweenTickAndDraw, 0, false},
      {"between a later tick and its drawing, its wake running a frame", At::BetweenTickAndDraw, 2, true},
      {"between two frames", At::BeforeTick, 1, false},
      {"between later frames, its wake running a frame", At::BeforeTick, 3, true},
      {"while the search worker holds the kept sheets", At::DuringSearchPass, 1, false},
  };
  kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();
  const kesp_ui::Theme theme;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kesp_ui::State live;
    SheetsApp opened = new_app_state();
    opened.flags.reduced_motion = true;
    opened.workbook.persistence->services.store_path = [this] { return data.path() / "workbook.crdt"; };
    // The load worker runs when the case says, on this thread; its thread handle ends at once.
    std::function<void()> load;
    std::function<void()> end_load;
    opened.workbook.persistence->services.spawn = [&](std::string_view, std::function<void()> body) {
      load = std::move(body);
      if (c.at == At::InsideTheStartingTick) end_load();
      return doc::SpawnResult(std::jthread([] {}));
    };
    {
      kesp_ui::widget::layout::LayoutTree tree;
      kesp_ui::LayoutCtx ctx{tree, tree.root(), theme};
      const auto leaf = opened.build_layout(ctx);
      ASSERT_TRUE(kesp_ui::widget::layout::compute_widget_layout(tree, 1280, 800));
      opened.apply_layout(tree.layout(leaf), {0, 0});
    }

    // A frame as the window runs it: the tick, then a drawing only when the object asks for one, which
    // must damage the grid. Each frame's drawn texts are kept by its number.
    int frames = 0;
    bool in_frame = false;
    int wakes_waiting = 0;
    std::optional<int> taken_in;   // the frame whose tick opened the workbook
    std::optional<int> woken_for;  // the frame the wake ran
    std::map<int, std::set<std::string>> painted;
    std::function<void()> wake;
    std::function<void()> run_frame;
    end_load = [&] { std::exchange(load, nullptr)(); };
    const auto draw = [&](int frame) {
      if (!opened.render_dirty() && !opened.needs_frame()) return;
      std::vector<kesp_ui::Rect> damage;
      opened.damage(damage);
      const kesp_ui::Rect cells = grid::cells_area(opened.view);
      EXPECT_TRUE(std::any_of(damage.begin(), damage.end(), [&](const kesp_ui::Rect& r) {
        return r.x0 <= cells.x0 && r.y0 <= cells.y0 && r.x1 >= cells.x1 && r.y1 >= cells.y1;
      })) << "frame " << frame << " drew without damaging the grid";
      kesp_ui::Scene scene;
      kesp_ui::DrawCtx ctx{kesp_ui::PermissionContext::permissive(), support::now()};
      opened.draw_with_presence(scene, kesp_ui::Affine::identity(), text, theme, ctx, kesp_ui::PresenceCtx::empty());
      opened.clear_render_dirty();
      for (const auto& command : scene.commands()) {
        if (const auto* run = std::get_if<kesp_ui::draw::TextRun>(&command)) painted[frame].insert(run->text);
      }
    };
    run_frame = [&] {
      const int frame = frames++;
      in_frame = true;
      const bool ends_here = frame == c.frame;
      // Ending just before this tick, which takes the cells in for the drawing that the pass holds up.
      if (ends_here && c.at == At::DuringSearchPass && load) end_load();
      kesp_ui::FrameCtx ctx{support::now()};
      ctx.text = &text;
      ctx.theme = &theme;
      ctx.wake = wake;
      const bool was_ready = opened.ready();
      opened.tick(live, ctx);
      if (!was_ready && opened.ready()) taken_in = frame;
      if (ends_here && c.at == At::BetweenTickAndDraw && load) end_load();
      if (ends_here && c.at == At::DuringSearchPass) {
        std::promise<void> holding;
        std::thread pass([&] {
          const std::unique_lock<std::mutex> hold = opened.services.search.worker.hold_sheets();
          holding.set_value();
          std::this_thread::sleep_for(20ms);
        });
        holding.get_future().wait();
        draw(frame);
        pass.join();
      } else {
        draw(frame);
      }
      in_frame = false;
      // The window's queued frame runs once the current one has ended.
      for (int waiting = std::exchange(wakes_waiting, 0); waiting > 0; --waiting) {
        woken_for = frames;
        run_frame();
      }
    };
    int woken = 0;
    wake = [&] {
      ++woken;
      if (!c.wake_runs_a_frame) return;
      if (in_frame) {
        ++wakes_waiting;
        return;
      }
      // The worker's thread goes on only after the frame it asked for has run.
      woken_for = frames;
      run_frame();
    };

    while (frames < 8 && !(taken_in && frames > *taken_in + 1)) {
      if (c.at == At::BeforeTick && frames == c.frame && load) end_load();
      run_frame();
    }
    EXPECT_FALSE(load) << "the load never ended";
    EXPECT_EQ(woken, 1);
    ASSERT_TRUE(taken_in) << "no frame took the loaded workbook in";
    for (const std::string shown : {"12.5", "50", "shown text"}) {
      EXPECT_TRUE(painted[*taken_in].contains(shown)) << shown << " not drawn by frame " << *taken_in;
    }
    if (c.wake_runs_a_frame) {
      // The frame the wake ran took the result in, unless an earlier frame already had.
      ASSERT_TRUE(woken_for);
      EXPECT_LE(*taken_in, *woken_for) << "the frame the wake ran found nothing to take";
    }
    opened.close(live);
  }
}

TEST_F(LoadingTick, ALoadThatCannotStartOpensANewWorkbook) {
  app.workbook.persistence->services.store_path = [] { return std::nullopt; };
  run_tick(app, state.document, support::now());
  EXPECT_TRUE(app.ready());
  EXPECT_TRUE(app.status.text.starts_with("Could not start workbook load: ")) << app.status.text;
  EXPECT_TRUE(app.workbook.persistence->last_failure);
  EXPECT_EQ(app.workbook.derived.sheet_names, std::vector<std::string>{"Sheet1"});
}

TEST_F(AppFixture, ServesAPendingReveal) {
  const std::string sales = sheet_id_at(doc(), 1);
  app.jobs.pending_reveal = PendingReveal{sales, CellRef{2, 9}};
  tick();
  EXPECT_FALSE(app.jobs.pending_reveal);
  EXPECT_EQ(app.status.text, "Went to Sales!C10");
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.view.active, (CellRef{2, 9}));

  // A sheet deleted since: only the text changes.
  app.jobs.pending_reveal = PendingReveal{"no-such-sheet", CellRef{7, 7}};
  tick();
  EXPECT_EQ(app.status.text, "That sheet no longer exists");
  EXPECT_EQ(app.workbook.derived.active_sheet, 1u);
  EXPECT_EQ(app.view.active, (CellRef{2, 9}));
}

// The tick draws the window again whenever its work shows, including what only the grid shows (the
// sheet shown again after a change made between ticks, a jump that leaves the status text as it was).
TEST_F(AppFixture, TheTickDrawsAgainWhenWhatItShowsChanged) {
  const std::string sales = sheet_id_at(doc(), 1);
  struct Step {
    const char* what;
    std::function<void()> before;
    bool drawn;
  };
  const Step steps[] = {
      {"nothing changed", [] {}, false},
      {"a cell written between ticks",
       [&] { ASSERT_TRUE(doc::write_cell_input(doc(), app.workbook.derived.active_sheet, 0, 0, "7")); }, true},
      {"a jump to a cell", [&] { app.jobs.pending_reveal = PendingReveal{sales, CellRef{2, 9}}; }, true},
      {"the same jump after the selection moved",
       [&] {
         grid::set_grid_extent(app.view, 0, 0);
         app.jobs.pending_reveal = PendingReveal{sales, CellRef{2, 9}};
       },
       true},
      {"nothing changed since", [] {}, false},
  };
  for (const Step& step : steps) {
    step.before();
    app.clear_render_dirty();
    kesp_ui::FrameCtx frame{now};
    app.tick(state, frame);
    EXPECT_EQ(app.render_dirty(), step.drawn) << step.what;
  }
  EXPECT_EQ(app.status.text, "Went to Sales!C10");
}

TEST_F(AppFixture, PokesTheBubbleOnlyWhenTheLineChanges) {
  struct Step {
    const char* what;
    std::string status;
    support::Duration later;
    bool poked;
    std::string line;
  };
  // The opening tick already showed "Currency (USD)" for E2.
  const Step steps[] = {
      {"new text", "Copied", 0s, true, "Copied"},
      {"same text, long after", "Copied", 10s, false, "Copied"},
      {"back to the format name", "Ready", 10s, true, "Currency (USD)"},
      {"white space counts as empty", "  ", 10s, false, "Currency (USD)"},
  };
  for (const Step& step : steps) {
    now += step.later;
    app.status.text = step.status;
    tick();
    EXPECT_EQ(app.status.bubble.needs_frame(now), step.poked) << step.what;
    EXPECT_EQ(app.status.last_line, step.line) << step.what;
  }
  // An empty line is remembered without a poke.
  now += 10s;
  grid::set_grid_extent(app.view, 0, 0);  // A1 holds text: no format, no line
  app.status.text = "Ready";
  tick();
  EXPECT_EQ(app.status.last_line, "");
  EXPECT_FALSE(app.status.bubble.needs_frame(now));
}

}  // namespace
}  // namespace sheets::app
