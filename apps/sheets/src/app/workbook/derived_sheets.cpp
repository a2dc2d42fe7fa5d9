#include "app/workbook/derived_sheets.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <optional>
#include <vector>

#include "app/workbook/sheet_cache.h"
#include "doc/sheet_list.h"
#include "formula/conversions.h"
#include "formula/eval_state.h"
#include "formula/evaluator.h"
#include "formula/references.h"
#include "formula/result_format.h"

namespace sheets::app {

using model::CellRef;

namespace {

std::uint64_t next_reading() {
  static std::atomic<std::uint64_t> readings{0};
  return ++readings;
}

std::string shown_text(const model::CellValue& value, const doc::CellMap<model::NumberFormat>& formats, CellRef cell) {
  if (std::holds_alternative<model::Empty>(value)) return {};
  const auto format = formats.find(cell);
  return model::format_value(value, format == formats.end() ? model::NumberFormat{} : format->second);
}

SheetDelta delta_of(const DerivedSheet& sheet, std::vector<CellRef> cells) {
  const formula::SheetEvaluation::Report& report = sheet.evaluation.last_report();
  if (report.whole) return SheetDelta{true, {}};
  // The computed cells come in reading order and are often many; the touched ones are few, and mostly
  // computed too (a typed cell is): the delta is then the evaluation's list itself, shared, not a copy.
  std::sort(cells.begin(), cells.end(), formula::row_major_less);
  const std::vector<CellRef> none;
  const std::vector<CellRef>& computed = report.cells ? *report.cells : none;
  const auto is_computed = [&](CellRef ref) {
    return std::binary_search(computed.begin(), computed.end(), ref, formula::row_major_less);
  };
  if (report.cells && std::all_of(cells.begin(), cells.end(), is_computed)) return SheetDelta{false, report.cells};
  std::vector<CellRef> merged;
  merged.reserve(cells.size() + computed.size());
  std::set_union(computed.begin(), computed.end(), cells.begin(), cells.end(), std::back_inserter(merged),
                 formula::row_major_less);
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  return SheetDelta{false, std::make_shared<const std::vector<CellRef>>(std::move(merged))};
}

// Starts measuring cells 0 to `count` - 1 with this measure in as many consecutive stretches as a
// measure of that many cells is split into, each a part of its own: `measure_one(i, part, measure)`
// measures the cell at `i`.
template <class MeasureOne>
std::vector<std::future<grid::WidthsPart>> start_measuring(std::size_t count, std::launch launch,
                                                           const grid::WidthMeasure& measure, MeasureOne measure_one) {
  std::vector<std::future<grid::WidthsPart>> started;
  const std::size_t threads = grid::measure_threads(count);
  const std::size_t step = (count + threads - 1) / threads;
  for (std::size_t begin = 0; begin < count; begin += step) {
    grid::WidthMeasure own = threads > 1 ? grid::part_measure(measure) : measure;
    started.push_back(std::async(launch, [begin, end = std::min(count, begin + step), measure_one, own = std::move(own)] {
      grid::WidthsPart part;
      for (std::size_t i = begin; i < end; ++i) measure_one(i, part, own);
      return part;
    }));
  }
  return started;
}

// The sheet of these cells: its evaluation, formats and widths. The view's texts stay in place until the
// evaluation has taken them.
DerivedSheet derive_sheet(doc::SheetCellsView& view, formula::EvalClock::time_point now,
                          const std::optional<grid::WidthMeasure>& measure, const std::optional<MovedSheet>& moved) {
  DerivedSheet sheet;
  sheet.name = std::move(view.name);
  sheet.canonical_keys = view.canonical_keys;
  // The explicit part of the shown formats, and the widths of the plain inputs (whose values are their
  // texts read, shown with their explicit formats), need no evaluation: they are taken on other threads
  // while the sheet is evaluated, the widths from the evaluation's own list, those of a large sheet in a
  // few stretches at once.
  std::future<doc::CellMap<model::NumberFormat>> explicit_formats =
      std::async(std::launch::async, [&] { return view.formats; });
  std::vector<std::future<grid::WidthsPart>> plain_widths;
  const auto start_plain = [&](std::span<const formula::CellInput> inputs) {
    if (!measure) return;
    const grid::SheetData plain{nullptr, &view.formats, nullptr, {}};
    plain_widths = start_measuring(inputs.size(), std::launch::async, *measure,
                                   [inputs, plain](std::size_t i, grid::WidthsPart& part, const grid::WidthMeasure& own) {
                                     const formula::CellInput& input = inputs[i];
                                     if (input.raw.starts_with('=')) return;
                                     part.measure(input.ref, formula::parse_literal_value(input.raw), plain, own);
                                   });
  };
  // The formulas' formats are read from the trees the evaluation keeps and added to the explicit ones,
  // a large sheet's while it is indexed and evaluated.
  std::future<doc::CellMap<model::NumberFormat>> shown_formats;
  const auto start_inferring = [&](std::span<const formula::CellInput> inputs, std::span<const formula::TreePtr> trees) {
    const auto policy = inputs.size() >= formula::kCellsPerPart ? std::launch::async : std::launch::deferred;
    shown_formats = std::async(policy, [&, inputs, trees] {
      const std::vector<std::pair<CellRef, model::NumberFormat>> inferred = inferred_formats(inputs, trees, view.formats);
      doc::CellMap<model::NumberFormat> shown = explicit_formats.get();
      for (const auto& [cell, format] : inferred) shown.emplace(cell, format);
      return shown;
    });
  };
  if (moved) {
    sheet.evaluation.reset_moved(std::move(view.inputs), moved->before->evaluation, moved->change, now, start_plain,
                                 start_inferring);
  } else {
    sheet.evaluation.reset(std::move(view.inputs), now, start_plain, start_inferring);
  }
  sheet.shown_formats = shown_formats.get();
  // The plain inputs' widths read the explicit formats where the view holds them: they end before the
  // formats move.
  std::vector<grid::WidthsPart> parts;
  for (std::future<grid::WidthsPart>& part : plain_widths) parts.push_back(part.get());
  sheet.formats = std::move(view.formats);
  for (const formula::CellInput& input : sheet.evaluation.inputs()) {
    sheet.reach = {std::max(sheet.reach.col, input.ref.col), std::max(sheet.reach.row, input.ref.row)};
  }
  if (measure) {
    const grid::SheetData data = sheet_data(sheet);
    const auto values = sheet.evaluation.values();
    const auto inputs = sheet.evaluation.inputs();
    // A sheet of a few formulas is measured here; the formulas of a large one in stretches at once.
    const std::launch launch = grid::measure_threads(values.size()) > 1 ? std::launch::async : std::launch::deferred;
    std::vector<std::future<grid::WidthsPart>> formula_widths =
        start_measuring(values.size(), launch, *measure, [&](std::size_t i, grid::WidthsPart& part, const grid::WidthMeasure& own) {
          if (!inputs[i].raw.starts_with('=')) return;
          part.measure(values[i].first, values[i].second, data, own);
        });
    for (std::future<grid::WidthsPart>& part : formula_widths) parts.push_back(part.get());
    grid::take_parts(sheet.widths, *measure, parts);
  }
  sheet.reading = next_reading();
  return sheet;
}

// The sheet's cells as `before` holds them, moved by the change: what viewing the sheet after the
// change gives when `before` is what reading it gave before, but for the deleted line's inputs, which
// are left empty. The rewritten formulas' texts are kept in `texts`, a stretch of cells' in each block;
// the other texts stay those `before` keeps.
doc::SheetCellsView moved_cells(const DerivedSheet& before, const model::LineChange& change,
                                std::vector<std::string>& texts) {
  doc::SheetCellsView view;
  view.name = before.name;
  view.canonical_keys = before.canonical_keys;
  const std::span<const formula::CellInput> inputs = before.evaluation.inputs();
  std::vector<formula::CellInput>& moved = view.inputs;
  formula::reserve_large(moved, inputs.size());
  moved.resize(inputs.size());
  texts.resize(formula::stretch_count(inputs.size()));
  formula::for_each_stretch(inputs.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
    std::vector<std::pair<std::size_t, std::size_t>> rewritten;  // cell, and where its text starts in `texts`
    std::string& block = texts[part];
    for (std::size_t i = begin; i < end; ++i) {
      const std::optional<CellRef> to = change.move(inputs[i].ref);
      if (!to) {
        moved[i] = {};  // left out of the evaluation, as an empty input is
        continue;
      }
      moved[i] = {*to, inputs[i].raw};
      if (inputs[i].raw.starts_with('=')) {
        rewritten.emplace_back(i, block.size());
        block += formula::rewrite_formula_for(change, inputs[i].raw);
      }
    }
    // The block stops growing before any view into it is taken.
    for (std::size_t k = 0; k < rewritten.size(); ++k) {
      const auto [i, at] = rewritten[k];
      const std::size_t next = k + 1 < rewritten.size() ? rewritten[k + 1].second : block.size();
      moved[i].raw = std::string_view(block).substr(at, next - at);
    }
  });
  for (const auto& [ref, format] : before.formats) {
    if (const std::optional<CellRef> to = change.move(ref)) view.formats.emplace(*to, format);
  }
  return view;
}

// Whether the sheet's cells, written again by an action from what the document holds, read as the sheet
// holds them: its keys were all canonical, and none of its formats may have been a "currency" id without
// a code, which the reader took as `currency` and an action writes with the fallback currency.
bool rewritten_as_read(const DerivedSheet& sheet, model::Currency currency) {
  if (!sheet.canonical_keys) return false;
  if (currency == model::Currency::USD) return true;
  const model::NumberFormat loose = model::NumberFormat::of(currency);
  return std::none_of(sheet.formats.begin(), sheet.formats.end(),
                      [&](const auto& entry) { return entry.second == loose; });
}

}  // namespace

DerivedSheet read_derived_sheet(crdt::Document& doc, std::uint64_t index, model::Currency currency,
                                formula::EvalClock::time_point now, const std::optional<grid::WidthMeasure>& measure,
                                const std::optional<MovedSheet>& moved) {
  // The inputs are viewed in the document, which nothing writes to before the evaluation has taken them.
  doc::SheetCellsView view = doc::view_sheet_cells(doc, index, currency);
  DerivedSheet sheet = derive_sheet(view, now, measure, moved);
  sheet.sheet_id = doc::sheet_resource_id(doc, index);
  return sheet;
}

std::optional<DerivedSheet> moved_derived_sheet(const DerivedSheet& before, const model::LineChange& change,
                                                model::Currency currency, formula::EvalClock::time_point now,
                                                const std::optional<grid::WidthMeasure>& measure) {
  if (!rewritten_as_read(before, currency)) return std::nullopt;
  std::vector<std::string> texts;
  doc::SheetCellsView view = moved_cells(before, change, texts);
  DerivedSheet sheet = derive_sheet(view, now, measure, MovedSheet{&before, change});
  sheet.sheet_id = before.sheet_id;
  return sheet;
}

std::shared_ptr<SheetMove> start_sheet_move(std::shared_ptr<const DerivedSheet> source, const model::LineChange& change,
                                            model::Currency currency, formula::EvalClock::time_point now,
                                            std::optional<grid::WidthMeasure> measure) {
  auto move = std::make_shared<SheetMove>();
  move->source = std::move(source);
  move->change = change;
  // Measured with copies of its own: the window may measure with the measure meanwhile.
  if (measure) measure = grid::part_measure(*measure);
  move->sheet = std::async(std::launch::async, [source = move->source, change, currency, now,
                                                measure = std::move(measure)] {
    // A move that fails leaves the sheet to be read.
    try {
      return moved_derived_sheet(*source, change, currency, now, measure);
    } catch (...) {
      return std::optional<DerivedSheet>();
    }
  });
  return move;
}

std::optional<DerivedSheet> copy_derived_sheet(const DerivedSheet& source, model::Currency currency,
                                               formula::EvalClock::time_point now) {
  if (!rewritten_as_read(source, currency)) return std::nullopt;
  DerivedSheet sheet;
  sheet.formats = source.formats;
  sheet.shown_formats = source.shown_formats;
  sheet.evaluation.reset_from(source.evaluation, now);
  for (const formula::CellInput& input : sheet.evaluation.inputs()) {
    sheet.reach = {std::max(sheet.reach.col, input.ref.col), std::max(sheet.reach.row, input.ref.row)};
  }
  sheet.reading = next_reading();
  return sheet;
}

void measure_whole_sheet(DerivedSheet& sheet, const grid::WidthMeasure& measure) {
  const grid::SheetData data = sheet_data(sheet);
  const auto values = sheet.evaluation.values();
  const std::launch launch = grid::measure_threads(values.size()) > 1 ? std::launch::async : std::launch::deferred;
  std::vector<std::future<grid::WidthsPart>> started =
      start_measuring(values.size(), launch, measure, [&](std::size_t i, grid::WidthsPart& part, const grid::WidthMeasure& own) {
        part.measure(values[i].first, values[i].second, data, own);
      });
  std::vector<grid::WidthsPart> parts;
  for (std::future<grid::WidthsPart>& part : started) parts.push_back(part.get());
  grid::take_parts(sheet.widths, measure, parts);
}

std::shared_ptr<SheetCopy> start_sheet_copy(const DerivedSheets& sheets, std::string_view source_id,
                                            std::string copy_id, formula::EvalClock::time_point now) {
  const auto it = std::find_if(sheets.sheets.begin(), sheets.sheets.end(),
                               [&](const std::shared_ptr<DerivedSheet>& sheet) { return sheet->sheet_id == source_id; });
  if (it == sheets.sheets.end()) return nullptr;
  auto copy = std::make_shared<SheetCopy>();
  copy->source = *it;
  copy->copy_id = std::move(copy_id);
  copy->sheet = std::async(std::launch::async, [source = copy->source, currency = sheets.currency, now] {
    // A copy that fails leaves the copy to be read.
    try {
      return copy_derived_sheet(*source, currency, now);
    } catch (...) {
      return std::optional<DerivedSheet>();
    }
  });
  return copy;
}

std::shared_ptr<DerivedSheets> read_derived_sheets(crdt::Document& doc, model::Currency currency,
                                                   formula::EvalClock::time_point now,
                                                   const std::optional<grid::WidthMeasure>& measure,
                                                   std::optional<std::uint64_t> shown) {
  auto sheets = std::make_shared<DerivedSheets>();
  sheets->currency = currency;
  const std::uint64_t count = doc::sheet_count(doc);
  sheets->sheets.reserve(count);
  for (std::uint64_t index = 0; index < count; ++index) {
    const bool measured = !shown || *shown == index;
    sheets->sheets.push_back(
        std::make_shared<DerivedSheet>(read_derived_sheet(doc, index, currency, now, measured ? measure : std::nullopt)));
  }
  return sheets;
}

SheetDelta update_derived_sheet(DerivedSheet& sheet, crdt::Document& doc, std::uint64_t index,
                                const std::vector<CellRef>& written, model::Currency currency,
                                formula::EvalClock::time_point now) {
  std::vector<formula::CellChange> changes;
  std::vector<CellRef> touched;  // cells whose input or explicit format changed
  for (const CellRef ref : written) {
    doc::CellReading reading = doc::read_cell(doc, index, ref, currency);
    const auto format = sheet.formats.find(ref);
    const bool format_changed = reading.format ? (format == sheet.formats.end() || format->second != *reading.format)
                                               : format != sheet.formats.end();
    if (format_changed) {
      if (reading.format) {
        sheet.formats.insert_or_assign(ref, *reading.format);
      } else {
        sheet.formats.erase(format);
      }
      touched.push_back(ref);
      // A formula's inferred format follows the explicit formats of the cells it reads.
      sheet.evaluation.for_each_reader(ref, [&](CellRef reader) { touched.push_back(reader); });
    }
    if (sheet.evaluation.raw(ref) != reading.raw) {
      touched.push_back(ref);
      if (!reading.raw.empty()) sheet.reach = {std::max(sheet.reach.col, ref.col), std::max(sheet.reach.row, ref.row)};
      changes.push_back(formula::CellChange{ref, std::move(reading.raw)});
    }
  }
  sheet.evaluation.update(changes, now);
  SheetDelta delta = delta_of(sheet, touched);
  // Shown formats of the cells that may have changed; the explicit formats are read once for them.
  std::optional<formula::CellFormats> explicit_formats;
  const auto refresh_format = [&](CellRef ref) {
    if (const auto format = sheet.formats.find(ref); format != sheet.formats.end()) {
      sheet.shown_formats.insert_or_assign(ref, format->second);
      return;
    }
    sheet.shown_formats.erase(ref);
    const std::string_view raw = sheet.evaluation.raw(ref);
    if (!raw.starts_with('=')) return;
    if (!explicit_formats) explicit_formats.emplace(sheet.formats);
    if (auto inferred = formula::formula_result_format(raw.substr(1), *explicit_formats)) {
      sheet.shown_formats.insert_or_assign(ref, *inferred);
    }
  };
  if (delta.whole) {
    sheet.shown_formats = merged_formats(sheet.evaluation, sheet.formats);
  } else {
    // Values alone never change a shown format: only the cells whose input or format changed, and
    // the formulas reading a cell whose format changed.
    for (const CellRef ref : touched) refresh_format(ref);
  }
  return delta;
}

SheetDelta reevaluate_derived_sheet(DerivedSheet& sheet, formula::EvalClock::time_point now) {
  sheet.evaluation.update({}, now);
  return delta_of(sheet, {});
}

grid::SheetData sheet_data(const DerivedSheet& sheet) {
  return grid::SheetData{&sheet.evaluation, &sheet.shown_formats, &sheet.widths, sheet.reach};
}

void update_sheet_widths(DerivedSheet& sheet, const SheetDelta& delta, const std::optional<grid::WidthMeasure>& measure) {
  if (!measure || sheet.widths.key != measure->key()) return;
  if (delta.whole) {
    grid::measure_sheet(sheet.widths, sheet_data(sheet), *measure);
  } else {
    grid::measure_cells(sheet.widths, sheet_data(sheet), *delta.cells, *measure);
  }
}

void measure_shown_sheet(DerivedSheet& sheet, const std::optional<grid::WidthMeasure>& measure) {
  if (measure && sheet.widths.key != measure->key()) grid::measure_sheet(sheet.widths, sheet_data(sheet), *measure);
}

const DerivedSheet* find_derived_sheet(const DerivedSheets& sheets, std::string_view sheet_id) {
  const auto it = std::find_if(sheets.sheets.begin(), sheets.sheets.end(),
                               [&](const std::shared_ptr<DerivedSheet>& sheet) { return sheet->sheet_id == sheet_id; });
  return it == sheets.sheets.end() ? nullptr : it->get();
}

std::vector<SearchCell> search_cells(const DerivedSheet& sheet, std::optional<CellRef> after, std::size_t limit) {
  const auto values = sheet.evaluation.values();
  const auto inputs = sheet.evaluation.inputs();
  std::size_t from = 0;
  if (after) {
    from = static_cast<std::size_t>(
        std::upper_bound(values.begin(), values.end(), *after,
                         [](CellRef ref, const auto& entry) { return formula::row_major_less(ref, entry.first); }) -
        values.begin());
  }
  const std::size_t to = from + std::min(limit, values.size() - from);
  std::vector<SearchCell> cells;
  cells.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const auto& [ref, value] = values[i];
    cells.push_back(SearchCell{std::string(inputs[i].raw), shown_text(value, sheet.shown_formats, ref), ref.col, ref.row});
  }
  return cells;
}

std::optional<SearchCell> search_cell(const DerivedSheet& sheet, CellRef ref) {
  const model::CellValue* value = sheet.evaluation.find(ref);
  if (value == nullptr) return std::nullopt;
  return SearchCell{std::string(sheet.evaluation.raw(ref)), shown_text(*value, sheet.shown_formats, ref), ref.col, ref.row};
}

}  // namespace sheets::app
