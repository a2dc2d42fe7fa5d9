#include "app/workbook/refresh.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <kesp_ui/text_renderer.h>

#include "actions/addresses.h"
#include "app/app_fixture.h"
#include "app/services/search_provider.h"
#include "app/workbook/commands.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/locale.h"
#include "app/workbook/record.h"
#include "app/workbook/sheet_cache.h"
#include "doc/cells.h"
#include "doc/layout.h"
#include "doc/layout_keys.h"
#include "doc/settings.h"
#include "doc/sheet_list.h"
#include "formula/conversions.h"
#include "formula/evaluator.h"
#include "grid/cell_widths.h"

namespace sheets::app {
namespace {

using model::CellRef;
using model::NumberFormat;
using testing::AppFixture;

// Every cell the view reads: value, input and shown format, in reading order.
std::vector<std::tuple<CellRef, model::CellValue, std::string, NumberFormat>> shown_cells(const SheetsApp& app) {
  std::vector<std::tuple<CellRef, model::CellValue, std::string, NumberFormat>> cells;
  const grid::SheetData& data = app.view.data;
  for (const auto& [ref, value] : data.values()) cells.emplace_back(ref, value, data.input(ref), data.format(ref));
  return cells;
}

// Appends a sheet of these inputs whose A2 holds a euro format, stored without its code when `loose`, and
// percent formats at `percent`, and shows it.
std::uint64_t show_new_sheet(SheetsApp& app, crdt::Document& doc, const std::string& name, const std::string& id,
                             std::span<const std::pair<CellRef, const char*>> inputs, bool loose,
                             std::vector<CellRef> percent = {}) {
  EXPECT_TRUE(doc::append_sheet(doc, name, id));
  const std::uint64_t sheet = doc::sheet_count(doc) - 1;
  for (const auto& [ref, raw] : inputs) EXPECT_TRUE(doc::write_cell_input(doc, sheet, ref.col, ref.row, raw));
  EXPECT_TRUE(doc::write_cell_format(doc, sheet, 0, 1, NumberFormat::of(model::Currency::EUR)));
  const NumberFormat percent_format = NumberFormat::of(model::NumberFormatKind::Percent);
  for (const CellRef ref : percent) EXPECT_TRUE(doc::write_cell_format(doc, sheet, ref.col, ref.row, percent_format));
  if (loose) {
    const crdt::ObjId cells = *doc::sheet_cells_map(doc, sheet);
    EXPECT_TRUE(doc.put(*doc::get_map(doc, cells, doc::cell_key(0, 1)), doc::keys::kFormat, std::string("currency")));
  }
  doc.commit();
  app.show(select_sheet(app.workbook_scope(), doc, sheet));
  return sheet;
}

TEST_F(AppFixture, ARefreshWithoutAChangeReadsNothing) {
  refresh_after_change(app.workbook_scope(), doc());
  // Whatever the view holds now stays: nothing is read again while the heads are the same.
  grid::show_sheet(app.view, {});
  app.workbook.derived.sheet_names.clear();
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_TRUE(app.view.data.values().empty());
  EXPECT_TRUE(app.workbook.derived.sheet_names.empty());
  // Cells the application writes are read again, and nothing else: such a write changes no sheet name.
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"5", 9, 0}}));
  EXPECT_EQ(*app.view.data.value({9, 0}), model::CellValue(5.0));
  EXPECT_TRUE(app.workbook.derived.sheet_names.empty());
  // Any other change reads it all again.
  ASSERT_TRUE(doc::write_cell_input(doc(), 0, 9, 1, "6"));
  doc().commit();
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_EQ(*app.view.data.value({9, 1}), model::CellValue(6.0));
  EXPECT_EQ(app.workbook.derived.sheet_names.size(), 2u);
}

TEST_F(AppFixture, ClampsTheActiveSheet) {
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  ASSERT_EQ(app.workbook.derived.active_sheet, 1u);
  const auto deleted = doc::delete_sheet(doc(), 1);
  ASSERT_TRUE(deleted && *deleted);
  doc().commit();
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_EQ(app.workbook.derived.active_sheet, 0u);
  EXPECT_EQ(app.workbook.derived.sheet_names, std::vector<std::string>{"Budget"});
  EXPECT_EQ(app.current_item(), "Budget");
  app.workbook.derived.active_sheet = 7;
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_EQ(app.workbook.derived.active_sheet, 0u);
}

TEST_F(AppFixture, MergesInferredFormatsOfFormulas) {
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"=B2+C2", 7, 1}, {"=B2*C2", 8, 1}, {"=B2+C2", 9, 1}}));
  ASSERT_TRUE(doc::write_cell_format(doc(), 0, 9, 1, NumberFormat::of(model::NumberFormatKind::Number)));
  doc().commit();
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_EQ(app.view.data.format({7, 1}), NumberFormat::of(model::Currency::USD));  // amount + amount
  EXPECT_EQ(app.view.data.find_format({8, 1}), nullptr);  // amount * amount
  EXPECT_EQ(app.view.data.format({9, 1}), NumberFormat::of(model::NumberFormatKind::Number));  // explicit wins
  EXPECT_EQ(*app.view.data.value({7, 1}), model::CellValue(2400.0));
  EXPECT_EQ(app.view.data.input({7, 1}), "=B2+C2");
}

TEST_F(AppFixture, RebuildsTheSearchEntriesOfEverySheet) {
  app.services.search.worker.drain();
  EXPECT_EQ(app.workbook.derived.search_entries.size(), 2u);
  const std::vector<kesp_ui::search::provider::SearchResult> results = app.services.search.catalog.index.results();
  const auto text_of = [&](std::uint64_t sheet, std::uint32_t col, std::uint32_t row) -> std::optional<std::string> {
    const std::string key = actions::cell_address_text(sheet_id_at(doc(), sheet), col, row);
    const auto it = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.key == key; });
    return it == results.end() ? std::nullopt : it->text;
  };
  const auto title_of = [&](std::uint64_t sheet) {
    const std::string key = actions::sheet_address_text(sheet_id_at(doc(), sheet));
    const auto it = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.key == key; });
    return it == results.end() ? std::string() : it->title;
  };
  EXPECT_EQ(title_of(0), "Budget");
  EXPECT_EQ(text_of(0, 1, 1), "$1,200.00 \u00b7 1200");  // shown text, then the input
  // Sales is indexed too, though it is not active: its growth column is a formula shown as percent.
  const std::optional<std::string> g2 = text_of(1, 6, 1);
  ASSERT_TRUE(g2);
  EXPECT_TRUE(g2->ends_with("% \u00b7 =(E2-B2)/B2")) << *g2;

  // A new sheet shows up at the next refresh.
  app.show(add_sheet(app.workbook_scope(), doc()));
  EXPECT_EQ(app.workbook.derived.search_entries.size(), 3u);
}

// After each change, what the refresh keeps equals what a refresh reading everything shows; the cells
// the application wrote itself are read again alone.
TEST_F(AppFixture, UpdatesFromTheWrittenCellsAsAReadingOfEverythingWould) {
  const auto expect_as_read_whole = [&](const char* what) {
    SheetsApp fresh = new_app_state();
    fresh.workbook.derived.active_sheet = app.workbook.derived.active_sheet;
    refresh_after_change(fresh.workbook_scope(), doc());
    EXPECT_EQ(shown_cells(app), shown_cells(fresh)) << what;
    EXPECT_EQ(*app.view.data.formats, *fresh.view.data.formats) << what;
    EXPECT_EQ(app.workbook.derived.search_entries, fresh.workbook.derived.search_entries) << what;
    app.services.search.worker.drain();
    fresh.services.search.worker.drain();
    EXPECT_EQ(app.services.search.catalog.index.results(), fresh.services.search.catalog.index.results()) << what;
  };
  refresh_after_change(app.workbook_scope(), doc());
  const auto reading_of_active = [&] {
    return app.workbook.derived.sheets->sheets[app.workbook.derived.active_sheet]->reading;
  };
  const std::uint64_t reading = reading_of_active();
  struct Step {
    const char* what;
    std::vector<grid::PendingEdit> edits;
  };
  const std::vector<Step> steps = {
      {"a number read by formulas", {{"5", 1, 1}}},
      {"a new formula over a range", {{"=SUM(B2:C4)*2", 12, 0}}},
      {"a percent: a format for a cell read by formulas", {{"12%", 2, 1}}},
      {"a formula reading a formula", {{"=M1+1", 12, 1}}},
      {"a cleared cell", {{"", 1, 1}}},
      {"several cells at once, one made a text", {{"7", 1, 2}, {"x", 2, 2}, {"=B3&C3", 13, 0}}},
  };
  for (const Step& step : steps) {
    app.show(commit_cell_edits(app.workbook_scope(), doc(), step.edits));
    EXPECT_EQ(reading_of_active(), reading) << step.what;  // updated, not read whole
    expect_as_read_whole(step.what);
  }
  // A write the application did not record: everything is read again.
  ASSERT_TRUE(doc::write_cell_input(doc(), 0, 1, 3, "=B3*10"));
  doc().commit();
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_NE(reading_of_active(), reading);
  expect_as_read_whole("a write from elsewhere");
  // Another sheet's cells: its search entry follows.
  app.show(select_sheet(app.workbook_scope(), doc(), 1));
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"=A1&\"!\"", 0, 30}}));
  expect_as_read_whole("the second sheet");
  app.show(select_sheet(app.workbook_scope(), doc(), 0));
  expect_as_read_whole("back to the first sheet");
}

// Random row and column changes, copies of the sheet and typed cells on a sheet of running sums and
// lookups, each through the application's own path: after every refresh each kept sheet equals a fresh
// evaluation of what the document holds, the sheets the step did not touch are kept as they were, and
// once the worker drains the catalog equals the one a reading of everything fills.
TEST_F(AppFixture, RowAndColumnChangesKeepEverySheetAsAFreshEvaluation) {
  using actions::SheetsAction;
  const std::string id = "30000000-0000-4000-8000-000000000001";
  ASSERT_TRUE(doc::append_sheet(doc(), "Runs", id));
  const std::uint64_t runs = doc::sheet_count(doc()) - 1;
  static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta"};
  for (std::uint32_t row = 0; row < 12; ++row) {
    const std::string n = std::to_string(row + 1);
    ASSERT_TRUE(doc::write_cell_input(doc(), runs, 0, row, n));
    ASSERT_TRUE(doc::write_cell_input(doc(), runs, 1, row, std::to_string(row * 7 % 5 + 1)));
    ASSERT_TRUE(doc::write_cell_input(doc(), runs, 2, row, kWords[row % 4]));
    ASSERT_TRUE(doc::write_cell_input(doc(), runs, 3, row, "=SUM(A$1:A" + n + ")"));
    ASSERT_TRUE(doc::write_cell_input(doc(), runs, 4, row, "=VLOOKUP(B" + n + ",$G$1:$H$5,2,FALSE)"));
    if (row < 5) {
      ASSERT_TRUE(doc::write_cell_input(doc(), runs, 6, row, std::to_string(row + 1)));
      ASSERT_TRUE(doc::write_cell_input(doc(), runs, 7, row, "item " + n));
    }
  }
  ASSERT_TRUE(doc::write_cell_format(doc(), runs, 0, 2, NumberFormat::of(model::Currency::USD)));
  doc().commit();
  // Cells are measured as the window measures them: the shown sheet's widths are kept too.
  const kesp_ui::TextRenderer text;
  app.workbook.derived.width_measure = grid::width_measure(app.view, text);
  app.show(select_sheet(app.workbook_scope(), doc(), runs));
  int taken_moves = 0;  // row and column changes whose sheet was moved while the change was written

  const std::vector<std::string> typed = {"9", "", "word", "=SUM(A$1:A4)*2", "=VLOOKUP(3,$G$1:$H$5,2,FALSE)",
                                          "=D3&\"!\"", "12%"};
  std::mt19937 random(7);
  const auto pick = [&](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
  for (int step = 0; step < 40; ++step) {
    const std::uint64_t active = app.workbook.derived.active_sheet;
    const std::string active_id = sheet_id_at(doc(), active);
    const std::shared_ptr<DerivedSheet> first = app.workbook.derived.sheets->sheets[0];
    std::string what;
    switch (pick(6)) {
      case 0:
        what = "insert row";
        record_sheets_action(app.workbook, doc(), SheetsAction{SheetsAction::InsertRow{active, active_id, pick(14)}});
        break;
      case 1:
        what = "delete row";
        record_sheets_action(app.workbook, doc(), SheetsAction{SheetsAction::DeleteRow{active, active_id, pick(14)}});
        break;
      case 2:
        what = "insert column";
        record_sheets_action(app.workbook, doc(), SheetsAction{SheetsAction::InsertColumn{active, active_id, pick(9)}});
        break;
      case 3:
        what = "delete column";
        record_sheets_action(app.workbook, doc(), SheetsAction{SheetsAction::DeleteColumn{active, active_id, pick(9)}});
        break;
      case 4:
        what = "duplicate or switch";
        if (doc::sheet_count(doc()) < 6) {
          record_sheets_action(app.workbook, doc(), SheetsAction::duplicate_sheet(active, active_id));
        } else {
          app.show(select_sheet(app.workbook_scope(), doc(), runs + pick(3)));
        }
        break;
      default: {
        what = "typed cells";
        std::vector<grid::PendingEdit> edits;
        for (std::uint32_t i = 0, n = 1 + pick(3); i < n; ++i) edits.push_back({typed[pick(7)], pick(9), pick(14)});
        app.show(commit_cell_edits(app.workbook_scope(), doc(), edits));
        break;
      }
    }
    if (app.workbook.derived.sheet_move) ++taken_moves;
    // Now and then two steps come to one refresh: where cells went is then known only from the sheet
    // as it was read, moved once.
    if (pick(5) == 0) continue;
    refresh_after_change(app.workbook_scope(), doc());
    const std::string at = "step " + std::to_string(step) + ": " + what;

    const DerivedSheets& kept = *app.workbook.derived.sheets;
    ASSERT_EQ(kept.sheets.size(), doc::sheet_count(doc())) << at;
    // The first sheet is never changed by the steps: kept, not read again.
    EXPECT_EQ(kept.sheets[0], first) << at;
    for (std::uint64_t index = 0; index < kept.sheets.size(); ++index) {
      const doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc(), index, model::Currency::USD);
      EXPECT_EQ(kept.sheets[index]->evaluation.copy_values(), formula::evaluate_sheet(snapshot.inputs))
          << at << ", sheet " << index;
      EXPECT_EQ(kept.sheets[index]->formats, snapshot.formats) << at << ", sheet " << index;
    }
    SheetsApp fresh = new_app_state();
    fresh.workbook.derived.active_sheet = app.workbook.derived.active_sheet;
    fresh.workbook.derived.width_measure = app.workbook.derived.width_measure;
    refresh_after_change(fresh.workbook_scope(), doc());
    EXPECT_EQ(shown_cells(app), shown_cells(fresh)) << at;
    const grid::CellWidths& widths = kept.sheets[app.workbook.derived.active_sheet]->widths;
    const grid::CellWidths& fresh_widths =
        fresh.workbook.derived.sheets->sheets[app.workbook.derived.active_sheet]->widths;
    EXPECT_EQ(widths.wide_cells, fresh_widths.wide_cells) << at;
    EXPECT_EQ(widths.columns, fresh_widths.columns) << at;
    EXPECT_EQ(app.workbook.derived.sheet_names, fresh.workbook.derived.sheet_names) << at;
    EXPECT_EQ(app.workbook.derived.search_entries, fresh.workbook.derived.search_entries) << at;
    app.services.search.worker.drain();
    fresh.services.search.worker.drain();
    EXPECT_EQ(app.services.search.catalog.index.results(), fresh.services.search.catalog.index.results()) << at;
  }
  EXPECT_GT(taken_moves, 5);
}

// A row or column change's sheet is moved from the kept one while the change is written: it holds what
// reading the changed sheet gives, with a currency format stored without a code too (the change writes
// it back with the fallback currency, not the one the reader took).
TEST_F(AppFixture, AMovedKeptSheetReadsAsTheChangedSheet) {
  using actions::SheetsAction;
  app.workbook.suite_locale.currency = model::Currency::EUR;
  for (const bool loose : {false, true}) {
    SCOPED_TRACE(loose ? "a currency format without a code" : "formats with codes");
    const std::string id = loose ? "30000000-0000-4000-8000-000000000022" : "30000000-0000-4000-8000-000000000021";
    const std::pair<CellRef, const char*> inputs[] = {{{0, 0}, "5"}, {{1, 0}, "=A1*2"}, {{2, 0}, "=SUM(A1:B2)"},
                                                      {{0, 1}, "7"}, {{1, 1}, "=$A$1+A2"}, {{3, 2}, "x"}};
    // C3 holds a format alone.
    const std::uint64_t sheet = show_new_sheet(app, doc(), "Moves", id, inputs, loose, {{2, 2}});
    ASSERT_FALSE(HasFailure());

    const std::pair<const char*, SheetsAction> changes[] = {
        {"insert column B", SheetsAction{SheetsAction::InsertColumn{sheet, id, 1}}},
        {"insert row 1", SheetsAction{SheetsAction::InsertRow{sheet, id, 0}}},
        {"delete column C", SheetsAction{SheetsAction::DeleteColumn{sheet, id, 2}}},
        {"delete row 4", SheetsAction{SheetsAction::DeleteRow{sheet, id, 3}}}};
    for (const auto& [what, change] : changes) {
      record_sheets_action(app.workbook, doc(), change);
      ASSERT_TRUE(app.workbook.derived.sheet_move) << what;
      refresh_after_change(app.workbook_scope(), doc());
      const DerivedSheet& kept = *app.workbook.derived.sheets->sheets[sheet];
      const doc::SheetSnapshot read = doc::read_sheet_snapshot(doc(), sheet, model::Currency::EUR);
      EXPECT_EQ(kept.formats, read.formats) << what;
      EXPECT_EQ(kept.evaluation.copy_values(), formula::evaluate_sheet(read.inputs)) << what;
      SheetsApp fresh = new_app_state();
      fresh.workbook.suite_locale.currency = model::Currency::EUR;
      fresh.workbook.derived.active_sheet = sheet;
      refresh_after_change(fresh.workbook_scope(), doc());
      EXPECT_EQ(shown_cells(app), shown_cells(fresh)) << what;
    }
    // The currency format moved with its cell, from A2 to A3.
    EXPECT_EQ(app.workbook.derived.sheets->sheets[sheet]->formats.at(CellRef{0, 2}),
              NumberFormat::of(loose ? model::Currency::USD : model::Currency::EUR));
  }
}

// A duplicate's kept sheet is taken from its source's: it holds what a reading of the copy gives, at the
// refresh's instant, and goes on from there as a read sheet would.
TEST_F(AppFixture, ACopyOfAKeptSheetReadsAsTheCopyWritten) {
  using actions::SheetsAction;
  app.workbook.suite_locale.currency = model::Currency::EUR;
  for (const bool loose : {false, true}) {
    SCOPED_TRACE(loose ? "a currency format without a code" : "formats with codes");
    const std::string id = loose ? "30000000-0000-4000-8000-000000000012" : "30000000-0000-4000-8000-000000000011";
    const std::pair<CellRef, const char*> inputs[] = {
        {{0, 0}, "=NOW()"}, {{0, 1}, "5"},   {{1, 1}, "=A2*2"},  {{2, 0}, "=VLOOKUP(2,E1:F3,2,FALSE)"},
        {{4, 0}, "1"},      {{5, 0}, "one"}, {{4, 1}, "2"},      {{5, 1}, "two"},
        {{4, 2}, "3"},      {{5, 2}, "three"}};
    const std::uint64_t source = show_new_sheet(app, doc(), "Clock", id, inputs, loose);
    ASSERT_FALSE(HasFailure());

    record_sheets_action(app.workbook, doc(), SheetsAction::duplicate_sheet(source, id));
    refresh_after_change(app.workbook_scope(), doc());
    const DerivedSheets& kept = *app.workbook.derived.sheets;
    ASSERT_EQ(kept.sheets.size(), source + 2);
    const DerivedSheet& copy = *kept.sheets[source + 1];
    const doc::SheetSnapshot written = doc::read_sheet_snapshot(doc(), source + 1, model::Currency::EUR);
    EXPECT_EQ(copy.name, "Clock copy");
    EXPECT_EQ(copy.sheet_id, doc::sheet_resource_id(doc(), source + 1));
    EXPECT_EQ(copy.formats, written.formats);
    // The copy stores the reader's fallback currency where the source had no code.
    EXPECT_EQ(copy.formats.at(CellRef{0, 1}), NumberFormat::of(loose ? model::Currency::USD : model::Currency::EUR));
    // The source is shown, and so evaluated at the same instant: NOW() included, the values agree.
    EXPECT_EQ(copy.evaluation.copy_values(), kept.sheets[source]->evaluation.copy_values());

    // Edits of the copy's table reach its lookup as they would in a sheet read whole.
    app.show(select_sheet(app.workbook_scope(), doc(), source + 1));
    const std::pair<const char*, const char*> steps[] = {{"7", "#N/A"}, {"2", "three"}};
    std::uint32_t row = 1;
    for (const auto& [typed, shown] : steps) {
      app.show(commit_cell_edits(app.workbook_scope(), doc(), {{typed, 4, row++}}));
      const model::CellValue* value = app.workbook.derived.sheets->sheets[source + 1]->evaluation.find({2, 0});
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(formula::value_display_text(*value), shown) << typed;
    }
  }
}

TEST_F(AppFixture, WorkbookCurrencyFollowsTheSuiteUnlessSet) {
  EXPECT_EQ(workbook_currency(app.workbook), model::Currency::USD);
  app.workbook.suite_locale.currency = model::Currency::EUR;
  EXPECT_EQ(workbook_currency(app.workbook), model::Currency::EUR);
  ASSERT_TRUE(doc::write_doc_settings(doc(), doc::DocSettings{model::TimeFormat::H12, std::nullopt, model::Currency::GBP}));
  doc().commit();
  refresh_after_change(app.workbook_scope(), doc());
  EXPECT_EQ(workbook_currency(app.workbook), model::Currency::GBP);
  EXPECT_EQ(effective_locale(app.workbook),
            (EffectiveLocale{model::TimeFormat::H12, model::DateFormat::ISO, model::Currency::GBP}));
}

TEST(SheetCache, DerivesTheInterchangeFormOfASheet) {
  doc::SheetSnapshot snapshot;
  snapshot.name = "Totals";
  snapshot.inputs = {{{0, 0}, "2"}, {{1, 0}, "3"}, {{2, 0}, "=A1+B1"}};
  snapshot.formats = {{{0, 0}, NumberFormat::of(model::Currency::EUR)}, {{1, 0}, NumberFormat::of(model::Currency::EUR)}};
  const doc::InterchangeSheet sheet = derive_sheet_cache(snapshot);
  EXPECT_EQ(sheet.name, "Totals");
  const doc::InterchangeCell* total = sheet.cell(0, 2);
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->text, "5");
  EXPECT_EQ(total->formula, "=A1+B1");
  EXPECT_EQ(total->format, NumberFormat::of(model::Currency::EUR));
  const auto merged = merged_formats(snapshot.inputs, snapshot.formats);
  EXPECT_EQ(merged.at({2, 0}), NumberFormat::of(model::Currency::EUR));
}

// The shown formats read from the trees a kept evaluation holds are those read from the formula texts.
TEST(SheetCache, FormatsFromKeptTreesEqualThoseFromTexts) {
  const doc::CellMap<std::string> inputs = {
      {{0, 0}, "2"},         {{1, 0}, "3"},      {{2, 0}, "=A1+B1"},   {{3, 0}, "=TODAY()"},
      {{4, 0}, "=A1*2"},     {{5, 0}, "=1+"},    {{6, 0}, "=LEN(A1)"}, {{0, 1}, "word"},
      {{1, 1}, "=SUM(A1:B2)"}, {{2, 1}, "=A2&B1"}, {{3, 1}, "="}};
  const doc::CellMap<NumberFormat> formats = {{{0, 0}, NumberFormat::of(model::Currency::EUR)},
                                              {{1, 0}, NumberFormat::of(model::Currency::EUR)},
                                              {{4, 0}, NumberFormat::of(model::NumberFormatKind::Percent)},
                                              {{0, 1}, NumberFormat::of(model::NumberFormatKind::Text)}};
  formula::SheetEvaluation evaluation;
  evaluation.reset(inputs, formula::EvalClock::now());
  const auto from_trees = merged_formats(evaluation, formats);
  EXPECT_EQ(from_trees, merged_formats(inputs, formats));
  EXPECT_EQ(from_trees.at({3, 0}), NumberFormat::of(model::DateFormat::ISO));
  EXPECT_EQ(from_trees.at({1, 1}), NumberFormat::of(model::Currency::EUR));
  EXPECT_EQ(from_trees.size(), 7U);
}

}  // namespace
}  // namespace sheets::app
