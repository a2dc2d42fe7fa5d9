// An action decoded into something that can be applied: the interface that each application
// implements for its own action type and that the executor applies to the document.
//
// The operations, in this order: a debug text of the action; apply it to the document (validate, then
// write; a refusal writes nothing); and the version of the payload schema the action was read with,
// which the executor hands to the transport with the record (0 is the first schema).
//
//   struct Rename final : kesp_actions::TypedAction { ... };
//   std::unique_ptr<kesp_actions::TypedAction> a = std::make_unique<Rename>(...);
//   a->apply(doc);   // tl::expected<void, ActionError>
#pragma once

#include <crdt/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "kesp_actions/action_error.h"

namespace kesp_actions {

class TypedAction {
 public:
  virtual ~TypedAction() = default;

  virtual std::string debug_text() const = 0;
  virtual tl::expected<void, ActionError> apply(crdt::Document& doc) const = 0;
  virtual std::uint32_t schema_version() const = 0;

 protected:
  TypedAction() = default;
  TypedAction(const TypedAction&) = default;
  TypedAction& operator=(const TypedAction&) = default;
};

using TypedActionPtr = std::unique_ptr<TypedAction>;

}  // namespace kesp_actions
