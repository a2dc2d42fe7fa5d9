/*
 * Lays out and draws the window's overlays from the chrome's OverlayState. Each layout pass
 * empties the toolbar-menu rows and the settings chips, then rebuilds the panel rectangles, rows,
 * chips and swatches of each open overlay from the window bounds and metrics. The draw functions
 * only paint those stored rectangles, so layout_overlays has to run after the bounds, metrics or
 * open overlays change and before drawing. Toolbar menus take their entries from the workbook's
 * effective locale and the grid view. The settings popover maps chips to and from the document
 * settings through one table of chip rows, and hover marks follow the view's last pointer
 * position.
 */
#include "app/chrome/overlays.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <kesp_ui/chrome_shell.h>
#include <kesp_ui/surface.h>

#include "app/chrome/draw_window.h"
#include "app/chrome/shown_workbook.h"
#include "app/chrome/window_chrome.h"
#include "app/chrome/window_layout.h"
#include "app/workbook/locale.h"
#include "doc/settings.h"
#include "grid/grid_view.h"
#include "model/locale_enums.h"
#include "model/number_format.h"

namespace sheets::app {
namespace {

using kesp_ui::Color;
using kesp_ui::Rect;
namespace shell = kesp_ui::chrome::shell;

constexpr double kMinMenuRowHeight = 30.0;
constexpr double kMinChipRowHeight = 26.0;
// The settings popover is held between these two widths; see layout_popover for how the window
// width is clamped into them.
constexpr double kMinPopoverWidth = 300.0;
constexpr double kMaxPopoverWidth = 440.0;
constexpr double kMinTabMenuWidth = 188.0;
// Seven swatches of side 20 make this 140; the tab menu adds two small paddings and six
// extra-small gaps to it.
constexpr double kSwatchRowWidth = 140.0;  // besides the padding and gaps
constexpr double kSwatchSide = 20.0;
// One no-colour swatch followed by six colour swatches, which carry colour indices 0 to 5.
constexpr std::size_t kSwatchCount = 7;
constexpr double kScrimAlpha = 0.45;
constexpr double kShadowStrength = 1.0;
constexpr double kHairline = 1.0;
constexpr double kRingWidth = 2.0;
constexpr double kMiterLimit = 4.0;
constexpr double kSlashInset = 3.0;
constexpr double kRowFillInset = 2.0;  // at top and bottom
constexpr double kChipStrength = 3.0;

// File entries carry no payload; menu_kind_label also looks labels up in this table, so a File row
// shows the same text its width was measured from.
constexpr MenuEntry kFileEntries[] = {
    {"New sheet", kNewSheetCommand, 0},
    {"Import CSV", kImportCsvCommand, 0},
    {"Export CSV", kExportCsvCommand, 0},
    {"Import Excel (.xlsx)", kImportXlsxCommand, 0},
    {"Export Excel (.xlsx)", kExportXlsxCommand, 0},
    {"Import Calc (.ods)", kImportOdsCommand, 0},
    {"Export Calc (.ods)", kExportOdsCommand, 0},
};

// The tab menu's rows, in order; the colour commands are not rows but swatches below them.
constexpr TabCommand kTabMenuCommands[] = {{TabCommand::Rename, 0},      {TabCommand::Duplicate, 0},
                                           {TabCommand::InsertSheet, 0}, {TabCommand::MoveLeft, 0},
                                           {TabCommand::MoveRight, 0},   {TabCommand::Delete, 0}};

constexpr std::string_view kPopoverTitle = "Document settings";
// Captions of the three chip rows, indexed like kChipRows and popover_row_tops.
constexpr std::string_view kCaptions[] = {"Currency", "Date", "Time"};
constexpr std::string_view kDateChips[] = {"ISO", "US", "EU", "Long"};
constexpr std::string_view kTimeChips[] = {"24-hour", "12-hour"};
constexpr std::string_view kDefaultChip = "Default";

// A menu row is a body line plus medium spacing but never under 30; a chip row is a body line plus
// small spacing but never under 26.
double menu_row_height(const ChromeMetrics& m) { return std::max(m.body_line + m.space_m, kMinMenuRowHeight); }
double chip_row_height(const ChromeMetrics& m) { return std::max(m.body_line + m.space_s, kMinChipRowHeight); }
// Top of a line of line_height centred vertically in box.
double centred_top(const Rect& box, double line_height) { return box.y0 + (box.height() - line_height) / 2; }

bool pointer_in(const grid::GridView& view, const Rect& r) { return r.contains(view.last_pointer); }

// Minimum menu widths; any id other than File and Format gets the More width.
double menu_min_width(std::uint8_t menu) {
  switch (menu) {
    case kFileMenu: return kFileMenuWidth;
    case kFormatMenu: return kFormatMenuWidth;
    default: return kMoreMenuWidth;
  }
}

// Lays out the menu under the first toolbar button with this menu id; with no such button nothing
// is laid out, the rows stay empty and draw_open_menu draws nothing.
void layout_toolbar_menu(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                         std::uint8_t menu) {
  for (const ToolbarItem& item : chrome.layout.toolbar_items) {
    if (item.menu_id != menu) continue;
    const std::vector<MenuEntry> entries = menu_entries(book, view, menu);
    popover_rows(chrome, item.rect, entries, menu_min_width(menu));
    return;
  }
}

// The popover's rows of choices: the value that leaves the setting unset ("Default"), then the options,
// each standing for its index.
struct ChipRow {
  std::uint8_t unset;
  std::span<const std::string_view> options;
};

// Option labels of the currency row: the code of each model currency in the model's order, so chip
// index i stands for entry i of model::kCurrencies.
constexpr auto kCurrencyCodes = [] {
  std::array<std::string_view, model::kCurrencies.size()> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = model::kCurrencies[i].code;
  return codes;
}();

// Unset values are 255 for currency and date, and 2 for time, which lies just past the time
// options 0 and 1; an unset value must differ from every option index of its row, or that option
// would read as Default.
constexpr ChipRow kChipRows[] = {{255, kCurrencyCodes}, {255, kDateChips}, {2, kTimeChips}};

// A present setting's number narrowed to a byte, or the row's unset value; setting_of_chip is the
// inverse, so Currency 1 gives 1 and 1 gives Currency 1.
template <class Setting>
std::uint8_t chip_value_of(const std::optional<Setting>& setting, std::uint8_t unset) {
  return setting ? static_cast<std::uint8_t>(*setting) : unset;
}

template <class Setting>
std::optional<Setting> setting_of_chip(std::uint8_t value, std::uint8_t unset) {
  return value == unset ? std::nullopt : std::optional(static_cast<Setting>(value));
}

// Requires chip.row below 3 and a value that is either the row's unset value or an index into its
// options.
std::string_view chip_label(const SettingChip& chip) {
  const ChipRow& row = kChipRows[chip.row];
  return chip.value == row.unset ? kDefaultChip : row.options[chip.value];
}

void layout_popover(WindowChrome& chrome) {
  const ChromeMetrics& m = chrome.metrics;
  const Rect& b = chrome.layout.bounds;
  OverlayState& overlays = chrome.overlays;
  // The width is the window width less two large spacings, capped at 440 and raised to 300. A
  // 1000-wide window gets 440, and a window too narrow for 300 still gets 300, reaching past its
  // edges; the panel is centred on the bounds.
  const double w = std::max(std::min(b.width() - 2 * m.space_l, kMaxPopoverWidth), kMinPopoverWidth);
  const kesp_ui::Point centre = b.center();
  const double left = centre.x - w / 2;
  const double right = left + w;
  const double h = chip_row_height(m);
  double caption = 0;
  // Chips start after the widest caption, so all three rows share one chip column.
  for (std::string_view c : kCaptions) caption = std::max(caption, label_width(m, c));
  const double x0 = left + m.space_xl + caption + m.space_l;
  const FlowContext flow{m, right - m.space_xl, x0, h, m.space_s};

  // Rows are placed from the popover's top first and moved down once its height is known.
  std::vector<SettingChip> chips;
  // The first row starts below the title: a top margin, one large line and another margin,
  // measured from a popover top of 0.
  double y = m.space_xl + m.large_line + m.space_xl;
  for (std::uint8_t row = 0; row < std::size(kChipRows); ++row) {
    // A later row starts one chip-row height plus a large gap below the last line of the row
    // before it.
    if (row > 0) y += m.space_l + h;
    // Recorded for draw_settings_popover, which centres each caption on its row's first line.
    overlays.popover_row_tops[row] = y;
    double x = x0;
    // A wrapped chip moves y down, so y ends at the top of the row's last line of chips.
    flow_layout_items(flow, chips, x, y, kDefaultChip, row, kChipRows[row].unset);
    const auto& options = kChipRows[row].options;
    for (std::size_t i = 0; i < options.size(); ++i) {
      // Each option chip carries its index as its value, while the Default chip laid out before
      // them carries the row's unset value.
      flow_layout_items(flow, chips, x, y, options[i], row, static_cast<std::uint8_t>(i));
    }
  }

  // The bottom of the last chip line, a margin, the footnote line and a bottom margin;
  // draw_settings_popover puts the footnote at p.y1 less the last two.
  const double height = y + h + m.space_xl + m.small_line + m.space_xl;
  const double top = centre.y - height / 2;
  overlays.popover_rect = {left, top, right, top + height};
  // Row tops and chips move by the same top, so captions stay level with their chips.
  for (double& row_top : overlays.popover_row_tops) row_top += top;
  for (SettingChip& chip : chips) {
    chip.rect.y0 += top;
    chip.rect.y1 += top;
  }
  // Replaces the chips whole; layout_overlays has already emptied them, so a closed popover leaves
  // none behind.
  overlays.chips = std::move(chips);
}

// The anchor falls back to the new-sheet button when no laid-out tab belongs to `sheet`.
void layout_tab_menu(WindowChrome& chrome, std::uint64_t sheet) {
  const ChromeMetrics& m = chrome.metrics;
  const WindowLayout& layout = chrome.layout;
  const Rect& b = layout.bounds;
  OverlayState& overlays = chrome.overlays;
  Rect anchor = layout.new_sheet_button;
  for (const TabRect& tab : layout.tabs) {
    if (tab.sheet == sheet) {
      anchor = tab.rect;
      break;
    }
  }
  const double r = menu_row_height(m);
  double widest = 0;
  for (const TabCommand& command : kTabMenuCommands) widest = std::max(widest, label_width(m, tab_menu_label(command)));
  // The widest of three: the longest row label with two small paddings on each side, the swatch
  // row with its paddings and six gaps, and 188.
  const double w =
      std::max({widest + 4 * m.space_s, 2 * m.space_s + 6 * m.space_xs + kSwatchRowWidth, kMinTabMenuWidth});
  // Six rows, top and bottom padding, then a small gap, the "Colour" caption line, an extra-small
  // gap and the swatch row.
  const double height =
      std::size(kTabMenuCommands) * r + 2 * m.space_s + m.space_s + m.small_line + m.space_xs + kSwatchSide;
  // The menu opens upward from just above its anchor; when the window top is too close, the top is
  // held an extra-small gap inside it and the panel reaches down over the anchor instead.
  const double bottom = anchor.y0 - m.space_xs;
  const double top = std::max(bottom - height, b.y0 + m.space_xs);
  // Starts at the anchor's left and is pulled left to keep a small gap at the window's right, but
  // never before the window's left plus an extra-small gap, which wins when the window is narrower
  // than the menu.
  const double left = std::max(std::min(anchor.x0, b.x1 - w - m.space_s), b.x0 + m.space_xs);
  overlays.tab_menu_rect = {left, top, left + w, top + height};
  // Rows and swatches are cleared here rather than in layout_overlays, so they are rebuilt only
  // while a tab menu is open.
  overlays.tab_menu_rows.clear();
  double row_top = top + m.space_s;
  for (const TabCommand& command : kTabMenuCommands) {
    overlays.tab_menu_rows.push_back({{left + m.space_s, row_top, left + w - m.space_s, row_top + r}, command});
    row_top += r;
  }
  overlays.swatches.clear();
  // Follows the same stack as the height; draw_tab_menu finds the caption's place by working back
  // up from this top.
  const double swatch_top = row_top + m.space_s + m.small_line + m.space_xs;
  double x = left + m.space_s;
  for (std::size_t i = 0; i < kSwatchCount; ++i) {
    std::optional<std::uint32_t> colour;
    // Swatch 0 carries no colour and stands for clearing; swatch i carries colour index i - 1.
    if (i > 0) colour = static_cast<std::uint32_t>(i - 1);
    overlays.swatches.push_back({{x, swatch_top, x + kSwatchSide, swatch_top + kSwatchSide}, colour});
    x += kSwatchSide + m.space_xs;
  }
}

void draw_row_label(const WindowChrome& chrome, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                    const kesp_ui::TextRenderer& text, const Rect& row, std::string_view label, Color colour) {
  const ChromeMetrics& m = chrome.metrics;
  text.draw_text(scene, t, label, {row.x0 + m.space_s, centred_top(row, m.body_line)}, m.body_size, colour);
}

}  // namespace

// File copies its fixed table, Format fills the Currency, Date and Time payloads from the
// effective locale, and More picks the formula-view label from the view's current state.
std::vector<MenuEntry> menu_entries(const ShownWorkbook& book, const grid::GridView& view, std::uint8_t menu) {
  switch (menu) {
    case kFileMenu: return {std::begin(kFileEntries), std::end(kFileEntries)};
    case kFormatMenu: {
      const EffectiveLocale& locale = book.locale;
      return {{"General", 0, 0},
              {"Number", 1, 0},
              {"Currency", 2, static_cast<std::uint8_t>(locale.currency)},
              {"Percent", 3, 0},
              {"Date", 4, static_cast<std::uint8_t>(locale.date_format)},
              {"Time", 5, static_cast<std::uint8_t>(locale.time_format)},
              {"Boolean", 6, 0},
              {"Text", 7, 0},
              {"Clear format", kClearFormatCommand, 0}};
    }
    case kMoreMenu:
      return {{"AutoSum", kAutoSumCommand, 0},
              {"Document settings", kDocumentSettingsCommand, 0},
              {view.formula_view ? "Hide formulas" : "Show formulas", kFormulaViewCommand, 0}};
    default: return {};
  }
}

std::string_view menu_kind_label(std::uint8_t kind) {
  // Number-format kinds are looked up first, then the File table, then the remaining fixed
  // commands; an unknown kind gets an empty label.
  if (kind < model::kNumberFormatKinds.size()) return model::kNumberFormatKinds[kind].display_name;
  for (const MenuEntry& entry : kFileEntries) {
    if (entry.kind == kind) return entry.label;
  }
  switch (kind) {
    case kClearFormatCommand: return "Clear format";
    case kDocumentSettingsCommand: return "Document settings";
    case kFormulaViewCommand: return "Show/hide formulas";
    case kAutoSumCommand: return "AutoSum";
    default: return "";
  }
}

MenuCommand item_style_pair(const MenuEntry& entry) {
  // The payload survives only for number-format kinds, so a payload on a File or More entry never
  // reaches the command.
  return {entry.kind, entry.kind < model::kNumberFormatKinds.size() ? entry.payload : std::uint8_t{0}};
}

void layout_overlays(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book) {
  OverlayState& overlays = chrome.overlays;
  // popover_rows appends, so the rows are emptied before each pass; otherwise every relayout would
  // add another copy. The chips are emptied so a closed popover keeps none.
  overlays.menu_rows.clear();
  overlays.chips.clear();
  if (overlays.open_menu) layout_toolbar_menu(chrome, view, book, *overlays.open_menu);
  if (overlays.settings_open) layout_popover(chrome);
  if (overlays.tab_menu) layout_tab_menu(chrome, *overlays.tab_menu);
}

void popover_rows(WindowChrome& chrome, const Rect& anchor, std::span<const MenuEntry> entries, double min_width) {
  const ChromeMetrics& m = chrome.metrics;
  const Rect& b = chrome.layout.bounds;
  const double r = menu_row_height(m);
  double widest = 0;
  for (const MenuEntry& entry : entries) widest = std::max(widest, label_width(m, entry.label));
  // The width is the widest label plus two small paddings on each side, at least min_width, at
  // most the window less two extra-small gaps, and never under 1. For example, a widest label of
  // 150 with small spacing 8 gives 182, raised to 196 for File; a 150-wide window with extra-small
  // spacing 4 caps it at 142.
  const double width = std::min(std::max(widest + 4 * m.space_s, min_width), std::max(b.width() - 2 * m.space_xs, 1.0));
  // Aligned with the anchor's left, moved left to stay inside the window's right, and never before
  // the window's left gap.
  const double left = std::max(std::min(anchor.x0, b.x1 - width - m.space_xs), b.x0 + m.space_xs);
  const double top = anchor.y1 + m.space_xs;
  // The height is the top and bottom padding plus one row per entry; the rows start inside the top
  // padding.
  chrome.overlays.menu_rect = {left, top, left + width, top + 2 * m.space_s + r * static_cast<double>(entries.size())};
  double row_top = top + m.space_s;
  for (const MenuEntry& entry : entries) {
    // Kind and payload pass through item_style_pair, so only number-format rows keep a payload.
    const MenuCommand command = item_style_pair(entry);
    chrome.overlays.menu_rows.push_back(
        {{left + m.space_s, row_top, left + width - m.space_s, row_top + r}, command.kind, command.payload});
    row_top += r;
  }
}

void open_tab_menu(WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book, std::uint64_t sheet) {
  OverlayState& overlays = chrome.overlays;
  // The other overlays close first, and the relayout gives the tab menu its rows and swatches
  // before the next draw or press.
  overlays.open_menu.reset();
  overlays.settings_open = false;
  overlays.rename.reset();
  overlays.tab_menu = sheet;
  layout_overlays(chrome, view, book);
}

std::string_view tab_menu_label(const TabCommand& command) {
  // Any tag without its own case, ClearColour and SetColour included, falls to "Colour".
  switch (command.tag) {
    case TabCommand::Rename: return "Rename";
    case TabCommand::Duplicate: return "Duplicate";
    case TabCommand::InsertSheet: return "Insert sheet";
    case TabCommand::MoveLeft: return "Move left";
    case TabCommand::MoveRight: return "Move right";
    case TabCommand::Delete: return "Delete";
    default: return "Colour";
  }
}

std::vector<std::uint32_t> visible_window(std::uint32_t centre, std::uint32_t total, std::uint32_t window) {
  if (total == 0) return {};
  // Signed 64-bit arithmetic lets the start go below 0 before it is clamped, where unsigned values
  // would wrap.
  const std::int64_t len = std::min(window, total);
  // A centre past the end counts as the last index. The start is that centre less half the length,
  // clamped to 0 and to total - len. For example, centre 9, total 10 and window 4 give 7, clamped
  // to 6, so the result is 6 to 9; centre 0 gives -2, clamped to 0, so 0 to 3.
  const std::int64_t start = std::min(std::max<std::int64_t>(std::min<std::int64_t>(total - 1, centre) - len / 2, 0),
                                      static_cast<std::int64_t>(total) - len);
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(len));
  for (std::int64_t i = start; i < start + len; ++i) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

void draw_chrome_panel(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::Theme& theme, const Rect& rect,
                       double radius) {
  // Shadow first, then ground, then border, so each one paints over the one before it.
  shell::panel_shadow(scene, t, rect, theme, radius, kShadowStrength);
  scene.fill_rounded_rect(t, rect, radius, shell::panel_ground(theme));
  scene.stroke_rounded_rect(t, kesp_ui::surface::edge_outline(rect), radius,
                            kesp_ui::Stroke{kHairline, kMiterLimit, {}}, shell::panel_border(theme));
}

void draw_selection_chrome(kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::Theme& theme,
                           const Rect& rect, std::uint32_t flags) {
  const shell::SelectionTier tier = shell::selection_tier(theme, flags);
  // A fully transparent fill is skipped. The fill is inset 2 at top and bottom, so fills of
  // adjacent rows stay apart.
  if (tier.fill.a > 0) {
    scene.fill_rounded_rect(t, {rect.x0, rect.y0 + kRowFillInset, rect.x1, rect.y1 - kRowFillInset},
                            theme.control_radius, tier.fill);
  }
  if (tier.outline) {
    scene.stroke_rounded_rect(t, kesp_ui::surface::edge_outline(rect), theme.control_radius,
                              kesp_ui::Stroke{kHairline, kMiterLimit, {}}, *tier.outline);
  }
}

void draw_open_menu(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                    kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                    const kesp_ui::Theme& theme) {
  const OverlayState& overlays = chrome.overlays;
  // Nothing to draw while no menu is open or while layout found no button for it.
  if (!overlays.open_menu || overlays.menu_rows.empty()) return;
  draw_chrome_panel(scene, t, theme, overlays.menu_rect, theme.card_radius);
  // Rows whose kind equals the active cell's format kind get the current mark.
  const auto current_kind = static_cast<std::uint8_t>(book.active_cell_format.kind);
  for (const MenuRow& row : overlays.menu_rows) {
    std::uint32_t flags = 0;
    if (pointer_in(view, row.rect)) flags |= shell::selection_hovered;
    if (row.kind == current_kind) flags |= shell::selection_current;
    draw_selection_chrome(scene, t, theme, row.rect, flags);
    // The label comes from the row's kind, because rows keep no label of their own.
    draw_row_label(chrome, scene, t, text, row.rect, menu_kind_label(row.kind), theme.colors.text);
  }
}

void draw_settings_popover(const WindowChrome& chrome, const ShownWorkbook& book, kesp_ui::Scene& scene,
                           const kesp_ui::Affine& t,
                           const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  const OverlayState& overlays = chrome.overlays;
  if (!overlays.settings_open) return;
  const ChromeMetrics& m = chrome.metrics;
  const auto& colours = theme.colors;
  const Rect& p = overlays.popover_rect;
  // The scrim covers the whole window beneath the panel.
  shell::fill_scrim(scene, t, chrome.layout.bounds, kScrimAlpha);
  draw_chrome_panel(scene, t, theme, p, theme.popover_radius);
  text.draw_text_weighted(scene, t, kPopoverTitle, {p.x0 + m.space_xl, p.y0 + m.space_xl}, m.large_size, 3,
                          colours.text);
  const double h = chip_row_height(m);
  // Each caption sits on its row's first line, centred within a chip row's height.
  for (std::size_t row = 0; row < std::size(kCaptions); ++row) {
    text.draw_text(scene, t, kCaptions[row],
                   {p.x0 + m.space_xl, overlays.popover_row_tops[row] + (h - m.body_line) / 2}, m.body_size,
                   colours.text_secondary);
  }
  for (const SettingChip& chip : overlays.chips) {
    // A chip is selected when the settings' chosen value for its row equals its value, so while a
    // setting is unset its Default chip is selected; chips of rows past the table are never
    // selected.
    const bool selected = chip.row < std::size(kChipRows) && chosen_chip_value(book.settings, chip.row) == chip.value;
    Color label_colour = colours.text;
    if (selected) {
      scene.fill_rounded_rect(t, chip.rect, theme.control_radius, colours.accent);
      label_colour = colours.on_accent(kChipStrength);
    } else {
      kesp_ui::surface::card(scene, t, chip.rect, theme.control_radius, colours.surface);
    }
    const std::string_view label = chip_label(chip);
    // Labels are centred horizontally by their measured width and vertically on the body line.
    const kesp_ui::TextSize size = text.measure(label, m.body_size);
    text.draw_text(scene, t, label,
                   {(chip.rect.x0 + chip.rect.x1) / 2 - size.width / 2, centred_top(chip.rect, m.body_line)},
                   m.body_size, label_colour);
  }
  const std::string footnote = fmt::format("Applies to this workbook. Active cell: {}",
                                           model::format_display_name(book.active_cell_format));
  text.draw_text(scene, t, footnote, {p.x0 + m.space_xl, p.y1 - m.space_xl - m.small_line}, m.small_size,
                 colours.text_secondary);
}

void draw_tab_menu(const WindowChrome& chrome, const grid::GridView& view, const ShownWorkbook& book,
                   kesp_ui::Scene& scene, const kesp_ui::Affine& t, const kesp_ui::TextRenderer& text,
                   const kesp_ui::Theme& theme) {
  const OverlayState& overlays = chrome.overlays;
  if (!overlays.tab_menu || overlays.tab_menu_rows.empty()) return;
  const ChromeMetrics& m = chrome.metrics;
  const auto& colours = theme.colors;
  const Rect& panel = overlays.tab_menu_rect;
  draw_chrome_panel(scene, t, theme, panel, theme.card_radius);
  for (const TabMenuRow& row : overlays.tab_menu_rows) {
    // Tab rows take only a hover mark, and Delete's label is drawn in the danger colour.
    draw_selection_chrome(scene, t, theme, row.rect, pointer_in(view, row.rect) ? shell::selection_hovered : 0);
    draw_row_label(chrome, scene, t, text, row.rect, tab_menu_label(row.command),
                   row.command.tag == TabCommand::Delete ? colours.danger : colours.text);
  }
  if (overlays.swatches.empty()) return;
  // The caption's place is worked back from the first swatch, mirroring the stacking in
  // layout_tab_menu.
  const double swatch_top = overlays.swatches.front().rect.y0;
  text.draw_text(scene, t, "Colour", {panel.x0 + 2 * m.space_s, swatch_top - m.space_xs - m.small_line}, m.small_size,
                 colours.text_secondary);
  const std::uint64_t sheet = *overlays.tab_menu;
  const auto& sheet_colours = book.sheet_colors;
  // The menu's sheet value indexes the sheet colours; past their end there is no current colour.
  const std::optional<std::uint32_t>* current = sheet < sheet_colours.size() ? &sheet_colours[sheet] : nullptr;
  const kesp_ui::Stroke ring{kRingWidth, kMiterLimit, {}};
  for (const TabSwatch& swatch : overlays.swatches) {
    const Rect& r = swatch.rect;
    if (swatch.colour) {
      scene.fill_rounded_rect(t, r, theme.control_radius, tab_colour(*swatch.colour));
    } else {
      kesp_ui::surface::card(scene, t, r, theme.control_radius, colours.surface);
      scene.line(t, {r.x0 + kSlashInset, r.y1 - kSlashInset}, {r.x1 - kSlashInset, r.y0 + kSlashInset},
                 kesp_ui::Stroke{kHairline, kMiterLimit, {}}, colours.text_secondary);
    }
    // A colour swatch equal to the sheet's colour gets a text-coloured ring, which takes
    // precedence over hover. The no-colour swatch is never ringed as current, only with the accent
    // colour on hover.
    if (swatch.colour && current != nullptr && *current == swatch.colour) {
      scene.stroke_rounded_rect(t, r, theme.control_radius, ring, colours.text);
    } else if (pointer_in(view, r)) {
      scene.stroke_rounded_rect(t, r, theme.control_radius, ring, colours.accent);
    }
  }
}

void lay_out_rename_editor(WindowChrome& chrome) {
  if (!chrome.overlays.rename) return;
  kesp_ui::EditableLabel& label = *chrome.overlays.rename;
  const float size = chrome.metrics.body_size;
  // The font size is set only when it differs from the body size.
  if (label.font_size() != size) label.set_font_size(size);
  label.apply_layout_external(chrome.layout.rename_rect);
}

void draw_rename_editor(const WindowChrome& chrome, kesp_ui::Scene& scene, const kesp_ui::Affine& t,
                        const kesp_ui::TextRenderer& text, const kesp_ui::Theme& theme) {
  if (!chrome.overlays.rename) return;
  // A fresh draw context is made on each draw.
  kesp_ui::DrawCtx fresh;
  chrome.overlays.rename->draw(scene, t, text, theme, fresh);
}

// kChipRows[row] is read before the switch, so row must be below 3; row 0 is currency, row 1 date
// and any other row time.
std::uint8_t chosen_chip_value(const doc::DocSettings& settings, std::uint8_t row) {
  const std::uint8_t unset = kChipRows[row].unset;
  switch (row) {
    case 0: return chip_value_of(settings.currency, unset);
    case 1: return chip_value_of(settings.date_format, unset);
    default: return chip_value_of(settings.time_format, unset);
  }
}

// The inverse of chosen_chip_value: applying a chip and then reading its row gives the chip's
// value back. For example, the time row's value 2 clears the time format and value 1 sets
// TimeFormat 1.
void apply_chip_setting(doc::DocSettings& settings, const SettingChip& chip) {
  const std::uint8_t unset = kChipRows[chip.row].unset;
  switch (chip.row) {
    case 0: settings.currency = setting_of_chip<model::Currency>(chip.value, unset); break;
    case 1: settings.date_format = setting_of_chip<model::DateFormat>(chip.value, unset); break;
    default: settings.time_format = setting_of_chip<model::TimeFormat>(chip.value, unset); break;
  }
}

}  // namespace sheets::app
