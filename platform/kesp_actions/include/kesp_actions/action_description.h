// One invocable action of a resource, as an application offers it to the suite: its id and title,
// what invoking it does (`DispatchKind`), its arguments and the input prompt derived from them, the
// type id of what it produces, and the encoder that turns what the user gave into an `EncodedAction`.
//
// Encoders are shared: copies of a spec share one callable, which keeps owned copies of its context
// and may run on any thread. An encoder either reads named arguments (`ActionArgs`) or receives one
// text; the text is the argument named "value".
//
//   auto spec = kesp_actions::ActionSpec{.id = "delete", .title = "Delete sheet", ...}.destructive();
//   spec.encoder.encode(kesp_actions::ActionArgs{});
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kesp_actions/dispatch_kind.h"
#include "kesp_actions/encoded_action.h"

namespace kesp_actions {

// The argument that a text encoder receives.
inline constexpr std::string_view value_argument = "value";

struct ActionArgument {
  std::string name{};
  std::string label{};
  bool required = false;
  friend bool operator==(const ActionArgument &, const ActionArgument &) = default;
};

// Named text arguments supplied by whoever invokes a spec.
class ActionArgs {
 public:
  ActionArgs() = default;

  ActionArgs &set_text(std::string name, std::string value);
  // The text given for `name`, or nothing when the argument is absent.
  std::optional<std::string> text(std::string_view name) const;

  friend bool operator==(const ActionArgs &, const ActionArgs &) = default;

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

using ArgsEncoderFn = std::function<EncodedAction(const ActionArgs &)>;
using TextEncoderFn = std::function<EncodedAction(std::string_view)>;

class ActionEncoder {
 public:
  ActionEncoder() = default;  // empty: set one before the action spec is offered
  static ActionEncoder from_args(ArgsEncoderFn fn);
  static ActionEncoder from_text(TextEncoderFn fn);

  explicit operator bool() const { return fn_ != nullptr; }
  bool takes_text() const;

  // A text encoder receives the "value" argument, the empty text when it is absent.
  EncodedAction encode(const ActionArgs &args) const;
  // An argument encoder receives the text as the "value" argument.
  EncodedAction encode_text(std::string_view text) const;

 private:
  using Fn = std::variant<ArgsEncoderFn, TextEncoderFn>;
  explicit ActionEncoder(std::shared_ptr<const Fn> fn) : fn_(std::move(fn)) {}
  std::shared_ptr<const Fn> fn_;
};

// The prompt a surface shows before invoking a spec (`resource::derive_input`).
struct NoInput {
  friend bool operator==(const NoInput &, const NoInput &) = default;
};
struct TextInput {
  std::string argument{};  // the argument that receives the text
  std::string label{};
  std::string placeholder{};
  bool required = true;
  friend bool operator==(const TextInput &, const TextInput &) = default;
};
struct FormInput {
  std::vector<ActionArgument> arguments{};
  std::string placeholder{};
  friend bool operator==(const FormInput &, const FormInput &) = default;
};
using ActionInput = std::variant<NoInput, TextInput, FormInput>;

// How a surface runs an action spec: at once, or through the application's begin / finish / cancel
// lifecycle, which may outlive the invocation (dialogs, background work).
enum class Execution { Immediate, Lifecycle };
// What an invocation hands back to the invoker: nothing, or an outcome (success or a coded failure).
enum class Returns { Nothing, Outcome };

struct ActionSpec {
  std::string id{};
  std::string title{};
  DispatchKind kind = DispatchKind::Document;
  std::vector<ActionArgument> arguments{};
  ActionInput input{};
  std::string type_id{};
  ActionEncoder encoder{};
  bool is_destructive = false;
  // The encoder gives one fixed payload whatever is typed, so a surface may invoke the action spec without
  // prompting.
  bool fixed_payload = false;
  Execution execution_mode = Execution::Immediate;
  Returns return_mode = Returns::Nothing;

  // The action spec, marked: surfaces ask for confirmation before invoking a destructive spec.
  ActionSpec destructive() const &;
  ActionSpec destructive() &&;
  ActionSpec execution(Execution mode) const &;
  ActionSpec execution(Execution mode) &&;
  ActionSpec returns(Returns mode) const &;
  ActionSpec returns(Returns mode) &&;
};

}  // namespace kesp_actions
