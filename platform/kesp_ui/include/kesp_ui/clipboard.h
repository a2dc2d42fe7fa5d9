// Plain-text clipboard. In a normal window it is the system clipboard; in a screenshot run (and when
// no platform is running, as in unit tests) a clipboard private to the process serves instead, so that
// rendering never reads or overwrites the user's clipboard.
//
//   kesp_ui::text_selection::clipboard_copy("1\t2\n3\t4");
//   auto text = kesp_ui::text_selection::clipboard_paste();   // "1\t2\n3\t4"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kesp_ui::text_selection {

void clipboard_copy(std::string_view text);
// Absent when the clipboard holds no text.
std::optional<std::string> clipboard_paste();

// Switches between the process-local clipboard (true) and the system one (false, the default).
void use_process_clipboard(bool process_local);
bool uses_process_clipboard();

}  // namespace kesp_ui::text_selection
