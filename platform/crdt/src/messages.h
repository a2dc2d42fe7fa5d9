// Every error text of the library, in one place. Texts are short and lower-case; callers show them
// inside their own messages ("could not decode saved workbook: document is truncated").
#pragma once

namespace crdt::detail::msg {

// Reads and writes.
constexpr const char* kNoObject = "object does not exist";
constexpr const char* kNotMap = "object is not a map";
constexpr const char* kNotList = "object is not a list";
constexpr const char* kOutOfRange = "index is out of range";
constexpr const char* kBadText = "text is not valid utf-8";
// Merges.
constexpr const char* kMissingDep = "merge is missing a dependency";
constexpr const char* kConflict = "merge found a change that conflicts with a known change";
constexpr const char* kBadCounters = "merge found a change with invalid operation counters";
constexpr const char* kOpenTransaction = "merge is not possible while a transaction is open";
// Loading a saved document.
constexpr const char* kTruncated = "document is truncated";
constexpr const char* kNotDocument = "not a crdt document";
constexpr const char* kChecksum = "document checksum does not match";
constexpr const char* kTrailing = "document has trailing bytes";
constexpr const char* kCompression = "document uses an unknown compression method";
constexpr const char* kTooLarge = "document is too large";
constexpr const char* kCorrupt = "document data is corrupt";
constexpr const char* kMalformed = "document is malformed";
constexpr const char* kDocumentBadText = "document text is not valid utf-8";
constexpr const char* kDepOrder = "document change depends on a change that does not precede it";
constexpr const char* kSequence = "document change sequence is out of order";
constexpr const char* kCounters = "document change has invalid operation counters";
constexpr const char* kDuplicate = "document contains a duplicate change";
constexpr const char* kHeads = "document heads do not match its changes";

}  // namespace crdt::detail::msg
