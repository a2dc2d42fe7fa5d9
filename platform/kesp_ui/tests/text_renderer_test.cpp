#include "kesp_ui/text_renderer.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kesp_ui::Affine;
using kesp_ui::Color;
using kesp_ui::Scene;
using kesp_ui::TextRenderer;
using kesp_ui::TextStyle;
namespace draw = kesp_ui::draw;

TEST(TextRenderer, LineHeightIsOneAndAQuarterSizeTimesTheClampedScale) {
  struct Case {
    const char* what;
    double scale;
    float size;
    double expected_scale;
    double expected_height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"default", 1.0, 12, 1.0, 15.0},      {"small style", 1.0, 10, 1.0, 12.5},
      {"scaled", 1.5, 12, 1.5, 22.5},       {"clamped low", 0.1, 12, 0.5, 7.5},
      {"clamped high", 9.0, 10, 4.0, 50.0}, {"not a number", nan, 14, 1.0, 17.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextRenderer text = TextRenderer::deterministic();
    text.set_text_scale(c.scale);
    EXPECT_EQ(text.text_scale(), c.expected_scale);
    EXPECT_DOUBLE_EQ(text.measure("Ag", c.size).height, c.expected_height);
    EXPECT_DOUBLE_EQ(text.measure("", c.size).height, c.expected_height);
  }
}

TEST(TextRenderer, DeterministicAdvancesCountCharactersNotBytes) {
  TextRenderer text = TextRenderer::deterministic();
  EXPECT_DOUBLE_EQ(text.measure("Show formulas", 12).width, 13 * 12 * 0.6);
  EXPECT_DOUBLE_EQ(text.measure("More \xE2\x96\xBE", 12).width, 6 * 12 * 0.6);  // "More ▾"
  text.set_text_scale(2.0);
  EXPECT_DOUBLE_EQ(text.measure("ab", 10).width, 2 * 10 * 0.6 * 2.0);
}

TEST(TextRenderer, ElisionKeepsWholeCharactersAndFitsTheWidth) {
  TextRenderer text = TextRenderer::deterministic();  // 6 px per character at size 10
  struct Case {
    const char* what;
    std::string input;
    double max_width;
    std::string expected;
  };
  const Case cases[] = {
      {"fits", "Sheet1", 36, "Sheet1"},
      {"cut with ellipsis", "Quarterly", 30, "Quar\xE2\x80\xA6"},
      {"only the ellipsis fits", "Quarterly", 6, "\xE2\x80\xA6"},
      {"nothing fits", "Quarterly", 5, ""},
      {"zero width", "Quarterly", 0, ""},
      {"multi-byte characters stay whole", "\xC3\xA9t\xC3\xA9 long", 24, "\xC3\xA9t\xC3\xA9\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = text.elide_to_width(c.input, 10, c.max_width);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(text.measure(got, 10).width, std::max(c.max_width, 0.0));
  }
}

// Both back ends: what is drawn is exactly what was measured, at the scaled size.
void expect_draw_matches_measure(TextRenderer text) {
  text.set_text_scale(1.25);
  struct Case {
    const char* what;
    std::string text;
    TextStyle style;
  };
  const Case cases[] = {
      {"regular", "Sheet1", TextRenderer::renderer_input_style(12)},
      {"bold", "Document settings", {14, 17.5, 3, 0}},
      {"italic", "fx", {14, 17.5, 0, 1}},
      {"non-latin", "\xCE\xA3 Sum \xE2\x96\xBE", TextRenderer::renderer_input_style(16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    const double drawn = text.draw_text_styled(scene, Affine::translate(3, 4), c.text, {10, 20}, c.style, Color{});
    const auto measured = text.measure_style(c.text, c.style);
    EXPECT_DOUBLE_EQ(drawn, measured.width);
    ASSERT_EQ(scene.commands().size(), 1u);
    const auto& run = std::get<draw::TextRun>(scene.commands()[0]);
    EXPECT_EQ(run.text, c.text);
    EXPECT_DOUBLE_EQ(run.width, measured.width);
    EXPECT_FLOAT_EQ(run.style.size, c.style.size * 1.25f);
    EXPECT_FLOAT_EQ(run.style.line_height, static_cast<float>(measured.height));
    EXPECT_EQ(run.style.weight, c.style.weight);
    EXPECT_EQ(run.origin, (kesp_ui::Point{10, 20}));
    EXPECT_EQ(run.transform, Affine::translate(3, 4));
  }
  Scene scene;
  EXPECT_EQ(text.draw_text(scene, Affine{}, "", {0, 0}, 12, Color{}), 0.0);
  EXPECT_TRUE(scene.empty()) << "an empty text records no run";
}

TEST(TextRenderer, DrawRecordsTheMeasuredRunDeterministic) { expect_draw_matches_measure(TextRenderer::deterministic()); }

TEST(TextRenderer, DrawRecordsTheMeasuredRunWithTheBundledFont) { expect_draw_matches_measure(TextRenderer()); }

TEST(TextRenderer, BundledFontWidthsAreProportionalAndAdditive) {
  TextRenderer text;
  const double w12 = text.measure("Quarterly spend", 12).width;
  const double w24 = text.measure("Quarterly spend", 24).width;
  EXPECT_GT(w12, 0);
  EXPECT_NEAR(w24, 2 * w12, 1e-6) << "widths grow exactly with the size";
  EXPECT_GT(text.measure_weighted("Quarterly spend", 12, 3).width, w12) << "bold is wider";
  // Caret stops are built from prefix widths, so a prefix never measures wider than the whole.
  double last = 0;
  const std::string s = "=SUM(B2:B6)";
  for (std::size_t i = 1; i <= s.size(); ++i) {
    const double w = text.measure(s.substr(0, i), 14).width;
    EXPECT_GE(w, last) << s.substr(0, i);
    last = w;
  }
}

TEST(TextRenderer, PrefixWidthsEqualMeasuringEveryPrefix) {
  // Kerned pairs ("AV", "To", "Wa"), a formula, accented, Greek, CJK and astral characters, and
  // spaces at both ends: each prefix's width must be exactly what measuring that prefix gives.
  const std::string texts[] = {"AV",
                               "AVAWAY To. Wa LT",
                               "=SUM(A1:B2)*AV+\"Tw\"",
                               "caf\u00e9 \u20ac\u00b5\u00df",
                               "\u03a9\u03bc\u03ad\u03b3\u03b1 \u0391\u0392",
                               "\u65e5\u672c\u8a9e",
                               "a\U0001F600b",
                               "  A V  ",
                               "e\u0301x",
                               "x\xffy"};
  for (const bool bundled : {true, false}) {
    for (const double scale : {1.0, 1.5}) {
      TextRenderer text = bundled ? TextRenderer() : TextRenderer::deterministic();
      text.set_text_scale(scale);
      for (const std::string& s : texts) {
        SCOPED_TRACE(s + (bundled ? " bundled" : " deterministic") + " scale " + std::to_string(scale));
        const std::vector<double> widths = text.prefix_widths(s, 14);
        std::vector<std::size_t> ends;
        for (std::size_t i = 1; i <= s.size(); ++i) {
          if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ends.push_back(i);
        }
        ASSERT_EQ(widths.size(), ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
          EXPECT_EQ(widths[i], text.measure(s.substr(0, ends[i]), 14).width) << "prefix of " << ends[i] << " bytes";
        }
      }
    }
  }
  EXPECT_TRUE(TextRenderer().prefix_widths("", 14).empty());
  // The pair really is kerned with the bundled font, so the test above checks the kerning's place.
  const TextRenderer text;
  EXPECT_LT(text.measure("AV", 64).width, text.measure("A", 64).width + text.measure("V", 64).width);
}

TEST(TextRenderer, BundledFontMeasuresAsItsLayoutOfTheWholeText) {
  // Texts of numbers as cells show them (digits, separators, signs, currency signs) and of letters
  // that kern or join: whichever way a text is measured, its width is where the engine's layout of the whole
  // text ends, at any scale, however often its characters were measured before.
  const std::string alphabet[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", ",", "-", "+", "%",
                                  "$", "(", ")", "E", ":", " ", "/", "\u20ac", "\u00a3", "\u00a5", "\u00e9",
                                  "A", "V", "T", "o", "W", "a", "L", "f", "i"};
  // Labels as cells show them: words, words joined to numbers, pairs that kern or may join ("fi").
  const std::string letters = "AVTWYLPFfilorwaeyvx.,-'\" ()0123456789kKgjQ";
  std::mt19937 random(7);
  for (const double scale : {1.0, 1.75}) {
    TextRenderer text;
    text.set_text_scale(scale);
    for (int n = 0; n < 400; ++n) {
      std::string s;
      // Mostly number characters, now and then a letter.
      for (std::size_t length = 1 + random() % 14; length > 0; --length) {
        s += alphabet[random() % (random() % 4 == 0 ? std::size(alphabet) : 25)];
      }
      EXPECT_EQ(text.measure(s, 14).width, text.prefix_widths(s, 14).back()) << s << " scale " << scale;
    }
    for (int n = 0; n < 400; ++n) {
      std::string s;
      for (std::size_t length = 1 + random() % 16; length > 0; --length) s += letters[random() % letters.size()];
      EXPECT_EQ(text.measure(s, 14).width, text.prefix_widths(s, 14).back()) << s << " scale " << scale;
    }
  }
}

// Several threads measuring with one renderer at once (a large sheet's column fit in parts) get what
// measuring the same texts one after another gives; a width the measurer has at hand is that width.
TEST(TextRenderer, BundledFontMeasuresAlikeOnSeveralThreadsAtOnce) {
  const std::string pieces[] = {"alpha", "-", "12", "AV", "To", "fi", "\u20ac5", "\u00e9t\u00e9", " ", "\u4e2d",
                                "\u05e9\u05dc", "0.25", "Wa", "x"};
  std::mt19937 random(11);
  std::vector<std::string> texts;
  for (int n = 0; n < 3000; ++n) {
    std::string s;
    for (std::size_t length = 1 + random() % 5; length > 0; --length) s += pieces[random() % std::size(pieces)];
    texts.push_back(std::move(s));
  }
  const TextRenderer reference;
  std::vector<double> expected;
  for (const std::string& text : texts) expected.push_back(reference.measure(text, 14).width);

  const TextRenderer shared;
  constexpr std::size_t kThreads = 4;
  std::vector<std::vector<double>> measured(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread starts at a different text, so that they meet new characters and pairs at once.
        for (std::size_t n = 0; n < texts.size(); ++n) {
          measured[t].push_back(shared.measure(texts[(n + t * texts.size() / kThreads) % texts.size()], 14).width);
        }
      });
    }
  }
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t n = 0; n < texts.size(); ++n) {
      const std::size_t at = (n + t * texts.size() / kThreads) % texts.size();
      ASSERT_EQ(measured[t][n], expected[at]) << texts[at] << " on thread " << t;
    }
  }
  std::size_t known = 0;
  for (std::size_t n = 0; n < texts.size(); ++n) {
    if (const std::optional<double> width = shared.known_width(texts[n], 14)) {
      ++known;
      EXPECT_EQ(*width, expected[n]) << texts[n];
    }
  }
  // Texts of Latin letters, digits and currency signs alone are at hand once measured.
  EXPECT_GT(known, texts.size() / 10);
  EXPECT_EQ(shared.known_width("", 14), 0.0);
  EXPECT_EQ(TextRenderer::deterministic().known_width("abc", 14), std::nullopt);
}

}  // namespace
