// Input events as the window reports them to the application object.
//
// Keys are a named key or a character key with its text, with a release flag and the modifier word;
// Control and Meta both count as the primary shortcut modifier. Pointer and wheel positions are in
// physical pixels: divide by the scale factor of the event context to get window coordinates. A wheel
// reports either whole line steps or pixels; positive y scrolls towards the top of the content.
//
//   if (auto* key = std::get_if<kesp_ui::KeyEvent>(&event); key && !key->released &&
//       key->modifiers.primary() && key->is_character("g")) focus_name_box();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kesp_ui {

enum class NamedKey : std::uint8_t {
  Enter, Tab, Space, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown,
  Backspace, Delete, Escape, Insert, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, Other
};

struct Modifiers {
  static constexpr std::uint32_t shift_bit = 1u << 0;
  static constexpr std::uint32_t control_bit = 1u << 1;
  static constexpr std::uint32_t alt_bit = 1u << 2;
  static constexpr std::uint32_t meta_bit = 1u << 3;

  std::uint32_t bits = 0;

  bool shift() const { return (bits & shift_bit) != 0; }
  bool control() const { return (bits & control_bit) != 0; }
  bool alt() const { return (bits & alt_bit) != 0; }
  bool meta() const { return (bits & meta_bit) != 0; }
  // Either of the two primary shortcut modifiers.
  bool primary() const { return (bits & (control_bit | meta_bit)) != 0; }
  // Whether a character key pressed with these modifiers types its text: with neither primary bit nor
  // Alt, or with Control and Alt together, which is how many layouts report AltGr. Any other
  // combination asks for a shortcut, and a shortcut nobody answers types nothing.
  bool types_text() const {
    constexpr std::uint32_t alt_gr = control_bit | alt_bit;
    return (bits & alt_gr) == alt_gr || (bits & (control_bit | meta_bit | alt_bit)) == 0;
  }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  // A named key, or the text of a character key.
  std::variant<NamedKey, std::string> key;
  // The text a named key produces ("\t" for Tab, " " for Space), when it produces one.
  std::optional<std::string> text;
  bool released = false;
  Modifiers modifiers;

  static KeyEvent press(NamedKey key, Modifiers modifiers = {}) { return {key, std::nullopt, false, modifiers}; }
  static KeyEvent press(std::string text, Modifiers modifiers = {}) {
    return {std::move(text), std::nullopt, false, modifiers};
  }

  std::optional<NamedKey> named() const;
  // The character text, absent for a named key.
  std::optional<std::string_view> character() const;
  // Whether this is a character key whose text equals `s` ignoring ASCII case.
  bool is_character(std::string_view s) const;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class PointerButton : std::uint8_t { None, Primary, Secondary, Middle };

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Release, Move };
  Kind kind = Kind::Move;
  PointerButton button = PointerButton::None;
  double x = 0;  // physical pixels
  double y = 0;
  Modifiers modifiers;
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

struct WheelEvent {
  enum class Unit : std::uint8_t { Lines, Pixels };
  Unit unit = Unit::Lines;
  double dx = 0;  // line steps or physical pixels
  double dy = 0;
  double x = 0;  // pointer position, physical pixels
  double y = 0;
  Modifiers modifiers;
  friend bool operator==(const WheelEvent&, const WheelEvent&) = default;
};

using Event = std::variant<KeyEvent, PointerEvent, WheelEvent>;

}  // namespace kesp_ui
