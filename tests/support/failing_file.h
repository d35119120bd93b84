// A File wrapper that makes the Nth write fail (and every later one, as a
// dead process writes nothing more), for testing what a failure or crash
// between two page writes leaves behind.
#pragma once

#include <memory>

#include "jet/error.h"
#include "jet/storage/file.h"
#include "tests/support/forwarding_file.h"

namespace testsupport {

class FailingFile final : public ForwardingFile {
 public:
  // The system error that a failed write reports: a full disk (ENOSPC).
  static constexpr int kNoSpace = 28;

  // Writes number `fail_at` (1-based) and all after it throw jet::Error (Io)
  // without touching the file. fail_at = 0 never fails.
  FailingFile(std::unique_ptr<jet::File> inner, int fail_at) : ForwardingFile(std::move(inner)), fail_at_(fail_at) {}

  int writes() const { return writes_; }
  // Lets every later write through, as when a full disk gets room again.
  void heal() { fail_at_ = 0; }

  void write(uint64_t offset, std::span<const uint8_t> data) override {
    ++writes_;
    if (fail_at_ > 0 && writes_ >= fail_at_)
      throw jet::Error(jet::ErrorCode::Io, name(), "injected write failure", -1, {.system_error = kNoSpace});
    ForwardingFile::write(offset, data);
  }

 private:
  int fail_at_;
  int writes_ = 0;
};

}  // namespace testsupport

namespace testsupport {

// Counts flushes to stable storage.
class CountingFile final : public ForwardingFile {
 public:
  explicit CountingFile(std::unique_ptr<jet::File> inner) : ForwardingFile(std::move(inner)) {}
  int syncs() const { return *syncs_; }
  std::shared_ptr<int> sync_counter() const { return syncs_; }

  void sync() override {
    ++*syncs_;
    ForwardingFile::sync();
  }

 private:
  std::shared_ptr<int> syncs_ = std::make_shared<int>(0);
};

}  // namespace testsupport
