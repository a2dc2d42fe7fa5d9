#include "formula/range_index.h"

#include <algorithm>
#include <bit>

namespace sheets::formula {

using model::CellRange;
using model::CellRef;

namespace {

// Ranges at most this many columns wide are kept in each column they span; wider ones in one list.
constexpr std::uint64_t kColumnSpan = 8;

}  // namespace

void RangeIndex::clear() {
  entries_.clear();
  free_.clear();
  ids_.clear();
  columns_.clear();
  wide_ = Bucket{};
  last_column_ = {};
}

void RangeIndex::insert_item(Bucket& bucket, const Item& item) {
  bucket.recent.push_back(item);
}

void RangeIndex::reserve(std::size_t ranges) {
  ids_.reserve(ids_.size() + ranges);
  entries_.reserve(entries_.size() + ranges);
}

void RangeIndex::add(const CellRange& range, CellRef reader) {
  last_column_ = {};
  auto [it, added] = ids_.try_emplace(range, 0);
  if (added) {
    std::uint32_t id = 0;
    if (!free_.empty()) {
      id = free_.back();
      free_.pop_back();
    } else {
      id = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back();
    }
    it->second = id;
    entries_[id] = Entry{range, reader, {}, true};
    const Item item{range.r0, range.r1, id};
    if (range.width() > kColumnSpan) {
      insert_item(wide_, item);
    } else {
      for (std::uint64_t col = range.c0; col <= range.c1; ++col) {
        insert_item(columns_[static_cast<std::uint32_t>(col)], item);
      }
    }
    return;
  }
  entries_[it->second].more_readers.push_back(reader);
}

void RangeIndex::remove(const CellRange& range, CellRef reader) {
  const auto it = ids_.find(range);
  if (it == ids_.end()) {
    return;
  }
  Entry& entry = entries_[it->second];
  std::vector<model::CellRef>& more = entry.more_readers;
  const auto at = std::find(more.begin(), more.end(), reader);
  if (at == more.end() && entry.reader != reader) {
    return;
  }
  if (at != more.end() || !more.empty()) {
    // The last of the others takes the removed reader's place.
    (at != more.end() ? *at : entry.reader) = more.back();
    more.pop_back();
    return;
  }
  // The range is no longer read: its items stay in the buckets, skipped, until the next rebuild.
  entry.live = false;
  more.shrink_to_fit();
  free_.push_back(it->second);
  ids_.erase(it);
  if (range.width() > kColumnSpan) {
    ++wide_.stale;
  } else {
    for (std::uint64_t col = range.c0; col <= range.c1; ++col) {
      if (auto bucket = columns_.find(static_cast<std::uint32_t>(col)); bucket != columns_.end()) {
        ++bucket->second.stale;
      }
    }
  }
}

bool RangeIndex::matches(std::uint32_t id, CellRef cell) const {
  const Entry& entry = entries_[id];
  return entry.live && entry.range.contains(cell);
}

void RangeIndex::rebuild(Bucket& bucket, std::uint32_t col, bool wide) const {
  std::vector<Item>& items = bucket.sorted;
  items.insert(items.end(), bucket.recent.begin(), bucket.recent.end());
  bucket.recent.clear();
  bucket.stale = 0;
  // Items of ranges no longer read, or of an id reused for another range, are dropped.
  std::erase_if(items, [&](const Item& item) {
    const Entry& entry = entries_[item.id];
    return !entry.live || entry.range.r0 != item.r0 || entry.range.r1 != item.r1 ||
           (wide ? entry.range.width() <= kColumnSpan : !(entry.range.c0 <= col && col <= entry.range.c1));
  });
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.r0 != b.r0 ? a.r0 < b.r0 : a.id < b.id; });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const Item& a, const Item& b) { return a.r0 == b.r0 && a.id == b.id; }),
              items.end());
  const std::size_t leaves = std::bit_ceil(std::max<std::size_t>(items.size(), 1));
  bucket.top.assign(2 * leaves, 0);
  bucket.least.assign(2 * leaves, UINT32_MAX);
  for (std::size_t i = 0; i < items.size(); ++i) {
    bucket.top[leaves + i] = items[i].r1 + 1;
    bucket.least[leaves + i] = items[i].r1 + 1;
  }
  for (std::size_t node = leaves - 1; node >= 1; --node) {
    bucket.top[node] = std::max(bucket.top[2 * node], bucket.top[2 * node + 1]);
    bucket.least[node] = std::min(bucket.least[2 * node], bucket.least[2 * node + 1]);
  }
}

void RangeIndex::query(const Bucket& bucket, CellRef cell, std::vector<std::uint32_t>& out, bool wide) const {
  for (const Item& item : bucket.recent) {
    if (item.r0 <= cell.row && cell.row <= item.r1 && matches(item.id, cell)) {
      out.push_back(item.id);
    }
  }
  const std::vector<Item>& items = bucket.sorted;
  const auto limit = static_cast<std::size_t>(
      std::partition_point(items.begin(), items.end(), [&](const Item& item) { return item.r0 <= cell.row; }) -
      items.begin());
  if (limit == 0) {
    return;
  }
  // Descends into every stretch of the first `limit` items whose greatest last row reaches the row.
  const bool all_live = !wide && bucket.stale == 0;
  const std::size_t leaves = bucket.top.size() / 2;
  struct Span {
    std::size_t node;
    std::size_t begin;
    std::size_t width;
  };
  Span stack[64];
  std::size_t depth = 0;
  stack[depth++] = Span{1, 0, leaves};
  while (depth > 0) {
    const Span span = stack[--depth];
    if (span.begin >= limit || bucket.top[span.node] <= cell.row) {
      continue;
    }
    if (span.width == 1 || bucket.least[span.node] > cell.row) {
      // Every range of the stretch reaches the row (a column of running sums from one origin): taken
      // without descending further. Since the last rebuild of a column's bucket with nothing removed,
      // every item is a live range holding the column.
      const std::size_t end = std::min(span.begin + span.width, limit);
      if (all_live) {
        for (std::size_t at = span.begin; at < end; ++at) {
          out.push_back(items[at].id);
        }
        continue;
      }
      for (std::size_t at = span.begin; at < end; ++at) {
        if (matches(items[at].id, cell)) {
          out.push_back(items[at].id);
        }
      }
      continue;
    }
    const std::size_t half = span.width / 2;
    stack[depth++] = Span{2 * span.node + 1, span.begin + half, half};
    stack[depth++] = Span{2 * span.node, span.begin, half};
  }
}

void RangeIndex::settle() {
  for (auto& [col, bucket] : columns_) {
    if (!bucket.recent.empty() || bucket.stale > 0) rebuild(bucket, col, false);
  }
  if (!wide_.recent.empty() || wide_.stale > 0) rebuild(wide_, 0, true);
  // Room for a cell inside every range (the first cell of a column of running sums), written once so
  // that the first change after a reading does not take its memory page by page.
  if (found_.capacity() < entries_.size()) {
    found_ = {};
    found_.resize(entries_.size());
  }
  found_.clear();
}

RangeIndex::Bucket* RangeIndex::column(std::uint32_t col) const {
  if (!last_column_.known || last_column_.col != col) {
    const auto it = columns_.find(col);
    last_column_.col = col;
    last_column_.bucket = it == columns_.end() ? nullptr : &it->second;
    last_column_.known = true;
  }
  return last_column_.bucket;
}

void RangeIndex::collect(CellRef cell, std::vector<std::uint32_t>& out) const {
  out.clear();
  const auto refresh = [&](Bucket& bucket, std::uint32_t col, bool wide) {
    if (bucket.recent.size() + bucket.stale > 64 + bucket.sorted.size() / 4) {
      rebuild(bucket, col, wide);
    }
  };
  if (Bucket* bucket = column(cell.col)) {
    refresh(*bucket, cell.col, false);
    query(*bucket, cell, out, false);
  }
  if (!wide_.sorted.empty() || !wide_.recent.empty()) {
    refresh(wide_, 0, true);
    query(wide_, cell, out, true);
  }
}

}  // namespace sheets::formula
