// Reading the entries of a ZIP archive (XLSX and ODS files are ZIP archives of XML parts), over libzip.
//
// Entries are streamed in chunks, never held whole and never sized by what a header claims: a header is
// written by whoever made the file. Every byte inflated from one archive counts against one budget, so a
// small file that unpacks to gigabytes stops at the budget. A damaged stream or a checksum that does not
// match the inflated bytes fails the read with a message, and an entry stops inflating as soon as it
// passes the size the directory declares for it, so a lying directory costs one chunk, not the budget.
//
//   auto archive = ZipArchive::open(std::move(*open_import_file(path, kMaxImportFileBytes)), 512 << 20);
//   auto stream = archive->open_entry("xl/workbook.xml");
//   while (auto n = stream->read(buffer)) { if (*n == 0) break; ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "interchange/file_io.h"

struct zip;
struct zip_file;

namespace sheets::interchange {

class ZipArchive;

// The inflated bytes of one entry, read front to back.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  // Fills the front of `buffer`; 0 at the end of the entry (after the checksum and the size were
  // checked). Fails on a damaged entry or when the archive's inflate budget is spent.
  tl::expected<std::size_t, std::string> read(std::span<char> buffer);

  const std::string& name() const { return name_; }

 private:
  friend class ZipArchive;
  ZipEntryStream(ZipArchive* archive, zip_file* file, std::string name, std::uint64_t declared_size);
  tl::expected<std::size_t, std::string> finish() const;

  ZipArchive* archive_;
  zip_file* file_;
  std::string name_;
  // What the directory says the entry inflates to: inflating stops one byte past it, and the end is
  // checked against it; never used to size anything.
  std::uint64_t declared_size_;
  std::uint64_t inflated_ = 0;
};

class ZipArchive {
 public:
  // Opens the archive on the file's descriptor (taking it over) and checks its directory; fails with
  // "cannot open {name}: {reason}".
  static tl::expected<ZipArchive, std::string> open(ImportFile file, std::uint64_t inflate_budget);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  bool contains(std::string_view entry) const;
  // Bytes inflated so far over all entries; never more than the budget plus one byte per entry.
  std::uint64_t inflated() const { return budget_ - budget_left_; }
  // Fails when the entry is missing ("the file has no {entry}") or cannot be opened.
  tl::expected<ZipEntryStream, std::string> open_entry(std::string_view entry);

 private:
  friend class ZipEntryStream;
  ZipArchive(zip* handle, std::uint64_t inflate_budget) : handle_(handle), budget_left_(inflate_budget), budget_(inflate_budget) {}

  zip* handle_;
  std::uint64_t budget_left_;
  std::uint64_t budget_;
};

}  // namespace sheets::interchange
