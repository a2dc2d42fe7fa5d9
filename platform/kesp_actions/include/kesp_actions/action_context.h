// Where an action comes from and what it touches, as the suite shows it in history, notifications and
// collaborator views: a label, the application that made the change, the element it targets and the
// surface it was invoked from. Every part may be absent.
//
// `enriched_by` merges two contexts part by part: the parts this context has win, the absent ones come
// from the base. The application and the target are taken whole, never mixed field by field, so an
// address is never paired with another element's title.
//
//   ActionContext d{.label = "Edit cell", .target = ActionTarget{"sheets.cell:s:0:0", "sheets.cell", "A1"}};
//   d.enriched_by(ActionContext{.origin = "command-palette"});   // label, target and origin
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kesp_actions {

struct ApplicationRef {
  std::string id{};     // "org.kesp.Sheets"
  std::string title{};  // "Sheets"
  friend bool operator==(const ApplicationRef&, const ApplicationRef&) = default;
};

struct ActionTarget {
  std::string address{};  // resource address, e.g. "sheets.cell:<sheet>:1:2"
  std::string kind{};     // resource kind, e.g. "sheets.cell"
  std::string title{};    // what the user calls it, e.g. "B3"
  friend bool operator==(const ActionTarget&, const ActionTarget&) = default;
};

struct ActionContext {
  std::optional<std::string> label{};
  std::optional<ApplicationRef> application{};
  std::optional<ActionTarget> target{};
  // The surface the action was invoked from ("command-palette", "menu", ...).
  std::optional<std::string> origin{};

  ActionContext enriched_by(const ActionContext& base) const;

  friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

namespace context {

// Turns an identifier into a label: words split at "_", "-", ".", spaces and case changes
// ("ImportSheets", "import_sheets", "import-sheets" all give "Import sheets"); words are lower-cased
// except runs of capitals such as "CSV", and the first letter is capitalised. Bytes other than ASCII
// letters and digits pass through unchanged. An identifier without any word gives "".
std::string humanize_identifier(std::string_view identifier);

}  // namespace context

}  // namespace kesp_actions
