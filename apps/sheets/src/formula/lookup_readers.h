// The lookups of a kept evaluation (VLOOKUP, HLOOKUP, MATCH written over a cell or range), grouped by
// the table they read, with the key each read it with at its last evaluation: a change inside a table
// then finds the lookups whose result it can change without visiting the others.
//
// An exact lookup's result can change only when a changed row's key (the cell in the searched line)
// equals the lookup's key before or after the change: its first match, and the row its result is read
// from, are otherwise where they were. An approximate lookup over an ascending line, of a number key,
// can change only when its key lies between the greatest number before the changed row and the
// greatest of the row's key before and after the change and of the next key after it; where the line
// holds anything but numbers there, and for other approximate lookups, any change of the table counts.
// The keys are matched loosely (numbers by value, everything by lower-cased display text), so the
// lookups found are those that can change and possibly a few more, never fewer.
//
//   LookupReaders lookups;
//   lookups.add(CellRange{0, 0, 1, 9999}, CellRef{3, 0});      // D1 reads A1:B10000 as a table
//   lookups.take(notes);                                     // what D1's evaluation noted
//   lookups.for_each_affected({1, 0}, key_values, [](CellRef reader) { ... });  // B1 changed
#pragma once

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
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
#include "model/line_change.h"

namespace sheets::formula {

class LookupReaders {
 public:
  // One more (or one fewer) lookup of a formula cell reading the table.
  void add(const model::CellRange& table, model::CellRef reader);
  void remove(const model::CellRange& table, model::CellRef reader);
  bool empty() const { return readers_.size() == 0; }
  // About how many lookups are held: the readings added less those removed.
  std::size_t readings() const { return readings_; }
  bool in_table(model::CellRef cell) const;

  // Takes in the keys noted by one evaluation: a reader noted there replaces what it noted before.
  void take(std::span<const LookupNote> notes);
  // Forgets every noted key, before an evaluation of every cell notes them again.
  void forget_keys();
  // Takes the keys that `source` holds for lookups whose cells a row or column change moved, for the
  // same lookups at their new places; the tables held are those of the moved formulas already. The
  // keys of a lookup whose cell is deleted, or whose table the change inserts into or deletes from, are
  // left out: such a lookup is evaluated again, which notes its keys anew.
  void take_moved_keys(const LookupReaders& source, const model::LineChange& change);

  // Starts a pass of `for_each_affected` over the changes of one evaluation: approximate lookups, which
  // any change reaches, are named once per pass.
  void begin_filter() const {
    ++filter_;
    pending_groups_.clear();
  }
  // Calls `fn(model::CellRef reader)` for the lookups whose result may change with the cell, where
  // `key_values(model::CellRef key_cell)` gives the value a row's key cell had and has now
  // (`std::pair<model::CellValue, model::CellValue>`). A reader may be named more than once. The
  // approximate lookups over ascending lines are named by `for_each_affected_ascending` at the end of
  // the pass.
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
        if (!group->second.ascending.empty()) {
          if (group->second.pending_pass != filter_) {
            group->second.pending_pass = filter_;
            group->second.pending.clear();
            pending_groups_.push_back(&*group);
          }
          group->second.pending.push_back(*key_cell);
        }
      }
    }
  }

  // One populated cell of a searched line, or one cleared by the change: its position in the line, its
  // value now and before the change.
  struct LineCell {
    std::uint64_t position;
    model::CellValue now;
    model::CellValue before;
  };
  // Ends a pass: calls `fn(model::CellRef reader)` for the approximate lookups over ascending lines
  // that the pass's changes can reach, where `line_cells(const model::CellRange& line)` gives the
  // line's cells (`std::vector<LineCell>`, in any order).
  template <class LineCells, class Fn>
  void for_each_affected_ascending(LineCells&& line_cells, Fn&& fn) const {
    for (const auto* item : pending_groups_) {
      const Group& group = item->second;
      const model::CellRange line = search_line(item->first.table, item->first.kind);
      std::vector<LineCell> cells = line_cells(line);
      std::vector<std::uint64_t> changed;
      for (const model::CellRef cell : group.pending) {
        changed.push_back(line.position_of(cell.col, cell.row));
      }
      visit_ascending(group, std::move(cells), std::move(changed), fn);
    }
    pending_groups_.clear();
  }

  // Calls `fn(model::CellRef reader)` for each lookup reading a table that holds the cell.
  template <class Fn>
  void for_each_reader(model::CellRef cell, Fn&& fn) const {
    readers_.for_each_reader(cell, fn);
  }
  void clear();
  // The keys kept, stale ones included: they follow the number of lookups, not of their evaluations.
  std::size_t kept_keys() const;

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
  // The keys noted under one key (or the approximate lookups). Its stale entries are dropped whenever
  // it has doubled since they last were: the lookups of an edited row note the same key on every edit,
  // and each edit visits the whole list.
  struct Bucket {
    std::vector<Entry> entries;
    std::size_t prune_at = 8;
  };
  struct Group {
    std::unordered_map<model::CellRef, std::uint32_t, CellRefHash> epoch_of;
    std::unordered_map<double, Bucket> by_number;
    std::unordered_map<std::string, Bucket> by_text;
    // Approximate lookups over ascending lines of number keys, by key (pruned as a bucket is); the
    // other approximate ones.
    std::multimap<double, Entry> ascending;
    std::size_t ascending_prune_at = 8;
    Bucket approximate;
    std::size_t entries = 0;  // valid or not
    // The key cells changed in the current pass, for the ascending lookups.
    mutable std::vector<model::CellRef> pending;
    mutable std::uint32_t pending_pass = 0;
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
  void visit_entries(const Group& group, const Bucket& bucket, Fn& fn) const {
    for (const Entry& entry : bucket.entries) {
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
  // Adds the entry to the bucket (to the ascending ones at `key`), first dropping stale entries there
  // when the list has doubled since they last were dropped.
  void note(Group& group, Bucket& bucket, const Entry& entry);
  void note_ascending(Group& group, double key, const Entry& entry);
  std::size_t prune(const Group& group, Bucket& bucket) const;
  std::size_t prune_ascending(Group& group) const;
  void compact(Group& group);
  static model::CellRange search_line(const model::CellRange& table, LookupKind kind);

  // The ascending lookups whose key k can see a changed position p move its result: every non-empty
  // cell before p at most k (k at least their greatest, `low`), and k below the greatest of p's values
  // and of the first non-empty cell after p as it was (`high`, none when there is no such cell). Any
  // value that is not a number on the way makes every ascending lookup count.
  template <class Fn>
  void visit_ascending(const Group& group, std::vector<LineCell> cells, std::vector<std::uint64_t> changed,
                       Fn& fn) const {
    std::sort(cells.begin(), cells.end(), [](const LineCell& a, const LineCell& b) { return a.position < b.position; });
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    const auto number = [](const model::CellValue& value) -> std::optional<double> {
      const auto* x = std::get_if<double>(&value);
      return x != nullptr && !std::isnan(*x) ? std::optional(*x) : std::nullopt;
    };
    const auto empty = [](const model::CellValue& value) { return std::holds_alternative<model::Empty>(value); };
    const auto visit_range = [&](auto from, auto to) {
      for (auto it = from; it != to; ++it) {
        if (valid(group, it->second)) {
          fn(it->second.reader);
        }
      }
    };
    std::optional<double> low;  // the greatest number so far before the changed position
    std::size_t next = 0;
    for (const std::uint64_t at : changed) {
      for (; next < cells.size() && cells[next].position < at; ++next) {
        if (empty(cells[next].now)) {
          continue;
        }
        const auto x = number(cells[next].now);
        if (!x) {
          visit_range(group.ascending.begin(), group.ascending.end());
          return;
        }
        low = low ? std::max(*low, *x) : *x;
      }
      std::optional<double> high;
      bool unbounded = true;
      bool plain = true;
      const auto raise = [&](const model::CellValue& value) {
        if (empty(value)) {
          return;
        }
        const auto x = number(value);
        plain = plain && x.has_value();
        if (x) {
          high = high ? std::max(*high, *x) : *x;
        }
      };
      std::size_t after = next;
      if (after < cells.size() && cells[after].position == at) {
        raise(cells[after].now);
        raise(cells[after].before);
        ++after;
      }
      for (; after < cells.size(); ++after) {
        if (!empty(cells[after].before)) {
          raise(cells[after].before);
          unbounded = false;
          break;
        }
      }
      if (!plain) {
        visit_range(group.ascending.begin(), group.ascending.end());
        return;
      }
      const auto from = low ? group.ascending.lower_bound(*low) : group.ascending.begin();
      const auto to = unbounded || !high ? group.ascending.end() : group.ascending.lower_bound(*high);
      if (low && high && !unbounded && *high <= *low) {
        continue;
      }
      visit_range(from, to);
    }
  }

  RangeIndex readers_;
  std::size_t readings_ = 0;
  std::unordered_map<GroupKey, Group, GroupKeyHash> groups_;
  std::uint32_t epoch_ = 0;
  mutable std::uint32_t filter_ = 0;
  mutable std::vector<model::CellRange> tables_;
  mutable std::vector<const std::pair<const GroupKey, Group>*> pending_groups_;
};

}  // namespace sheets::formula
