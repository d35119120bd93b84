// A File wrapper that makes the Nth write fail (and every later one, as a
// dead process writes nothing more), for testing what a failure or crash
// between two page writes leaves behind.
#pragma once

#include <memory>

#include "jet/error.h"
#include "jet/storage/file.h"

namespace testsupport {

class FailingFile final : public jet::File {
 public:
  // The system error that a failed write reports: a full disk (ENOSPC).
  static constexpr int kNoSpace = 28;

  // Writes number `fail_at` (1-based) and all after it throw jet::Error (Io)
  // without touching the file. fail_at = 0 never fails.
  FailingFile(std::unique_ptr<jet::File> inner, int fail_at) : inner_(std::move(inner)), fail_at_(fail_at) {}

  int writes() const { return writes_; }
  // Lets every later write through, as when a full disk gets room again.
  void heal() { fail_at_ = 0; }

  uint64_t size() const override { return inner_->size(); }
  void read(uint64_t offset, std::span<uint8_t> out) const override { inner_->read(offset, out); }
  const std::string& name() const override { return inner_->name(); }
  void acquire_write() override { inner_->acquire_write(); }
  void release_write() override { inner_->release_write(); }
  bool write_held() const override { return inner_->write_held(); }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    ++writes_;
    if (fail_at_ > 0 && writes_ >= fail_at_)
      throw jet::Error(jet::ErrorCode::Io, name(), "injected write failure", -1, {.system_error = kNoSpace});
    inner_->write(offset, data);
  }
  void sync() override { inner_->sync(); }

 private:
  std::unique_ptr<jet::File> inner_;
  int fail_at_;
  int writes_ = 0;
};

}  // namespace testsupport

namespace testsupport {

// Counts flushes to stable storage.
class CountingFile final : public jet::File {
 public:
  explicit CountingFile(std::unique_ptr<jet::File> inner) : inner_(std::move(inner)) {}
  int syncs() const { return *syncs_; }
  std::shared_ptr<int> sync_counter() const { return syncs_; }

  uint64_t size() const override { return inner_->size(); }
  void read(uint64_t offset, std::span<uint8_t> out) const override { inner_->read(offset, out); }
  const std::string& name() const override { return inner_->name(); }
  void acquire_write() override { inner_->acquire_write(); }
  void release_write() override { inner_->release_write(); }
  bool write_held() const override { return inner_->write_held(); }
  void write(uint64_t offset, std::span<const uint8_t> data) override { inner_->write(offset, data); }
  void sync() override {
    ++*syncs_;
    inner_->sync();
  }

 private:
  std::unique_ptr<jet::File> inner_;
  std::shared_ptr<int> syncs_ = std::make_shared<int>(0);
};

}  // namespace testsupport
