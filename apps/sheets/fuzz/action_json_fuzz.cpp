// libFuzzer entry for the JSON form of actions and operations: any text must decode or fail with an
// error, never crash. A decoded record must write back to a text that decodes to the same record. A
// decoded action is then applied to the sample workbook: a refusal must leave the heads as they were,
// and whatever it wrote must read back through every reader of the window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "actions/action_json.h"
#include "actions/apply.h"
#include "fuzz_workbook.h"

namespace {

using namespace sheets;

crdt::Document& base() {
  static crdt::Document doc = fuzzing::sample_workbook();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto operation = actions::decode_sheets_operation(input)) {
    std::string text;
    operation->serialize_json(text);
    auto again = actions::decode_sheets_operation(text);
    if (!again || *again != *operation) __builtin_trap();
  }

  auto action = actions::decode_sheets_action(input);
  if (!action) return 0;
  std::string text;
  action->serialize_json(text);
  auto again = actions::decode_sheets_action(text);
  if (!again || *again != *action) __builtin_trap();
  (void)action->debug_fmt();

  crdt::Document doc = base().fork_with_actor(crdt::ActorId{});
  const crdt::Heads before = doc.heads();
  const actions::ActionResult applied = actions::apply_sheets_action(doc, *action);
  if (!applied && doc.heads() != before) __builtin_trap();
  fuzzing::read_workbook(doc);
  return 0;
}
