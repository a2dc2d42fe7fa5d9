// The address of one action of one resource: the resource's address text and the action's id, as a
// single text that search hits and command entries carry and that decodes back to the same pair.
//
// The text is the resource address, "#", then the action id. Inside each part "%" is written "%25"
// and "#" is written "%23"; nothing else is escaped, so ordinary addresses stay readable. Decoding
// accepts exactly the texts that encoding produces.
//
//   kesp_actions::ActionAddress{"sheets.cell:s1:1:2", "open"}.encode();   // "sheets.cell:s1:1:2#open"
//   kesp_actions::ActionAddress::decode("sheets.workbook#new-sheet");     // {"sheets.workbook", "new-sheet"}
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kesp_actions {

struct AddressError {
  std::string message;
  friend bool operator==(const AddressError&, const AddressError&) = default;
};

struct ActionAddress {
  std::string resource{};
  std::string action{};

  std::string encode() const;
  static tl::expected<ActionAddress, AddressError> decode(std::string_view text);

  friend bool operator==(const ActionAddress&, const ActionAddress&) = default;
};

}  // namespace kesp_actions
