// libFuzzer entry for the loader: any input must load or fail with an error, never crash. A
// document that loads must also read, save, load again and merge into an empty document. The input
// is tried as a whole file and, so that mutations get past the checksum, as the payload of an
// uncompressed file sealed with a correct one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes.h"
#include "crdt/document.h"

namespace {

void walk(const crdt::Document& doc, const crdt::ObjId& obj, int depth) {
  if (depth > 64) return;
  auto type = doc.object_type(obj);
  if (!type) return;
  if (*type == crdt::ObjType::List) {
    const auto n = doc.length(obj).value_or(0);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = doc.get(obj, i);
      if (v && *v) {
        if (const auto* ref = std::get_if<crdt::ObjectRef>(&**v)) walk(doc, ref->id, depth + 1);
      }
    }
    return;
  }
  const auto keys = doc.keys(obj);
  if (!keys) return;
  for (const auto& key : *keys) {
    const auto values = doc.get_all(obj, key);
    if (!values) continue;
    for (const auto& v : *values) {
      if (const auto* ref = std::get_if<crdt::ObjectRef>(&v)) walk(doc, ref->id, depth + 1);
    }
  }
}

std::vector<std::uint8_t> seal(std::span<const std::uint8_t> payload) {
  using crdt::detail::put_varint;
  std::vector<std::uint8_t> out = {'K', 'C', 'R', 'D', 'T', 0x0D, 0x0A, 0x1A};
  put_varint(out, 1);
  out.push_back(0);
  put_varint(out, payload.size());
  put_varint(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  const auto digest = crdt::detail::sha256(out);
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

void check(std::span<const std::uint8_t> bytes) {
  auto doc = crdt::Document::load(bytes);
  if (!doc) return;
  walk(*doc, crdt::ROOT, 0);
  const auto saved = doc->save();
  auto again = crdt::Document::load(saved);
  if (!again) __builtin_trap();
  crdt::Document empty;
  if (!empty.merge(*doc)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check(input);
  check(seal(input));
  return 0;
}
