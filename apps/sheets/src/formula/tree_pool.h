// Memory for the formula trees that reading a whole sheet parses at once. Taking every node from the
// general heap, a large sheet's reading threads grew their heaps a few pages at a time, which cost more
// than the parse itself; a pool hands out consecutive memory from a few large blocks instead and gives
// it all back at once when it goes. A node taken from a pool is never freed on its own: dropping it
// leaves its memory to the pool, so the pool must outlive every tree made with it.
//
//   TreePool pool;
//   TreePtr tree;
//   {
//     TreePool::Use use(pool);                 // trees made on this thread now come from `pool`
//     tree = make_tree(parse_formula("A1+1"));
//   }
//   tree.reset();                              // before `pool` goes
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "formula/parser.h"

namespace sheets::formula {

class TreePool {
 public:
  TreePool() = default;
  TreePool(const TreePool&) = delete;
  TreePool& operator=(const TreePool&) = delete;

  // While it lives, the tree nodes made on this thread take their memory from `pool`; the pool that
  // was in use before is in use again when it ends.
  class Use {
   public:
    explicit Use(TreePool& pool);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    TreePool* previous_;
  };

  // `bytes` of memory aligned for any tree node, from the pool's current block or a new one.
  void* take(std::size_t bytes);

 private:
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t block_ = 0;  // the size of the last block
};

// The memory of one tree node: from the pool in use on this thread, else from the heap. Each piece
// remembers where it came from, so `free_tree_memory` gives heap memory back and leaves a pool's alone.
void* allocate_tree_memory(std::size_t bytes);
void free_tree_memory(void* memory) noexcept;

// A parsed formula kept on its own, whose memory may come from a pool.
struct TreeDelete {
  void operator()(ParseResult* tree) const noexcept;
};
using TreePtr = std::unique_ptr<ParseResult, TreeDelete>;
TreePtr make_tree(ParseResult&& parsed);

}  // namespace sheets::formula
