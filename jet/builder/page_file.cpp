#include "jet/builder/page_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "jet/error.h"
#include "jet/storage/file.h"
#include "jet/storage/rc4.h"

namespace jet {
namespace {

// A name beside the target that no other build picks: the target's name, a
// random tag and ".building".
std::filesystem::path temp_name(const std::filesystem::path& target) {
  std::random_device rd;
  const uint64_t tag = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(tag));
  std::filesystem::path p = target;
  p += std::string(".") + buf + ".building";
  return p;
}

}  // namespace

PageFile::PageFile(std::filesystem::path target, uint32_t page_size, uint32_t db_key)
    : target_(std::move(target)), name_(path_to_utf8(target_)), page_size_(page_size), db_key_(db_key) {
  temp_ = temp_name(target_);
  errno = 0;
  out_.open(temp_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!out_) {
    // Said of the file asked for: the temporary name is ours, not the caller's.
    const int err = errno;
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      throw Error(ErrorCode::Io, name_,
                  "cannot create the file: the folder " + path_to_utf8(folder) +
                      (std::filesystem::exists(folder, ec) ? " is not a folder" : " does not exist"));
    throw Error(
        ErrorCode::Io, name_,
        std::string("cannot create the file") + (err != 0 ? ": " + std::string(std::strerror(err)) : ""), -1,
        {.system_error = err});
  }
  open_ = true;
}

PageFile::~PageFile() {
  abandon();
}

uint32_t PageFile::allocate() {
  if (page_count_ >= 0xFFFFFFu)
    throw Error(ErrorCode::InvalidArgument, name_, "the database would exceed the largest page number");
  written_.push_back(false);
  return page_count_++;
}

void PageFile::io_error(const std::string& what) const {
  throw Error(ErrorCode::Io, name_, what + " (" + path_to_utf8(temp_) + ")");
}

void PageFile::write(uint32_t n, std::span<const uint8_t> bytes) {
  if (!open_) io_error("write after the file was closed");
  if (n >= page_count_ || bytes.size() != page_size_)
    throw Error(ErrorCode::InvalidArgument, name_,
                "write of page " + std::to_string(n) + " that was not allocated");
  const uint64_t at = static_cast<uint64_t>(n) * page_size_;
  if (at != position_) {
    out_.seekp(static_cast<std::streamoff>(at));
    if (!out_) io_error("cannot seek to page " + std::to_string(n));
  }
  if (db_key_ != 0 && n != 0) {
    encoded_.assign(bytes.begin(), bytes.end());
    apply_page_key(db_key_, n, encoded_);
    bytes = encoded_;
  }
  out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out_) io_error("cannot write page " + std::to_string(n));
  position_ = at + page_size_;
  written_[n] = true;
}

void PageFile::commit() {
  for (uint32_t n = 0; n < page_count_; ++n)
    if (!written_[n])
      throw Error(ErrorCode::InvalidArgument, name_, "page " + std::to_string(n) + " was never written");
  out_.flush();
  if (!out_) io_error("cannot flush the file");
  out_.close();
  open_ = false;
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) {
    // Windows will not rename over an existing file.
    std::error_code ec2;
    std::filesystem::remove(target_, ec2);
    std::filesystem::rename(temp_, target_, ec);
  }
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    throw Error(ErrorCode::Io, name_, "cannot rename the finished database into place: " + ec.message());
  }
  temp_.clear();
}

void PageFile::abandon() noexcept {
  if (open_) {
    out_.close();
    open_ = false;
  }
  if (!temp_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    temp_.clear();
  }
}

}  // namespace jet
