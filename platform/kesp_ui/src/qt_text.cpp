// The font-engine back end of the text renderer.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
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
    // Threads measuring at once (a large sheet's parts) sum what the tables already hold side by side.
    if (const std::optional<double> known = known_advance(text, style)) return *known;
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

  // The advance a sum gives, once the style's sums are trusted, from what the pair table already
  // holds; absent whenever that takes the lock (a character or pair not yet measured, a pair laid out).
  std::optional<double> known_advance(std::string_view text, const TextStyle& style) const override {
    const std::optional<double> summed = known_sum(text, style);
    if (!summed) return std::nullopt;
    return *summed * style.size / qt::reference_pixel_size;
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

  // Characters whose pairs the font engine lays out as two glyphs: the Latin-1 characters and the
  // currency signs. A text made only of them is set glyph by glyph, each glyph's advance being the
  // character's own plus what the font kerns it by against the next one; so its width is the sum of the
  // characters' own advances and of the kerning of each neighbouring pair, the kerning of a pair being
  // what measuring the pair adds to the two advances. Measuring such a text costs a table look-up per
  // character instead of a layout (a sheet of numbers or labels is measured cell by cell), and gives
  // the engine's result exactly: both are sums of the same fixed-point advances. A pair that the engine
  // sets otherwise than as two glyphs (a ligature) is never summed, and texts holding it are laid out.
  // The first texts summed are also laid out, and should any differ, texts of that style are laid out
  // from then on.
  static constexpr std::size_t kLatinEnd = 0x100;
  static constexpr char32_t kCurrencyFirst = 0x20A0;
  static constexpr char32_t kCurrencyLast = 0x20CF;
  static constexpr std::size_t kSlots = kLatinEnd + (kCurrencyLast - kCurrencyFirst + 1);
  static constexpr std::uint32_t kChecked = 32;

  static std::optional<std::size_t> slot_of(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return c;
    if (c >= 0xA0 && c < kLatinEnd && c != 0xAD) return c;  // the soft hyphen shows nothing
    if (c >= kCurrencyFirst && c <= kCurrencyLast) return kLatinEnd + (c - kCurrencyFirst);
    return std::nullopt;
  }

  static char32_t character_of(std::size_t slot) {
    return slot < kLatinEnd ? static_cast<char32_t>(slot) : static_cast<char32_t>(kCurrencyFirst + (slot - kLatinEnd));
  }

  // Kerning is a small multiple of the engine's fixed-point unit, which a float holds exactly.
  static constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
  static constexpr float kLaidOut = std::numeric_limits<float>::infinity();

  // Written behind the lock, read without it by `known_advance`: an entry, once taken, never changes.
  struct PairTable {
    PairTable() {
      for (std::atomic<double>& advance : advances) advance.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    }
    std::array<std::atomic<double>, kSlots> advances;  // NaN until taken
    // By first slot * kSlots + second slot; null until first used.
    std::unique_ptr<std::atomic<float>[]> kerning_memory;
    std::atomic<const std::atomic<float>*> kerning{nullptr};
    std::atomic<std::uint32_t> checked{0};  // texts summed and also laid out alike so far
    std::atomic<bool> refused{false};       // a summed text differed from its layout
  };

  // The advances and kernings of the text's characters added up as `advance(slot)` and `kern(first,
  // second)` give them; absent when a character has no slot or either gives nothing.
  template <class Advance, class Kern>
  static std::optional<double> sum_pairs(std::string_view text, Advance&& advance, Kern&& kern) {
    double sum = 0;
    std::optional<std::size_t> before;
    for (std::size_t i = 0; i < text.size();) {
      const support::Utf8Char c = support::utf8_char_at(text, i);
      i += c.length;
      const std::optional<std::size_t> slot = c.stray ? std::nullopt : slot_of(c.scalar);
      if (!slot) return std::nullopt;
      const std::optional<double> own = advance(*slot);
      if (!own) return std::nullopt;
      sum += *own;
      if (before) {
        const std::optional<float> pair = kern(*before, *slot);
        if (!pair) return std::nullopt;
        sum += *pair;
      }
      before = slot;
    }
    return sum;
  }

  // The sum `summed_advance` gives, read from the table without the lock.
  std::optional<double> known_sum(std::string_view text, const TextStyle& style) const {
    const PairTable& table = pair_tables_[metrics_index(style)];
    if (table.checked.load(std::memory_order_acquire) < kChecked) return std::nullopt;
    const std::atomic<float>* kerning = table.kerning.load(std::memory_order_acquire);
    if (kerning == nullptr) return std::nullopt;
    return sum_pairs(
        text,
        [&](std::size_t slot) -> std::optional<double> {
          const double advance = table.advances[slot].load(std::memory_order_relaxed);
          if (std::isnan(advance)) return std::nullopt;
          return advance;
        },
        [&](std::size_t first, std::size_t second) -> std::optional<float> {
          const float kern = kerning[first * kSlots + second].load(std::memory_order_relaxed);
          if (std::isnan(kern) || std::isinf(kern)) return std::nullopt;
          return kern;
        });
  }

  // The width of a text of characters laid out glyph by glyph, summed from the pair table; absent for
  // any other text, or when the sum cannot be trusted for this style. Called behind the lock.
  std::optional<double> summed_advance(std::string_view text, const TextStyle& style) const {
    PairTable& table = pair_tables_[metrics_index(style)];
    if (table.refused.load(std::memory_order_relaxed)) return std::nullopt;
    if (table.kerning.load(std::memory_order_relaxed) == nullptr) {
      table.kerning_memory = std::make_unique<std::atomic<float>[]>(kSlots * kSlots);
      for (std::size_t at = 0; at < kSlots * kSlots; ++at) table.kerning_memory[at].store(kUnknown, std::memory_order_relaxed);
      table.kerning.store(table.kerning_memory.get(), std::memory_order_release);
    }
    std::atomic<float>* kerning = table.kerning_memory.get();
    const std::optional<double> sum = sum_pairs(
        text, [&](std::size_t slot) -> std::optional<double> { return advance_in(table, slot, style); },
        [&](std::size_t first, std::size_t second) -> std::optional<float> {
          std::atomic<float>& pair = kerning[first * kSlots + second];
          float kern = pair.load(std::memory_order_relaxed);
          if (std::isnan(kern)) {
            kern = pair_kerning(table, first, second, style);
            pair.store(kern, std::memory_order_relaxed);
          }
          if (std::isinf(kern)) return std::nullopt;
          return kern;
        });
    if (!sum) return std::nullopt;
    const std::uint32_t checked = table.checked.load(std::memory_order_relaxed);
    if (checked < kChecked && !text.empty()) {
      const double laid_out = metrics(style).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
      if (laid_out != *sum) {
        table.refused.store(true, std::memory_order_relaxed);
        return laid_out;
      }
      // Counted once compared: sums are read without the lock only after every check passed.
      table.checked.store(checked + 1, std::memory_order_release);
    }
    return sum;
  }

  double advance_in(PairTable& table, std::size_t slot, const TextStyle& style) const {
    double advance = table.advances[slot].load(std::memory_order_relaxed);
    if (std::isnan(advance)) {
      advance = own_advance(character_of(slot), style);
      table.advances[slot].store(advance, std::memory_order_relaxed);
    }
    return advance;
  }

  // What laying the pair out adds to the two characters' own advances, or `kLaidOut` when the engine
  // does not set the pair as two glyphs left to right, the first kerned against the second.
  float pair_kerning(PairTable& table, std::size_t first, std::size_t second, const TextStyle& style) const {
    const char32_t pair[2] = {character_of(first), character_of(second)};
    const QString s = QString::fromUcs4(pair, 2);
    const double kern = metrics(style).horizontalAdvance(s) - advance_in(table, first, style) - advance_in(table, second, style);
    const std::optional<std::vector<double>> starts = glyph_starts(s, style, 2);
    if (!starts || (*starts)[1] != advance_in(table, first, style) + kern) return kLaidOut;
    return static_cast<float>(kern);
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
  mutable std::array<PairTable, 4> pair_tables_;
};

std::shared_ptr<const TextMeasurer> platform_measurer() {
  // The font engine needs a running platform; off screen, starting one cannot fail.
  (void)qt::ensure_gui_application(true);
  return std::make_shared<QtMeasurer>();
}

}  // namespace

TextRenderer::TextRenderer() : measurer_(platform_measurer()) {}

}  // namespace kesp_ui
