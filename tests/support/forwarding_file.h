// A File that hands every call on to another one: the base of the test
// files that watch, count or break one kind of call and let the rest through.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "jet/storage/file.h"

namespace testsupport {

class ForwardingFile : public jet::File {
 public:
  explicit ForwardingFile(std::unique_ptr<jet::File> inner) : inner_(std::move(inner)) {}

  uint64_t size() const override { return inner_->size(); }
  jet::FileStamp stamp() const override { return inner_->stamp(); }
  void read(uint64_t offset, std::span<uint8_t> out) const override { inner_->read(offset, out); }
  const std::string& name() const override { return inner_->name(); }
  void acquire_write() override { inner_->acquire_write(); }
  void release_write() override { inner_->release_write(); }
  bool write_held() const override { return inner_->write_held(); }
  void write(uint64_t offset, std::span<const uint8_t> data) override { inner_->write(offset, data); }
  void sync() override { inner_->sync(); }

 protected:
  jet::File& inner() const { return *inner_; }

 private:
  std::unique_ptr<jet::File> inner_;
};

}  // namespace testsupport
