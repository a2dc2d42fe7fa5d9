/*
 * Copies texts into heap blocks it owns and returns views into them, which stay valid while those
 * blocks are held. keep allocates from the current block and opens a new one when a text does not
 * fit. keep_all gives a batch of cell inputs one block of exactly their total size. join moves
 * another instance's blocks in, so views into them stay valid; clear frees every block, and every
 * view into them with it.
 */
#include "formula/kept_texts.h"

#include <algorithm>
#include <utility>

namespace sheets::formula {

namespace {

// The largest block `keep` makes for short texts; a longer text gets a block of its own size.
constexpr std::size_t kMostBlock = std::size_t{64} << 10;

}  // namespace

std::string_view KeptTexts::keep(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // A new block is max(text size, next_block_), and next_block_ doubles up to kMostBlock, so a 100
  // KB text gets a 100 KB block.
  if (text.size() > room_) {
    const std::size_t bytes = std::max(text.size(), next_block_);
    next_block_ = std::min(next_block_ * 2, kMostBlock);
    // The block the texts were taken from until now keeps its texts; its unused end is left.
    free_ = add_block(bytes);
    room_ = bytes;
  }
  char* at = free_;
  text.copy(at, text.size());
  free_ += text.size();
  room_ -= text.size();
  held_ += text.size();
  used_ += text.size();
  return {at, text.size()};
}

KeptTexts& KeptTexts::operator=(KeptTexts&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  blocks_ = std::move(other.blocks_);
  free_ = std::exchange(other.free_, nullptr);
  room_ = std::exchange(other.room_, 0);
  next_block_ = std::exchange(other.next_block_, kFirstBlock);
  held_ = std::exchange(other.held_, 0);
  used_ = std::exchange(other.used_, 0);
  // The move leaves the moved-from vector's contents unspecified; clearing it ensures other owns
  // no blocks.
  other.blocks_.clear();
  return *this;
}

void KeptTexts::keep_all(std::span<CellInput> inputs) {
  std::size_t bytes = 0;
  for (const CellInput& input : inputs) {
    bytes += input.raw.size();
  }
  if (bytes == 0) {
    return;
  }
  char* at = add_block(bytes);
  for (CellInput& input : inputs) {
    input.raw.copy(at, input.raw.size());
    // Each input now points into the new block, so it no longer depends on its original storage.
    input.raw = std::string_view(at, input.raw.size());
    at += input.raw.size();
  }
  held_ += bytes;
  used_ += bytes;
}

char* KeptTexts::add_block(std::size_t bytes) {
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
  return blocks_.back().get();
}

void KeptTexts::join(KeptTexts&& other) {
  blocks_.insert(blocks_.end(), std::make_move_iterator(other.blocks_.begin()), std::make_move_iterator(other.blocks_.end()));
  held_ += other.held_;
  used_ += other.used_;
  other.clear();
}

void KeptTexts::clear() {
  blocks_.clear();
  free_ = nullptr;
  room_ = 0;
  next_block_ = kFirstBlock;
  held_ = 0;
  used_ = 0;
}

}  // namespace sheets::formula
