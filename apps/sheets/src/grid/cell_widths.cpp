#include "grid/cell_widths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <support/thread.h>

#include "model/whole_number_text.h"

namespace sheets::grid {

class NumberAdvances {
 public:
  // The width of a text of the characters numbers show with, as the renderer measures it; nothing for
  // another text, or when the font sets these characters otherwise than pair by pair. The advances are
  // taken with the measure of the first call.
  std::optional<double> width(std::string_view text, const WidthMeasure& measure) {
    if (!ready_.load(std::memory_order_acquire)) {
      // Taking the advances costs some hundred layouts: worth it only for a measure that meets many numbers.
      if (!of_the_set(text) || seen_.fetch_add(1, std::memory_order_relaxed) < kWorthTaking) return std::nullopt;
      std::call_once(taken_, [&] { take(measure); });
      ready_.store(true, std::memory_order_release);
    }
    if (!usable_) return std::nullopt;
    // A whole number's digits (most cells of a large sheet) need no walk over their pairs when every
    // digit has one advance and no kerning.
    if (digits_alike_ && !text.empty() && text.size() < digit_runs_.size() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return digit_runs_[text.size()];
    }
    return sum(text);
  }

 private:
  // The characters of numbers in every format: digits, signs, separators, exponents, percent, dates and
  // times, then the currencies' codes and symbols, which a font may set otherwise (checked apart).
  static constexpr std::string_view kAscii = "0123456789.,-+E%$()/: CHF";
  static constexpr std::size_t kPlainCount = kAscii.size() - 3;
  static constexpr std::array<std::string_view, 4> kSymbols{"\u20ac", "\u00a3", "\u00a5", "\u20b9"};
  static constexpr std::size_t kCount = kAscii.size() + kSymbols.size();
  static constexpr std::uint32_t kWorthTaking = 2048;

  static constexpr std::array<std::int8_t, 128> kSlots = [] {
    std::array<std::int8_t, 128> slots{};
    slots.fill(-1);
    for (std::size_t at = 0; at < kAscii.size(); ++at) slots[static_cast<unsigned char>(kAscii[at])] = static_cast<std::int8_t>(at);
    return slots;
  }();

  static std::string_view character(std::size_t slot) {
    return slot < kAscii.size() ? kAscii.substr(slot, 1) : kSymbols[slot - kAscii.size()];
  }

  // The slot of the character that starts the text, with its length in bytes; -1 for another.
  static std::pair<int, std::size_t> slot(std::string_view text) {
    const auto code = static_cast<unsigned char>(text.front());
    if (code < kSlots.size()) return {kSlots[code], 1};
    for (std::size_t at = 0; at < kSymbols.size(); ++at) {
      if (text.starts_with(kSymbols[at])) return {static_cast<int>(kAscii.size() + at), kSymbols[at].size()};
    }
    return {-1, 0};
  }

  // Whether the text is made of the set's characters alone; reads nothing `take` writes.
  static bool of_the_set(std::string_view text) {
    while (!text.empty()) {
      const auto [at, bytes] = slot(text);
      if (at < 0) return false;
      text.remove_prefix(bytes);
    }
    return true;
  }

  std::optional<double> sum(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    double width = 0.0;
    int before = -1;
    while (!text.empty()) {
      const auto [at, bytes] = slot(text);
      if (at < 0 || (static_cast<std::size_t>(at) >= kPlainCount && !currencies_usable_)) return std::nullopt;
      width += advance_[at];
      if (before >= 0) width += kerning_[before][at];
      before = at;
      text.remove_prefix(bytes);
    }
    return width;
  }

  void take(const WidthMeasure& measure) {
    const auto measured = [&](std::string_view text) { return measure.text.measure(text, measure.font_size).width; };
    for (std::size_t a = 0; a < kCount; ++a) advance_[a] = measured(character(a));
    for (std::size_t a = 0; a < kCount; ++a) {
      for (std::size_t b = 0; b < kCount; ++b) {
        const std::string pair = std::string(character(a)).append(character(b));
        kerning_[a][b] = measured(pair) - advance_[a] - advance_[b];
      }
    }
    // A font that shapes these characters beyond pairs is measured text by text.
    usable_ = true;
    for (const std::string_view probe : {"-1,234,567.890E+12%", "($9,876.05) 10/11/12 13:14", "4444000011117777"}) {
      usable_ = usable_ && sum(probe) == measured(probe);
    }
    const std::string_view currencies = "-1.234,56 \u20ac \u00a31,234.56 \u00a5789 \u20b90.12 34.50 CHF";
    currencies_usable_ = true;
    currencies_usable_ = usable_ && sum(currencies) == measured(currencies);
    // Digits set alike (tabular figures, as most fonts set them): a text of n digits measures what `sum`
    // gives for it, added up in the same order, since a kerning of zero adds nothing.
    digits_alike_ = true;
    for (std::size_t a = 0; a < 10; ++a) {
      digits_alike_ = digits_alike_ && advance_[a] == advance_[0];
      for (std::size_t b = 0; b < 10; ++b) digits_alike_ = digits_alike_ && kerning_[a][b] == 0.0;
    }
    for (std::size_t n = 1; n < digit_runs_.size(); ++n) digit_runs_[n] = digit_runs_[n - 1] + advance_[0];
  }

  std::atomic<std::uint32_t> seen_{0};  // number texts measured text by text so far
  std::once_flag taken_;
  std::atomic<bool> ready_{false};
  bool usable_ = false;
  bool currencies_usable_ = false;
  bool digits_alike_ = false;
  std::array<double, 24> digit_runs_{};  // the width of n digits, when they are alike
  std::array<double, kCount> advance_{};
  std::array<std::array<double, kCount>, kCount> kerning_{};
};

std::shared_ptr<NumberAdvances> new_number_advances() { return std::make_shared<NumberAdvances>(); }

class TextWidths {
 public:
  // The width of the text as `measured()` gives it, taken from an earlier call for the same text.
  template <class Measured>
  double width(std::string_view text, Measured&& measured) {
    if (text.size() > kLongest) return measured();
    {
      const std::lock_guard lock(mutex_);
      if (const auto found = widths_.find(text); found != widths_.end()) return found->second;
    }
    const double width = measured();
    const std::lock_guard lock(mutex_);
    if (widths_.size() < kMost) widths_.emplace(text, width);
    return width;
  }

 private:
  // Texts that repeat (words, labels, categories) are short; a long one is rarely met twice.
  static constexpr std::size_t kLongest = 32;
  static constexpr std::size_t kMost = 4096;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::mutex mutex_;
  std::unordered_map<std::string, double, Hash, std::equal_to<>> widths_;
};

std::shared_ptr<TextWidths> new_text_widths() { return std::make_shared<TextWidths>(); }

namespace {

std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> revisions{0};
  return ++revisions;
}

// Counts a kept width in its column.
void count_width(CellWidths& widths, std::uint32_t col, double width) { ++widths.columns[col][width]; }

void uncount_width(CellWidths& widths, std::uint32_t col, double width) {
  const auto column = widths.columns.find(col);
  if (column == widths.columns.end()) return;
  if (const auto entry = column->second.find(width); entry != column->second.end() && --entry->second == 0) {
    column->second.erase(entry);
  }
  if (column->second.empty()) widths.columns.erase(column);
}

using WideCell = std::pair<model::CellRef, double>;

// The first entry (kept cell, or the sheet's value) at or after `cell`, searched from `from` on: stepping
// ahead by doubling strides first, since the changed cells mostly come close together.
template <class It>
It seek(It from, It end, model::CellRef cell) {
  const auto before = [](const auto& kept, model::CellRef key) { return formula::row_major_less(kept.first, key); };
  std::ptrdiff_t stride = 1;
  while (end - from > stride && before(*(from + stride), cell)) {
    from += stride;
    stride *= 2;
  }
  return std::lower_bound(from, end - from > stride ? from + stride + 1 : end, cell, before);
}

// No value but a number shows its format: the others need no look-up of it.
model::NumberFormat format_shown(const SheetData& data, model::CellRef cell, const model::CellValue& value) {
  return std::holds_alternative<double>(value) ? data.format(cell) : model::NumberFormat{};
}

double value_width(const SheetData& data, model::CellRef cell, const model::CellValue& value,
                   const WidthMeasure& measure) {
  return needed_width(value, format_shown(data, cell, value), measure);
}

// Changed cells measured on one thread; more are split over a few threads.
constexpr std::size_t kCellsPerThread = 16384;
constexpr std::size_t kMaxThreads = 8;

// Calls `fn(begin, end, part)` for consecutive parts of [0, count), on a few threads when the count is
// large, and waits for every part.
template <class Fn>
void for_each_part(std::size_t count, std::size_t parts, Fn&& fn) {
  if (parts <= 1) {
    fn(std::size_t{0}, count, std::size_t{0});
    return;
  }
  const std::size_t step = (count + parts - 1) / parts;
  support::run_parts(parts, [&fn, step, count](std::size_t part) {
    fn(std::min(count, part * step), std::min(count, (part + 1) * step), part);
  });
}

std::size_t parts_for(std::size_t cells) {
  if (cells < 2 * kCellsPerThread) return 1;
  // Asking the system costs a read of a file under /sys: once is enough.
  static const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cells / kCellsPerThread, 1, std::min(cores, kMaxThreads));
}

}  // namespace

double needed_width(std::string_view shown, const WidthMeasure& measure) {
  if (shown.empty()) return 0.0;
  std::optional<double> known = measure.advances ? measure.advances->width(shown, measure) : std::nullopt;
  // A text the font engine sums from widths it keeps costs less than a look-up among the texts kept here.
  if (!known) known = measure.text.known_width(shown, measure.font_size);
  const auto measured = [&] { return measure.text.measure(shown, measure.font_size).width; };
  const double text = known ? *known : measure.texts ? measure.texts->width(shown, measured) : measured();
  return text + 2 * kFitMargin * measure.zoom;
}

double needed_width(const model::CellValue& value, const model::NumberFormat& format, const WidthMeasure& measure) {
  if (std::holds_alternative<model::Empty>(value)) return 0.0;
  // A whole number in General is measured from its digits without the formatter's allocation.
  if (const auto* number = std::get_if<double>(&value); number != nullptr && format.kind == model::NumberFormatKind::General) {
    std::array<char, 24> digits;
    if (const auto whole = model::whole_number_text(*number, digits)) return needed_width(*whole, measure);
  }
  return needed_width(model::format_value(value, format), measure);
}

void WidthsPart::measure(model::CellRef cell, const model::CellValue& value, const model::NumberFormat& format,
                         const WidthMeasure& measure) {
  const double width = needed_width(value, format, measure);
  if (width > kDefaultColumnWidth * measure.zoom) wide.emplace_back(cell, width);
}

void WidthsPart::measure(model::CellRef cell, const model::CellValue& value, const SheetData& data,
                         const WidthMeasure& measure) {
  this->measure(cell, value, format_shown(data, cell, value), measure);
}

WidthMeasure part_measure(const WidthMeasure& measure) {
  WidthMeasure own = measure;
  own.texts = new_text_widths();
  return own;
}

std::size_t measure_threads(std::size_t cells) { return parts_for(cells); }

void take_parts(CellWidths& widths, const WidthMeasure& measure, std::span<const WidthsPart> parts) {
  widths.wide_cells.clear();
  widths.columns.clear();
  widths.key = measure.key();
  widths.revision = next_revision();
  for (const WidthsPart& part : parts) widths.wide_cells.insert(widths.wide_cells.end(), part.wide.begin(), part.wide.end());
  const auto in_reading_order = [](const WideCell& a, const WideCell& b) { return formula::row_major_less(a.first, b.first); };
  if (!std::is_sorted(widths.wide_cells.begin(), widths.wide_cells.end(), in_reading_order)) {
    std::sort(widths.wide_cells.begin(), widths.wide_cells.end(), in_reading_order);
  }
  for (const auto& [cell, width] : widths.wide_cells) count_width(widths, cell.col, width);
}

void measure_sheet(CellWidths& widths, const SheetData& data, const WidthMeasure& measure, bool inputs) {
  const double least = kDefaultColumnWidth * measure.zoom;
  const auto values = data.values();
  const auto raws = data.inputs();
  // The formats in reading order, read beside the values: a sheet with a format on many of its cells
  // (a column of words) would otherwise cost a scattered look-up per cell.
  std::vector<std::pair<model::CellRef, model::NumberFormat>> formats;
  if (!inputs && data.formats != nullptr) {
    formats.assign(data.formats->begin(), data.formats->end());
    std::sort(formats.begin(), formats.end(), [](const auto& a, const auto& b) { return formula::row_major_less(a.first, b.first); });
  }
  auto next_format = formats.cbegin();
  WidthsPart part;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [cell, value] = values[i];
    // A cell whose value shows nothing needs no room, in either view.
    if (std::holds_alternative<model::Empty>(value)) continue;
    if (!inputs) {
      while (next_format != formats.cend() && formula::row_major_less(next_format->first, cell)) ++next_format;
      const bool formatted = next_format != formats.cend() && next_format->first == cell;
      part.measure(cell, value, formatted ? next_format->second : model::NumberFormat{}, measure);
    } else if (const double width = needed_width(raws[i].raw, measure); width > least) {
      part.wide.emplace_back(cell, width);
    }
  }
  take_parts(widths, measure, {&part, 1});
}

void measure_cells(CellWidths& widths, const SheetData& data, std::span<const model::CellRef> cells,
                   const WidthMeasure& measure) {
  if (widths.key != measure.key()) {
    measure_sheet(widths, data, measure);
    return;
  }
  if (cells.empty()) return;
  widths.revision = next_revision();
  std::vector<model::CellRef> ordered;
  if (!std::is_sorted(cells.begin(), cells.end(), formula::row_major_less)) {
    ordered.assign(cells.begin(), cells.end());
    std::sort(ordered.begin(), ordered.end(), formula::row_major_less);
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    cells = ordered;
  }
  const double least = kDefaultColumnWidth * measure.zoom;
  // A changed cell whose kept width differs: its new width (0 when it is no longer kept) and whether it
  // was kept, with which width.
  struct Change {
    model::CellRef cell;
    double width;
    std::optional<double> kept;
  };
  // Each part measures its cells and keeps the ones whose kept width differs, reading the widths only;
  // they are then changed in cell order, so the result does not depend on how the cells were split.
  const std::size_t parts = parts_for(cells.size());
  std::vector<std::vector<Change>> differing(parts);
  const std::vector<WideCell>& wide = widths.wide_cells;
  const auto values = data.values();
  for_each_part(cells.size(), parts, [&](std::size_t begin, std::size_t end, std::size_t part) {
    const WidthMeasure own = parts > 1 ? part_measure(measure) : measure;
    auto kept = wide.begin();
    // The values are found by the same walk as the kept widths: a lookup each costs more.
    auto entry = values.begin();
    for (std::size_t i = begin; i < end; ++i) {
      const model::CellRef cell = cells[i];
      entry = seek(entry, values.end(), cell);
      const model::CellValue* value = entry != values.end() && entry->first == cell ? &entry->second : nullptr;
      const double width = value == nullptr ? 0.0 : value_width(data, cell, *value, own);
      kept = seek(kept, wide.end(), cell);
      const bool was_kept = kept != wide.end() && kept->first == cell;
      // Most changed cells keep their width (a column of sums moving by a little): the counts stay.
      if (was_kept ? kept->second == width : !(width > least)) continue;
      differing[part].push_back(Change{cell, width > least ? width : 0.0, was_kept ? std::optional(kept->second) : std::nullopt});
    }
  });
  // The counts, then the kept cells: in place when the same cells stay kept, merged anew otherwise.
  bool same_cells = true;
  for (const auto& part : differing) {
    for (const Change& change : part) {
      if (change.kept) uncount_width(widths, change.cell.col, *change.kept);
      if (change.width > 0.0) count_width(widths, change.cell.col, change.width);
      same_cells = same_cells && change.kept && change.width > 0.0;
    }
  }
  if (same_cells) {
    auto at = widths.wide_cells.begin();
    for (const auto& part : differing) {
      for (const Change& change : part) {
        at = seek(at, widths.wide_cells.end(), change.cell);
        at->second = change.width;
      }
    }
    return;
  }
  std::vector<WideCell> merged;
  merged.reserve(widths.wide_cells.size() + cells.size());
  auto from = widths.wide_cells.cbegin();
  for (const auto& part : differing) {
    for (const Change& change : part) {
      for (; from != widths.wide_cells.cend() && formula::row_major_less(from->first, change.cell); ++from) merged.push_back(*from);
      if (from != widths.wide_cells.cend() && from->first == change.cell) ++from;
      if (change.width > 0.0) merged.emplace_back(change.cell, change.width);
    }
  }
  merged.insert(merged.end(), from, widths.wide_cells.cend());
  widths.wide_cells = std::move(merged);
}

}  // namespace sheets::grid
