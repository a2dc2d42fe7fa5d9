/*
 * Reads a key event's key, which holds either a named key or a character string, and compares
 * characters ignoring ASCII case.
 */
#include "kesp_ui/events.h"

namespace kesp_ui {

std::optional<NamedKey> KeyEvent::named() const {
  if (const auto* k = std::get_if<NamedKey>(&key)) return *k;
  return std::nullopt;
}

std::optional<std::string_view> KeyEvent::character() const {
  if (const auto* s = std::get_if<std::string>(&key)) return std::string_view(*s);
  return std::nullopt;
}

bool KeyEvent::is_character(std::string_view s) const {
  const auto c = character();
  // Sizes must match in bytes; only A to Z are folded, so "Q" matches "q" but every other byte
  // must be equal.
  if (!c || c->size() != s.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; };
    if (lower((*c)[i]) != lower(s[i])) return false;
  }
  return true;
}

}  // namespace kesp_ui
