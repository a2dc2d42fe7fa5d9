/*
 * Computes the sum, average and count line for the selected numbers, keeps it in a cache keyed by
 * the view's data version, the selection's ranges and whether a sheet exists, and composes the
 * status line from the status text and that cached line. `update_selection_summary` is the only
 * caller here that walks the selection. `status_line_text` reads only `status.summary.line`, so it
 * shows whatever the last update stored.
 */
#include "app/chrome/status_line.h"

#include <cstdint>
#include <string_view>

#include <fmt/core.h>

#include "app/status_state.h"
#include "grid/grid_view.h"
#include "grid/selection.h"
#include "model/number_format.h"

namespace sheets::app {
namespace {

// The same six characters that `std::isspace` accepts in the C locale, tested without any locale
// lookup.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> selection_summary(const grid::GridView& view, bool has_sheet,
                                             const model::NumberFormat& active_format) {
  // Without a sheet there is nothing to walk, and the cache records this as a line that is absent.
  if (!has_sheet) return std::nullopt;
  double sum = 0;
  std::uint64_t count = 0;
  grid::for_each_selected_value(view, [&](model::CellRef, const model::CellValue& value) {
    // Only number values count; text, empty and other value kinds are skipped and do not raise the
    // count.
    if (const double* number = std::get_if<double>(&value)) {
      sum += *number;
      ++count;
    }
  });
  // One number or none gives no line. For example, B2:B6 holding 1, 2, 3, 4 and one text cell
  // gives count 4, sum 10 and average 2.5.
  if (count < 2) return std::nullopt;
  // Any format other than number, currency or percent (dates, text, General and others) is
  // replaced by the plain number format, so the sum is never written as a date.
  model::NumberFormat format = active_format;
  if (format.kind != model::NumberFormatKind::Number && format.kind != model::NumberFormatKind::Currency &&
      format.kind != model::NumberFormatKind::Percent) {
    format = model::NumberFormat::of(model::NumberFormatKind::Number);
  }
  // The count is at least 2 here, so there is no division by zero.
  const double average = sum / static_cast<double>(count);
  return fmt::format("Sum {}    Avg {}    Count {}", model::format_value(sum, format),
                     model::format_value(average, format), count);
}

void update_selection_summary(SelectionSummaryCache& cache, const grid::GridView& view, bool has_sheet,
                              const model::NumberFormat& active_format) {
  const auto same_ranges = [&] {
    // The cache stores the extra ranges in order with the primary range last, so it must hold
    // exactly one entry more than `extra_ranges`.
    if (cache.ranges.size() != view.extra_ranges.size() + 1) return false;
    for (std::size_t i = 0; i < view.extra_ranges.size(); ++i) {
      if (cache.ranges[i] != std::pair(view.extra_ranges[i].anchor, view.extra_ranges[i].active)) return false;
    }
    return cache.ranges.back() == std::pair(view.anchor, view.active);
  };
  // `computed` starts false, which forces the first call to compute whatever the other keys hold.
  if (cache.computed && cache.had_sheet == has_sheet && cache.data_version == view.data_version &&
      same_ranges()) {
    return;
  }
  cache.line = selection_summary(view, has_sheet, active_format);
  cache.computed = true;
  cache.had_sheet = has_sheet;
  cache.data_version = view.data_version;
  // Rebuilt in the same order that `same_ranges` compares: the extra ranges first, then the
  // primary anchor and active cell.
  cache.ranges.clear();
  for (const grid::SelectionRange& range : view.extra_ranges) cache.ranges.emplace_back(range.anchor, range.active);
  cache.ranges.emplace_back(view.anchor, view.active);
}

std::optional<std::string> status_line_text(const StatusState& status, const model::NumberFormat& active_format) {
  const std::optional<std::string>& summary = status.summary.line;
  const std::string_view text = trimmed(status.text);
  // Empty, whitespace-only or "Ready" text counts as no text. "Saved" with a summary gives "Saved
  // ·    Sum …".
  if (!text.empty() && text != status_text::kReady) {
    if (summary) return fmt::format("{}    \u00b7    {}", text, *summary);
    return std::string(text);
  }
  if (summary) return summary;
  // With neither text nor summary, a General format shows nothing, and any other format shows its
  // display name.
  if (active_format.kind != model::NumberFormatKind::General) return model::format_display_name(active_format);
  return std::nullopt;
}

}  // namespace sheets::app
