// The output of a build: pages written by number into a temporary file
// beside the target, renamed over the target only when the build commits.
// Until then nothing exists under the target's name; an abandoned build
// removes its temporary file. For an encoded database every page but page 0
// is encoded with its own key as it is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "jet/index/index_builder.h"

namespace jet {

// Also where the indexes of the tables being built go.
class PageFile final : public IndexPageSink {
 public:
  // Creates the temporary file. Throws Io when it cannot be created.
  // `db_key` 0 writes a plain database.
  PageFile(std::filesystem::path target, uint32_t page_size, uint32_t db_key = 0);
  ~PageFile() override;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  uint32_t page_size() const { return page_size_; }
  // Number of pages handed out so far: the file's final length in pages.
  uint32_t page_count() const { return page_count_; }
  // The next page number.
  uint32_t allocate() override;

  // Writes page `n` (allocated before) whole; pages may be written in any
  // order and more than once.
  void write(uint32_t n, std::span<const uint8_t> bytes) override;

  // Checks that every page was written, flushes, closes and renames the
  // temporary file over the target.
  void commit();
  // Removes the temporary file (also done by the destructor when not
  // committed).
  void abandon() noexcept;

  const std::string& name() const { return name_; }  // the target, for messages

 private:
  [[noreturn]] void io_error(const std::string& what) const;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::string name_;
  uint32_t page_size_;
  uint32_t db_key_;
  uint32_t page_count_ = 0;
  std::vector<uint8_t> encoded_;  // the page being written, encoded
  std::fstream out_;
  uint64_t position_ = 0;  // where the stream stands, to skip needless seeks
  std::vector<bool> written_;
  bool open_ = false;
};

}  // namespace jet
