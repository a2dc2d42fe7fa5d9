/*
 * Tests GridView geometry: edges built from default, explicit and fitted sizes, zoom, header
 * sizes, hit testing, visible ranges, scrolling and the fill handle. It also tests column fitting.
 * Showing a sheet keeps a measured width per cell. update_column_fit turns those widths into
 * fitted column widths without measuring again. An incremental write must leave the same kept
 * widths as measure_sheet run over every cell. Measurers with fixed, kerned or shaped advances
 * make the expected widths exact numbers.
 */
#include "grid/grid_view.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formula/evaluator.h"
#include "grid/selection.h"
#include "test_sheet.h"

namespace sheets::grid {
namespace {

using model::CellRef;

// Gives the view its window rectangle. Without one, scroll_by adds deltas unclamped and
// scroll_active_into_view does nothing, as ScrollingClampsOnlyWithRoom checks.
GridView laid_out(double width = 800, double height = 600) {
  GridView view = new_grid_view();
  view.grid_rect = {0, 0, width, height};
  return view;
}

TEST(GridView, StartsWithDefaultEdges) {
  const GridView view = new_grid_view();
  // Defaults: 48 columns of 108 give 49 edges ending at 5184, and 200 rows of 26 give 201 edges
  // ending at 5200; each edge list starts with a 0.
  ASSERT_EQ(view.column_edges.size(), 49u);
  EXPECT_DOUBLE_EQ(view.column_edges.back(), 5184.0);
  ASSERT_EQ(view.row_edges.size(), 201u);
  EXPECT_DOUBLE_EQ(view.row_edges.back(), 5200.0);
  EXPECT_DOUBLE_EQ(column_header_height(view), 28.0);
  EXPECT_DOUBLE_EQ(row_header_width(view), 56.0);
  // A new view has never fitted its columns, so it starts out needing a refit.
  EXPECT_TRUE(view.refit_needed);
  // Past the extent, default sizes continue.
  EXPECT_DOUBLE_EQ(column_left(view, 50), 5184.0 + 2 * 108.0);
  EXPECT_DOUBLE_EQ(row_top(view, 210), 5200.0 + 10 * 26.0);
}

TEST(GridView, SizesFollowZoomExceptTheDefaultRowHeight) {
  GridView view = new_grid_view();
  view.explicit_column_widths[1] = 50;
  view.explicit_row_heights[2] = 40;
  view.fitted_column_widths[3] = 200;
  // At zoom 2, default and explicit widths double (108 to 216, 50 to 100), and so do explicit
  // heights (40 to 80). The default row height stays 26, and fitted widths are used as stored.
  set_zoom(view, 2.0);
  EXPECT_DOUBLE_EQ(column_width(view, 0), 216.0);
  EXPECT_DOUBLE_EQ(column_width(view, 1), 100.0);
  EXPECT_DOUBLE_EQ(column_width(view, 3), 200.0);  // fitted widths are already zoomed
  EXPECT_DOUBLE_EQ(row_height(view, 0), 26.0);
  EXPECT_DOUBLE_EQ(row_height(view, 2), 80.0);
  // Column 2's left is column 0's 216 plus column 1's 100.
  EXPECT_DOUBLE_EQ(column_left(view, 2), 316.0);
  EXPECT_DOUBLE_EQ(row_top(view, 3), 26.0 * 2 + 80.0);
}

TEST(GridView, ZoomClampsTheScale) {
  struct Case {
    double scale;
    double zoom;
  };
  // Scales clamp into [0.5, 4]; NaN and infinity leave the zoom at 1.
  const Case cases[] = {{0.25, 0.5}, {10, 4.0}, {std::nan(""), 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
                        {1.5, 1.5}};
  for (const Case& c : cases) {
    GridView view = new_grid_view();
    set_zoom(view, c.scale);
    EXPECT_DOUBLE_EQ(view.zoom, c.zoom) << c.scale;
  }
  // A change within the threshold does nothing.
  GridView view = new_grid_view();
  view.refit_needed = false;
  // 1 + 1e-17 rounds to exactly 1.0 as a double, so this is no change: set_zoom returns false and
  // leaves refit_needed as it was.
  EXPECT_FALSE(set_zoom(view, 1.0 + 1e-17));
  EXPECT_FALSE(view.refit_needed);
  EXPECT_TRUE(set_zoom(view, 1.25));
  EXPECT_TRUE(view.refit_needed);
  // A real change rebuilds the edges at once: the first column becomes 108 × 1.25 = 135.
  EXPECT_DOUBLE_EQ(view.column_edges[1], 135.0);
}

TEST(GridView, ZoomLowersTheScrollToTheNewLargest) {
  GridView view = laid_out();
  // A huge delta clamps to the largest scroll at zoom 1.
  scroll_by(view, 1e9, 1e9);
  const double before = view.scroll_x;
  // Halving the zoom halves the content, so the old scroll would pass the new largest; set_zoom
  // lowers it to exactly max_scroll_x.
  set_zoom(view, 0.5);
  EXPECT_LT(view.scroll_x, before);
  EXPECT_DOUBLE_EQ(view.scroll_x, max_scroll_x(view).first);
}

TEST(GridView, HitTestAtEdges) {
  const GridView view = laid_out();
  struct Case {
    const char* what;
    double x, y;
    std::optional<CellRef> cell;
  };
  // Cells start after the headers, at x 56 and y 28. A shared edge belongs to the cell to its
  // right or below it. The header strips and the 16-pixel scroll bars on the right and bottom hit
  // no cell.
  const Case cases[] = {
      {"left edge of A1", 56, 28, CellRef{0, 0}},
      {"right edge of A is B", 56 + 108, 28, CellRef{1, 0}},
      {"bottom edge of row 1 is row 2", 60, 28 + 26, CellRef{0, 1}},
      {"just inside B3", 56 + 108 + 0.5, 28 + 52 + 0.5, CellRef{1, 2}},
      {"row header", 55.9, 100, std::nullopt},
      {"column header", 100, 27.9, std::nullopt},
      {"vertical scroll bar", 800 - 16, 100, std::nullopt},
      {"horizontal scroll bar", 100, 600 - 16, std::nullopt},
      {"left of the grid", -5, 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_test_cell(view, c.x, c.y), c.cell) << c.what;
}

TEST(GridView, HitTestFollowsScrollAndStopsAtTheExtent) {
  GridView view = laid_out(800, 600);
  // Scrolled 100 right and 30 down, x 56 is 100 into column A and 8 more reaches B at 108. y 28 is
  // 30 into the content, past row 1's 26, so it falls in row 2.
  scroll_by(view, 100, 30);
  EXPECT_EQ(hit_test_cell(view, 56, 28), (CellRef{0, 1}));
  EXPECT_EQ(hit_test_cell(view, 56 + 8, 28), (CellRef{1, 1}));
  // A grid much wider than the extent: right of the last column hits nothing.
  GridView wide = laid_out(100000, 100000);
  // In a 100000-pixel window the cells run past the extent. Half a pixel before 5184 is still
  // column index 47, while 5184 itself and the bottom edge at 5200 hit nothing.
  EXPECT_EQ(hit_test_cell(wide, 56 + 5184 - 0.5, 30), (CellRef{47, 0}));
  EXPECT_EQ(hit_test_cell(wide, 56 + 5184, 30), std::nullopt);
  EXPECT_EQ(hit_test_cell(wide, 60, 28 + 5200), std::nullopt);
}

TEST(GridView, VisibleRanges) {
  // The window leaves a cells area of exactly 300 by 100 once the headers and scroll bars are
  // taken off.
  GridView view = laid_out(56 + 300 + 16, 28 + 100 + 16);
  // Each pair is the first and one past the last column or row showing any part. 300 / 108 reaches
  // into column index 2, giving {0, 3}; 100 / 26 reaches into row index 3, giving {0, 4}.
  EXPECT_EQ(visible_columns(view), (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
  EXPECT_EQ(visible_rows(view), (std::pair<std::uint32_t, std::uint32_t>{0, 4}));
  // After scrolling 108 and 53, the view spans x 108–408 and y 53–153. That starts in column 1 and
  // in row 2, which begins at 52.
  scroll_by(view, 108, 26 * 2 + 1);
  EXPECT_EQ(visible_columns(view), (std::pair<std::uint32_t, std::uint32_t>{1, 4}));
  EXPECT_EQ(visible_rows(view), (std::pair<std::uint32_t, std::uint32_t>{2, 6}));
  // Scrolled to the end: the last column is the last visible.
  scroll_by(view, 1e9, 1e9);
  // One past the last index, i.e. the extent's 48 columns and 200 rows.
  EXPECT_EQ(visible_columns(view).second, 48u);
  EXPECT_EQ(visible_rows(view).second, 200u);
}

TEST(GridView, ScrollingClampsOnlyWithRoom) {
  GridView view = laid_out();
  // Negative scrolls clamp to zero.
  scroll_by(view, -50, -50);
  EXPECT_EQ(view.scroll_x, 0.0);
  EXPECT_EQ(view.scroll_y, 0.0);
  scroll_by(view, 1e9, 1e9);
  // The last column's right edge meets the cells' right edge.
  const kesp_ui::Rect area = cells_area(view);
  // The largest scroll is the content size minus the cells area: 5184 − 728 and 5200 − 556.
  EXPECT_DOUBLE_EQ(view.scroll_x, 5184.0 - (area.x1 - area.x0));
  EXPECT_DOUBLE_EQ(view.scroll_y, 5200.0 - (area.y1 - area.y0));

  // Before the first layout scrolling still adds its deltas, and nothing clamps or scrolls into view.
  GridView empty = new_grid_view();
  scroll_by(empty, 540, 260);
  EXPECT_EQ(empty.scroll_x, 540.0);
  EXPECT_EQ(empty.scroll_y, 260.0);
  clamp_scroll(empty);
  empty.active = {0, 0};
  scroll_active_into_view(empty);
  EXPECT_EQ(empty.scroll_x, 540.0);
  // A grid smaller than its headers has no room either.
  GridView small = laid_out(50, 20);
  small.scroll_x = 30;
  clamp_scroll(small);
  EXPECT_EQ(small.scroll_x, 30.0);
}

TEST(GridView, ScrollActiveIntoView) {
  GridView view = laid_out(56 + 300 + 16, 28 + 100 + 16);
  // F11 ends at 6 × 108 = 648 across and 11 × 26 = 286 down; the smallest scroll that shows it
  // puts those ends on the area's right and bottom edges.
  view.active = {5, 10};
  scroll_active_into_view(view);
  EXPECT_DOUBLE_EQ(view.scroll_x, 6 * 108.0 - 300);
  EXPECT_DOUBLE_EQ(view.scroll_y, 11 * 26.0 - 100);
  // B2 now lies above and left of the view, so the scroll moves back to its left and top edges,
  // 108 and 26.
  view.active = {1, 1};
  scroll_active_into_view(view);
  EXPECT_DOUBLE_EQ(view.scroll_x, 108.0);
  EXPECT_DOUBLE_EQ(view.scroll_y, 26.0);
}

TEST(GridView, ViewMetricsChangeSizes) {
  GridView view = new_grid_view();
  view.refit_needed = false;
  // Storing the default metrics changes nothing, so no refit is requested.
  store_view_metrics(view, ViewMetrics{});
  EXPECT_FALSE(view.refit_needed);
  ViewMetrics big;
  big.scale = 2.0;
  big.cell_line_height = 35;
  big.cell_inset = 16;
  big.header_line_height = 30;
  big.header_inset = 24;
  big.row_number_width = 56;
  // At scale 2 the row height, header height and row header width come out at twice their defaults
  // of 26, 28 and 56, and the row edges are rebuilt to 200 × 52.
  store_view_metrics(view, big);
  EXPECT_TRUE(view.refit_needed);
  EXPECT_DOUBLE_EQ(row_height(view, 0), 52.0);
  EXPECT_DOUBLE_EQ(view.row_edges.back(), 200 * 52.0);
  EXPECT_DOUBLE_EQ(column_header_height(view), 56.0);
  EXPECT_DOUBLE_EQ(row_header_width(view), 112.0);
}

// "9999" measures 28 here, 7 per digit: the header keeps its 56 until the extent's last row number needs
// more, with the insets on both sides, and follows the scale.
TEST(GridView, RowHeaderFitsTheExtentsLastRowNumber) {
  struct Case {
    const char* what;
    std::uint32_t row;  // jumped to; the extent ends 8 rows below it
    double width;
  };
  // Jumping to row index 99,989 ends the extent at 99,997 rows, whose five-digit label fits in 56.
  // At 99,992 the extent reaches 100,000: six digits of 7 plus 8 on each side give 58. The grid's
  // last row caps the extent at a seven-digit row number.
  const Case cases[] = {
      {"at start", 0, 56},
      {"99,997 rows: five digits fit", 99'989, 56},
      {"100,000 rows: six digits and the insets", 99'992, 6 * 7 + 16},
      {"the last row of the grid", 1'048'575, 7 * 7 + 16},
  };
  GridView view = laid_out();
  for (const Case& c : cases) {
    set_grid_extent(view, 0, c.row);
    EXPECT_DOUBLE_EQ(row_header_width(view), c.width) << c.what;
    // The cells area starts right after the row header, so it moves with that width.
    EXPECT_DOUBLE_EQ(cells_area(view).x0, c.width) << c.what;
  }
  ViewMetrics big;
  big.scale = 2.0;
  big.cell_inset = 16;
  big.row_number_width = 56;
  store_view_metrics(view, big);
  // At scale 2 each of the seven digits measures 14, and the stored cell_inset of 16 is added on
  // both sides.
  EXPECT_DOUBLE_EQ(row_header_width(view), 7 * 14 + 32);
}

TEST(GridView, ShowSheetGrowsTheExtentWithinTheGrid) {
  GridView view = new_grid_view();
  TestSheet far({{{100, 3}, "x"}});
  far.show(view);
  // A cell at column index 100 grows the extent to 104 columns, four past it, and the column edges
  // are rebuilt to 105; the 200 default rows already cover row index 3.
  EXPECT_EQ(view.extent, (GridExtent{104, 200}));
  EXPECT_EQ(view.column_edges.size(), 105u);
  // Never shrinks with another sheet.
  show_sheet(view, {});
  EXPECT_EQ(view.extent, (GridExtent{104, 200}));
  // Never passes the workbook's last column and row.
  TestSheet edge({{{16383, 1048575}, "edge"}});
  edge.show(view);
  // A cell at the last column and row caps the extent at the workbook maximum, with one row edge
  // per row plus one.
  EXPECT_EQ(view.extent, (GridExtent{model::kMaxColumns, model::kMaxRows}));
  EXPECT_EQ(view.row_edges.size(), std::size_t{model::kMaxRows} + 1);
}

TEST(GridView, FillHandle) {
  GridView view = laid_out();
  // The selection is B2:C4 with the anchor at its bottom-right, C4; the handle is an 8-pixel
  // square centred on that corner.
  view.anchor = {2, 3};
  view.active = {1, 1};
  const auto handle = fill_handle_rect(view);
  ASSERT_TRUE(handle);
  const kesp_ui::Rect corner = cell_rect(view, 2, 3);
  EXPECT_EQ(*handle, (kesp_ui::Rect{corner.x1 - 4, corner.y1 - 4, corner.x1 + 4, corner.y1 + 4}));
  // An open editor, an extra range, or a corner scrolled out of the cells area each hide the
  // handle.
  view.editor = CellEditor{"x", 1, 1, {}};
  EXPECT_FALSE(fill_handle_rect(view));
  view.editor.reset();
  view.extra_ranges.push_back({});
  EXPECT_FALSE(fill_handle_rect(view));
  view.extra_ranges.clear();
  scroll_by(view, 0, 1000);  // the corner scrolled far above the cells
  EXPECT_FALSE(fill_handle_rect(view));
}

TEST(GridView, FitsColumnsToTheirContent) {
  // The deterministic measurer: every character advances the same amount, so widths are predictable.
  const kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();
  // The deterministic renderer's advance for one character at size 14, used to size the strings
  // below.
  const double per_char = text.measure("x", 14).width;
  ASSERT_GT(per_char, 0);
  // Just over 700 pixels of text for columns B and D, far above the cap. Column C gets about 150
  // pixels, above the default 108 but below the cap.
  const std::size_t long_chars = static_cast<std::size_t>(700 / per_char) + 1;
  const std::size_t mid_chars = static_cast<std::size_t>(150 / per_char);
  // A formula whose input is long but whose value is a short number.
  const std::string formula = "=LEN(\"" + std::string(mid_chars, 'y') + "\")";
  CellMap<std::string> inputs{{{0, 0}, "short"},
                              {{1, 0}, std::string(long_chars, 'x')},
                              {{2, 0}, std::string(mid_chars, 'm')},
                              {{3, 0}, std::string(long_chars, 'e')},
                              {{4, 0}, formula}};
  GridView view = new_grid_view();
  view.explicit_column_widths[3] = 60;
  TestSheet sheet(inputs);
  sheet.show(view, text);
  update_column_fit(view, text);
  EXPECT_FALSE(view.refit_needed);
  EXPECT_FALSE(view.fitted_column_widths.contains(0));  // needs less than the default
  // The fit is capped at 324, three default widths.
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(1), 324.0);
  // Below the cap, a column fits its text width plus 6 on each side.
  EXPECT_NEAR(view.fitted_column_widths.at(2), text.measure(std::string(mid_chars, 'm'), 14).width + 12, 1e-9);
  EXPECT_FALSE(view.fitted_column_widths.contains(3));  // explicit width wins
  EXPECT_FALSE(view.fitted_column_widths.contains(4));  // its value is a short number
  // Column C's left edge adds A's default width and B's fitted width.
  EXPECT_DOUBLE_EQ(view.column_edges[2], 108.0 + 324.0);

  // In formula view the raw input counts; at zoom 2 the cap doubles.
  view.formula_view = true;
  set_zoom(view, 2.0);
  update_column_fit(view, text);
  // The long formula input now needs more than the default width, so column E gets a fitted width.
  EXPECT_TRUE(view.fitted_column_widths.contains(4));
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(1), 648.0);
}

// Fixed advances of 10 pixels per byte at size 14, counting the texts it measures.
class CountingMeasurer final : public kesp_ui::TextMeasurer {
 public:
  // size × 5 / 7 per byte is 10 pixels at size 14. measured counts every call and is mutable
  // because advance is const.
  double advance(std::string_view text, const kesp_ui::TextStyle& style) const override {
    ++measured;
    return static_cast<double>(text.size()) * style.size * 5 / 7;
  }
  mutable int measured = 0;
};

// Pair kerning: "1." and "7," set closer.
class KerningMeasurer final : public kesp_ui::TextMeasurer {
 public:
  // Half the size per byte, less 1.25 for each "1." or "7," pair, so adding up single characters
  // would overstate texts holding those pairs.
  double advance(std::string_view text, const kesp_ui::TextStyle& style) const override {
    double width = static_cast<double>(text.size()) * style.size / 2;
    for (std::size_t i = 1; i < text.size(); ++i) {
      const std::string_view pair = text.substr(i - 1, 2);
      if (pair == "1." || pair == "7,") width -= 1.25;
    }
    return width;
  }
};

// Shaping beyond pairs: a text of three characters or more is set a little wider.
class ShapingMeasurer final : public kesp_ui::TextMeasurer {
 public:
  // The extra 0.5 from three bytes on means the widths of pieces never add up to the width of the
  // whole text.
  double advance(std::string_view text, const kesp_ui::TextStyle& style) const override {
    return static_cast<double>(text.size()) * style.size / 2 + (text.size() >= 3 ? 0.5 : 0.0);
  }
};

TEST(GridView, NumberTextsNeedTheWidthTheirLayoutHas) {
  const std::pair<const char*, kesp_ui::TextRenderer> renderers[] = {
      {"font engine", kesp_ui::TextRenderer()},
      {"pair kerning", kesp_ui::TextRenderer(std::make_shared<KerningMeasurer>())},
      {"shaping", kesp_ui::TextRenderer(std::make_shared<ShapingMeasurer>())},
  };
  const char* const texts[] = {"0",         "7",         "1234567890123", "-98,765.43", "$1,234.50", "(1.5)",
                               "12:34:56",  "2024-01-02", "1.5E+20",      "50.00%",     "1/2/2024",  "17,1.",
                               "-0.0000001", "1a",        "ab",           "€5",         " 1 ",       "1.234,56 €",
                               "-£1,234.56", "¥789",      "₹0.12",        "34.50 CHF",  "CHEF",      "€ £ ¥ ₹",
                               "100",        "98765432109876", "00000000000000000000000"};
  for (const auto& [what, text] : renderers) {
    // Measures at size 14 with a scale of 1.5, so the margin on each side is kFitMargin × 1.5.
    const WidthMeasure measure{text, 14.0f, 1.5};
    // Many numbers measured first, as a large sheet does.
    for (int i = 0; i < 5000; ++i) (void)needed_width(std::to_string(i), measure);
    for (const char* shown : texts) {
      // Each text must need exactly its whole-run width plus both margins, whatever mix of digits,
      // separators, currency signs or letters it holds, under every measurer.
      EXPECT_EQ(needed_width(shown, measure), text.measure(shown, 14.0f).width + 2 * kFitMargin * 1.5)
          << what << ": " << shown;
    }
  }
}

// A column of running sums: one typed cell changes every sum, enough of them to be measured in parts.
// The sums move across the default width both ways and show as whole numbers, fractions and texts.
TEST(GridView, KeptWidthsOfManyChangedCellsEqualAFullFit) {
  constexpr std::uint32_t kRows = 40'000;
  CellMap<std::string> inputs;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    // Column A alternates 7 and 1, so the running sums in column B spread over many widths.
    inputs[{0, row}] = row % 3 == 0 ? "7" : "1";
    inputs[{1, row}] = "=SUM(A$1:A" + std::to_string(row + 1) + ")";
  }
  // C6 multiplies B6 by 10^9, so its shown width swings far more with each change.
  inputs[{2, 5}] = "=B6*1000000000";
  GridView view = new_grid_view();
  TestSheet sheet(inputs);
  sheet.show(view);
  // The values move every sum across the default width and back, and a text or a fraction in A1
  // changes how the sums show; the last value repeats the first.
  for (const char* a1 : {"123456789012", "2", "-98765432109.25", "word", "0.5", "123456789012"}) {
    SCOPED_TRACE(a1);
    const formula::CellChange change{{0, 0}, a1};
    // An incremental write: only the changed cells are measured again into sheet.widths.
    sheet.write(view, std::span(&change, 1), kesp_ui::TextRenderer::deterministic());
    CellWidths full;
    // A full measure_sheet over the same data must agree with the kept widths cell by cell and
    // column by column.
    measure_sheet(full, sheet.data(), width_measure(view, kesp_ui::TextRenderer::deterministic()));
    EXPECT_EQ(full.wide_cells, sheet.widths.wide_cells);
    EXPECT_EQ(full.columns, sheet.widths.columns);
  }
  // More than half the cells end up wide, so the comparison covers a large kept set.
  EXPECT_GT(sheet.widths.wide_cells.size(), kRows / 2);
}

TEST(GridView, KeptWidthsFollowChangedCellsAndEqualAFullFit) {
  const auto measurer = std::make_shared<CountingMeasurer>();
  const kesp_ui::TextRenderer text(measurer);
  // Column A: 20, 15 and 5 characters; column B: 12; column C: explicit width.
  auto text_of = [](std::size_t n, char c) { return std::string(n, c); };
  GridView view = new_grid_view();
  view.explicit_column_widths[2] = 50;
  TestSheet sheet({{{0, 0}, text_of(20, 'a')},
                   {{1, 0}, text_of(12, 'd')},
                   {{2, 0}, text_of(40, 'e')},
                   {{0, 1}, text_of(15, 'b')},
                   {{0, 2}, text_of(5, 'c')},
                   {{4, 0}, "=LEN(A1)"}});
  sheet.show(view, text);
  EXPECT_EQ(measurer->measured, 6) << "every cell once, with its evaluation";
  update_column_fit(view, text);
  EXPECT_EQ(measurer->measured, 6) << "the fit measures nothing";
  // Column A fits its 20-character cell at 10 per character plus 6 on each side, giving 212;
  // column B fits its 12 characters at 132.
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(0), 212.0);
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(1), 132.0);
  EXPECT_FALSE(view.fitted_column_widths.contains(2)) << "explicit width wins";

  struct Case {
    const char* what;
    std::vector<formula::CellChange> writes;
    int measures;
    std::optional<double> a, b;
  };
  // Shrinking A1 to 3 characters measures A1 and the E1 formula reading it (2 calls), and column A
  // falls back to its 15-character cell: 162. 50 characters in B2 pass the cap, so B fits at 324.
  // Clearing both B cells removes B's fitted width. D10 written twice in one batch is measured
  // once. A write in explicit column C is measured, but C stays unfitted.
  const Case cases[] = {
      {"the widest cell shrinks: the next widest counts, and the formula reading it", {{{0, 0}, text_of(3, 'a')}}, 2,
       162.0, 132.0},
      {"a cell widens past the cap", {{{1, 1}, text_of(50, 'd')}}, 1, 162.0, 324.0},
      {"cleared cells: the column falls back to the default", {{{1, 1}, ""}, {{1, 0}, ""}}, 0, 162.0, std::nullopt},
      {"a new cell and the same cell twice", {{{3, 9}, text_of(30, 'f')}, {{3, 9}, text_of(30, 'f')}}, 1, 162.0,
       std::nullopt},
      {"a change in the explicit column", {{{2, 0}, text_of(80, 'e')}}, 1, 162.0, std::nullopt},
  };
  // The cases run in order on the same sheet, and each builds on the writes before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = measurer->measured;
    const std::uint64_t version = view.data_version;
    sheet.write(view, c.writes, text);
    // Every write raises data_version.
    EXPECT_GT(view.data_version, version);
    EXPECT_EQ(measurer->measured - before, c.measures);
    update_column_fit(view, text);
    EXPECT_EQ(measurer->measured - before, c.measures) << "the fit measures nothing";
    const auto fitted = [&](std::uint32_t col) -> std::optional<double> {
      const auto it = view.fitted_column_widths.find(col);
      return it == view.fitted_column_widths.end() ? std::nullopt : std::optional<double>(it->second);
    };
    EXPECT_EQ(fitted(0), c.a);
    EXPECT_EQ(fitted(1), c.b);
    // Column C's left edge is the sum of A's and B's widths, whether fitted or default.
    EXPECT_DOUBLE_EQ(view.column_edges[2], column_width(view, 0) + column_width(view, 1));
    // The same widths as measuring every cell again.
    CellWidths full;
    measure_sheet(full, sheet.data(), width_measure(view, text));
    EXPECT_EQ(full.wide_cells, sheet.widths.wide_cells);
    EXPECT_EQ(full.columns, sheet.widths.columns);
    // A copy of the view shown with fully measured widths must fit identically, so kept widths and
    // fresh widths lead to the same edges.
    GridView fresh = view;
    SheetData measured_whole = sheet.data();
    measured_whole.widths = &full;
    show_sheet(fresh, measured_whole);
    update_column_fit(fresh, text);
    EXPECT_EQ(fresh.fitted_column_widths, view.fitted_column_widths);
    EXPECT_EQ(fresh.column_edges, view.column_edges);
  }
  // D10's 30 characters fit at 30 × 10 + 12 = 312.
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(3), 312.0);

  // The formula view measures the raw inputs, here the texts themselves and a formula.
  const int before = measurer->measured;
  view.formula_view = true;
  update_column_fit(view, text);
  // Formula view measures raw inputs, one call for each entry of sheet.evaluation.
  EXPECT_EQ(measurer->measured - before, static_cast<int>(sheet.evaluation.size()));
  // D10's input is plain text, so its width is the same in both views.
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(3), 312.0);
  // Another zoom makes the kept widths stale: the grid fits nothing from them until they are measured again.
  view.formula_view = false;
  set_zoom(view, 1.5);
  kesp_ui::TextRenderer zoomed = text;
  zoomed.set_text_scale(1.5);
  update_column_fit(view, zoomed);
  EXPECT_TRUE(view.fitted_column_widths.empty());
  sheet.show(view, zoomed);
  update_column_fit(view, zoomed);
  // Once measured again at scale 1.5, the fit scales with it: 312 × 1.5.
  EXPECT_DOUBLE_EQ(view.fitted_column_widths.at(3), 312.0 * 1.5);
}

}  // namespace
}  // namespace sheets::grid
