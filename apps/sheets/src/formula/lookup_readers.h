// The lookups of a kept evaluation (VLOOKUP, HLOOKUP, MATCH written over a cell or range), grouped by
// the table they read, with the key each read it with at its last evaluation: a change inside a table
// then finds the lookups whose result it can change without visiting the others.
//
// An exact lookup's result can change only when a changed row's key (the cell in the searched line)
// equals the lookup's key before or after the change: its first match, and the row its result is read
// from, are otherwise where they were. An approximate lookup is taken to change with any cell of its
// table. The keys are matched loosely (numbers by value, everything by lower-cased display text), so
// the lookups found are those that can change and possibly a few more, never fewer.
//
//   LookupReaders lookups;
//   lookups.add(CellRange{0, 0, 1, 9999}, CellRef{3, 0});      // D1 reads A1:B10000 as a table
//   lookups.take(notes);                                     // what D1's evaluation noted
//   lookups.for_each_affected({1, 0}, key_values, [](CellRef reader) { ... });  // B1 changed
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/cell_values.h"
#include "formula/evaluator.h"
#include "formula/range_index.h"
#include "model/cell_ref.h"
#include "model/cell_value.h"

namespace sheets::formula {

class LookupReaders {
 public:
  // One more (or one fewer) lookup of a formula cell reading the table.
  void add(const model::CellRange& table, model::CellRef reader);
  void remove(const model::CellRange& table, model::CellRef reader);
  bool empty() const { return readers_.size() == 0; }
  bool in_table(model::CellRef cell) const;

  // Takes in the keys noted by one evaluation: a reader noted there replaces what it noted before.
  void take(std::span<const LookupNote> notes);
  // Forgets every noted key, before an evaluation of every cell notes them again.
  void forget_keys();

  // Starts a pass of `for_each_affected` over the changes of one evaluation: approximate lookups, which
  // any change reaches, are named once per pass.
  void begin_filter() const { ++filter_; }
  // Calls `fn(model::CellRef reader)` for the lookups whose result may change with the cell, where
  // `key_values(model::CellRef key_cell)` gives the value a row's key cell had and has now
  // (`std::pair<model::CellValue, model::CellValue>`). A reader may be named more than once.
  template <class KeyValues, class Fn>
  void for_each_affected(model::CellRef cell, KeyValues&& key_values, Fn&& fn) const {
    tables_.clear();
    readers_.for_each_range(cell, [&](const model::CellRange& table) { tables_.push_back(table); });
    for (const model::CellRange& table : tables_) {
      for (const LookupKind kind : {LookupKind::Vertical, LookupKind::Horizontal, LookupKind::Match}) {
        const auto group = groups_.find(GroupKey{table, kind});
        if (group == groups_.end()) {
          continue;
        }
        const auto key_cell = key_cell_of(table, kind, cell);
        if (!key_cell) {
          continue;
        }
        const auto [before, after] = key_values(*key_cell);
        visit_group(group->second, before, after, fn);
      }
    }
  }

  // Calls `fn(model::CellRef reader)` for each lookup reading a table that holds the cell.
  template <class Fn>
  void for_each_reader(model::CellRef cell, Fn&& fn) const {
    readers_.for_each_reader(cell, fn);
  }
  void clear();

 private:
  struct GroupKey {
    model::CellRange table;
    LookupKind kind;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
  };
  struct GroupKeyHash {
    std::size_t operator()(const GroupKey& key) const noexcept {
      return CellRangeHash{}(key.table) * 3 + static_cast<std::size_t>(key.kind);
    }
  };
  // A noted key, valid while its reader's latest notes are those of the same evaluation.
  struct Entry {
    model::CellRef reader;
    std::uint32_t epoch;
  };
  struct Group {
    std::unordered_map<model::CellRef, std::uint32_t, CellRefHash> epoch_of;
    std::unordered_map<double, std::vector<Entry>> by_number;
    std::unordered_map<std::string, std::vector<Entry>> by_text;
    std::vector<Entry> approximate;
    std::size_t entries = 0;  // valid or not
    mutable std::uint32_t approximate_seen = 0;  // the pass that last named the approximate ones
  };

  // The cell in the searched line that decides whether a changed cell's row is matched; nothing when
  // the lookup never reads the cell.
  static std::optional<model::CellRef> key_cell_of(const model::CellRange& table, LookupKind kind,
                                                   model::CellRef cell);
  bool valid(const Group& group, const Entry& entry) const {
    const auto it = group.epoch_of.find(entry.reader);
    return it != group.epoch_of.end() && it->second == entry.epoch;
  }
  template <class Fn>
  void visit_entries(const Group& group, const std::vector<Entry>& entries, Fn& fn) const {
    for (const Entry& entry : entries) {
      if (valid(group, entry)) {
        fn(entry.reader);
      }
    }
  }
  template <class Fn>
  void visit_group(const Group& group, const model::CellValue& before, const model::CellValue& after, Fn& fn) const {
    if (group.approximate_seen != filter_) {
      group.approximate_seen = filter_;
      visit_entries(group, group.approximate, fn);
    }
    for (const model::CellValue* value : {&before, &after}) {
      if (value == &after && before == after) {
        break;
      }
      if (const auto number = key_number(*value)) {
        if (const auto it = group.by_number.find(*number); it != group.by_number.end()) {
          visit_entries(group, it->second, fn);
        }
      }
      if (const auto it = group.by_text.find(key_text(*value)); it != group.by_text.end()) {
        visit_entries(group, it->second, fn);
      }
    }
  }
  // The forms under which a key is filed: its number (-0 as 0; none for not-a-number or a value that
  // does not convert) and its ASCII-lower-cased display text.
  static std::optional<double> key_number(const model::CellValue& value);
  static std::string key_text(const model::CellValue& value);
  void compact(Group& group);

  RangeIndex readers_;
  std::unordered_map<GroupKey, Group, GroupKeyHash> groups_;
  std::uint32_t epoch_ = 0;
  mutable std::uint32_t filter_ = 0;
  mutable std::vector<model::CellRange> tables_;
};

}  // namespace sheets::formula
