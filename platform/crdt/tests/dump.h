// A text rendering of everything a document shows through its read interface: every key with all of
// its concurrent values in order, every list element, every object's id text. Two documents that
// render the same read the same everywhere.
#pragma once

#include <charconv>
#include <string>

#include "crdt/document.h"

namespace crdt::testing {

// Each alternative gets its own prefix so values of different kinds never render alike: signed 5
// is "i5", unsigned 5 is "u5", and strings are quoted. Doubles use std::to_chars' shortest form
// that reads back to the same value, so 2.5 becomes "f2.5".
inline std::string scalar_text(const Scalar& s) {
  struct V {
    std::string operator()(const Null&) const { return "null"; }
    std::string operator()(const std::string& t) const { return "\"" + t + "\""; }
    std::string operator()(std::int64_t v) const { return "i" + std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return "u" + std::to_string(v); }
    std::string operator()(double v) const {
      char buf[32];
      return "f" + std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const Bytes& b) const { return "bytes" + std::to_string(b.size()); }
    std::string operator()(const Counter& c) const { return "counter" + std::to_string(c.value); }
    std::string operator()(const Timestamp& t) const { return "ts" + std::to_string(t.millis); }
  };
  return std::visit(V{}, s);
}

// Declared ahead because dump_value and dump_object call each other to descend into nested
// objects.
inline void dump_object(const Document& doc, const ObjId& obj, std::string& out, int depth = 0);

inline void dump_value(const Document& doc, const Value& v, std::string& out, int depth) {
  if (const auto* s = std::get_if<Scalar>(&v)) {
    out += scalar_text(*s);
    return;
  }
  const auto& ref = std::get<ObjectRef>(v);
  out += ref.id.to_text();
  dump_object(doc, ref.id, out, depth + 1);
}

inline void dump_object(const Document& doc, const ObjId& obj, std::string& out, int depth) {
  const auto type = doc.object_type(obj).value();
  out += type == ObjType::List ? "[" : "{";
  // Lists print each element followed by a comma, so a list holding "x" renders as ["x",] and an
  // empty one as []. Maps print key= and then every concurrent value in get_all order, each
  // followed by |, as in {k=i1|i2|,}.
  if (type == ObjType::List) {
    const auto n = doc.length(obj).value();
    for (std::size_t i = 0; i < n; ++i) {
      // Every index below length is expected to hold a value, so both the result and the optional
      // are dereferenced.
      dump_value(doc, **doc.get(obj, i), out, depth);
      out += ",";
    }
  } else {
    const std::vector<std::string> keys = doc.keys(obj).value();
    for (const auto& key : keys) {
      out += key + "=";
      const std::vector<Value> values = doc.get_all(obj, key).value();
      for (const auto& v : values) {
        dump_value(doc, v, out, depth);
        out += "|";
      }
      out += ",";
    }
  }
  out += type == ObjType::List ? "]" : "}";
}

inline std::string dump(const Document& doc) {
  std::string out;
  dump_object(doc, ROOT, out);
  return out;
}

// Every byte of the id equals n, so distinct n give distinct actors.
inline ActorId actor(std::uint8_t n) {
  ActorId a;
  a.bytes.fill(n);
  return a;
}

}  // namespace crdt::testing
