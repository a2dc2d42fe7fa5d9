/*
 * Finds, shifts and rewrites the A1 references in formula text. Every pass goes through
 * walk_formula, which splits the text into quoted strings, tokens that may be references, and
 * other characters. The callbacks read a token as an A1 name and look past optional spaces for ":"
 * and a second corner to form a range. scan_formula_refs reports each reference with character
 * positions and its normalised range. shift_formula_refs and the row and column rewrites copy all
 * other text as it stands and clamp changed indices into the 32-bit cell space.
 */
#include "formula/references.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "formula/tokenizer.h"
#include "model/ascii.h"
#include "model/cell_ref.h"
#include "model/numeric.h"
#include "model/utf8.h"

namespace sheets::formula {
namespace {

using model::is_ascii_digit;
using model::is_ascii_letter;

// Held as a 64-bit value so that clamping happens before narrowing, and a negative or oversized
// index never wraps around.
constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

bool is_reference_char(char c) { return is_ascii_digit(c) || is_ascii_letter(c) || c == '$'; }
// A digit cannot start a token, so in "2E3" the '2' goes to on_other and "E3" is then a token that
// follows a digit.
bool starts_token(char c) { return is_ascii_letter(c) || c == '$'; }

// Returns the first index at or after i that is not white space, or text.size(). A stray byte
// stops the skip, as any non-space character does.
std::size_t skip_spaces(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const model::Utf8Char c = model::utf8_char_at(text, i);
    if (c.stray || !is_white_space(c.scalar)) {
      break;
    }
    i += c.length;
  }
  return i;
}

// Only ASCII letters, digits and '$' continue a token, so a non-ASCII character ends it.
std::size_t token_end(std::string_view text, std::size_t i) {
  while (i < text.size() && is_reference_char(text[i])) {
    ++i;
  }
  return i;
}

// The lexical view: quoted strings are copied whole; a token of "$", letters and digits that starts
// with "$" or a letter may be a reference unless it follows "." or a digit or is followed by "(".
// `on_token(start, end, may_be_reference)` returns where the walk goes on (at least `end`); every
// other character goes to `on_other(start, end)`.
template <class OnToken, class OnOther>
void walk_formula(std::string_view text, std::size_t from, OnToken on_token, OnOther on_other) {
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // An unclosed quote runs to the end of the text, so nothing after it is read as a reference.
      const std::size_t close = text.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
      on_other(i, end);
      i = end;
    } else if (starts_token(c)) {
      const std::size_t end = token_end(text, i);
      // For example, "E3" in "2E3" follows a digit and is not taken as cell E3.
      const bool after_blocker = i > 0 && (text[i - 1] == '.' || is_ascii_digit(text[i - 1]));
      const std::size_t next = skip_spaces(text, end);
      // Spaces before "(" are skipped, so "LOG10 (2)" is a call even though LOG10 reads as a cell
      // name.
      const bool is_call = next < text.size() && text[next] == '(';
      // The callback may consume a range's ":" and second corner, so the walk resumes where it
      // says.
      i = on_token(i, end, !after_blocker && !is_call);
    } else {
      const std::size_t length = model::utf8_char_at(text, i).length;
      on_other(i, i + length);
      i += length;
    }
  }
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // On overflow the result saturates toward the sign of b. Callers then clamp it to the cell
    // index range.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// --- rewriting for inserted and deleted rows and columns

enum class Axis { Row, Column };
enum class Change { Insert, Delete };

// Zero-based index of a reference on the axis, and setting it back.
std::int64_t index_on(const model::A1Name& name, Axis axis) {
  return axis == Axis::Row ? std::int64_t{name.ref.row} : std::int64_t{name.ref.col};
}
void set_index_on(model::A1Name& name, Axis axis, std::int64_t index) {
  // The last row is one short of the 32-bit maximum: its number, one more, must still fit.
  if (axis == Axis::Row) {
    name.ref.row = static_cast<std::uint32_t>(std::clamp<std::int64_t>(index, 0, kU32Max - 1));
  } else {
    name.ref.col = static_cast<std::uint32_t>(std::clamp<std::int64_t>(index, 0, kU32Max));
  }
}

// One reference alone: nothing when it is deleted.
std::optional<model::A1Name> rewrite_one(model::A1Name parts, Axis axis, Change change, std::int64_t at) {
  const std::int64_t index = index_on(parts, axis);
  if (change == Change::Insert) {
    // Insertion before index `at` moves every reference at or after it. With at = 2, index 2 (row
    // 3) becomes 3, and index 1 stays.
    if (index >= at) {
      set_index_on(parts, axis, index + 1);
    }
    return parts;
  }
  // Deletion: a reference on the deleted line is lost, and those after it move back by one.
  if (index == at) {
    return std::nullopt;
  }
  if (index > at) {
    set_index_on(parts, axis, index - 1);
  }
  return parts;
}

// Both corners of a range. A deletion that takes only one corner's row (or column) moves that corner
// inward, so the range keeps its remaining cells; only a range lying wholly in the deleted band is lost.
std::optional<std::pair<model::A1Name, model::A1Name>> rewrite_range(model::A1Name a, model::A1Name b, Axis axis, Change change,
                                                           std::int64_t at) {
  if (change == Change::Insert) {
    return std::pair{*rewrite_one(a, axis, change, at), *rewrite_one(b, axis, change, at)};
  }
  const std::int64_t ia = index_on(a, axis);
  const std::int64_t ib = index_on(b, axis);
  const std::int64_t lo = std::min(ia, ib);
  const std::int64_t hi = std::max(ia, ib);
  // Both corners lie on the deleted line, so no cell of the range survives.
  if (lo == at && hi == at) {
    return std::nullopt;
  }
  auto move_corner = [&](model::A1Name& corner, std::int64_t index) {
    // Rows 3 to 5 (indices 2 to 4) with at = 2 become indices 2 to 3. With at = 4, the far corner
    // on the band moves to 3, and the result is again indices 2 to 3.
    if (index > at || (index == at && index == hi)) {
      set_index_on(corner, axis, index - 1);  // after the band, or the far corner on it: one back
    }
    // Before the band, or the near corner on it: the next row or column slides into its place.
  };
  move_corner(a, ia);
  move_corner(b, ib);
  return std::pair{a, b};
}

std::string rewrite_formula(std::string_view text, Axis axis, Change change, std::uint32_t at_index) {
  // Text without a leading "=" is a value, not a formula, and is returned unchanged.
  if (text.empty() || text.front() != '=') {
    return std::string(text);
  }
  const std::int64_t at = at_index;
  std::string out;
  out.reserve(text.size() + 8);
  out += '=';
  walk_formula(
      text, 1,
      [&](std::size_t start, std::size_t end, bool may_be_reference) -> std::size_t {
        const std::string_view token = text.substr(start, end - start);
        // Tokens that are not references, such as function names, are copied verbatim.
        const std::optional<model::A1Name> first = may_be_reference ? model::read_a1_name(token) : std::nullopt;
        if (!first) {
          out += token;
          return end;
        }
        // A range: the first corner, optional spaces, ":", optional spaces, a second corner.
        std::size_t colon = skip_spaces(text, end);
        if (colon < text.size() && text[colon] == ':') {
          const std::size_t second_start = skip_spaces(text, colon + 1);
          if (second_start < text.size() && starts_token(text[second_start])) {
            const std::size_t second_end = token_end(text, second_start);
            const std::optional<model::A1Name> second =
                model::read_a1_name(text.substr(second_start, second_end - second_start));
            if (second) {
              const auto corners = rewrite_range(*first, *second, axis, change, at);
              const std::string_view between = text.substr(end, second_start - end);
              if (corners) {
                out += model::write_a1_name(corners->first);
                out += between;
                out += model::write_a1_name(corners->second);
              } else {
                // The result is "#REF!:#REF!" with the original spacing, which the parser reads as
                // a range operand whose value is #REF!.
                out += "#REF!";
                out += between;
                out += "#REF!";
              }
              return second_end;
            }
          }
        }
        // A reference that is not followed by a valid second corner is rewritten alone. The walk
        // resumes after it, so ":" and the next token are handled separately.
        const std::optional<model::A1Name> moved = rewrite_one(*first, axis, change, at);
        out += moved ? model::write_a1_name(*moved) : std::string("#REF!");
        return end;
      },
      [&](std::size_t start, std::size_t end) { out += text.substr(start, end - start); });
  return out;
}

}  // namespace

std::vector<FormulaReference> scan_formula_refs(std::string_view text) {
  // Character index of every byte position; all bytes of a character share its index.
  std::vector<std::uint64_t> char_at(text.size() + 1, 0);
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t length = model::utf8_char_at(text, i).length;
    std::fill_n(char_at.begin() + static_cast<std::ptrdiff_t>(i), length, count);
    i += length;
  }
  // The end position maps to the total character count, so a reference ending at the text's end
  // has a valid end index.
  char_at[text.size()] = count;

  std::vector<FormulaReference> refs;
  walk_formula(
      text, 0,
      [&](std::size_t start, std::size_t end, bool may_be_reference) -> std::size_t {
        if (!may_be_reference) {
          return end;
        }
        const std::optional<model::A1Name> first = model::read_a1_name(text.substr(start, end - start));
        if (!first) {
          return end;
        }
        const std::size_t colon = skip_spaces(text, end);
        if (colon < text.size() && text[colon] == ':') {
          const std::size_t second_start = skip_spaces(text, colon + 1);
          if (second_start < text.size() && starts_token(text[second_start])) {
            const std::size_t second_end = token_end(text, second_start);
            const std::optional<model::A1Name> second =
                model::read_a1_name(text.substr(second_start, second_end - second_start));
            if (second) {
              // spanning orders the corners, and the anchor flags follow the swap. For "B3:A1",
              // the label is "A1:B3", and the start anchors come from the second token.
              const auto range = model::CellRange::spanning(first->ref, second->ref);
              // A column or row swaps corners only when it is out of order; an equal one stays put.
              const bool swap_cols = first->ref.col > second->ref.col;
              const bool swap_rows = first->ref.row > second->ref.row;
              const ReferenceAnchors anchors{swap_cols ? second->col_anchored : first->col_anchored,
                                             swap_rows ? second->row_anchored : first->row_anchored,
                                             swap_cols ? first->col_anchored : second->col_anchored,
                                             swap_rows ? first->row_anchored : second->row_anchored};
              // The span runs from the first corner's start to the second corner's end, including
              // any spaces around the colon.
              refs.push_back(FormulaReference{model::cell_a1_name(range.c0, range.r0) + ":" +
                                                  model::cell_a1_name(range.c1, range.r1),
                                              char_at[start], char_at[second_end], range, anchors});
              return second_end;
            }
          }
        }
        // A single cell is a one-cell range whose two corners share its anchors.
        refs.push_back(FormulaReference{model::cell_a1_name(first->ref.col, first->ref.row), char_at[start],
                                        char_at[end], model::CellRange::of(first->ref),
                                        ReferenceAnchors{first->col_anchored, first->row_anchored,
                                                         first->col_anchored, first->row_anchored}});
        return end;
      },
      [](std::size_t, std::size_t) {});
  return refs;
}

std::vector<std::uint32_t> reference_colour_indices(const std::vector<FormulaReference>& refs) {
  std::unordered_map<std::string, std::uint32_t> by_label;
  std::vector<std::uint32_t> out;
  out.reserve(refs.size());
  for (const FormulaReference& ref : refs) {
    // Indices are given in order of first appearance, so labels A1, B2, A1 yield 0, 1, 0.
    const auto [it, inserted] = by_label.try_emplace(ref.label, static_cast<std::uint32_t>(by_label.size()));
    out.push_back(it->second);
  }
  return out;
}

std::string shift_formula_refs(std::string_view text, std::int64_t dc, std::int64_t dr) {
  // Non-formulas and a zero offset are returned as they are.
  if (text.empty() || text.front() != '=' || (dc == 0 && dr == 0)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 8);
  out += '=';
  walk_formula(
      text, 1,
      [&](std::size_t start, std::size_t end, bool may_be_reference) -> std::size_t {
        const std::string_view token = text.substr(start, end - start);
        std::optional<model::A1Name> parts = may_be_reference ? model::read_a1_name(token) : std::nullopt;
        if (!parts) {
          out += token;
          return end;
        }
        // Each corner of a range is shifted as its own token, because ":" passes through on_other.
        // An anchored part stays put, and a relative part is clamped at the sheet edge. For
        // example, A1 shifted by dc = -1 stays in column A.
        if (!parts->col_anchored) {
          parts->ref.col =
              static_cast<std::uint32_t>(std::clamp<std::int64_t>(saturating_add(parts->ref.col, dc), 0, kU32Max));
        }
        if (!parts->row_anchored) {
          parts->ref.row =
              static_cast<std::uint32_t>(std::clamp<std::int64_t>(saturating_add(parts->ref.row, dr), 0, kU32Max - 1));
        }
        out += model::write_a1_name(*parts);
        return end;
      },
      [&](std::size_t start, std::size_t end) { out += text.substr(start, end - start); });
  return out;
}

std::string rewrite_formula_for_insert_row(std::string_view text, std::uint32_t row) {
  return rewrite_formula(text, Axis::Row, Change::Insert, row);
}
std::string rewrite_formula_for_delete_row(std::string_view text, std::uint32_t row) {
  return rewrite_formula(text, Axis::Row, Change::Delete, row);
}
std::string rewrite_formula_for_insert_column(std::string_view text, std::uint32_t col) {
  return rewrite_formula(text, Axis::Column, Change::Insert, col);
}
std::string rewrite_formula_for_delete_column(std::string_view text, std::uint32_t col) {
  return rewrite_formula(text, Axis::Column, Change::Delete, col);
}

std::string rewrite_formula_for(const model::LineChange& change, std::string_view text) {
  // Maps the model's line change onto the local axis and the insert or delete kind.
  return rewrite_formula(text, change.axis == model::LineChange::Axis::Row ? Axis::Row : Axis::Column,
                         change.insert ? Change::Insert : Change::Delete, change.at);
}

}  // namespace sheets::formula
