// What a reader can learn about a saved document before reading all of it: whether its size is one
// that `Document::load` can accept at all, and whether its first bytes (magic, format version, stored
// sizes) fit the file's size. A file refused here is refused by `load` with the same error.
//
//   std::uint8_t first[crdt::file_head_size];        // read up to this many bytes
//   if (size > crdt::max_file_size) refuse();
//   if (auto head = crdt::check_file_head(std::span(first, n), size); !head) refuse(head.error());
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crdt/document.h"

namespace crdt {

// The largest payload a saved document may hold, stored or once inflated.
inline constexpr std::uint64_t max_payload_size = std::uint64_t{1} << 30;
// The largest saved document `Document::load` accepts: the payload cap, the head and the checksum.
inline constexpr std::uint64_t max_file_size = max_payload_size + 64;
// The number of first bytes `check_file_head` needs to judge any head (fewer when the file is shorter).
inline constexpr std::size_t file_head_size = 40;

// Checks the magic bytes, the format version and the declared stored size of a file of `file_size`
// bytes from its first bytes.
Result<void> check_file_head(std::span<const std::uint8_t> first, std::uint64_t file_size);

}  // namespace crdt
