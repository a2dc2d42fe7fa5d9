/*
 * Streams the inflated entries of a libzip archive under two limits: an entry may not inflate past
 * the size its directory declares, and every entry opened from one `ZipArchive` draws on the
 * budget that archive holds. `open` takes over the import file's descriptor, `open_entry` locates
 * the name and its declared size and hands the stream a pointer to the archive, and `read` caps
 * each `zip_fread` by both limits, failing with a formatted message when one is crossed. The
 * stream reaches the budget through that raw pointer, so the archive must outlive its streams and
 * stay at the same address while they read.
 */
#include "interchange/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "interchange/reader_messages.h"

namespace sheets::interchange {

ZipEntryStream::ZipEntryStream(ZipArchive* archive, zip_file* file, std::string name, std::uint64_t declared_size)
    : archive_(archive), file_(file), name_(std::move(name)), declared_size_(declared_size) {}

// The moved-from stream is left with a null file, so only one destructor closes it.
ZipEntryStream::ZipEntryStream(ZipEntryStream&& other) noexcept
    : archive_(other.archive_),
      file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      declared_size_(other.declared_size_),
      inflated_(other.inflated_) {}

ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) zip_fclose(file_);
    archive_ = other.archive_;
    file_ = std::exchange(other.file_, nullptr);
    name_ = std::move(other.name_);
    declared_size_ = other.declared_size_;
    inflated_ = other.inflated_;
  }
  return *this;
}

ZipEntryStream::~ZipEntryStream() {
  if (file_ != nullptr) zip_fclose(file_);
}

tl::expected<std::size_t, std::string> ZipEntryStream::read(std::span<char> buffer) {
  // One byte more than the directory declares tells a lying directory apart from an exact one, and one
  // byte more than the budget a budget that was passed from one that was spent exactly.
  const std::uint64_t declared_left = declared_size_ - std::min(inflated_, declared_size_);
  const std::uint64_t room = std::min(declared_left, archive_->budget_left_);
  // One byte past the room, unless the room is already the 64-bit maximum, where adding one would
  // wrap. Example: declared 100, inflated 100, room 0, so one byte is requested; getting it makes
  // 101 and a size mismatch, getting none reaches `finish`.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room + (room < UINT64_MAX)));
  const zip_int64_t n = zip_fread(file_, buffer.data(), want);
  if (n < 0) return tl::unexpected(fmt::format(kEntryDamaged, name_, zip_error_strerror(zip_file_get_error(file_))));
  // End of entry: `finish` compares the inflated total with the declared size.
  if (n == 0) return finish();
  const auto got = static_cast<std::uint64_t>(n);
  inflated_ += got;
  // Measured before the subtraction, which stops at zero: with 10 bytes left and 11 read, the read
  // is over budget and 0 bytes remain.
  const bool over_budget = got > archive_->budget_left_;
  archive_->budget_left_ -= std::min(got, archive_->budget_left_);
  if (inflated_ > declared_size_) return tl::unexpected(fmt::format(kEntrySizeMismatch, name_));
  // The budget is reported in mebibytes (shifting by 20 divides by 2^20).
  if (over_budget) return tl::unexpected(fmt::format(kInflateBudget, archive_->budget_ >> 20));
  return static_cast<std::size_t>(n);
}

tl::expected<std::size_t, std::string> ZipEntryStream::finish() const {
  if (inflated_ != declared_size_) return tl::unexpected(fmt::format(kEntrySizeMismatch, name_));
  return 0;
}

tl::expected<ZipArchive, std::string> ZipArchive::open(ImportFile file, std::uint64_t inflate_budget) {
  int code = 0;
  // ZIP_CHECKCONS asks libzip to check the archive's consistency on open.
  zip* handle = zip_fdopen(file.fd(), ZIP_CHECKCONS, &code);
  if (handle == nullptr) {
    zip_error_t error;
    // The bare error code is wrapped in a `zip_error_t` only to get its text, then released.
    zip_error_init_with_code(&error, code);
    std::string message = fmt::format(kCannotOpen, file.name(), zip_error_strerror(&error));
    zip_error_fini(&error);
    return tl::unexpected(std::move(message));
  }
  // The archive closes the descriptor from here on.
  file.release();
  return ZipArchive(handle, inflate_budget);
}

// The moved-from archive keeps no handle, so it discards nothing.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), budget_left_(other.budget_left_), budget_(other.budget_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) zip_discard(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    budget_left_ = other.budget_left_;
    budget_ = other.budget_;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  // Read-only: nothing to write back.
  if (handle_ != nullptr) zip_discard(handle_);
}

bool ZipArchive::contains(std::string_view entry) const {
  // libzip takes a NUL-terminated name, hence the copy.
  const std::string name(entry);
  return zip_name_locate(handle_, name.c_str(), 0) >= 0;
}

tl::expected<ZipEntryStream, std::string> ZipArchive::open_entry(std::string_view entry) {
  const std::string name(entry);
  const zip_int64_t index = zip_name_locate(handle_, name.c_str(), 0);
  if (index < 0) return tl::unexpected(fmt::format(kEntryMissing, name));
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The stream is checked against the size, so an entry whose stat lacks one is refused here.
  if (zip_stat_index(handle_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return tl::unexpected(fmt::format(kEntryDamaged, name, zip_error_strerror(zip_get_error(handle_))));
  }
  zip_file* file = zip_fopen_index(handle_, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return tl::unexpected(fmt::format(kEntryDamaged, name, zip_error_strerror(zip_get_error(handle_))));
  return ZipEntryStream(this, file, name, stat.size);
}

}  // namespace sheets::interchange
