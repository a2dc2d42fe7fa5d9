// The text measures of one frame that the grid's sizes follow: line heights and the row-number width as
// the text renderer measures them, and the insets and font sizes of the chrome. The window drawing hands
// a fresh value to `store_view_metrics` every frame; a value equal to the stored one changes nothing.
//
//   ViewMetrics m;            // the measures at text scale 1.0
//   m.cell_line_height;       // 17.5
#pragma once

namespace sheets::grid {

struct ViewMetrics {
  double scale = 1.0;
  double cell_line_height = 17.5;    // "Ag" in the cell text style
  double header_line_height = 15.0;  // "9999" in the header text style
  double row_number_width = 28.0;    // "9999" in the header text style
  double cell_inset = 8.0;
  double header_inset = 12.0;
  float cell_font_size = 14.0f;
  float header_font_size = 12.0f;

  friend bool operator==(const ViewMetrics&, const ViewMetrics&) = default;
};

}  // namespace sheets::grid
