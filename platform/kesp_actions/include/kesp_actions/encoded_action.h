// An action in transit: the type id that names its decoder and the payload bytes that decoder reads.
//
// The framework never looks inside the payload; only the decoder registered under `type_id` does.
//
//   kesp_actions::EncodedAction a{"sheets.action", kesp_actions::payload_from_text("{}")};
//   a.payload_text();   // "{}"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesp_actions {

using Payload = std::vector<std::uint8_t>;

inline Payload payload_from_text(std::string_view text) { return Payload(text.begin(), text.end()); }

struct EncodedAction {
  std::string type_id{};
  Payload payload{};

  // The payload seen as text (JSON payloads are UTF-8 text).
  std::string_view payload_text() const {
    return {reinterpret_cast<const char*>(payload.data()), payload.size()};
  }

  friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

}  // namespace kesp_actions
