/*
 * Keeps, for each table and lookup kind, the keys each formula cell noted at its last evaluation,
 * so that a change inside a table can reach only the lookups it may affect. Each key is filed as
 * an Entry tagged with the epoch of the take call that noted it. A group's epoch_of holds each
 * reader's latest epoch, so noting a reader again makes its older entries stale without searching
 * for them. Stale entries stay until a bucket doubles (prune) or a group outgrows its readers
 * (compact). take_moved_keys rebuilds the groups after a row or column change.
 */
#include "formula/lookup_readers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "formula/conversions.h"
#include "model/ascii.h"

namespace sheets::formula {

using model::CellRange;
using model::CellRef;
using model::CellValue;

void LookupReaders::add(const CellRange& table, CellRef reader) {
  readers_.add(table, reader);
  ++readings_;
}

void LookupReaders::remove(const CellRange& table, CellRef reader) {
  readers_.remove(table, reader);
  // Never drops below zero: a remove with no matching add leaves the count at 0.
  readings_ -= readings_ > 0 ? 1 : 0;
  for (const LookupKind kind : {LookupKind::Vertical, LookupKind::Horizontal, LookupKind::Match}) {
    const auto group = groups_.find(GroupKey{table, kind});
    if (group == groups_.end()) {
      continue;
    }
    // Once no reading of this table is left, every kind's group for it is erased.
    if (!readers_.contains(table)) {
      groups_.erase(group);
      continue;
    }
    // Its keys are noted again when its new formula is evaluated.
    group->second.epoch_of.erase(reader);
  }
}

bool LookupReaders::in_table(CellRef cell) const {
  bool found = false;
  // Visits every table range that holds the cell and does not stop early; any one visit is enough.
  readers_.for_each_range(cell, [&](const CellRange&) { found = true; });
  return found;
}

void LookupReaders::clear() {
  readers_.clear();
  readings_ = 0;
  groups_.clear();
  pending_groups_.clear();
}

std::size_t LookupReaders::kept_keys() const {
  std::size_t kept = 0;
  // Counts stale entries too, since entries is only recounted by compact.
  for (const auto& [key, group] : groups_) kept += group.entries;
  return kept;
}

CellRange LookupReaders::search_line(const CellRange& table, LookupKind kind) {
  // MATCH over a one-row range searches that row; a multi-row MATCH and VLOOKUP search the first
  // column. Example: MATCH over A1:E1 gives A1:E1, and over A1:C9 gives A1:A9.
  if (kind == LookupKind::Horizontal || (kind == LookupKind::Match && table.r0 == table.r1)) {
    return CellRange{table.c0, table.r0, table.c1, table.r0};
  }
  return CellRange{table.c0, table.r0, table.c0, table.r1};
}

void LookupReaders::forget_keys() {
  for (auto& [key, group] : groups_) {
    // Each group is emptied but keeps its place in groups_, so the next take files into it
    // directly.
    group = Group{};
  }
  pending_groups_.clear();
}

void LookupReaders::take_moved_keys(const LookupReaders& source, const model::LineChange& change) {
  groups_.clear();
  pending_groups_.clear();
  // Later takes then use epochs above every copied one, so a moved key can never share an epoch
  // with a newer note.
  epoch_ = std::max(epoch_, source.epoch_);
  for (const auto& [key, group] : source.groups_) {
    const std::optional<CellRange> table = change.move_whole(key.table);
    // A table the change does not move whole has no new range and is skipped, as is one this
    // object no longer reads.
    if (!table || !readers_.contains(*table)) {
      continue;
    }
    Group& moved = groups_[GroupKey{*table, key.kind}];
    moved.epoch_of.reserve(group.epoch_of.size());
    for (const auto& [reader, epoch] : group.epoch_of) {
      // A reader the change deletes has no new cell, so its epoch is dropped.
      if (const std::optional<CellRef> cell = change.move(reader)) {
        moved.epoch_of.emplace(*cell, epoch);
      }
    }
    // A key noted before its reader's latest notes stays stale: its reader keeps its epoch.
    const auto move_bucket = [&](const Bucket& from, Bucket& to) {
      to.entries.reserve(from.entries.size());
      for (const Entry& entry : from.entries) {
        if (const std::optional<CellRef> cell = change.move(entry.reader)) {
          to.entries.push_back(Entry{*cell, entry.epoch});
        }
      }
      to.prune_at = from.prune_at;
      moved.entries += to.entries.size();
    };
    const auto move_buckets = [&](const auto& from, auto& to) {
      to.reserve(from.size());
      for (const auto& [form, bucket] : from) {
        Bucket kept;
        move_bucket(bucket, kept);
        if (!kept.entries.empty()) {
          to.emplace(form, std::move(kept));
        }
      }
    };
    move_bucket(group.approximate, moved.approximate);
    move_buckets(group.by_number, moved.by_number);
    move_buckets(group.by_text, moved.by_text);
    for (const auto& [number, entry] : group.ascending) {
      if (const std::optional<CellRef> cell = change.move(entry.reader)) {
        // Source keys come in ascending order, so hinting at the end keeps insertion cheap and
        // keeps equal keys in their order.
        moved.ascending.emplace_hint(moved.ascending.end(), number, Entry{*cell, entry.epoch});
      }
    }
    moved.ascending_prune_at = group.ascending_prune_at;
    moved.entries += moved.ascending.size();
  }
}

std::optional<double> LookupReaders::key_number(const CellValue& value) {
  const auto number = value_as_number(value);
  if (!number || std::isnan(*number)) {
    return std::nullopt;
  }
  // A key of -0 is filed as 0, so both find the same bucket.
  return *number == 0.0 ? 0.0 : *number;
}

std::string LookupReaders::key_text(const CellValue& value) {
  return model::ascii_lower(value_display_text(value));
}

std::optional<CellRef> LookupReaders::key_cell_of(const CellRange& table, LookupKind kind, CellRef cell) {
  switch (kind) {
    case LookupKind::Vertical:
      // Example: for table A1:B10000, a change at B5 is decided by A5.
      return CellRef{table.c0, cell.row};
    case LookupKind::Horizontal:
      return CellRef{cell.col, table.r0};
    case LookupKind::Match:
      // MATCH searches the range's row when it has one, else its first column.
      if (table.r0 != table.r1 && cell.col != table.c0) {
        return std::nullopt;
      }
      return cell;
  }
  return std::nullopt;
}

void LookupReaders::take(std::span<const LookupNote> notes) {
  // One epoch per take call: every key a reader notes in one evaluation stays valid together.
  ++epoch_;
  for (const LookupNote& note : notes) {
    const auto found = groups_.find(GroupKey{note.table, note.kind});
    Group* group = nullptr;
    if (found != groups_.end()) {
      group = &found->second;
    } else if (readers_.contains(note.table)) {
      group = &groups_[GroupKey{note.table, note.kind}];
    } else {
      continue;  // a table not written as a reference of the formula
    }
    // Replacing the reader's epoch makes everything it noted earlier stale.
    group->epoch_of.insert_or_assign(note.reader, epoch_);
    const Entry entry{note.reader, epoch_};
    if (note.match == LookupMatch::Ascending && std::holds_alternative<double>(note.key) &&
        !std::isnan(std::get<double>(note.key))) {
      note_ascending(*group, std::get<double>(note.key), entry);
    } else if (note.match != LookupMatch::Exact) {
      this->note(*group, group->approximate, entry);
    } else {
      // An exact key that converts is filed by number; its text form is also filed unless it is a
      // finite number. Example: key 5 goes only under 5; key "abc" only under "abc".
      if (const auto number = key_number(note.key)) {
        this->note(*group, group->by_number[*number], entry);
      }
      // A finite number's display text is a text that converts to the same number, so only a cell
      // that converts can equal it.
      const auto* number = std::get_if<double>(&note.key);
      if (number == nullptr || !std::isfinite(*number)) {
        this->note(*group, group->by_text[key_text(note.key)], entry);
      }
    }
    // Example: with 10 readers, the group is compacted once it holds more than 1064 entries.
    if (group->entries > 4 * group->epoch_of.size() + 1024) {
      compact(*group);
    }
  }
}

// Drops the bucket's stale entries; returns how many.
std::size_t LookupReaders::prune(const Group& group, Bucket& bucket) const {
  const std::size_t dropped =
      std::erase_if(bucket.entries, [&](const Entry& entry) { return !valid(group, entry); });
  // The next prune is due at twice the survivors, but never below 8. Example: 20 survivors put it
  // at 40.
  bucket.prune_at = std::max<std::size_t>(Bucket{}.prune_at, 2 * bucket.entries.size());
  return dropped;
}

void LookupReaders::note(Group& group, Bucket& bucket, const Entry& entry) {
  if (bucket.entries.size() >= bucket.prune_at) group.entries -= prune(group, bucket);
  bucket.entries.push_back(entry);
  ++group.entries;
}

std::size_t LookupReaders::prune_ascending(Group& group) const {
  const std::size_t dropped =
      std::erase_if(group.ascending, [&](const auto& item) { return !valid(group, item.second); });
  group.ascending_prune_at = std::max<std::size_t>(Bucket{}.prune_at, 2 * group.ascending.size());
  return dropped;
}

void LookupReaders::note_ascending(Group& group, double key, const Entry& entry) {
  if (group.ascending.size() >= group.ascending_prune_at) group.entries -= prune_ascending(group);
  group.ascending.emplace(key, entry);
  ++group.entries;
}

// Drops the keys that readers have noted anew since, so that the lists follow the lookups' number, not
// the number of their evaluations.
void LookupReaders::compact(Group& group) {
  // Recounted from scratch, since every list is pruned below.
  group.entries = 0;
  const auto keep = [&](Bucket& bucket) {
    (void)prune(group, bucket);
    group.entries += bucket.entries.size();
    return bucket.entries.empty();
  };
  keep(group.approximate);
  (void)prune_ascending(group);
  group.entries += group.ascending.size();
  const auto keep_buckets = [&](auto& buckets) {
    for (auto it = buckets.begin(); it != buckets.end();) {
      // A bucket left empty is erased, so keys no reader uses any more do not pile up.
      it = keep(it->second) ? buckets.erase(it) : std::next(it);
    }
  };
  keep_buckets(group.by_number);
  keep_buckets(group.by_text);
}

}  // namespace sheets::formula
