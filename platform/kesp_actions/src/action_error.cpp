/*
 * Renders each error kind as one line of text for display.
 */
#include "kesp_actions/action_error.h"

#include <type_traits>

namespace kesp_actions {

std::string ActionError::display() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // Each named kind gets a fixed prefix, with its type id where it has one; any other kind,
        // such as Refused in the tests, shows its message with no prefix.
        if constexpr (std::is_same_v<T, Document>) {
          return "document error: " + e.error.message;
        } else if constexpr (std::is_same_v<T, UnknownType>) {
          return "unknown action type \"" + e.type_id + "\"";
        } else if constexpr (std::is_same_v<T, Decode>) {
          return "could not decode action of type \"" + e.type_id + "\": " + e.source;
        } else if constexpr (std::is_same_v<T, Encode>) {
          return "could not encode action: " + e.source;
        } else {
          return e.message;
        }
      },
      kind_);
}

}  // namespace kesp_actions
