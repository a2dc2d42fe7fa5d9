// Renders a scene into an image of exactly the requested size, without a window, and encodes PNG.
// The same painter replays the window's frames, so a screenshot shows what the window shows.
//
// `render_resilient` never fails: commands with non-finite coordinates are skipped, a pop without an
// open layer is ignored and layers left open are closed at the end. A side of 0 or above 16,384 gives an
// empty image, which `encode_png` refuses.
//
//   kesp_ui::OffscreenRenderer renderer(1280, 800);
//   auto image = renderer.render_resilient(scene);
//   auto png = renderer.encode_png(image);   // tl::expected<std::vector<std::uint8_t>, RenderError>
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "kesp_ui/geometry.h"
#include "kesp_ui/scene.h"

namespace kesp_ui {

inline constexpr std::uint32_t max_image_side = 16384;

// Straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  bool empty() const { return rgba.empty(); }
};

struct RenderError {
  std::string message;
  friend bool operator==(const RenderError&, const RenderError&) = default;
};

class OffscreenRenderer {
 public:
  OffscreenRenderer(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // The scene over a transparent ground.
  Image render_resilient(const Scene& scene) const;
  tl::expected<std::vector<std::uint8_t>, RenderError> encode_png(const Image& image) const;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
};

// The PNG's width and height read from its header; absent when the bytes are not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(const std::vector<std::uint8_t>& png);

}  // namespace kesp_ui
