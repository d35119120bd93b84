// A File wrapper that makes the Nth write fail (and every later one, as a
// dead process writes nothing more), for testing what a failure or crash
// between two page writes leaves behind.
#pragma once

#include <memory>
#include <vector>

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
  FailingFile(std::unique_ptr<jet::File> inner, int fail_at)
      : ForwardingFile(std::move(inner)), fail_at_(fail_at) {}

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

// Makes the Nth write fail once (throws jet::Error Io, ENOSPC, without
// touching the file) and lets every other write through, the same bytes
// written again included: a disk full for a moment.
class FailingOnceFile final : public ForwardingFile {
 public:
  // fail_at = 0 never fails.
  FailingOnceFile(std::unique_ptr<jet::File> inner, int fail_at)
      : ForwardingFile(std::move(inner)), fail_at_(fail_at) {}
  // Writes asked for so far, the failed one included; shared, as the engine
  // owns the file and drops it when the database closes.
  std::shared_ptr<const int> writes() const { return writes_; }

  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (++*writes_ == fail_at_)
      throw jet::Error(jet::ErrorCode::Io, name(), "injected write failure", -1,
                       {.system_error = FailingFile::kNoSpace});
    ForwardingFile::write(offset, data);
  }

 private:
  int fail_at_;
  std::shared_ptr<int> writes_ = std::make_shared<int>(0);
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

namespace testsupport {

// Makes the Nth flush fail with an I/O error (EIO), as a disk that cannot
// store what was written, and every later one succeed again, as on Linux,
// where the flush after a failed one reports success although the pages
// that the failed one could not store are lost. Records what reaches the
// file from the failure on; the record outlives the file (the engine owns
// the file and drops it when the database closes).
class FailingSyncFile final : public ForwardingFile {
 public:
  static constexpr int kIoError = 5;

  struct Record {
    int syncs = 0;                    // flushes asked for, the failed one included
    bool failed = false;              // the Nth flush was asked for, and failed
    int writes_after = 0;             // writes that reached the file after the failure
    int syncs_after = 0;              // flushes that reached the file after it
    std::vector<uint8_t> at_failure;  // the file's bytes when the flush failed
  };

  // fail_at = 0 never fails.
  FailingSyncFile(std::unique_ptr<jet::File> inner, int fail_at)
      : ForwardingFile(std::move(inner)), fail_at_(fail_at) {}
  std::shared_ptr<const Record> record() const { return record_; }

  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (record_->failed) ++record_->writes_after;
    ForwardingFile::write(offset, data);
  }
  void sync() override {
    if (++record_->syncs == fail_at_) {
      record_->failed = true;
      record_->at_failure.resize(static_cast<size_t>(size()));
      read(0, record_->at_failure);
      throw jet::Error(jet::ErrorCode::Io, name(), "injected flush failure", -1, {.system_error = kIoError});
    }
    if (record_->failed) ++record_->syncs_after;
    ForwardingFile::sync();
  }

 private:
  int fail_at_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

}  // namespace testsupport
