// Texts a kept evaluation holds for its inputs, at addresses that never change while they are kept:
// copied into a few large blocks instead of one string per cell. A sheet of a million short inputs
// then takes its texts' bytes in a few allocations, not a million strings' worth of fresh memory.
// A text no longer used stays in its block until the texts are gathered into a new store, which a
// keeper does once most of the bytes held are such leftovers.
//
//   KeptTexts texts;
//   std::string_view a = texts.keep("=A1+1");   // stays valid as long as `texts`
//   texts.drop(a);                              // its bytes are leftovers now
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/cell_values.h"

namespace sheets::formula {

class KeptTexts {
 public:
  KeptTexts() = default;
  // The texts stay where they are, kept by the new owner; the store moved from is left empty.
  KeptTexts(KeptTexts&& other) noexcept { *this = std::move(other); }
  KeptTexts& operator=(KeptTexts&& other) noexcept;

  // A copy of the text, kept until the store goes.
  std::string_view keep(std::string_view text);
  // Copies the inputs' texts into one block of their own and points each input at its copy; for a
  // stretch of a large list copied beside the others, each into a store of its own, then joined.
  void keep_all(std::span<CellInput> inputs);
  // Takes the other store's blocks (their texts stay where they are).
  void join(KeptTexts&& other);
  // Marks a kept text as no longer used.
  void drop(std::string_view text) { used_ -= text.size(); }
  // True when most of the bytes held are no longer used, and enough of them to be worth a gathering.
  bool worth_gathering() const { return held_ - used_ > used_ && held_ - used_ > kLeftoverFloor; }
  void clear();

 private:
  static constexpr std::size_t kLeftoverFloor = 4096;
  static constexpr std::size_t kFirstBlock = 256;
  char* add_block(std::size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block made by `keep`
  std::size_t room_ = 0;
  std::size_t next_block_ = kFirstBlock;
  std::size_t held_ = 0;  // bytes of texts kept
  std::size_t used_ = 0;  // of those, bytes not dropped
};

}  // namespace sheets::formula
