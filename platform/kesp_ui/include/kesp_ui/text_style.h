// How a run of text looks: size, line height, weight and slant.
//
// Weights are 0 regular, 1 medium, 2 semi-bold, 3 bold (the bundled font draws 0 and 1 regular, 2 and
// 3 bold); slant 0 is upright and 1 italic. The line box is `line_height` high; text is placed by the
// top-left corner of its line box.
//
//   auto label = kesp_ui::TextRenderer::renderer_input_style(12);   // 12 px, line height 15
//   label.weight = 2;
#pragma once

#include <cstdint>

namespace kesp_ui {

struct TextStyle {
  float size = 12.0f;
  float line_height = 15.0f;
  std::uint8_t weight = 0;
  std::uint8_t slant = 0;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace kesp_ui
