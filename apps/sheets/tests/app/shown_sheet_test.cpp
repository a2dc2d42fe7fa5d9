// What the window shows of the active sheet, read in place from the kept evaluation, against a fresh
// `evaluate_sheet` of the document's inputs after every round of random edits: the painted cell texts,
// the selection's summary, the accessibility tree's cell values and the widths kept for the column fit.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/chrome/status_line.h"
#include "app/services/accessibility.h"
#include "app/workbook/commands.h"
#include "app/workbook/derived_sheets.h"
#include "app/workbook/refresh.h"
#include "app/workbook/sheet_cache.h"
#include "app_fixture.h"
#include "doc/cells.h"
#include "doc/sheet_list.h"
#include "formula/evaluator.h"
#include "grid/paint_grid.h"
#include "grid/selection.h"
#include "model/typed_input.h"

namespace sheets::app {
namespace {

using model::CellRef;
using testing::AppFixture;

constexpr std::uint32_t kColumns = 12;  // A:L
constexpr std::uint32_t kRows = 60;
constexpr std::uint32_t kTableRows = 12;  // the lookup table in A1:B12

// The active sheet as a fresh evaluation of the document's inputs gives it.
struct Expected {
  formula::CellValues values;
  doc::CellMap<std::string> inputs;
  doc::CellMap<model::NumberFormat> formats;

  std::string shown(CellRef cell) const {
    const auto value = values.find(cell);
    if (value == values.end() || std::holds_alternative<model::Empty>(value->second)) return {};
    const auto format = formats.find(cell);
    return model::format_value(value->second, format == formats.end() ? model::NumberFormat{} : format->second);
  }
};

Expected evaluate_fresh(const crdt::Document& doc, std::uint64_t sheet) {
  const doc::SheetSnapshot snapshot = doc::read_sheet_snapshot(doc, sheet, model::Currency::USD);
  return Expected{formula::evaluate_sheet(snapshot.inputs), snapshot.inputs,
                  merged_formats(snapshot.inputs, snapshot.formats)};
}

// One random edit: table keys and values, lookups (exact and approximate) into the table, sums, plain
// numbers, amounts, percents and texts at scattered cells, and cleared cells.
grid::PendingEdit random_edit(std::mt19937& random) {
  const auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); };
  const std::uint32_t table_row = pick(kTableRows);
  const std::uint32_t col = 2 + pick(kColumns - 2);
  const std::uint32_t row = pick(kRows);
  switch (pick(8)) {
    case 0: return {std::to_string(1 + pick(30)), 0, table_row};
    case 1: return {pick(2) == 0 ? std::to_string(pick(500)) : fmt::format("item {}", pick(9)), 1, table_row};
    case 2: return {fmt::format("=VLOOKUP({},$A$1:$B${},2,FALSE)", 1 + pick(30), kTableRows), col, row};
    case 3: return {fmt::format("=VLOOKUP(C{},$A$1:$B${},2,TRUE)", 1 + pick(kRows), kTableRows), col, row};
    case 4: return {fmt::format("=SUM(A1:B{})+C{}", 1 + pick(kTableRows), 1 + pick(kRows)), col, row};
    case 5: {
      const std::string forms[] = {std::to_string(pick(1000)), fmt::format("${}.5", pick(100)), "12%", "=1/3",
                                   fmt::format("label {}", pick(50))};
      return {forms[pick(5)], col, row};
    }
    case 6: return {std::to_string(1 + pick(30)), 2, row};  // a key the approximate lookups read
    default: return {"", pick(kColumns), pick(kRows)};
  }
}

class ShownSheet : public AppFixture {
 protected:
  const kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();

  // The cell texts the grid paints, by the cell under each text's origin.
  std::map<CellRef, std::string> painted() {
    measure_active_sheet(app.workbook_scope(), text);
    kesp_ui::Scene scene;
    grid::lay_out_grid_frame(app.view, text);
    grid::paint_grid(app.view, scene, kesp_ui::Affine::identity(), text, grid::Colours::light());
    const kesp_ui::Rect area = grid::cells_area(app.view);
    std::map<CellRef, std::string> out;
    for (const auto& command : scene.commands()) {
      const auto* run = std::get_if<kesp_ui::draw::TextRun>(&command);
      if (run == nullptr || run->origin.x < area.x0 || run->origin.y < area.y0) continue;
      if (const auto cell = grid::hit_test_cell(app.view, run->origin.x + 0.5, run->origin.y + 0.5)) {
        out[*cell] = run->text;
      }
    }
    return out;
  }

  // The values of the accessibility tree's cells, by their A1 labels.
  std::map<CellRef, std::optional<std::string>> accessible_cells() {
    std::map<CellRef, std::optional<std::string>> out;
    const auto walk = [&](const auto& self, const kesp_ui::a11y::AccessNode& node) -> void {
      if (node.role == kesp_ui::a11y::Role::Cell) {
        if (const auto cell = model::parse_a1_name(node.label)) out[*cell] = node.value;
      }
      for (const auto& child : node.children) self(self, child);
    };
    walk(walk, app.accessibility_tree());
    return out;
  }

  void expect_shown_as_evaluated(const std::string& round) {
    SCOPED_TRACE(round);
    const Expected expected = evaluate_fresh(doc(), app.workbook.derived.active_sheet);
    const std::map<CellRef, std::string> texts = painted();
    const std::map<CellRef, std::optional<std::string>> cells = accessible_cells();
    for (std::uint32_t row = 0; row < kRows; ++row) {
      for (std::uint32_t col = 0; col < kColumns; ++col) {
        const CellRef cell{col, row};
        const std::string name = model::cell_a1_name(col, row);
        const std::string shown = expected.shown(cell);
        const auto text = texts.find(cell);
        EXPECT_EQ(text == texts.end() ? std::string() : text->second, shown) << "painted " << name;
        const auto input = expected.inputs.find(cell);
        std::optional<std::string> value;
        if (!shown.empty()) {
          value = input != expected.inputs.end() && input->second != shown
                      ? fmt::format("{} (input: {})", shown, input->second)
                      : shown;
        }
        ASSERT_TRUE(cells.contains(cell)) << name;
        EXPECT_EQ(cells.at(cell), value) << "accessible " << name;
      }
    }

    // The summary of every number in the region, in reading order.
    grid::select_range(app.view, 0, 0, kColumns - 1, kRows - 1);
    double sum = 0;
    std::uint64_t count = 0;
    for (const auto& [cell, value] : expected.values) {
      const double* number = std::get_if<double>(&value);
      if (number != nullptr && cell.col < kColumns && cell.row < kRows) {
        sum += *number;
        ++count;
      }
    }
    const model::NumberFormat plain = model::NumberFormat::of(model::NumberFormatKind::Number);
    const std::optional<std::string> summary =
        count < 2 ? std::nullopt
                  : std::optional(fmt::format("Sum {}    Avg {}    Count {}", model::format_value(sum, plain),
                                              model::format_value(sum / static_cast<double>(count), plain), count));
    EXPECT_EQ(selection_summary(app.view, app.workbook.derived.cache.has_value(),
                                active_cell_format(app.workbook, app.view)),
              summary);

    // The kept widths: what measuring every evaluated cell would keep.
    const DerivedSheet& sheet = *app.workbook.derived.sheets->sheets[app.workbook.derived.active_sheet];
    const grid::WidthMeasure measure = grid::width_measure(app.view, text);
    std::vector<std::pair<model::CellRef, double>> wide;
    for (const auto& [cell, value] : expected.values) {
      const auto format = expected.formats.find(cell);
      const double width =
          grid::needed_width(value, format == expected.formats.end() ? model::NumberFormat{} : format->second, measure);
      if (width > grid::kDefaultColumnWidth * measure.zoom) wide.emplace_back(cell, width);
    }
    std::sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) { return formula::row_major_less(a.first, b.first); });
    EXPECT_EQ(sheet.widths.wide_cells, wide);
  }
};

TEST_F(ShownSheet, ReadsWhatAFreshEvaluationGivesAfterRandomEdits) {
  app.show(add_sheet(app.workbook_scope(), doc()));
  app.view.grid_rect = {0, 0, 4400, 1800};  // every cell of A1:L60 on screen
  std::vector<grid::PendingEdit> table;
  for (std::uint32_t row = 0; row < kTableRows; ++row) {
    table.push_back({std::to_string(2 * row + 1), 0, row});
    table.push_back({fmt::format("long text of row {} that widens its column", row), 1, row});
  }
  app.show(commit_cell_edits(app.workbook_scope(), doc(), table));
  expect_shown_as_evaluated("the table");
  std::mt19937 random(29);
  for (int round = 0; round < 60; ++round) {
    std::vector<grid::PendingEdit> edits;
    for (std::uint32_t n = 1 + random() % 3; n > 0; --n) edits.push_back(random_edit(random));
    app.show(commit_cell_edits(app.workbook_scope(), doc(), edits));
    expect_shown_as_evaluated(fmt::format("round {}: {} at {}", round, edits.front().text,
                                          model::cell_a1_name(edits.front().col, edits.front().row)));
    if (HasFatalFailure()) return;
  }
}

// A sheet large enough to be measured in parts while it is read, with the bundled font, whose parts
// share one font engine: the widths a full fit on one thread keeps.
TEST(ShownSheetWidths, LargeSheetReadWithTheWindowsMeasureKeepsTheWidthsOfAFullFit) {
  constexpr std::uint32_t kRows = 9'000;
  const std::string words[] = {"alpha", "a label much longer than a column", "WAVE Type", "\u20ac5 or \u00a37", "office fifty"};
  std::vector<std::pair<CellRef, model::TypedInput>> typed;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    const std::string n = std::to_string(row + 1);
    const std::string forms[] = {words[row % 5] + (row % 3 == 0 ? n : ""), std::to_string(std::uint64_t{row} * 987'654'321),
                                 row % 2 ? "$" + n + ".25" : n + "%", "=A" + n + "&\" \"&B" + n, "=B" + n + "*C" + n};
    for (std::uint32_t col = 0; col < 5; ++col) {
      typed.emplace_back(CellRef{col, row}, model::parse_typed_input(forms[col], model::Currency::USD));
    }
  }
  std::vector<doc::CellContent> cells;
  for (const auto& [ref, input] : typed) cells.push_back(doc::CellContent{ref, input.raw, input.format});
  crdt::Document doc;
  ASSERT_TRUE(doc::append_sheet(doc, "Sheet1", "20000000-0000-4000-8000-000000000001"));
  ASSERT_TRUE(doc::write_cells(doc, 0, cells));
  doc.commit();

  const grid::GridView view = grid::new_grid_view();
  const kesp_ui::TextRenderer text;
  const DerivedSheet sheet =
      read_derived_sheet(doc, 0, model::Currency::USD, formula::EvalClock::now(), grid::width_measure(view, text));
  ASSERT_GT(grid::measure_threads(sheet.evaluation.size()), 1u);
  const kesp_ui::TextRenderer reference;
  grid::CellWidths full;
  grid::measure_sheet(full, sheet_data(sheet), grid::width_measure(view, reference));
  EXPECT_EQ(sheet.widths.wide_cells, full.wide_cells);
  EXPECT_EQ(sheet.widths.columns, full.columns);
  EXPECT_GT(full.wide_cells.size(), kRows);
  // A copy of the sheet, measured whole in parts when it is shown, keeps them too.
  std::optional<DerivedSheet> copy = copy_derived_sheet(sheet, model::Currency::USD, formula::EvalClock::now());
  ASSERT_TRUE(copy);
  measure_whole_sheet(*copy, grid::width_measure(view, text));
  EXPECT_EQ(copy->widths.wide_cells, full.wide_cells);
  EXPECT_EQ(copy->widths.columns, full.columns);
}

}  // namespace
}  // namespace sheets::app
