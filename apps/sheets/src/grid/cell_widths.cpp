#include "grid/cell_widths.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace sheets::grid {

class NumberAdvances {
 public:
  // The width of a text of the characters numbers show with, as the renderer measures it; nothing for
  // another text, or when the font sets these characters otherwise than pair by pair. The advances are
  // taken with the measure of the first call.
  std::optional<double> width(std::string_view text, const WidthMeasure& measure) {
    if (!ready_.load(std::memory_order_acquire)) {
      // Taking the advances costs some hundred layouts: worth it only for a measure that meets many numbers.
      if (!sum(text) || seen_.fetch_add(1, std::memory_order_relaxed) < kWorthTaking) return std::nullopt;
      std::call_once(taken_, [&] { take(measure); });
      ready_.store(true, std::memory_order_release);
    }
    return usable_ ? sum(text) : std::nullopt;
  }

 private:
  static constexpr std::string_view kChars = "0123456789.,-+E%$()/: ";
  static constexpr std::uint32_t kWorthTaking = 2048;

  static constexpr std::array<std::int8_t, 128> kSlots = [] {
    std::array<std::int8_t, 128> slots{};
    slots.fill(-1);
    for (std::size_t at = 0; at < kChars.size(); ++at) slots[static_cast<unsigned char>(kChars[at])] = static_cast<std::int8_t>(at);
    return slots;
  }();

  static int slot(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < kSlots.size() ? kSlots[code] : -1;
  }

  std::optional<double> sum(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    double width = 0.0;
    int before = -1;
    for (const char c : text) {
      const int at = slot(c);
      if (at < 0) return std::nullopt;
      width += advance_[at];
      if (before >= 0) width += kerning_[before][at];
      before = at;
    }
    return width;
  }

  void take(const WidthMeasure& measure) {
    const auto measured = [&](std::string_view text) { return measure.text.measure(text, measure.font_size).width; };
    for (std::size_t a = 0; a < kChars.size(); ++a) advance_[a] = measured(kChars.substr(a, 1));
    for (std::size_t a = 0; a < kChars.size(); ++a) {
      for (std::size_t b = 0; b < kChars.size(); ++b) {
        const char pair[2] = {kChars[a], kChars[b]};
        kerning_[a][b] = measured(std::string_view(pair, 2)) - advance_[a] - advance_[b];
      }
    }
    // A font that shapes these characters beyond pairs is measured text by text.
    usable_ = true;
    for (const std::string_view probe : {"-1,234,567.890E+12%", "($9,876.05) 10/11/12 13:14", "4444000011117777"}) {
      usable_ = usable_ && sum(probe) == measured(probe);
    }
  }

  std::atomic<std::uint32_t> seen_{0};  // number texts measured text by text so far
  std::once_flag taken_;
  std::atomic<bool> ready_{false};
  bool usable_ = false;
  std::array<double, kChars.size()> advance_{};
  std::array<std::array<double, kChars.size()>, kChars.size()> kerning_{};
};

std::shared_ptr<NumberAdvances> new_number_advances() { return std::make_shared<NumberAdvances>(); }

namespace {

std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> revisions{0};
  return ++revisions;
}

// Keeps a cell's width when it could widen its column.
void add_width(CellWidths& widths, model::CellRef cell, double width, double least) {
  if (!(width > least)) return;
  widths.wide_cells.emplace(cell, width);
  ++widths.columns[cell.col][width];
}

void remove_width(CellWidths& widths, model::CellRef cell) {
  const auto kept = widths.wide_cells.find(cell);
  if (kept == widths.wide_cells.end()) return;
  const auto column = widths.columns.find(cell.col);
  if (column != widths.columns.end()) {
    if (const auto entry = column->second.find(kept->second); entry != column->second.end() && --entry->second == 0) {
      column->second.erase(entry);
    }
    if (column->second.empty()) widths.columns.erase(column);
  }
  widths.wide_cells.erase(kept);
}

double value_width(const SheetData& data, model::CellRef cell, const model::CellValue& value,
                   const WidthMeasure& measure) {
  return needed_width(value, data.format(cell), measure);
}

}  // namespace

double needed_width(std::string_view shown, const WidthMeasure& measure) {
  if (shown.empty()) return 0.0;
  const std::optional<double> number = measure.advances ? measure.advances->width(shown, measure) : std::nullopt;
  const double text = number ? *number : measure.text.measure(shown, measure.font_size).width;
  return text + 2 * kFitMargin * measure.zoom;
}

double needed_width(const model::CellValue& value, const model::NumberFormat& format, const WidthMeasure& measure) {
  if (std::holds_alternative<model::Empty>(value)) return 0.0;
  return needed_width(model::format_value(value, format), measure);
}

void measure_sheet(CellWidths& widths, const SheetData& data, const WidthMeasure& measure, bool inputs) {
  widths.wide_cells.clear();
  widths.columns.clear();
  widths.key = measure.key();
  widths.revision = next_revision();
  const double least = kDefaultColumnWidth * measure.zoom;
  const auto values = data.values();
  const auto raws = data.inputs();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [cell, value] = values[i];
    // A cell whose value shows nothing needs no room, in either view.
    if (std::holds_alternative<model::Empty>(value)) continue;
    const double width = inputs ? needed_width(raws[i].raw, measure) : value_width(data, cell, value, measure);
    add_width(widths, cell, width, least);
  }
}

void measure_cells(CellWidths& widths, const SheetData& data, std::span<const model::CellRef> cells,
                   const WidthMeasure& measure) {
  if (widths.key != measure.key()) {
    measure_sheet(widths, data, measure);
    return;
  }
  if (cells.empty()) return;
  widths.revision = next_revision();
  const double least = kDefaultColumnWidth * measure.zoom;
  for (const model::CellRef cell : cells) {
    const model::CellValue* value = data.value(cell);
    const double width = value == nullptr ? 0.0 : value_width(data, cell, *value, measure);
    // Most changed cells keep their width (a column of sums moving by a little): the counts stay.
    const auto kept = widths.wide_cells.find(cell);
    if (kept == widths.wide_cells.end() ? !(width > least) : kept->second == width) continue;
    remove_width(widths, cell);
    add_width(widths, cell, width, least);
  }
}

}  // namespace sheets::grid
