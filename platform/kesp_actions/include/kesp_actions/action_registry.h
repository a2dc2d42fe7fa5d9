// The decoders that turn encoded actions back into typed actions, one per type id.
//
// Inserting under a type id that already has a decoder replaces it; the earlier decoder is dropped as
// soon as no decode that started before the replacement still runs it. Decoding may happen on any
// thread, also while another thread inserts: a decode runs the decoder that was registered when it
// looked the type id up.
//
//   kesp_actions::ActionRegistry registry;
//   registry.insert("sheets.action", [](std::span<const std::uint8_t> payload) { ... });
//   auto typed = registry.decode(encoded);   // UnknownType when no decoder is registered
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "kesp_actions/action_decoder.h"
#include "kesp_actions/action_error.h"
#include "kesp_actions/encoded_action.h"
#include "kesp_actions/typed_action.h"

namespace kesp_actions {

class ActionRegistry {
 public:
  ActionRegistry() = default;
  ActionRegistry(const ActionRegistry&) = delete;
  ActionRegistry& operator=(const ActionRegistry&) = delete;
  // Moving hands every decoder over; neither registry may be in use by another thread meanwhile.
  ActionRegistry(ActionRegistry&& other) noexcept;
  ActionRegistry& operator=(ActionRegistry&& other) noexcept;

  void insert(std::string type_id, ActionDecoder decoder);
  bool contains(std::string_view type_id) const;
  std::size_t size() const;

  // Runs the decoder of `type_id` on the payload; `UnknownType` when there is none.
  DecodeResult decode(std::string_view type_id, std::span<const std::uint8_t> payload) const;
  DecodeResult decode(const EncodedAction& action) const { return decode(action.type_id, action.payload); }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<const ActionDecoder>, std::less<>> decoders_;
};

}  // namespace kesp_actions
