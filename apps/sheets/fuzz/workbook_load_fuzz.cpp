// libFuzzer entry for a workbook document as the window loads it: whatever the document holds, the
// readers of sheets, cells, charts, comments and settings and the end of the opening phase must read it
// or skip what they cannot read, never crash.
//
// An input whose first byte is even is a saved document (the rest of the bytes), loaded as a file is.
// Saved documents are sealed with a checksum, so most mutations of them stop at the loader; an odd first
// byte therefore reads the rest as a program of writes into two copies of the sample workbook (any key,
// among them every key of the layout, any kind of value, at any map or list of either copy), which are
// then merged, so the readers also meet wrong kinds, odd keys and concurrent values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "doc/layout_keys.h"
#include "doc/persistence_state.h"
#include "doc/workbook_open.h"
#include "fuzz_workbook.h"

namespace {

using namespace sheets;

crdt::Document& base() {
  static crdt::Document doc = fuzzing::sample_workbook();
  return doc;
}

const std::string_view kKeys[] = {
    doc::keys::kWorkbook, doc::keys::kSheets, doc::keys::kActive, doc::keys::kSettings, doc::keys::kResourceId,
    doc::keys::kName, doc::keys::kColor, doc::keys::kCells, doc::keys::kCharts, doc::keys::kComments,
    doc::keys::kCommentReplies, doc::keys::kRaw, doc::keys::kFormat, doc::keys::kTitle, doc::keys::kKind,
    doc::keys::kFirstColumn, doc::keys::kFirstRow, doc::keys::kLastColumn, doc::keys::kLastRow, doc::keys::kAuthor,
    doc::keys::kBody, doc::keys::kResolved, doc::keys::kNestedReplies, doc::keys::kParentId, doc::keys::kCurrency,
    doc::keys::kDateFormat, doc::keys::kTimeFormat, "0,0", "1,2", "+1,02", "16383,1048575", "4294967295,0", "1,",
    ",1", "c1", "r1",
};
const std::string_view kTexts[] = {
    "", "general", "currency:EUR", "currency:XYZ", "date:Long", "time:H12", "percent", "text", "column", "line",
    "=A1+1", "=SUM(A1:B3)", "'007", "Sheet1", "EUR", "Long", "H12", "\xff", "1@0101010101010101",
};

crdt::Scalar scalar(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return crdt::Null{};
    case 1: return in.ConsumeIntegral<std::int64_t>();
    case 2: return static_cast<std::int64_t>(in.ConsumeIntegralInRange(-2, 20));
    case 3: return in.ConsumeIntegral<std::uint64_t>();
    case 4: return in.ConsumeFloatingPoint<double>();
    case 5: return in.ConsumeBool();
    case 6: return crdt::Counter{in.ConsumeIntegral<std::int64_t>()};
    case 7: return in.ConsumeRandomLengthString(24);
    case 8: return crdt::Bytes{1, 2, 3};
    default: return std::string(in.PickValueInArray(kTexts));
  }
}

void collect(const crdt::Document& doc, const crdt::ObjId& obj, std::vector<crdt::ObjId>& out, int depth) {
  out.push_back(obj);
  if (depth > 8 || out.size() > 512) return;
  auto type = doc.object_type(obj);
  if (!type) return;
  auto visit = [&](const std::optional<crdt::Value>& value) {
    if (value) {
      if (const auto* ref = std::get_if<crdt::ObjectRef>(&*value)) collect(doc, ref->id, out, depth + 1);
    }
  };
  if (*type == crdt::ObjType::List) {
    const std::size_t n = doc.length(obj).value_or(0);
    for (std::size_t i = 0; i < n && i < 64; ++i) {
      if (auto v = doc.get(obj, i)) visit(*v);
    }
    return;
  }
  if (auto keys = doc.keys(obj)) {
    for (const auto& key : *keys) {
      if (auto v = doc.get(obj, key)) visit(*v);
    }
  }
}

// `objects` holds the maps and lists of the copy; what a write creates joins it.
void write_one(crdt::Document& doc, std::vector<crdt::ObjId>& objects, FuzzedDataProvider& in) {
  const crdt::ObjId obj = objects[in.ConsumeIntegralInRange<std::size_t>(0, objects.size() - 1)];
  const auto type = doc.object_type(obj);
  if (!type) return;
  const int op = in.ConsumeIntegralInRange(0, 3);
  if (*type == crdt::ObjType::List) {
    const std::size_t n = doc.length(obj).value_or(0);
    const std::size_t index = in.ConsumeIntegralInRange<std::size_t>(0, n);
    if (op == 0 && n > 0) {
      (void)doc.delete_index(obj, index % n);
    } else if (op == 1) {
      if (auto made = doc.insert_object(obj, index, in.ConsumeBool() ? crdt::ObjType::Map : crdt::ObjType::List)) {
        objects.push_back(*made);
      }
    } else {
      (void)doc.insert(obj, index, scalar(in));
    }
    return;
  }
  const std::string key = in.ConsumeBool() ? std::string(in.PickValueInArray(kKeys)) : in.ConsumeRandomLengthString(12);
  if (op == 0) {
    (void)doc.delete_key(obj, key);
  } else if (op == 1) {
    if (auto made = doc.put_object(obj, key, in.ConsumeBool() ? crdt::ObjType::Map : crdt::ObjType::List)) {
      objects.push_back(*made);
    }
  } else {
    (void)doc.put(obj, key, scalar(in));
  }
}

void open_and_read(crdt::Document& doc) {
  fuzzing::read_workbook(doc);
  doc::PersistenceState state;
  (void)doc::finish_workbook_open(state, doc, doc.heads());
  fuzzing::read_workbook(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    auto doc = crdt::Document::load(std::span<const std::uint8_t>(data + 1, size - 1));
    if (doc) open_and_read(*doc);
    return 0;
  }

  FuzzedDataProvider in(data + 1, size - 1);
  crdt::ActorId first, second;
  first.bytes.fill(2);
  second.bytes.fill(3);
  crdt::Document copies[2] = {base().fork_with_actor(first),
                              base().fork_with_actor(second)};
  static const std::vector<crdt::ObjId> sample_objects = [] {
    std::vector<crdt::ObjId> out;
    collect(base(), crdt::ROOT, out, 0);
    return out;
  }();
  std::vector<crdt::ObjId> objects[2] = {sample_objects, sample_objects};
  for (int n = 0; n < 48 && in.remaining_bytes() > 0; ++n) {
    const int which = in.ConsumeBool() ? 1 : 0;
    crdt::Document& doc = copies[which];
    write_one(doc, objects[which], in);
    if (in.ConsumeBool()) doc.commit();
  }
  copies[0].commit();
  copies[1].commit();
  if (!copies[0].merge(copies[1])) __builtin_trap();
  open_and_read(copies[0]);
  return 0;
}
