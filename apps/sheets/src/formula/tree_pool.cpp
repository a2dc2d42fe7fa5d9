#include "formula/tree_pool.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "formula/eval_state.h"

namespace sheets::formula {

namespace {

thread_local TreePool* t_pool = nullptr;

// Blocks double from the first size to the last: a sheet of a few formulas takes little, a large one
// few blocks, each large enough for huge pages.
constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
constexpr std::size_t kLastBlock = std::size_t{8} << 20;

constexpr std::size_t kAlign = std::max(alignof(FormulaExpr), alignof(ParseResult));

// Written before each piece of tree memory: whether a pool holds it.
struct alignas(kAlign) PieceHead {
  std::uint64_t pooled;
};

std::size_t aligned(std::size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

TreePool::Use::Use(TreePool& pool) : previous_(std::exchange(t_pool, &pool)) {}

TreePool::Use::~Use() { t_pool = previous_; }

void* TreePool::take(std::size_t bytes) {
  bytes = aligned(bytes);
  if (bytes > left_) {
    block_ = block_ == 0 ? kFirstBlock : std::min(kLastBlock, 2 * block_);
    const std::size_t size = std::max(bytes, block_);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    advise_large_array(blocks_.back().get(), size);
    next_ = blocks_.back().get();
    left_ = size;
  }
  void* piece = next_;
  next_ += bytes;
  left_ -= bytes;
  return piece;
}

void* allocate_tree_memory(std::size_t bytes) {
  const std::size_t total = sizeof(PieceHead) + bytes;
  void* memory = t_pool != nullptr ? t_pool->take(total) : ::operator new(total);
  auto* head = ::new (memory) PieceHead{t_pool != nullptr ? 1U : 0U};
  return head + 1;
}

void free_tree_memory(void* memory) noexcept {
  if (memory == nullptr) return;
  PieceHead* head = static_cast<PieceHead*>(memory) - 1;
  if (head->pooled == 0) ::operator delete(head);
}

void TreeDelete::operator()(ParseResult* tree) const noexcept {
  tree->~ParseResult();
  free_tree_memory(tree);
}

TreePtr make_tree(ParseResult&& parsed) {
  void* memory = allocate_tree_memory(sizeof(ParseResult));
  return TreePtr(::new (memory) ParseResult(std::move(parsed)));
}

}  // namespace sheets::formula
