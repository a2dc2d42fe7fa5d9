/*
 * Renders a scene into a buffer of straight RGBA bytes without a window, encodes such a buffer as
 * PNG, and reads a PNG's width and height back from its header. render_resilient has Qt paint
 * premultiplied ARGB32 straight into the output vector and then rewrites each pixel in place, so
 * one allocation serves both steps. encode_png reads the same four-bytes-per-pixel layout as
 * RGBA8888 and saves it into an in-memory buffer. png_dimensions checks the signature and the
 * first chunk's type before it reads two big-endian fields.
 */
#include "kesp_ui/offscreen_renderer.h"

#include <cstring>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRgb>

#include "painter.h"
#include "qt_platform.h"

namespace kesp_ui {

OffscreenRenderer::OffscreenRenderer(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

Image OffscreenRenderer::render_resilient(const Scene& scene) const {
  Image out{width_, height_, {}};
  // Zero or oversized sides give an image with its width and height set but no pixels; encode_png
  // rejects such an image because the byte count does not match.
  if (width_ == 0 || height_ == 0 || width_ > max_image_side || height_ > max_image_side) return out;
  // Text needs the font engine, which needs a platform; off screen it always starts.
  (void)qt::ensure_gui_application(true);
  // One buffer: the painter draws premultiplied pixels straight into the image's own bytes, which are
  // then turned into straight RGBA where they lie.
  const std::size_t pixels = std::size_t{width_} * height_;
  // All-zero bytes are transparent black in both the premultiplied and the straight forms, so
  // untouched pixels need no conversion.
  out.rgba.assign(pixels * 4, 0);  // transparent
  {
    QImage image(out.rgba.data(), static_cast<int>(width_), static_cast<int>(height_),
                 static_cast<qsizetype>(width_) * 4, QImage::Format_ARGB32_Premultiplied);
    // A null image would leave nothing drawn, and the empty result matches the early return above.
    if (image.isNull()) return Image{width_, height_, {}};
    QPainter painter(&image);
    // A ratio of 1.0 makes logical pixels and image pixels the same size.
    qt::replay(painter, scene, static_cast<int>(width_), static_cast<int>(height_), 1.0);
  }
  std::uint8_t* bytes = out.rgba.data();
  for (std::size_t i = 0; i < pixels; ++i, bytes += 4) {
    QRgb pixel;
    // memcpy reads the native 32-bit value Qt wrote, so qRed and the others pick the right channel
    // whatever the byte order in memory.
    std::memcpy(&pixel, bytes, sizeof pixel);
    // For example, red 64 at alpha 128 comes back as roughly 128 at alpha 128.
    const QRgb straight = qUnpremultiply(pixel);
    bytes[0] = static_cast<std::uint8_t>(qRed(straight));
    bytes[1] = static_cast<std::uint8_t>(qGreen(straight));
    bytes[2] = static_cast<std::uint8_t>(qBlue(straight));
    bytes[3] = static_cast<std::uint8_t>(qAlpha(straight));
  }
  return out;
}

tl::expected<std::vector<std::uint8_t>, RenderError> OffscreenRenderer::encode_png(const Image& image) const {
  // Any byte count other than width times height times 4 is refused too, under the same message.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return tl::unexpected(RenderError{"cannot encode an empty image"});
  }
  const QImage view(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                    static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The image is encoded into the QByteArray that the buffer writes to, and the result is then
  // copied into a vector.
  if (!view.save(&buffer, "PNG")) return tl::unexpected(RenderError{"PNG encoding failed"});
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(const std::vector<std::uint8_t>& png) {
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the 8-byte signature, the 4-byte chunk length, the 4-byte type and the width
  // and height at offsets 16 and 20.
  if (png.size() < 24 || std::memcmp(png.data(), signature, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  // The bytes 00 00 01 00 at an offset give 256.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           std::uint32_t{png[at + 3]};
  };
  return std::pair{be32(16), be32(20)};
}

}  // namespace kesp_ui
