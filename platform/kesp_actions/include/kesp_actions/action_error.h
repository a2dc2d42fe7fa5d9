// Why an action could not be decoded, encoded or applied.
//
// One value per failure, in a fixed set of kinds. The display text is what callers show to the user:
// `Refused` displays its validation message bare, because status texts embed it as they are
// ("Could not apply import: " followed by the message); the other kinds name what failed.
//
//   auto err = kesp_actions::ActionError::refused("sheet name is empty");
//   err.display();   // "sheet name is empty"
#pragma once

#include <crdt/document.h>

#include <string>
#include <utility>
#include <variant>

namespace kesp_actions {

class ActionError {
 public:
  // The change-tracked document refused a read or write.
  struct Document {
    crdt::Error error;
    friend bool operator==(const Document&, const Document&) = default;
  };
  // No decoder is registered under this type id.
  struct UnknownType {
    std::string type_id;
    friend bool operator==(const UnknownType&, const UnknownType&) = default;
  };
  // A payload is not the encoded form of an action of this type; `source` is the reader's message.
  struct Decode {
    std::string type_id;
    std::string source;
    friend bool operator==(const Decode&, const Decode&) = default;
  };
  // A value could not be written out; `source` is the writer's message.
  struct Encode {
    std::string source;
    friend bool operator==(const Encode&, const Encode&) = default;
  };
  // Validation refused the action; `message` is the validation message.
  struct Refused {
    std::string message;
    friend bool operator==(const Refused&, const Refused&) = default;
  };

  using Kind = std::variant<Document, UnknownType, Decode, Encode, Refused>;

  // Implicit from each kind, so `return ActionError::Refused{msg};` reads as what it is.
  ActionError(Document e) : kind_(std::move(e)) {}     // NOLINT(google-explicit-constructor)
  ActionError(UnknownType e) : kind_(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  ActionError(Decode e) : kind_(std::move(e)) {}       // NOLINT(google-explicit-constructor)
  ActionError(Encode e) : kind_(std::move(e)) {}       // NOLINT(google-explicit-constructor)
  ActionError(Refused e) : kind_(std::move(e)) {}      // NOLINT(google-explicit-constructor)

  static ActionError document(crdt::Error error) { return Document{std::move(error)}; }
  static ActionError unknown_type(std::string type_id) { return UnknownType{std::move(type_id)}; }
  static ActionError decode(std::string type_id, std::string source) {
    return Decode{std::move(type_id), std::move(source)};
  }
  static ActionError encode(std::string source) { return Encode{std::move(source)}; }
  static ActionError refused(std::string message) { return Refused{std::move(message)}; }

  const Kind& kind() const { return kind_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind_);
  }

  // The text shown to the user.
  std::string display() const;

  friend bool operator==(const ActionError&, const ActionError&) = default;

 private:
  Kind kind_;
};

}  // namespace kesp_actions
