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
    std::lock_guard lock(mutex_);
    if (const std::optional<double> summed = summed_advance(text, style)) {
      return *summed * style.size / qt::reference_pixel_size;
    }
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

  // Characters that the font engine lays out side by side, each with its own advance whatever its
  // neighbours: the Latin-1 characters and the currency signs. Measuring a text made only of such
  // characters costs a table look-up per character instead of a layout (a sheet of numbers is measured
  // cell by cell), and gives the engine's result exactly: both are sums of the same fixed-point advances.
  // A character joins once each pair it forms with itself and the characters already in (both orders)
  // measures as the sum of its two advances; one that kerns with any of them, or forms a ligature, never
  // joins, and texts holding it are laid out.
  static constexpr std::size_t kLatinEnd = 0x100;
  static constexpr char32_t kCurrencyFirst = 0x20A0;
  static constexpr char32_t kCurrencyLast = 0x20CF;
  static constexpr std::size_t kSlots = kLatinEnd + (kCurrencyLast - kCurrencyFirst + 1);

  static std::optional<std::size_t> slot_of(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0xA0 && c < kLatinEnd && c != 0xAD) return c;  // the soft hyphen shows nothing
    if (c >= kCurrencyFirst && c <= kCurrencyLast) return kLatinEnd + (c - kCurrencyFirst);
    return std::nullopt;
  }

  enum class Joined : std::uint8_t { Unknown, Alone, Apart };

  struct SideBySide {
    std::array<Joined, kSlots> joined{};
    std::array<double, kSlots> advances{};  // own advances of the characters that joined
    std::vector<char32_t> members;
  };

  // The sum of the characters' own advances when every one of them is laid out side by side; absent
  // when any is not (or is not known yet and cannot join).
  std::optional<double> summed_advance(std::string_view text, const TextStyle& style) const {
    SideBySide& table = side_by_side_[metrics_index(style)];
    double sum = 0;
    for (std::size_t i = 0; i < text.size();) {
      const support::Utf8Char c = support::utf8_char_at(text, i);
      i += c.length;
      const std::optional<std::size_t> slot = c.stray ? std::nullopt : slot_of(c.scalar);
      if (!slot) return std::nullopt;
      if (table.joined[*slot] == Joined::Unknown) table.joined[*slot] = try_join(table, c.scalar, *slot, style);
      if (table.joined[*slot] != Joined::Alone) return std::nullopt;
      sum += table.advances[*slot];
    }
    return sum;
  }

  Joined try_join(SideBySide& table, char32_t c, std::size_t slot, const TextStyle& style) const {
    const auto apart = [&](char32_t a, char32_t b) {
      const char32_t pair[2] = {a, b};
      return metrics(style).horizontalAdvance(QString::fromUcs4(pair, 2)) != own_advance(a, style) + own_advance(b, style);
    };
    if (apart(c, c)) return Joined::Apart;
    for (const char32_t member : table.members) {
      if (apart(c, member) || apart(member, c)) return Joined::Apart;
    }
    table.members.push_back(c);
    table.advances[slot] = own_advance(c, style);
    return Joined::Alone;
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
  mutable std::array<SideBySide, 4> side_by_side_;
};

std::shared_ptr<const TextMeasurer> platform_measurer() {
  // The font engine needs a running platform; off screen, starting one cannot fail.
  (void)qt::ensure_gui_application(true);
  return std::make_shared<QtMeasurer>();
}

}  // namespace

TextRenderer::TextRenderer() : measurer_(platform_measurer()) {}

}  // namespace kesp_ui
