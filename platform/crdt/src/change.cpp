/*
 * Encodes and decodes the column-wise operation section of a change, and hashes a change.
 * OpEncoder appends each operation's fields to eight byte columns (action, object, key, element,
 * predecessors, value tag, integer or length, data) and renumbers actors by first use; finish()
 * joins the columns as an operation count followed by length-prefixed columns. OpCursor::open
 * splits such a section back into column readers, next() decodes one operation per call and
 * validates it, and finished() confirms that nothing is left over. Both sides keep move-to-front
 * lists of recent objects, keys and texts, and must update them in the same order so that place
 * numbers agree.
 */
#include "change.h"

#include <cstring>
#include <limits>

namespace crdt::detail {

bool OpCursor::open(std::span<const std::uint8_t> section, std::size_t actor_count) {
  Reader in(section);
  actor_count_ = actor_count;
  count_ = in.varint();
  // Columns are read in enum order, which is the order finish() writes col_. A single failure
  // check after the loop covers every length read and take.
  for (auto& column : col_) {
    const std::size_t len = in.count(1);
    column = Reader(in.take(len));
  }
  if (in.failed() || !in.at_end()) return false;
  // One action byte per operation.
  return count_ == col_[kAction].remaining();
}

// Actor code 0 stands for the counter-0 id and has no distance. Otherwise the code is actor+1,
// followed by a distance back. For example, with counter 10, code 2 and distance 3, the result is
// actor 1, counter 7. Rejecting distance >= counter keeps every reference at counter 1 or above
// and earlier than the referring operation.
bool OpCursor::ref(Reader& in, std::uint64_t counter, LocalId& out) {
  const std::uint64_t actor = in.varint();
  if (actor == 0) {
    out = {};
    return !in.failed();
  }
  const std::uint64_t distance = in.varint();
  if (in.failed() || actor - 1 >= actor_count_ || distance == 0 || distance >= counter) return false;
  out.actor = static_cast<std::uint32_t>(actor - 1);
  out.counter = counter - distance;
  return true;
}

// Object references: 0-3 a recent object, 4 the root, 5 + actor followed by the distance back.
constexpr std::uint64_t kRootCode = Recent<LocalId>::kSize;
constexpr std::uint64_t kExplicitCode = kRootCode + 1;
// Keys and texts: 0-3 a recent one, otherwise 4 + the length of a literal.
constexpr std::uint64_t kLiteralCode = Recent<std::string>::kSize;

bool OpCursor::obj(std::uint64_t counter, LocalId& out) {
  Reader& in = col_[kObj];
  const std::uint64_t code = in.varint();
  if (in.failed()) return false;
  if (code < kRootCode) {
    // A place not yet filled is rejected, so an early operation cannot read a default-constructed
    // entry.
    if (code >= recent_obj_.count) return false;
    recent_obj_.use(static_cast<std::size_t>(code));
    out = recent_obj_.items[0];
    return true;
  }
  if (code == kRootCode) {
    out = {};
  } else {
    const std::uint64_t distance = in.varint();
    // Example: with counter 9, code 6 and distance 2, the result is actor 1, counter 7.
    if (in.failed() || code - kExplicitCode >= actor_count_ || distance == 0 || distance >= counter) return false;
    out.actor = static_cast<std::uint32_t>(code - kExplicitCode);
    out.counter = counter - distance;
  }
  // An id decoded explicitly, or the root, is moved to the front if it is already listed, else
  // added. This keeps the list in step with add_head on the encoding side.
  const std::size_t place =
      recent_obj_.find([&](const LocalId& r) { return r.counter == out.counter && r.actor == out.actor; });
  if (place < Recent<LocalId>::kSize) {
    recent_obj_.use(place);
  } else {
    recent_obj_.add(out);
  }
  return true;
}

bool OpCursor::next(std::uint64_t counter, DecodedOp& op) {
  const std::uint8_t action = col_[kAction].byte();
  const std::uint8_t kind = action & 0x07;
  // The low three bits hold the kind. Only the insert flag (0x08) and the element-key flag (0x10)
  // may be set above them.
  if (col_[kAction].failed() || kind > static_cast<std::uint8_t>(OpKind::Delete) ||
      (action & ~(0x07 | kInsertFlag | kElemKeyFlag)) != 0)
    return false;
  op.kind = static_cast<OpKind>(kind);
  op.insert = (action & kInsertFlag) != 0;
  op.elem_key = (action & kElemKeyFlag) != 0;
  // An insert must name the element it follows, and it cannot be a delete.
  if (op.insert && (!op.elem_key || op.kind == OpKind::Delete)) return false;

  // The columns are read in the order add_head writes them: object, then key or element, then
  // predecessors, then the value, which only a Put has.
  if (!obj(counter, op.obj)) return false;
  op.key = {};
  op.elem = {};
  if (op.elem_key) {
    if (!ref(col_[kElem], counter, op.elem)) return false;
    if (!op.insert && op.elem.counter == 0) return false;  // only inserts may refer to the head
  } else {
    Reader& keys = col_[kKey];
    const std::uint64_t code = keys.varint();
    if (keys.failed()) return false;
    if (code < kLiteralCode) {
      if (code >= recent_key_.count) return false;
      recent_key_.use(static_cast<std::size_t>(code));
      op.key = recent_key_.items[0];
    } else {
      // The length is checked before take. For example, code 9 takes a 5-byte literal from the key
      // column, right after the code.
      if (code - kLiteralCode > keys.remaining()) return false;
      op.key = as_text(keys.take(static_cast<std::size_t>(code - kLiteralCode)));
      if (!valid_utf8(op.key)) {
        bad_text_ = true;
        return false;
      }
      recent_key_.add(op.key);
    }
  }

  Reader& preds = col_[kPred];
  const std::size_t pred_count = preds.count(2);
  if (preds.failed()) return false;
  op.preds.resize(pred_count);
  for (auto& pred : op.preds) {
    // A predecessor is always a real operation, so counter 0 is refused.
    if (!ref(preds, counter, pred) || pred.counter == 0) return false;
  }

  op.value = {};
  if (op.kind == OpKind::Put) {
    const std::uint8_t tag = col_[kTag].byte();
    if (col_[kTag].failed() || tag > kLastValueTag) return false;
    op.value.tag = static_cast<ValueTag>(tag);
    switch (op.value.tag) {
      case ValueTag::Str: {
        // Text codes live in the int column and their literals in the data column, unlike keys,
        // whose literals follow the code.
        const std::uint64_t code = col_[kInt].varint();
        if (col_[kInt].failed()) return false;
        if (code < kLiteralCode) {
          if (code >= recent_text_.count) return false;
          recent_text_.use(static_cast<std::size_t>(code));
          op.value.data = recent_text_.items[0];
          break;
        }
        if (code - kLiteralCode > col_[kData].remaining()) return false;
        op.value.data = col_[kData].take(static_cast<std::size_t>(code - kLiteralCode));
        if (!valid_utf8(as_text(op.value.data))) {
          bad_text_ = true;
          return false;
        }
        recent_text_.add(op.value.data);
        break;
      }
      case ValueTag::Bytes: {
        const std::uint64_t len = col_[kInt].varint();
        if (col_[kInt].failed() || len > col_[kData].remaining()) return false;
        op.value.data = col_[kData].take(static_cast<std::size_t>(len));
        break;
      }
      case ValueTag::Int:
      case ValueTag::Uint:
      case ValueTag::Counter:
      case ValueTag::Timestamp:
        // number keeps the stored varint unchanged. For Int, Counter and Timestamp, that is the
        // zigzag form the encoder wrote.
        op.value.number = col_[kInt].varint();
        if (col_[kInt].failed()) return false;
        break;
      case ValueTag::F64:
        op.value.data = col_[kData].take(8);
        if (col_[kData].failed()) return false;
        break;
      // Null, False and True carry no payload.
      default: break;
    }
  }
  return true;
}

bool OpCursor::finished() const {
  for (const auto& column : col_) {
    if (column.failed() || !column.at_end()) return false;
  }
  return true;
}

// The author is interned first, so it gets local index 0, which author() and the change's actor
// table rely on.
OpEncoder::OpEncoder(std::uint32_t author) { local(author); }

std::uint32_t OpEncoder::local(std::uint32_t global) {
  // The maximum value marks a document index not yet seen. For example, interning 7 and then 3
  // gives local ids 0 and 1, with globals_ = {7, 3}.
  if (global >= local_of_.size()) local_of_.resize(global + 1, std::numeric_limits<std::uint32_t>::max());
  if (local_of_[global] == std::numeric_limits<std::uint32_t>::max()) {
    local_of_[global] = static_cast<std::uint32_t>(globals_.size());
    globals_.push_back(global);
  }
  return local_of_[global];
}

void OpEncoder::put_ref(ByteChunks& out, std::uint64_t counter, GlobalId id) {
  // This mirrors ref(): counter 0 is a single zero byte. Otherwise the distance counter -
  // id.counter assumes the referenced id is earlier than counter.
  if (id.counter == 0) {
    out.push_back(0);
    return;
  }
  put_varint(out, std::uint64_t{local(id.actor)} + 1);
  put_varint(out, counter - id.counter);
}

void OpEncoder::add_head(std::uint64_t counter, std::uint8_t action, GlobalId obj, std::string_view key,
                         GlobalId elem, std::span<const GlobalId> preds) {
  ++count_;
  const std::uint8_t kind = action & 0x07;
  // made_ counts the kinds MakeMap through MakeTable, which is what Change::made sizes the object
  // index with.
  if (kind >= static_cast<std::uint8_t>(OpKind::MakeMap) && kind <= static_cast<std::uint8_t>(OpKind::MakeTable)) ++made_;
  col_[0].push_back(action);
  const std::size_t place =
      recent_obj_.find([&](const GlobalId& r) { return r.counter == obj.counter && r.actor == obj.actor; });
  if (place < Recent<GlobalId>::kSize) {
    // A place below 4 is a single byte, identical to its varint.
    col_[1].push_back(static_cast<std::uint8_t>(place));
    recent_obj_.use(place);
  } else {
    if (obj.counter == 0) {
      col_[1].push_back(static_cast<std::uint8_t>(kRootCode));
    } else {
      put_varint(col_[1], kExplicitCode + local(obj.actor));
      put_varint(col_[1], counter - obj.counter);
    }
    recent_obj_.add(obj);
  }
  if ((action & kElemKeyFlag) != 0) {
    put_ref(col_[3], counter, elem);
  } else {
    // With a null data column, a key literal is written inline after its code, as the cursor reads
    // it.
    put_text(col_[2], nullptr, recent_key_, key);
  }
  put_varint(col_[4], preds.size());
  for (const auto& pred : preds) put_ref(col_[4], counter, pred);
}

void OpEncoder::add_text(std::uint64_t counter, GlobalId obj, std::string_view key, std::string_view text,
                         std::span<const GlobalId> preds) {
  add_head(counter, static_cast<std::uint8_t>(OpKind::Put), obj, key, {}, preds);
  col_[5].push_back(static_cast<std::uint8_t>(ValueTag::Str));
  // The same columns that add uses for a string Scalar, so the decoder cannot tell the two apart.
  put_text(col_[6], &col_[7], recent_text_, text);
}

void OpEncoder::add(std::uint64_t counter, std::uint8_t action, GlobalId obj, std::string_view key, GlobalId elem,
                    const Scalar* value, std::span<const GlobalId> preds) {
  add_head(counter, action, obj, key, elem, preds);
  // Make and Delete operations write no tag, matching the cursor, which reads a tag only for Put.
  if (value == nullptr) return;
  auto& tags = col_[5];
  auto& ints = col_[6];
  auto& data = col_[7];
  auto tag = [&](ValueTag t) { tags.push_back(static_cast<std::uint8_t>(t)); };
  struct Visitor {
    OpEncoder& self;
    decltype(tag)& put_tag;
    ByteChunks& ints;
    ByteChunks& data;
    void operator()(const Null&) { put_tag(ValueTag::Null); }
    void operator()(const std::string& s) {
      put_tag(ValueTag::Str);
      self.put_text(ints, &data, self.recent_text_, s);
    }
    void operator()(std::int64_t v) {
      put_tag(ValueTag::Int);
      // Zigzag keeps small negative numbers short as varints.
      put_varint(ints, zigzag(v));
    }
    void operator()(std::uint64_t v) {
      put_tag(ValueTag::Uint);
      put_varint(ints, v);
    }
    void operator()(double v) {
      put_tag(ValueTag::F64);
      put_bytes(data, &v, sizeof v);
    }
    void operator()(bool v) { put_tag(v ? ValueTag::True : ValueTag::False); }
    void operator()(const Bytes& b) {
      put_tag(ValueTag::Bytes);
      put_varint(ints, b.size());
      put_bytes(data, b.data(), b.size());
    }
    void operator()(const Counter& c) {
      put_tag(ValueTag::Counter);
      put_varint(ints, zigzag(c.value));
    }
    void operator()(const Timestamp& t) {
      put_tag(ValueTag::Timestamp);
      put_varint(ints, zigzag(t.millis));
    }
  };
  std::visit(Visitor{*this, tag, ints, data}, *value);
}

// A literal goes to `data` when given, else right after its code.
void OpEncoder::put_text(ByteChunks& codes, ByteChunks* data, Recent<std::string_view>& recent, std::string_view text) {
  const std::size_t place = recent.find([&](std::string_view r) { return r == text; });
  if (place < Recent<std::string_view>::kSize) {
    codes.push_back(static_cast<std::uint8_t>(place));
    recent.use(place);
    return;
  }
  put_varint(codes, kLiteralCode + text.size());
  // The recent list keeps a view of the copy inside the column, not of the caller's text, so a
  // later match compares against bytes that outlive the call.
  const std::uint8_t* kept =
      (data != nullptr ? *data : codes).append_whole(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  recent.add(std::string_view(reinterpret_cast<const char*>(kept), text.size()));
}

OpBytes OpEncoder::finish() const {
  // 10 bytes are allowed per varint, the most a 64-bit varint takes.
  std::size_t total = 10;
  for (const auto& column : col_) total += column.size() + 10;
  OpBytes out;
  out.reserve(total);
  put_varint(out, count_);
  for (const auto& column : col_) {
    put_varint(out, column.size());
    const std::size_t at = out.size();
    out.resize(at + column.size());
    column.copy_to(out.data() + at);
  }
  return out;
}

ChangeHash compute_hash(const Change& change) {
  // Only the header fields and the op section are hashed. hash and made are left out; the op count
  // is covered because the section starts with it.
  std::vector<std::uint8_t> head;
  head.reserve(32 + change.actors.size() * 16 + change.deps.size() * 32);
  put_varint(head, change.actors.size());
  for (const auto& actor : change.actors) put_bytes(head, actor.bytes.data(), actor.bytes.size());
  put_varint(head, change.seq);
  put_varint(head, change.start_op);
  put_varint(head, change.deps.size());
  for (const auto& dep : change.deps) put_bytes(head, dep.bytes.data(), dep.bytes.size());
  Sha256 h;
  h.update(head);
  h.update(change.ops);
  return ChangeHash{h.finish()};
}

}  // namespace crdt::detail
