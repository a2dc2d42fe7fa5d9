// What invoking an action does: change the document, cause an effect outside it (files, dialogs) or
// only change the view. The debug text of a kind is its name ("Document", "Effect", "View").
//
//   kesp_actions::dispatch_kind_name(kesp_actions::DispatchKind::View);   // "View"
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kesp_actions {

enum class DispatchKind { Document, Effect, View };

inline constexpr std::array<std::pair<DispatchKind, std::string_view>, 3> dispatch_kind_names{{
    {DispatchKind::Document, "Document"},
    {DispatchKind::Effect, "Effect"},
    {DispatchKind::View, "View"},
}};

constexpr std::string_view dispatch_kind_name(DispatchKind kind) {
  for (const auto& [k, name] : dispatch_kind_names) {
    if (k == kind) return name;
  }
  return "?";
}

constexpr std::optional<DispatchKind> dispatch_kind_from_name(std::string_view name) {
  for (const auto& [k, text] : dispatch_kind_names) {
    if (text == name) return k;
  }
  return std::nullopt;
}

}  // namespace kesp_actions
