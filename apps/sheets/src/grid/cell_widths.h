// The widths a sheet's cells need to show their text, kept with the sheet's evaluation and updated from
// the cells that changed, so that fitting the columns takes per-column maxima instead of measuring
// cells. A width is the shown text (the value through its format) measured plus the fit's margins.
//
// Only cells that need more than a column's default width can widen a column, so only those are kept:
// per cell, and per column how many cells need each width. Widths hold for the measure they were taken
// with (text scale, cell font size and zoom); under another measure the sheet is measured again.
//
// `needed_width` is a pure function of the value, its format and the measure, safe on any thread the
// measurer is safe on (the font engine's measurer locks).
//
//   CellWidths widths;
//   measure_sheet(widths, data, measure);                 // every cell
//   measure_cells(widths, data, changed, measure);         // after a change of some cells
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <kesp_ui/text_renderer.h>

#include "formula/cell_values.h"
#include "grid/sheet_data.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"
#include "model/number_format.h"

namespace sheets::grid {

inline constexpr double kDefaultColumnWidth = 108.0;  // times zoom
inline constexpr double kFitMargin = 6.0;             // times zoom, on each side of the text

struct WidthKey {
  double text_scale = 1.0;
  float font_size = 0.0f;
  double zoom = 1.0;

  friend bool operator==(const WidthKey&, const WidthKey&) = default;
};

// The advances of the characters numbers show with and what each pair of them adds (kerning), taken
// once per measure on first use, so that a number's text is measured without a text layout. Shared by
// the copies of a measure.
class NumberAdvances;
std::shared_ptr<NumberAdvances> new_number_advances();

// The widths of texts measured before, for texts that come back (a column of a few words or labels),
// taken once per measure like the advances above; safe on any thread. Shared by the copies of a measure.
class TextWidths;
std::shared_ptr<TextWidths> new_text_widths();

// How cells are measured: the text renderer at the view's text scale, the cells' font size, the zoom.
struct WidthMeasure {
  kesp_ui::TextRenderer text;
  float font_size = 0.0f;
  double zoom = 1.0;
  std::shared_ptr<NumberAdvances> advances = new_number_advances();
  std::shared_ptr<TextWidths> texts = new_text_widths();

  WidthKey key() const { return {text.text_scale(), font_size, zoom}; }
};

struct CellWidths {
  // What the widths were measured with; absent before the first measuring.
  std::optional<WidthKey> key;
  // Changes with every change of the widths, and differs between any two kept sets of widths.
  std::uint64_t revision = 0;
  // The cells that need more than the default width, with that width, in reading order: the changed
  // cells, also in reading order, find theirs by a walk instead of a lookup each.
  std::vector<std::pair<model::CellRef, double>> wide_cells;
  std::map<std::uint32_t, std::map<double, std::uint32_t>> columns;
};

// The width a text needs with the margins; 0 for an empty text.
double needed_width(std::string_view shown, const WidthMeasure& measure);
// The width a value needs as its format shows it; 0 when it shows nothing.
double needed_width(const model::CellValue& value, const model::NumberFormat& format, const WidthMeasure& measure);

// Cells measured apart from a sheet's widths (a part of the sheet each, on a thread of its own): the
// cells that could widen their column, with their widths. Put together by `take_parts`, the parts give
// the widths `measure_sheet` gives for the same cells.
struct WidthsPart {
  std::vector<std::pair<model::CellRef, double>> wide;

  void measure(model::CellRef cell, const model::CellValue& value, const model::NumberFormat& format,
               const WidthMeasure& measure);
  // The same with the cell's format looked up in the sheet's, for a number only: no other value's text
  // depends on its format.
  void measure(model::CellRef cell, const model::CellValue& value, const SheetData& data, const WidthMeasure& measure);
};
// A copy of the measure for one of several threads measuring at once: it keeps the texts it meets to
// itself, so that the threads do not wait on each other to look them up.
WidthMeasure part_measure(const WidthMeasure& measure);
// How many threads a measure of this many cells is best split over (one for a few thousand cells).
std::size_t measure_threads(std::size_t cells);
// The widths of the cells of these parts (each cell in one part at most), as taken with this measure.
void take_parts(CellWidths& widths, const WidthMeasure& measure, std::span<const WidthsPart> parts);

// Measures every cell of the sheet: the values as shown, or the raw inputs (`inputs`).
void measure_sheet(CellWidths& widths, const SheetData& data, const WidthMeasure& measure, bool inputs = false);
// Measures these cells again (values as shown); measures the whole sheet when the widths were taken
// with another measure.
void measure_cells(CellWidths& widths, const SheetData& data, std::span<const model::CellRef> cells,
                   const WidthMeasure& measure);

}  // namespace sheets::grid
