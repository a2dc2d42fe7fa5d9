// The font-engine back end of the text renderer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include "kesp_ui/text_renderer.h"
#include "qt_platform.h"
#include "utf8.h"

namespace kesp_ui {
namespace {

class QtMeasurer final : public TextMeasurer {
 public:
  double advance(std::string_view text, const TextStyle& style) const override {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::lock_guard lock(mutex_);
    return metrics(style).horizontalAdvance(s) * style.size / qt::reference_pixel_size;
  }

  // One layout of the whole text gives where every glyph starts with the kerning of its neighbours.
  // Measuring a prefix on its own differs from that only in its last character, which has no neighbour
  // to kern with; so a prefix's advance is where its last glyph starts plus that character's own
  // advance. Both are sums of the engine's fixed-point advances, so the result equals measuring the
  // prefix exactly. Text whose glyphs do not map one to one onto its characters (ligatures, composed
  // marks, right-to-left runs) is measured prefix by prefix.
  std::vector<double> prefix_advances(std::string_view text, const TextStyle& style) const override {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QList<uint> scalars = s.toUcs4();
    const bool plain = static_cast<std::size_t>(scalars.size()) == utf8::count_scalars(text) &&
                       std::none_of(scalars.begin(), scalars.end(), [](uint c) { return c < 0x20; });
    if (plain) {
      std::lock_guard lock(mutex_);
      if (const std::optional<std::vector<double>> starts = glyph_starts(s, style, scalars.size())) {
        std::vector<double> out;
        out.reserve(starts->size());
        for (std::size_t i = 0; i < starts->size(); ++i) {
          out.push_back(((*starts)[i] + own_advance(static_cast<char32_t>(scalars[static_cast<qsizetype>(i)]), style)) * style.size /
                        qt::reference_pixel_size);
        }
        return out;
      }
    }
    return TextMeasurer::prefix_advances(text, style);
  }

 private:
  // The start of every glyph along the line, when there is exactly one glyph per character, left to
  // right.
  std::optional<std::vector<double>> glyph_starts(const QString& s, const TextStyle& style, std::size_t count) const {
    QTextLayout layout(s, qt::reference_font(style));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      layout.endLayout();
      return std::nullopt;
    }
    line.setLineWidth(std::numeric_limits<int>::max() / 128.0);
    layout.endLayout();
    std::vector<double> starts;
    starts.reserve(count);
    for (const QGlyphRun& run : line.glyphRuns()) {
      if (run.isRightToLeft()) return std::nullopt;
      for (const QPointF& p : run.positions()) starts.push_back(p.x());
    }
    if (starts.size() != count) return std::nullopt;
    for (std::size_t i = 1; i < starts.size(); ++i) {
      if (starts[i] < starts[i - 1]) return std::nullopt;
    }
    if (!starts.empty()) {
      const double origin = starts.front();
      for (double& x : starts) x -= origin;
    }
    return starts;
  }

  // The advance of one character measured alone, at the reference size.
  double own_advance(char32_t c, const TextStyle& style) const {
    const std::uint64_t key = (std::uint64_t{c} << 2) | metrics_index(style);
    if (const auto found = own_advances_.find(key); found != own_advances_.end()) return found->second;
    const double advance = metrics(style).horizontalAdvance(QString::fromUcs4(&c, 1));
    own_advances_.emplace(key, advance);
    return advance;
  }

  static std::size_t metrics_index(const TextStyle& style) {
    return (style.weight >= 2 ? 2u : 0u) + (style.slant == 1 ? 1u : 0u);
  }

  // Only weight (regular or bold) and slant change the reference font, so four metrics serve every
  // size; building one per call would dominate the cost of measuring a frame's labels.
  const QFontMetricsF& metrics(const TextStyle& style) const {
    auto& slot = cache_[metrics_index(style)];
    if (!slot) slot.emplace(qt::reference_font(style));
    return *slot;
  }

  mutable std::mutex mutex_;
  mutable std::array<std::optional<QFontMetricsF>, 4> cache_;
  mutable std::unordered_map<std::uint64_t, double> own_advances_;
};

std::shared_ptr<const TextMeasurer> platform_measurer() {
  // The font engine needs a running platform; off screen, starting one cannot fail.
  (void)qt::ensure_gui_application(true);
  return std::make_shared<QtMeasurer>();
}

}  // namespace

TextRenderer::TextRenderer() : measurer_(platform_measurer()) {}

}  // namespace kesp_ui
