// The parts of a document shared by its in-memory operations (document.cpp) and its file format
// (storage.cpp): the change log with its heads and per-actor clocks, and the lazily built state.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "change.h"
#include "crdt/document.h"
#include "state.h"

namespace crdt::detail {

struct ChangeHashHasher {
  std::size_t operator()(const ChangeHash& h) const {
    std::size_t v = 0;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v;
  }
};

struct ActorClock {
  std::uint64_t seq = 0;     // last sequence number seen
  std::uint64_t max_op = 0;  // greatest operation counter of the actor's changes
};

enum class ChangeFault { None, MissingDependency, Conflict, BadCounters };

// The changes of a document in an order where dependencies come first. Changes are immutable and
// shared, so copying a history (a fork) copies pointers, not operations.
struct History {
  std::vector<ChangePtr> log;
  std::unordered_map<ChangeHash, std::uint32_t, ChangeHashHasher> index;
  Heads heads;
  std::map<ActorId, ActorClock> clocks;
  std::uint64_t max_op = 0;

  bool contains(const ChangeHash& hash) const { return index.contains(hash); }
  // Whether `change` may follow the changes that `clocks` describes, all of whose dependencies
  // `known` accepts.
  template <class Known>
  static ChangeFault check(const Change& change, const std::map<ActorId, ActorClock>& clocks, Known&& known) {
    for (const auto& dep : change.deps) {
      if (!known(dep)) return ChangeFault::MissingDependency;
    }
    ActorClock clock;
    if (auto it = clocks.find(change.actors[0]); it != clocks.end()) clock = it->second;
    if (change.seq <= clock.seq) return ChangeFault::Conflict;
    if (change.seq != clock.seq + 1) return ChangeFault::MissingDependency;
    if (change.op_count == 0 || change.start_op <= clock.max_op || change.start_op == 0 ||
        change.start_op >= kMaxCounter || change.op_count >= kMaxCounter - change.start_op)
      return ChangeFault::BadCounters;
    return ChangeFault::None;
  }
  // Appends a change that `check` accepted.
  void add(ChangePtr change);
};

// Everything a document holds; `Document::Impl` is this under the name the public header declares.
struct DocumentCore {
  ActorId self;
  History history;
  // Built on first use, so that a fork or a freshly loaded document that is only saved or merged
  // never replays its history.
  mutable std::unique_ptr<State> state;
  // The open transaction; its operations are already applied to `state`.
  std::optional<OpEncoder> tx;
  std::uint64_t tx_start = 0;
  // A `Transaction` is open: commits wait for it, and merges are refused.
  bool held = false;

  State& st() const;
  // Closes the open transaction as one change, unless a `Transaction` holds it.
  void commit();
  // Turns the open transaction into a change even while a `Transaction` holds it.
  void commit_now();
  // Drops the open transaction's operations and the state they were applied to.
  void discard();
};

}  // namespace crdt::detail

namespace crdt {

struct Document::Impl : detail::DocumentCore {};

}  // namespace crdt
