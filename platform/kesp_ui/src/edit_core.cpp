/*
 * Keeps a text field's caret and selection as byte offsets into UTF-8 text and turns caret
 * motions, insertions and deletions into Edit values, which apply_edit performs on a string. Each
 * EditCore operation first snaps anchor and caret onto scalar boundaries of the text it is given,
 * since the text can change between calls. The caret is then set to where it lies once the
 * returned Edit is applied. Free helpers convert between character indices and byte offsets and
 * pick the caret stop nearest an x position.
 */
#include "kesp_ui/edit_core.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utf8.h"

namespace kesp_ui::text_edit {
namespace {

// The character start at or before `offset`, limited to the text.
std::size_t floor_boundary(const std::vector<std::size_t>& bounds, std::size_t offset) {
  // Last boundary not greater than offset: with bounds {0,1,3,4}, offset 2 gives 1 and offset 3
  // gives 3.
  const auto it = std::upper_bound(bounds.begin(), bounds.end(), offset);
  return it == bounds.begin() ? 0 : *(it - 1);
}

// Strictly before offset: with bounds {0,1,3,4}, offset 3 gives 1; offset 0 stays 0, so deleting
// backward at the start yields an empty range.
std::size_t previous_boundary(const std::vector<std::size_t>& bounds, std::size_t offset) {
  const auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
  return it == bounds.begin() ? 0 : *(it - 1);
}

// Strictly after offset: with bounds {0,1,3,4}, offset 1 gives 3; at or past the last boundary it
// returns the last one.
std::size_t next_boundary(const std::vector<std::size_t>& bounds, std::size_t offset) {
  const auto it = std::upper_bound(bounds.begin(), bounds.end(), offset);
  return it == bounds.end() ? bounds.back() : *it;
}

}  // namespace

void apply_edit(std::string& text, const Edit& edit) {
  // Ignored when the edit changes nothing, its range is reversed or it runs past the end, so the
  // text is left as it is.
  if (!edit.changes_text() || edit.start > edit.end || edit.end > text.size()) return;
  text.replace(edit.start, edit.end - edit.start, edit.replacement);
}

// The selection as (start, end) whichever way it was made; equal values mean a bare caret.
std::pair<std::size_t, std::size_t> EditCore::range() const { return std::minmax(anchor, caret); }

void EditCore::clamp_to(std::string_view text) {
  const auto bounds = utf8::scalar_boundaries(text);
  anchor = floor_boundary(bounds, std::min(anchor, text.size()));
  caret = floor_boundary(bounds, std::min(caret, text.size()));
}

void EditCore::set_caret(std::string_view text, std::size_t offset, bool extend) {
  const auto bounds = utf8::scalar_boundaries(text);
  caret = floor_boundary(bounds, std::min(offset, text.size()));
  // Without extend the selection collapses onto the new caret; with extend the old anchor is kept
  // but snapped onto the text.
  if (!extend) anchor = caret;
  else anchor = floor_boundary(bounds, std::min(anchor, text.size()));
  typing_run = false;
}

Edit EditCore::motion(std::string_view text, Motion motion, bool extend) {
  clamp_to(text);
  const auto bounds = utf8::scalar_boundaries(text);
  const auto [start, end] = range();
  std::size_t to = caret;
  switch (motion) {
    // Without extend, Left on a selection collapses it to its start instead of moving a character;
    // Right likewise collapses to the end.
    case Motion::Left: to = (!extend && start != end) ? start : previous_boundary(bounds, caret); break;
    case Motion::Right: to = (!extend && start != end) ? end : next_boundary(bounds, caret); break;
    case Motion::Start: to = 0; break;
    case Motion::End: to = text.size(); break;
  }
  caret = to;
  if (!extend) anchor = to;
  typing_run = false;
  // An empty range with no replacement, so motion never changes the text and only carries the new
  // caret.
  return Edit{caret, caret, {}, caret};
}

Edit EditCore::insert(std::string_view text, std::string_view inserted) {
  clamp_to(text);
  const auto [start, end] = range();
  // Caret after the inserted bytes: text "abc" with range [1,2] and "xy" gives the edit (1, 2,
  // "xy") and caret 3, which produces "axyc".
  caret = anchor = start + inserted.size();
  // Only insertion sets typing_run; every other operation clears it.
  typing_run = true;
  return Edit{start, end, std::string(inserted), caret};
}

Edit EditCore::delete_backward(std::string_view text) {
  clamp_to(text);
  auto [start, end] = range();
  // A bare caret deletes the one scalar before it; a selection is deleted whole.
  if (start == end) start = previous_boundary(utf8::scalar_boundaries(text), caret);
  caret = anchor = start;
  typing_run = false;
  return Edit{start, end, {}, start};
}

Edit EditCore::delete_forward(std::string_view text) {
  clamp_to(text);
  auto [start, end] = range();
  if (start == end) end = next_boundary(utf8::scalar_boundaries(text), caret);
  caret = anchor = start;
  typing_run = false;
  return Edit{start, end, {}, start};
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t index) {
  const auto bounds = utf8::scalar_boundaries(text);
  // An index past the last character falls to the final entry of the boundary list.
  return bounds[std::min(index, bounds.size() - 1)];
}

std::size_t char_index_of_byte(std::string_view text, std::size_t offset) {
  const auto bounds = utf8::scalar_boundaries(text);
  const auto it = std::upper_bound(bounds.begin(), bounds.end(), std::min(offset, text.size()));
  // Counts the boundaries at or before the offset, minus one; an offset past the end is first
  // clamped to the text size.
  return static_cast<std::size_t>(it - bounds.begin()) - 1;
}

std::size_t nearest_caret_stop(std::span<const double> stops, double x) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // Strict less-than keeps the earlier stop on a tie; with no stops 0 is returned.
    if (std::abs(stops[i] - x) < std::abs(stops[best] - x)) best = i;
  }
  return best;
}

}  // namespace kesp_ui::text_edit
