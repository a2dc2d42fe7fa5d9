// What the chrome shows of the workbook, as the last refresh derived it: the sheet names and tab colours,
// the workbook's settings with the styles they come to over the suite's locale, the active cell's format
// and the active sheet's charts and comments. A view over the application's derived state, made for one
// layout or one frame and not kept.
//
//   layout_overlays(app.chrome, app.view, shown_workbook(app));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/workbook/locale.h"

namespace sheets::doc {
struct SheetChart;
struct SheetComment;
}
namespace sheets::model {
struct NumberFormat;
}

namespace sheets::app {

struct ShownWorkbook {
  const std::vector<std::string>& sheet_names;
  const std::vector<std::optional<std::uint32_t>>& sheet_colors;
  const doc::DocSettings& settings;
  // The currency, date and time styles the Format menu offers.
  EffectiveLocale locale;
  const model::NumberFormat& active_cell_format;
  const std::vector<doc::SheetChart>& charts;
  const std::vector<doc::SheetComment>& comments;
  // Whether the workbook has been read since it opened: before that there are no cards.
  bool opened = false;
};

}  // namespace sheets::app
