// The editing core of a single-line text field: a selection anchor and a caret as byte offsets into
// the owner's UTF-8 text. The owner keeps the text; the core computes every change as an `Edit` (the
// byte range to replace, its replacement and the caret after it), updates its own offsets, and the
// owner applies the edit to its text (`apply_edit`) and then clamps the core to the result.
//
// Motions and deletions step by Unicode scalar values, so no operation leaves the caret or the anchor
// inside a character; malformed bytes count as one character each. With a selection, the deletions
// remove the selection, insertion replaces it, and a plain Left or Right collapses it to its start or
// end.
//
//   std::string text = "=SUM(";
//   auto core = kesp_ui::text_edit::EditCore::at_end(text);
//   auto edit = core.insert(text, "B2");
//   kesp_ui::text_edit::apply_edit(text, edit);      // "=SUM(B2"
//   core.clamp_to(text);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kesp_ui::text_edit {

// The motion codes are fixed numbers: owners store and pass them as such.
enum class Motion : std::uint8_t {
  Left = 0,
  Right = 1,
  Start = 4,
  End = 5,
};

struct Edit {
  std::size_t start = 0;  // the replaced bytes: [start, end)
  std::size_t end = 0;
  std::string replacement{};
  std::size_t caret = 0;  // in the text after the edit

  // Whether applying the edit changes the text (a motion's edit never does).
  bool changes_text() const { return start != end || !replacement.empty(); }
  friend bool operator==(const Edit&, const Edit&) = default;
};

// Replaces the edit's range of `text` by its replacement; an edit outside the text changes nothing.
void apply_edit(std::string& text, const Edit& edit);

struct EditCore {
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // Set by insertions, cleared by motions and by whoever places the caret from outside: consecutive
  // typing forms one run (owners that keep an undo history group it as one step).
  bool typing_run = false;

  static EditCore at_end(std::string_view text) { return {text.size(), text.size(), false}; }

  // The selection as [start, end), start <= end; empty when nothing is selected.
  std::pair<std::size_t, std::size_t> range() const;

  // Moves the caret; `extend` keeps the anchor, so the selection grows or shrinks.
  Edit motion(std::string_view text, Motion motion, bool extend);
  // Replaces the selection (or inserts at the caret) with `inserted`.
  Edit insert(std::string_view text, std::string_view inserted);
  // The selection, else the character before the caret (nothing at the start).
  Edit delete_backward(std::string_view text);
  // The selection, else the character after the caret (nothing at the end).
  Edit delete_forward(std::string_view text);
  // Places caret and anchor (the anchor only without `extend`) at a byte offset, moved back to the start
  // of the character it falls in and limited to the text.
  void set_caret(std::string_view text, std::size_t offset, bool extend);
  // Keeps both offsets inside `text` and on character starts.
  void clamp_to(std::string_view text);
};

// The byte offset of the character index `index` (the text's length past its last character), and
// back.
std::size_t byte_offset_of_char(std::string_view text, std::size_t index);
std::size_t char_index_of_byte(std::string_view text, std::size_t offset);

// Where a press at x puts the caret of a field whose caret can stand at the x positions `stops`: the
// index of the stop closest to x, the first of equally close ones; 0 when there is none.
std::size_t nearest_caret_stop(std::span<const double> stops, double x);

}  // namespace kesp_ui::text_edit
