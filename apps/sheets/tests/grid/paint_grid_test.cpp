/*
 * Tests paint_grid by painting one frame into a kesp_ui::Scene and searching its draw commands. It
 * looks for text runs with their colour, origin and enclosing clip, fills and strokes of exact
 * rectangles, and lines. Painted lays the frame out with the deterministic renderer and paints
 * with the light colours, so every position follows from 0.6 × size per character. The paint cases
 * cover text alignment by value kind and formula view, drawing only visible rows, selection tint
 * and headers, reference highlights, the fill handle and its preview, and the editor box.
 * fill_target, scroll-bar geometry and draw_editor_text are tested alongside.
 */
#include "grid/paint_grid.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "grid/cell_editor.h"
#include "grid/fill_target.h"
#include "grid/scroll_bars.h"
#include "grid/selection.h"
#include "test_sheet.h"

namespace sheets::grid {
namespace {

using kesp_ui::Color;
using kesp_ui::Rect;
using model::CellRef;
namespace draw = kesp_ui::draw;

const Colours kColours = Colours::light();

GridView laid_out(double width = 800, double height = 600) {
  GridView view = new_grid_view();
  view.grid_rect = {0, 0, width, height};
  return view;
}

// One painted frame with the fixed-advance renderer (0.6 x size per character).
struct Painted {
  kesp_ui::Scene scene;
  const kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();

  // Lays the frame out first, then paints with the identity transform, so scene coordinates equal
  // view coordinates.
  explicit Painted(GridView& view) {
    lay_out_grid_frame(view, text);
    paint_grid(view, scene, kesp_ui::Affine::identity(), text, kColours);
  }

  std::vector<draw::TextRun> runs(std::string_view shown) const {
    std::vector<draw::TextRun> out;
    for (const auto& c : scene.commands()) {
      if (const auto* run = std::get_if<draw::TextRun>(&c); run && run->text == shown) out.push_back(*run);
    }
    return out;
  }
  // Expects exactly one run with this text; when there is none it returns a static empty run, so
  // the calling test keeps going after the failure.
  const draw::TextRun& run(std::string_view shown) const {
    static draw::TextRun none;
    const auto found = runs(shown);
    EXPECT_EQ(found.size(), 1u) << shown;
    if (found.empty()) return none;
    for (const auto& c : scene.commands()) {
      if (const auto* r = std::get_if<draw::TextRun>(&c); r && r->text == shown) return *r;
    }
    return none;
  }
  // The clip of the layer that holds the first run of `shown`.
  std::optional<Rect> clip_of(std::string_view shown) const {
    // Walks the commands in order while keeping a stack of open layer clips, so the result is the
    // innermost clip when the run is drawn. It returns nullopt when no layer is open there or the
    // text never appears.
    std::vector<Rect> open;
    for (const auto& c : scene.commands()) {
      if (const auto* push = std::get_if<draw::PushLayer>(&c)) open.push_back(push->clip.rect);
      if (std::holds_alternative<draw::PopLayer>(c) && !open.empty()) open.pop_back();
      if (const auto* r = std::get_if<draw::TextRun>(&c); r && r->text == shown) {
        if (open.empty()) return std::nullopt;
        return open.back();
      }
    }
    return std::nullopt;
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& c : scene.commands()) {
      if (const auto* x = std::get_if<T>(&c)) out.push_back(*x);
    }
    return out;
  }
  bool has_fill(const Rect& r, Color colour) const {
    for (const auto& f : all<draw::Fill>()) {
      // Needs an exact match of rectangle and colour; has_stroke also matches the width.
      if (f.shape.rect == r && f.color == colour) return true;
    }
    return false;
  }
  bool has_stroke(const Rect& r, Color colour, double width) const {
    for (const auto& s : all<draw::StrokeShape>()) {
      if (s.shape.rect == r && s.color == colour && s.stroke.width == width) return true;
    }
    return false;
  }
};

TEST(PaintGrid, CellTextsByValueKindFormatAndView) {
  GridView view = laid_out();
  // A1 has the Text number format, so its 1200 is left-aligned like a label. The plain numbers,
  // TRUE and the A1+1 result are right-aligned, and the division error is left-aligned in the
  // error colour.
  TestSheet sheet({{{0, 0}, "1200"}, {{0, 1}, "TRUE"}, {{0, 2}, "=1/0"}, {{0, 3}, "label"}, {{0, 4}, "2.5"},
                   {{0, 5}, "=A1+1"}},
                  {{{0, 0}, model::NumberFormat::of(model::NumberFormatKind::Text)}});
  sheet.show(view);
  Painted p(view);
  struct Case {
    const char* text;
    CellRef cell;
    bool right;
    Color colour;
  };
  const Case cases[] = {
      {"1200", {0, 0}, false, kColours.text},         {"TRUE", {0, 1}, true, kColours.text},
      {"#DIV/0!", {0, 2}, false, kColours.error},   {"label", {0, 3}, false, kColours.text},
      {"2.5", {0, 4}, true, kColours.text},         {"1201", {0, 5}, true, kColours.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Rect cell = cell_rect(view, c.cell.col, c.cell.row);
    const draw::TextRun& run = p.run(c.text);
    EXPECT_EQ(run.color, c.colour);
    const double width = p.text.measure(c.text, 14).width;
    // An inset of 6 from the side the text aligns to.
    EXPECT_DOUBLE_EQ(run.origin.x, c.right ? cell.x1 - 6 - width : cell.x0 + 6);
    // Centred vertically: the 26-pixel row minus a 17.5-pixel text line, halved.
    EXPECT_DOUBLE_EQ(run.origin.y, cell.y0 + (26 - 17.5) / 2);
    // Each cell clips its text to its rectangle less one pixel on the left and right, keeping the
    // grid lines clear.
    EXPECT_EQ(p.clip_of(c.text), (Rect{cell.x0 + 1, cell.y0, cell.x1 - 1, cell.y1}));
  }

  // Formula view shows inputs: formulas in the accent colour, and every input left-aligned.
  view.formula_view = true;
  Painted shown(view);
  EXPECT_EQ(shown.run("=A1+1").color, kColours.accent);
  EXPECT_DOUBLE_EQ(shown.run("=A1+1").origin.x, cell_rect(view, 0, 5).x0 + 6);
  EXPECT_EQ(shown.run("2.5").color, kColours.text);
  EXPECT_DOUBLE_EQ(shown.run("2.5").origin.x, cell_rect(view, 0, 4).x0 + 6) << "raw inputs are left-aligned";
  EXPECT_EQ(shown.run("=1/0").color, kColours.accent);
  EXPECT_TRUE(shown.runs("#DIV/0!").empty()) << "formula view shows inputs, not values";
}

TEST(PaintGrid, NarrowColumnsShowNoTextAndZoomMovesTheLeftInset) {
  GridView view = laid_out();
  TestSheet sheet({{{0, 0}, "x"}, {{1, 0}, "y"}});
  sheet.show(view);
  view.explicit_column_widths[0] = 4.0;  // 2 pixels once a pixel is taken off each side
  // A width of 4.5 still draws its text, so the cut-off lies above 4 and at most 4.5.
  view.explicit_column_widths[1] = 4.5;
  // Explicit widths set directly need rebuild_edges before cell_rect reflects them.
  rebuild_edges(view);
  view.refit_needed = false;
  Painted p(view);
  EXPECT_TRUE(p.runs("x").empty());
  EXPECT_EQ(p.runs("y").size(), 1u);

  GridView zoomed = laid_out();
  set_zoom(zoomed, 2.0);
  TestSheet z_sheet({{{1, 0}, "z"}});
  z_sheet.show(zoomed);
  Painted z(zoomed);
  // At zoom 2 the left inset doubles from 6 to 12.
  EXPECT_DOUBLE_EQ(z.run("z").origin.x, cell_rect(zoomed, 1, 0).x0 + 12);
}

TEST(PaintGrid, VisitsOnlyVisibleCells) {
  GridView view = laid_out();
  CellMap<std::string> inputs;
  for (std::uint32_t row = 0; row < 100'000; ++row) inputs[{0, row}] = std::to_string(row);
  TestSheet sheet(inputs);
  sheet.show(view);
  // Scrolls down to row index 50,000 of the 100,000 filled rows.
  scroll_by(view, 0, 26.0 * 50'000);
  Painted p(view);
  const auto rows = visible_rows(view);
  EXPECT_EQ(rows.first, 50'000u);
  std::size_t cells = 0;
  for (const auto& run : p.all<draw::TextRun>()) {
    cells += run.origin.x > row_header_width(view) && run.origin.y > column_header_height(view);
  }
  EXPECT_EQ(cells, rows.second - rows.first) << "one text per visible row of column A, nothing else";
  // The row label "50000" belongs to row index 49,999, above the view, so "50000" appears once, as
  // a value.
  EXPECT_EQ(p.runs("50000").size(), 1u);
  EXPECT_TRUE(p.runs("49998").empty());
  EXPECT_EQ(p.runs("50001").size(), 2u) << "the value of row 50,002 and the row label 50001";
}

TEST(PaintGrid, SelectionTintActiveOutlineHeadersAndGridLines) {
  GridView view = laid_out();
  select_range(view, 1, 1, 2, 3);  // B2:C4
  add_selection_range(view, 4, 0, 4, 0);  // and E1, active
  view.refit_needed = false;
  Painted p(view);
  const Rect area = cells_area(view);
  // Each selected range is filled once as a whole rectangle, with the accent at 15% alpha.
  const Color tint = kColours.accent.multiply_alpha(0.15);
  EXPECT_TRUE(p.has_fill({cell_rect(view, 1, 1).x0, cell_rect(view, 1, 1).y0, cell_rect(view, 2, 3).x1,
                          cell_rect(view, 2, 3).y1},
                         tint));
  EXPECT_TRUE(p.has_fill(cell_rect(view, 4, 0), tint));
  // The active cell E1 gets a 2-pixel accent outline.
  EXPECT_TRUE(p.has_stroke(cell_rect(view, 4, 0), kColours.accent, 2.0));
  EXPECT_TRUE(p.runs("=").empty());
  // Headers: selected letters and numbers in the text colour on an accent tint, the others muted.
  for (const auto& [label, selected] : std::vector<std::pair<std::string, bool>>{
           {"A", false}, {"B", true}, {"C", true}, {"D", false}, {"E", true}, {"1", true}, {"4", true}, {"5", false}}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(p.run(label).color, selected ? kColours.text : kColours.text_muted);
  }
  // Selected column headers get a stronger 30% accent tint across the full 28-pixel header height.
  EXPECT_TRUE(p.has_fill({cell_rect(view, 1, 0).x0, 0, cell_rect(view, 1, 0).x1, 28},
                         kColours.accent.multiply_alpha(0.3)));
  const draw::TextRun& b = p.run("B");
  // Header letters are centred at size 12, in a 15-pixel line inside the 28-pixel header.
  EXPECT_DOUBLE_EQ(b.origin.x, (cell_rect(view, 1, 0).x0 + cell_rect(view, 1, 0).x1) / 2 - 0.6 * 12 / 2);
  EXPECT_DOUBLE_EQ(b.origin.y, (28 - 15) / 2.0);
  // Column labels clip to the top strip and row numbers to the left strip, so each stays within
  // its header.
  EXPECT_EQ(p.clip_of("B"), (Rect{0, 0, 800, area.y0}));
  EXPECT_EQ(p.clip_of("4"), (Rect{0, area.y0, area.x0, 600}));
  // Grid lines on whole pixels plus a half, at half the grid-line alpha.
  const auto lines = p.all<draw::Line>();
  ASSERT_FALSE(lines.empty());
  // The first line is the vertical one at column A's left edge, drawn half a pixel in so a 1-pixel
  // line covers whole pixels.
  EXPECT_EQ(lines.front().color, kColours.grid_line.multiply_alpha(0.5));
  EXPECT_EQ(lines.front().from, (kesp_ui::Point{56.5, area.y0}));
  EXPECT_EQ(lines.front().to, (kesp_ui::Point{56.5, area.y1}));
  // Corner box, scroll-bar tracks, and the square between them.
  EXPECT_TRUE(p.has_fill({0, 0, 56, 28}, kColours.header_background));
  EXPECT_TRUE(p.has_fill(scroll_track(view, ScrollAxis::Horizontal), kColours.header_background));
  EXPECT_TRUE(p.has_fill(scroll_track(view, ScrollAxis::Vertical), kColours.header_background));
  // The 16-pixel square where the two scroll bars meet, at the bottom-right corner.
  EXPECT_TRUE(p.has_fill({784, 584, 800, 600}, kColours.header_background));
}

TEST(PaintGrid, ReferencesOfTheEditedOrActiveFormula) {
  GridView view = laid_out();
  view.refit_needed = false;
  set_grid_extent(view, 3, 3);
  // Editing A1 with a formula: each distinct reference gets its own colour, with A1 (used twice)
  // taking the first and B2 the second.
  open_editor(view, "=A1+B2+A1");
  Painted p(view);
  const Rect a1 = cell_rect(view, 0, 0);
  const Rect b2 = cell_rect(view, 1, 1);
  EXPECT_TRUE(p.has_fill(a1, Color::rgb(0x54, 0x9b, 0xf5).multiply_alpha(0.12)));
  EXPECT_TRUE(p.has_stroke(a1, Color::rgb(0x54, 0x9b, 0xf5), 1.5));
  EXPECT_TRUE(p.has_stroke(b2, Color::rgb(0xe2, 0x5b, 0x5b), 1.5));

  // Merely selecting a cell holding a formula frames its references too.
  GridView active = laid_out();
  active.refit_needed = false;
  TestSheet sheet({{{2, 2}, "=SUM(A1:A3)"}});
  sheet.show(active);
  set_grid_extent(active, 2, 2);
  Painted q(active);
  // A range reference is framed once as a whole, from A1 down to A3.
  const Rect range{cell_rect(active, 0, 0).x0, cell_rect(active, 0, 0).y0, cell_rect(active, 0, 2).x1,
                   cell_rect(active, 0, 2).y1};
  EXPECT_TRUE(q.has_stroke(range, reference_colour(0), 1.5));
  // The active cell's formula is returned without its leading equals sign.
  EXPECT_EQ(highlighted_formula_text(active), "SUM(A1:A3)");
  const formula::CellChange number[] = {{{2, 2}, "12"}};
  sheet.write(active, number, kesp_ui::TextRenderer::deterministic());
  // Once C3 holds a plain number, nothing is highlighted.
  EXPECT_EQ(highlighted_formula_text(active), std::nullopt);
  // The reference colours cycle every seven, so index 7 reuses index 0.
  EXPECT_EQ(reference_colour(7), reference_colour(0));
  EXPECT_EQ(reference_colour(6), Color::rgb(0xe2, 0x63, 0xb0));
}

TEST(PaintGrid, FillHandleOrFillPreview) {
  GridView view = laid_out();
  view.refit_needed = false;
  // Selects B2:B3, which puts the handle on B3's bottom-right corner.
  select_range(view, 1, 1, 1, 2);
  const Rect handle = *fill_handle_rect(view);
  Painted p(view);
  // The handle is an accent square with a 2-pixel ring in the background colour.
  EXPECT_TRUE(p.has_stroke(handle, kColours.background, 2.0));
  EXPECT_TRUE(p.has_fill(handle, kColours.accent));

  // An active drag from the B2:B3 source with the pointer at B7 previews B4:B7 as the target.
  view.fill_drag = FillDrag{true, {1, 1, 1, 2}, {1, 6}};
  Painted q(view);
  const Rect target{cell_rect(view, 1, 3).x0, cell_rect(view, 1, 3).y0, cell_rect(view, 1, 6).x1,
                    cell_rect(view, 1, 6).y1};
  const auto strokes = q.all<draw::StrokeShape>();
  const auto preview = std::find_if(strokes.begin(), strokes.end(), [&](const auto& s) { return s.shape.rect == target; });
  ASSERT_NE(preview, strokes.end());
  // The preview's stroke must match exactly, width 1.5 included.
  EXPECT_EQ(preview->stroke, (kesp_ui::Stroke{1.5, 4.0, {4.0, 3.0}}));
  EXPECT_EQ(preview->color, kColours.accent);
  EXPECT_FALSE(q.has_fill(handle, kColours.accent)) << "the preview replaces the handle";
}

TEST(FillTarget, DownRightOrNothing) {
  struct Case {
    const char* what;
    CellRef pointer;
    std::optional<model::CellRange> target;
  };
  const model::CellRange source{1, 1, 2, 2};  // B2:C3
  // The pointer's distance past the source's bottom row and right column picks the axis, down on a
  // tie. A pointer above or to the left on one axis still fills along the other. A pointer inside
  // the source, or up and to the left of it, fills nothing. A down fill keeps the source's
  // columns, and a right fill keeps its rows.
  const Case cases[] = {
      {"inside", {2, 2}, std::nullopt},
      {"up and left", {0, 0}, std::nullopt},
      {"straight down", {2, 6}, model::CellRange{1, 3, 2, 6}},
      {"down as far as right", {4, 4}, model::CellRange{1, 3, 2, 4}},
      {"more right than down", {5, 3}, model::CellRange{3, 1, 5, 2}},
      {"right and above", {4, 0}, model::CellRange{3, 1, 4, 2}},
      {"down and left", {0, 3}, model::CellRange{1, 3, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fill = fill_target(source, c.pointer);
    ASSERT_EQ(fill.has_value(), c.target.has_value());
    if (fill) {
      EXPECT_EQ(fill->source, source);
      EXPECT_EQ(fill->target, *c.target);
    }
  }
}

TEST(ScrollBars, TracksAndThumbs) {
  GridView view = laid_out(800, 600);  // cells 56..784 x 28..584
  EXPECT_EQ(scroll_track(view, ScrollAxis::Horizontal), (Rect{56, 584, 784, 600}));
  EXPECT_EQ(scroll_track(view, ScrollAxis::Vertical), (Rect{784, 28, 800, 584}));
  // 48 columns of 108 = 5184 content, 728 visible on a 728 track.
  const double length = 728.0 * 728.0 / 5184.0;
  // Thumb length is track × visible / content, and the thumb is inset 2 pixels within the 16-pixel
  // thickness of the track.
  EXPECT_EQ(thumb_rect(view, ScrollAxis::Horizontal), (Rect{56, 586, 56 + length, 598}));
  scroll_by(view, 1e9, 1e9);
  const Rect end = thumb_rect(view, ScrollAxis::Horizontal);
  EXPECT_DOUBLE_EQ(end.x1, 784.0) << "scrolled to the end, the thumb ends with the track";
  // 200 rows of 26 = 5200 content: 556 x 556 / 5200 = 59.4 long; 10,000 rows give the 28-pixel minimum.
  grow_extent(view, 48, 10'000);
  const Rect v = thumb_rect(view, ScrollAxis::Vertical);
  EXPECT_DOUBLE_EQ(v.y1 - v.y0, 28.0);
  EXPECT_EQ(v.x0, 786.0);
  EXPECT_EQ(v.x1, 798.0);

  GridView wide = laid_out(8000, 8000);
  // When the content fits in the area, the thumb spans the whole track.
  EXPECT_EQ(thumb_rect(wide, ScrollAxis::Horizontal), (Rect{56, 7986, 7984, 7998})) << "content fits: full track";
}

TEST(DrawEditorText, ColoursReferencesAndPlacesTheCaret) {
  const kesp_ui::TextRenderer text = kesp_ui::TextRenderer::deterministic();
  const double w = 0.6 * 14;  // one character
  struct Case {
    const char* what;
    std::string shown;
    std::size_t caret;
    std::vector<std::pair<std::string, Color>> runs;
    double caret_x;
  };
  const Color blue = reference_colour(0);
  const Color red = reference_colour(1);
  const Color ink = kColours.text;
  // The text is split into runs at references, each reference in its colour, with repeats sharing
  // one colour. Text without a leading equals sign is not split. The caret is a character index,
  // so é and € count one each, and a caret past the end is placed at the start.
  const Case cases[] = {
      {"formula", "=A1+B2+A1", 5, {{"=", ink}, {"A1", blue}, {"+", ink}, {"B2", red}, {"+", ink}, {"A1", blue}}, 5 * w},
      {"caret at the end", "=A1+1", 5, {{"=", ink}, {"A1", blue}, {"+1", ink}}, 5 * w},
      {"caret at the start", "=A1", 0, {{"=", ink}, {"A1", blue}}, 0},
      {"no formula", "A1+1", 2, {{"A1+1", ink}}, 2 * w},
      {"non-ASCII before a reference", "=\"\u00e9\u20ac\"&C3", 6, {{"=\"\u00e9\u20ac\"&", ink}, {"C3", blue}}, 6 * w},
      {"empty", "", 0, {}, 0},
      {"caret past the end", "abc", 9, {{"abc", ink}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kesp_ui::Scene scene;
    // Draws from x 100 and y 7 and returns the caret's x.
    const double caret = draw_editor_text(scene, {}, text, c.shown, ink, c.caret, 14, 100, 7);
    EXPECT_DOUBLE_EQ(caret, 100 + c.caret_x);
    std::vector<std::pair<std::string, Color>> runs;
    double x = 100;
    // Each run must start exactly where the previous run's width ends, leaving no gaps.
    for (const auto& command : scene.commands()) {
      const auto& run = std::get<draw::TextRun>(command);
      EXPECT_DOUBLE_EQ(run.origin.x, x);
      EXPECT_EQ(run.origin.y, 7);
      x += run.width;
      runs.emplace_back(run.text, run.color);
    }
    EXPECT_EQ(runs, c.runs);
  }

  // What starts right of the visible part is neither measured nor drawn; a caret there stays out of sight.
  kesp_ui::Scene scene;
  // The last argument is a right limit at 3.5 characters: runs starting before it are drawn, so
  // "+" at 3 is drawn and "B2" at 4 is not.
  const double caret = draw_editor_text(scene, {}, text, "=A1+B2+C3", ink, 9, 14, 100, 7, 100 + 3.5 * w);
  std::vector<std::string> drawn;
  for (const auto& command : scene.commands()) drawn.push_back(std::get<draw::TextRun>(command).text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"=", "A1", "+"}));
  // A caret beyond the limit comes back at or past it.
  EXPECT_GE(caret, 100 + 3.5 * w);
  kesp_ui::Scene early;
  // A caret before the limit is still placed exactly.
  EXPECT_DOUBLE_EQ(draw_editor_text(early, {}, text, "=A1+B2+C3", ink, 2, 14, 100, 7, 100 + 3.5 * w), 100 + 2 * w);
}

TEST(PaintGrid, TheEditorBoxGrowsOverEmptyNeighbours) {
  GridView view = laid_out();
  view.refit_needed = false;
  TestSheet sheet({{{3, 0}, "filled"}});
  sheet.show(view);
  set_grid_extent(view, 0, 0);
  open_editor(view, std::string(60, 'x'));  // 504 pixels of text: wider than A1:C1
  Painted p(view);
  // The box widens only over empty cells, so it spans A1:C1.
  const Rect box{cell_rect(view, 0, 0).x0, cell_rect(view, 0, 0).y0, cell_rect(view, 2, 0).x1, cell_rect(view, 2, 0).y1};
  EXPECT_TRUE(p.has_fill(box, kColours.background));
  EXPECT_TRUE(p.has_stroke(box, kColours.accent, 2.0)) << "D1 is filled, so the box stops at C1";
  EXPECT_EQ(p.clip_of(std::string(60, 'x')), box);
  const auto lines = p.all<draw::Line>();
  ASSERT_FALSE(lines.empty());
  const draw::Line& caret = lines.back();
  EXPECT_EQ(caret.color, kColours.accent);
  // The caret line is inset 4 from the box's top and bottom.
  EXPECT_EQ(caret.from.y, box.y0 + 4);
  EXPECT_EQ(caret.to.y, box.y1 - 4);
  EXPECT_GE(caret.from.x, box.x1) << "the caret after the text lies past the box, out of sight";

  GridView short_text = laid_out();
  short_text.refit_needed = false;
  open_editor(short_text, "ab");
  Painted q(short_text);
  EXPECT_TRUE(q.has_stroke(cell_rect(short_text, 0, 0), kColours.accent, 2.0)) << "at least the column's width";
  const draw::Line at_end = q.all<draw::Line>().back();
  // Text shorter than the column leaves the box at the cell, with the caret after "ab": the inset
  // of 6 plus two characters of 0.6 × 14.
  EXPECT_DOUBLE_EQ(at_end.from.x, cell_rect(short_text, 0, 0).x0 + 6 + 2 * 0.6 * 14);
}

}  // namespace
}  // namespace sheets::grid
