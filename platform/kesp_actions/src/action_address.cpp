/*
 * Joins an address's resource and action into one "resource#action" text and parses it back. Only
 * '%' and '#' are escaped, as %25 and %23, so the one unescaped '#' marks the split, and decode
 * refuses any text that encode could not have produced.
 */
#include "kesp_actions/action_address.h"

namespace kesp_actions {
namespace {

void append_escaped(std::string& out, std::string_view part) {
  for (char c : part) {
    if (c == '%') {
      out += "%25";
    } else if (c == '#') {
      out += "%23";
    } else {
      out.push_back(c);
    }
  }
}

tl::expected<std::string, AddressError> unescape(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out.push_back(part[i]);
      continue;
    }
    // Near the end of the part, substr returns fewer than three characters, so "%2" fails both
    // comparisons and is refused like any other unknown escape.
    std::string_view escape = part.substr(i, 3);
    if (escape == "%25") {
      out.push_back('%');
    } else if (escape == "%23") {
      out.push_back('#');
    } else {
      return tl::unexpected(AddressError{"action address has an invalid escape"});
    }
    // Together with the loop's ++i, this steps past all three characters of the escape.
    i += 2;
  }
  return out;
}

}  // namespace

std::string ActionAddress::encode() const {
  std::string text;
  text.reserve(resource.size() + action.size() + 1);
  append_escaped(text, resource);
  text.push_back('#');
  append_escaped(text, action);
  return text;
}

tl::expected<ActionAddress, AddressError> ActionAddress::decode(std::string_view text) {
  std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    return tl::unexpected(AddressError{"action address has no \"#\" before the action id"});
  }
  // A second bare '#' cannot come from encode, which escapes every '#' inside a part.
  if (text.find('#', hash + 1) != std::string_view::npos) {
    return tl::unexpected(AddressError{"action address has more than one \"#\""});
  }
  auto resource = unescape(text.substr(0, hash));
  if (!resource) return tl::unexpected(resource.error());
  auto action = unescape(text.substr(hash + 1));
  if (!action) return tl::unexpected(action.error());
  return ActionAddress{std::move(*resource), std::move(*action)};
}

}  // namespace kesp_actions
