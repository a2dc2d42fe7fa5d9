// The measures every chrome size derives from: line heights and a few widths of the toolkit's text
// styles, the theme's spacing, the text scale, the grid's text measures and the widths of the labels the
// chrome lays out. The window drawing measures a fresh value every frame; only when it differs from the
// stored one is the window laid out again, so a changed text size, spacing, scale or label (a renamed
// sheet) relayouts and an unchanged frame costs one comparison.
//
// A label the cache does not hold is estimated from its number of characters.
//
//   ChromeMetrics m = chrome_metrics();               // the defaults, nothing measured
//   label_width(m, "Show formulas");                  // 13 x 12 x 0.6 = 93.6
//   menu_label("File", true);                         // "File ▾"
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kesp_ui/text_renderer.h>
#include <kesp_ui/text_style.h>
#include <kesp_ui/theme.h>

#include "grid/view_metrics.h"

namespace sheets::app {

struct ChromeMetrics {
  std::map<std::string, double, std::less<>> label_widths;
  double scale = 1.0;
  double small_line = 12.5;
  double body_line = 15.0;
  double large_line = 17.5;
  double fx_width = 13.0;
  double name_sample_width = 70.0;
  double plus_width = 10.0;
  double plus_height = 20.0;
  double space_xs = 4.0;
  double space_s = 8.0;
  double space_m = 12.0;
  double space_l = 16.0;
  double space_xl = 24.0;
  grid::ViewMetrics grid_metrics;
  float small_size = 10.0f;
  float body_size = 12.0f;
  float large_size = 14.0f;
  float heading_size = 16.0f;

  friend bool operator==(const ChromeMetrics&, const ChromeMetrics&) = default;
};

// A toolbar entry: its label without the menu arrow, the menu it opens (255 none) and the command it
// runs (255 none).
struct ToolbarEntry {
  std::string_view label;
  std::uint8_t menu_id;
  std::uint8_t action_kind;
};

inline constexpr std::uint8_t kNoMenu = 255;
inline constexpr std::uint8_t kNoAction = 255;
inline constexpr std::uint8_t kFileMenu = 1;
inline constexpr std::uint8_t kFormatMenu = 2;
inline constexpr std::uint8_t kMoreMenu = 3;
inline constexpr std::uint8_t kDocumentSettingsAction = 17;
inline constexpr std::uint8_t kAutoSumAction = 19;

inline constexpr ToolbarEntry kToolbarEntries[] = {
    {"File", kFileMenu, kNoAction},
    {"Format", kFormatMenu, kNoAction},
    {"\u03a3 Sum", kNoMenu, kAutoSumAction},
    {"Doc settings", kNoMenu, kDocumentSettingsAction},
};

// The defaults, with no label measured.
ChromeMetrics chrome_metrics();

// The four text styles from the theme's sizes, and the two derived ones (label: body, semi-bold;
// formula label: large, italic).
kesp_ui::TextStyle small_style(const kesp_ui::Theme& theme);
kesp_ui::TextStyle body_style(const kesp_ui::Theme& theme);
kesp_ui::TextStyle large_style(const kesp_ui::Theme& theme);
kesp_ui::TextStyle heading_style(const kesp_ui::Theme& theme);
kesp_ui::TextStyle label_style(const kesp_ui::Theme& theme);
kesp_ui::TextStyle formula_label_style(const kesp_ui::Theme& theme);

// Every label the chrome lays out, in the order they are measured: the toolbar entries, the sheet names,
// the tab menu's commands, the File and Format menus and the document-settings choices.
std::vector<std::string> chrome_labels(const std::vector<std::string>& sheet_names);

// A fresh measurement of everything above with `text` and `theme`.
ChromeMetrics measure_chrome_metrics(const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme,
                                     const std::vector<std::string>& sheet_names);

// max(body_line / 15, 1): how much the chrome grows with the text.
double chrome_scale(const ChromeMetrics& metrics);
// The cached width, or characters x body size x 0.6 x scale.
double label_width(const ChromeMetrics& metrics, std::string_view text);
// `label_width` plus the padding on both sides.
double label_box_width(const ChromeMetrics& metrics, std::string_view text);
// "{} ▾" when the item opens a menu.
std::string menu_label(std::string_view text, bool has_menu);
// What the toolbar needs when nothing is collapsed: every entry's box and a gap after it.
double sum_item_widths(const ChromeMetrics& metrics, std::span<const ToolbarEntry> entries);

}  // namespace sheets::app
