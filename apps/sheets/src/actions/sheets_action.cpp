#include "actions/sheets_action.h"

#include <variant>

#include "actions/record_text.h"
#include "actions/sheets_operation.h"

namespace sheets::actions {

std::string CellWrite::debug_fmt() const { return debug_text(*this); }
std::string FormatWrite::debug_fmt() const { return debug_text(*this); }
std::string ImportedSheet::debug_fmt() const { return debug_text(*this); }

std::string_view SheetsAction::variant_name() const {
  return std::visit([](const auto& variant) { return std::string_view(variant.kName); }, value);
}

std::string SheetsAction::debug_fmt() const {
  return std::visit([](const auto& variant) { return debug_text(variant); }, value);
}

std::string_view SheetsOperation::variant_name() const {
  return std::visit([](const auto& variant) { return std::string_view(variant.kName); }, value);
}

}  // namespace sheets::actions
