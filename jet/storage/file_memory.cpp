// An in-memory file, for tests and the fuzzer.
#include <cstring>

#include "jet/error.h"
#include "jet/storage/file.h"

namespace jet {
namespace {

class MemoryFile final : public File {
 public:
  MemoryFile(std::string name, std::shared_ptr<std::vector<uint8_t>> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_->size(); }
  FileStamp stamp() const override { return {bytes_->size(), writes_}; }
  void read(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset > bytes_->size() || out.size() > bytes_->size() - offset)
      throw Error(ErrorCode::Io, name_, "read past the end of the file");
    std::memcpy(out.data(), bytes_->data() + offset, out.size());
  }
  const std::string& name() const override { return name_; }
  void acquire_write() override { held_ = true; }
  void release_write() override { held_ = false; }
  bool write_held() const override { return held_; }
  void write(uint64_t offset, std::span<const uint8_t> data) override {
    if (!held_) throw Error(ErrorCode::InvalidArgument, name_, "write without write access");
    if (offset + data.size() > bytes_->size()) bytes_->resize(offset + data.size());
    std::memcpy(bytes_->data() + offset, data.data(), data.size());
    ++writes_;
  }
  void sync() override {}

 private:
  std::string name_;
  std::shared_ptr<std::vector<uint8_t>> bytes_;
  bool held_ = false;
  int64_t writes_ = 0;
};

}  // namespace

std::unique_ptr<File> memory_file(std::string name, std::shared_ptr<std::vector<uint8_t>> bytes) {
  return std::make_unique<MemoryFile>(std::move(name), std::move(bytes));
}

std::unique_ptr<File> memory_file(std::string name, std::span<const uint8_t> bytes) {
  return memory_file(std::move(name), std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

}  // namespace jet
