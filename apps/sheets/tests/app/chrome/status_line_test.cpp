/*
 * Checks the status line. update_selection_summary stores a sum, an average and a count of the
 * numeric cells in the selection, formatted like the active cell, and status_line_text joins the
 * trimmed status text to that summary. A lone cell shows the active cell's format name instead,
 * and "Ready" with a General cell alone gives no line. The fixture's select replaces the selection
 * with the first range, adds the rest, then summarises. A summary needs the derived cache and is
 * recomputed only when the shown data or the selection changes.
 */
#include "app/chrome/status_line.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/workbook/commands.h"
#include "app/workbook/derived_sheets.h"
#include "grid/selection.h"

namespace sheets::app {
namespace {

using model::NumberFormat;
using testing::AppFixture;

struct Range {
  std::uint32_t c0, r0, c1, r1;  // anchor, then active
};

class StatusLine : public AppFixture {
 protected:
  // Needs at least one range; the first replaces the selection and the others are added.
  void select(const std::vector<Range>& ranges) {
    grid::select_range(app.view, ranges[0].c0, ranges[0].r0, ranges[0].c1, ranges[0].r1);
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      grid::add_selection_range(app.view, ranges[i].c0, ranges[i].r0, ranges[i].c1, ranges[i].r1);
    }
    summarise();
  }
  void summarise() {
    update_selection_summary(app.status.summary, app.view, app.workbook.derived.cache.has_value(),
                             active_cell_format(app.workbook, app.view));
  }
  std::optional<std::string> shown_line() {
    return status_line_text(app.status, active_cell_format(app.workbook, app.view));
  }
};

TEST_F(StatusLine, Table) {
  // Budget: B2:B6 1200, 420, 180, 90, 150 in USD; B7 their sum; B9 2600; B10 "OK"; B11 560; B12 0.18 as
  // percent; column A holds text.
  const std::string usd_pair = "Sum $1,620.00    Avg $810.00    Count 2";
  struct Case {
    const char* what;
    std::string status;
    std::vector<Range> ranges;
    std::optional<std::string> line;
  };
  // The overlapping ranges cover B2:B4 once each: 1800, average 600. Whole column B counts nine
  // numbers, B2:B7, B9, B11 and B12, since B10 holds text.
  const Case cases[] = {
      {"one number: the active format", "Ready", {{1, 1, 1, 1}}, "Currency (USD)"},
      {"two numbers in the active format", "Ready", {{1, 1, 1, 2}}, usd_pair},
      {"status text before the summary", "Copied", {{1, 1, 1, 2}}, "Copied    \u00b7    " + usd_pair},
      {"status text trimmed", "  Copied \n", {{1, 1, 1, 1}}, "Copied"},
      {"text cells are not counted", "Ready", {{0, 0, 0, 5}}, std::nullopt},
      {"text and a number", "Ready", {{0, 1, 1, 1}}, "Currency (USD)"},
      {"overlapping ranges count cells once", "Ready", {{1, 1, 1, 2}, {1, 2, 1, 3}},
       "Sum $1,800.00    Avg $600.00    Count 3"},
      {"active cell without format: Number", "Ready", {{1, 1, 0, 2}}, "Sum 1,620.00    Avg 810.00    Count 2"},
      {"whole column", "Ready", {{1, 0, 1, model::kMaxRows - 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    app.status.text = c.status;
    select(c.ranges);
    // For the whole column, only the count at the end of the line is checked.
    if (std::string(c.what) == "whole column") {
      const auto line = shown_line();
      ASSERT_TRUE(line) << c.what;
      EXPECT_TRUE(line->ends_with("Count 9")) << *line;
      continue;
    }
    EXPECT_EQ(shown_line(), c.line) << c.what;
  }
}

TEST_F(StatusLine, PercentActiveCellRendersPercentages) {
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"100%", 9, 0}, {"200%", 9, 1}}));
  tick();
  // J2:J1 with J1 active in percent: sum 1 + 2 = 3, average 1.5, both in the percent format.
  select({{9, 1, 9, 0}});
  const NumberFormat percent = NumberFormat::of(model::NumberFormatKind::Percent);
  EXPECT_EQ(shown_line(), fmt::format("Sum {}    Avg {}    Count 2", model::format_value(3.0, percent),
                                               model::format_value(1.5, percent)));
}

TEST_F(StatusLine, ReadyWithGeneralActiveCellGivesNoLine) {
  app.status.text = "Ready";
  select({{0, 0, 0, 0}});
  EXPECT_EQ(shown_line(), std::nullopt);
  app.status.text = "";
  EXPECT_EQ(shown_line(), std::nullopt);
}

TEST_F(StatusLine, SummaryIsComputedOnlyWhenTheDataOrTheSelectionChanged) {
  select({{1, 1, 1, 2}});
  const std::string usd_pair = "Sum $1,620.00    Avg $810.00    Count 2";
  EXPECT_EQ(shown_line(), usd_pair);
  // The kept sheet changed in place without a version: the cached summary stands, so nothing walked the
  // cells.
  DerivedSheet& sheet = *app.workbook.derived.sheets->sheets[0];
  // B2 becomes 1000 in the evaluation only; the view is not told.
  const formula::CellChange b2[] = {{{1, 1}, "1000"}};
  sheet.evaluation.update(b2, formula::EvalClock::now());
  summarise();
  EXPECT_EQ(shown_line(), usd_pair);
  // The change shown: computed again.
  grid::show_sheet(app.view, sheet_data(sheet));
  summarise();
  EXPECT_EQ(shown_line(), "Sum $1,420.00    Avg $710.00    Count 2");
  // Another range with the same bounds, then one more range: both are new selections.
  select({{1, 2, 1, 1}});
  EXPECT_EQ(shown_line(), "Sum $1,420.00    Avg $710.00    Count 2");
  // B2:B3 plus B4: 1000 + 420 + 180 = 1600, average 533.33.
  select({{1, 1, 1, 2}, {1, 3, 1, 3}});
  EXPECT_EQ(shown_line(), "Sum $1,600.00    Avg $533.33    Count 3");
  // A commit through the tick updates the line.
  app.show(commit_cell_edits(app.workbook_scope(), doc(), {{"20", 1, 3}}));
  tick();
  EXPECT_EQ(shown_line(), "Sum $1,440.00    Avg $480.00    Count 3");
}

TEST(StatusLineWithoutCache, NoSummaryBeforeTheFirstRefresh) {
  // A fresh state has no derived cache, so even the shown numbers 1 and 2 give no summary.
  SheetsApp app = new_app_state();
  formula::SheetEvaluation numbers;
  numbers.reset(doc::CellMap<std::string>{{{0, 0}, "1"}, {{0, 1}, "2"}}, formula::EvalClock::now());
  grid::show_sheet(app.view, grid::SheetData{&numbers, nullptr, nullptr, {0, 1}});
  grid::select_range(app.view, 0, 0, 0, 1);
  const model::NumberFormat format = active_cell_format(app.workbook, app.view);
  update_selection_summary(app.status.summary, app.view, app.workbook.derived.cache.has_value(), format);
  EXPECT_EQ(selection_summary(app.view, app.workbook.derived.cache.has_value(), format), std::nullopt);
  EXPECT_EQ(status_line_text(app.status, format), std::nullopt);
}

}  // namespace
}  // namespace sheets::app
