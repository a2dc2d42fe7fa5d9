#include "kesp_actions/action_registry.h"

#include <mutex>
#include <utility>

namespace kesp_actions {

ActionRegistry::ActionRegistry(ActionRegistry&& other) noexcept {
  std::unique_lock lock(other.mutex_);
  decoders_ = std::move(other.decoders_);
  other.decoders_.clear();
}

ActionRegistry& ActionRegistry::operator=(ActionRegistry&& other) noexcept {
  if (this == &other) return *this;
  decltype(decoders_) taken;
  {
    std::scoped_lock lock(mutex_, other.mutex_);
    taken = std::exchange(decoders_, std::move(other.decoders_));
    other.decoders_.clear();
  }
  return *this;
}

void ActionRegistry::insert(std::string type_id, ActionDecoder decoder) {
  auto fresh = std::make_shared<const ActionDecoder>(std::move(decoder));
  std::shared_ptr<const ActionDecoder> replaced;
  {
    std::unique_lock lock(mutex_);
    auto& slot = decoders_[std::move(type_id)];
    replaced = std::exchange(slot, std::move(fresh));
  }
  // `replaced` is released here, outside the lock, so a decoder's destructor never runs under it.
}

bool ActionRegistry::contains(std::string_view type_id) const {
  std::shared_lock lock(mutex_);
  return decoders_.find(type_id) != decoders_.end();
}

std::size_t ActionRegistry::size() const {
  std::shared_lock lock(mutex_);
  return decoders_.size();
}

DecodeResult ActionRegistry::decode(std::string_view type_id, std::span<const std::uint8_t> payload) const {
  std::shared_ptr<const ActionDecoder> decoder;
  {
    std::shared_lock lock(mutex_);
    auto it = decoders_.find(type_id);
    if (it != decoders_.end()) decoder = it->second;
  }
  // The decoder runs without the lock: a slow decode must not hold up registration or other decodes.
  if (!decoder || !*decoder) return tl::unexpected(ActionError::unknown_type(std::string(type_id)));
  return (*decoder)(payload);
}

}  // namespace kesp_actions
