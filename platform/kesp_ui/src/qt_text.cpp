// The font-engine back end of the text renderer.
#include <array>
#include <mutex>
#include <optional>

#include <QFontMetricsF>
#include <QString>

#include "kesp_ui/text_renderer.h"
#include "qt_platform.h"

namespace kesp_ui {
namespace {

class QtMeasurer final : public TextMeasurer {
 public:
  double advance(std::string_view text, const TextStyle& style) const override {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::lock_guard lock(mutex_);
    return metrics(style).horizontalAdvance(s) * style.size / qt::reference_pixel_size;
  }

 private:
  // Only weight (regular or bold) and slant change the reference font, so four metrics serve every
  // size; building one per call would dominate the cost of measuring a frame's labels.
  const QFontMetricsF& metrics(const TextStyle& style) const {
    const std::size_t index = (style.weight >= 2 ? 2u : 0u) + (style.slant == 1 ? 1u : 0u);
    auto& slot = cache_[index];
    if (!slot) slot.emplace(qt::reference_font(style));
    return *slot;
  }

  mutable std::mutex mutex_;
  mutable std::array<std::optional<QFontMetricsF>, 4> cache_;
};

std::shared_ptr<const TextMeasurer> platform_measurer() {
  // The font engine needs a running platform; off screen, starting one cannot fail.
  (void)qt::ensure_gui_application(true);
  return std::make_shared<QtMeasurer>();
}

}  // namespace

TextRenderer::TextRenderer() : measurer_(platform_measurer()) {}

}  // namespace kesp_ui
