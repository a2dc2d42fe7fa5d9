/*
 * Measures the chrome's text and spacing into a ChromeMetrics and answers widths from it.
 * measure_chrome_metrics runs every string from chrome_labels through the label style and caches
 * its width by that string, then measures line heights, copies the theme's spacing and sizes and
 * builds the grid's view metrics. label_width reads that cache and falls back to an estimate from
 * the character count, so a label missing from chrome_labels still gets a width. menu_label builds
 * the toolbar strings the same way for measuring and for summing, so the cache keys match the
 * lookups.
 */
#include "app/chrome/chrome_metrics.h"

#include <algorithm>

#include <fmt/core.h>

#include "model/locale_enums.h"
#include "model/utf8.h"

namespace sheets::app {
namespace {

// The body line height the defaults assume; chrome_scale divides the measured one by it.
constexpr double kDefaultBodyLine = 15.0;
constexpr double kEstimatedAdvance = 0.6;  // of the body size, per character

// Labels measured besides the toolbar entries, sheet names, currency codes and setting choices; a
// label shown but not listed in any of these gets only the estimate.
constexpr std::string_view kFixedLabels[] = {
    // The sheet-tab menu.
    "Rename", "Duplicate", "Insert sheet", "Move left", "Move right", "Delete", "Colour",
    // The File menu.
    "New sheet", "Import CSV", "Export CSV", "Import Excel (.xlsx)", "Export Excel (.xlsx)", "Import Calc (.ods)",
    "Export Calc (.ods)",
    // The Format menu.
    "General", "Number", "Currency", "Percent", "Date", "Time", "Boolean", "Text", "Clear format",
    // The document-settings popover, before its currency codes.
    "Default"};

constexpr std::string_view kSettingLabels[] = {"ISO", "US", "EU", "Long", "24-hour", "12-hour",
                                               "Currency", "Date", "Time"};

}  // namespace

ChromeMetrics chrome_metrics() { return ChromeMetrics{}; }

// The four base styles take the theme's text_sizes at index 0 to 3, from small to heading.
kesp_ui::TextStyle small_style(const kesp_ui::Theme& theme) {
  return kesp_ui::TextRenderer::renderer_input_style(theme.text_sizes[0]);
}
kesp_ui::TextStyle body_style(const kesp_ui::Theme& theme) {
  return kesp_ui::TextRenderer::renderer_input_style(theme.text_sizes[1]);
}
kesp_ui::TextStyle large_style(const kesp_ui::Theme& theme) {
  return kesp_ui::TextRenderer::renderer_input_style(theme.text_sizes[2]);
}
kesp_ui::TextStyle heading_style(const kesp_ui::Theme& theme) {
  return kesp_ui::TextRenderer::renderer_input_style(theme.text_sizes[3]);
}
kesp_ui::TextStyle label_style(const kesp_ui::Theme& theme) {
  kesp_ui::TextStyle style = body_style(theme);
  style.weight = 2;
  return style;
}
kesp_ui::TextStyle formula_label_style(const kesp_ui::Theme& theme) {
  kesp_ui::TextStyle style = large_style(theme);
  style.slant = 1;
  return style;
}

std::vector<std::string> chrome_labels(const std::vector<std::string>& sheet_names) {
  std::vector<std::string> labels;
  // A toolbar label is stored with its menu arrow when it opens a menu, the same string
  // sum_item_widths looks up, so the cached width is found.
  for (const ToolbarEntry& entry : kToolbarEntries) labels.push_back(menu_label(entry.label, entry.menu_id != kNoMenu));
  labels.insert(labels.end(), sheet_names.begin(), sheet_names.end());
  for (std::string_view label : kFixedLabels) labels.emplace_back(label);
  for (const model::CurrencyInfo& info : model::kCurrencies) labels.emplace_back(info.code);
  for (std::string_view label : kSettingLabels) labels.emplace_back(label);
  return labels;
}

ChromeMetrics measure_chrome_metrics(const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme,
                                     const std::vector<std::string>& sheet_names) {
  ChromeMetrics m;
  const kesp_ui::TextStyle label = label_style(theme);
  // The label list is a temporary, so each name can be moved into the map; a sheet named like a
  // fixed label overwrites an equal width, as both are measured in the same style.
  for (std::string& name : chrome_labels(sheet_names)) {
    const double width = text.measure_style(name, label).width;
    m.label_widths.insert_or_assign(std::move(name), width);
  }
  m.scale = text.text_scale();
  m.small_line = text.measure_style("Ag", small_style(theme)).height;
  m.body_line = text.measure_style("Ag", body_style(theme)).height;
  m.large_line = text.measure_style("Ag", large_style(theme)).height;
  m.fx_width = text.measure_style("fx", formula_label_style(theme)).width;
  m.name_sample_width = text.measure_style("ZZ999:ZZ999", label).width;
  const kesp_ui::TextSize plus = text.measure_style("+", heading_style(theme));
  m.plus_width = plus.width;
  m.plus_height = plus.height;
  m.space_xs = theme.spacing[0];
  m.space_s = theme.spacing[1];
  m.space_m = theme.spacing[2];
  m.space_l = theme.spacing[3];
  m.space_xl = theme.spacing[4];
  m.small_size = theme.text_sizes[0];
  m.body_size = theme.text_sizes[1];
  m.large_size = theme.text_sizes[2];
  m.heading_size = theme.text_sizes[3];

  // The grid's cells use the large size, its headers the body size.
  const kesp_ui::TextSize number = text.measure_style("9999", body_style(theme));
  // The row-number column is as wide as "9999" in the body style, so it fits four digits at the
  // header size.
  m.grid_metrics = grid::ViewMetrics{.scale = m.scale,
                                     .cell_line_height = text.measure_style("Ag", large_style(theme)).height,
                                     .header_line_height = number.height,
                                     .row_number_width = number.width,
                                     .cell_inset = m.space_s,
                                     .header_inset = m.space_m,
                                     .cell_font_size = m.large_size,
                                     .header_font_size = m.body_size};
  return m;
}

// A measured body line of 18 gives 1.2; one of 12 gives 0.8, clamped to 1, so the chrome never
// shrinks below its default sizes.
double chrome_scale(const ChromeMetrics& metrics) { return std::max(metrics.body_line / kDefaultBodyLine, 1.0); }

double label_width(const ChromeMetrics& metrics, std::string_view text) {
  // The map's transparent comparator lets a string_view be looked up without building a string.
  if (const auto found = metrics.label_widths.find(text); found != metrics.label_widths.end()) return found->second;
  // With scale 1.5 and the default body size, an uncached four-character label estimates 1.5 x 4 x
  // 12 x 0.6 = 43.2.
  return metrics.scale * static_cast<double>(model::utf8_length(text)) * metrics.body_size * kEstimatedAdvance;
}

double label_box_width(const ChromeMetrics& metrics, std::string_view text) {
  // A label 40 wide with the default space_m of 12 becomes a box 64 wide.
  return label_width(metrics, text) + 2 * metrics.space_m;
}

std::string menu_label(std::string_view text, bool has_menu) {
  return has_menu ? fmt::format("{} \u25be", text) : std::string(text);
}

double sum_item_widths(const ChromeMetrics& metrics, std::span<const ToolbarEntry> entries) {
  double sum = 0;
  for (const ToolbarEntry& entry : entries) {
    // Every entry, the last included, adds a gap of space_s: two boxes of 64 with the defaults
    // need (64 + 8) x 2 = 144.
    sum += label_box_width(metrics, menu_label(entry.label, entry.menu_id != kNoMenu)) + metrics.space_s;
  }
  return sum;
}

}  // namespace sheets::app
