#include "jet/storage/lock_file.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "jet/storage/file.h"

namespace jet {
namespace {

constexpr size_t kEntryBytes = 64, kNameBytes = 32, kMaxEntries = 255;

std::string field(std::string_view raw) {
  std::string v;
  for (char c : raw) {
    if (c == '\0') break;
    v.push_back(c);
  }
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

}  // namespace

std::vector<LockHolder> lock_file_holders(const std::string& db_file) {
  std::filesystem::path ldb = std::filesystem::u8path(db_file);
  ldb.replace_extension(".ldb");
  // Read through the engine's own file, which refuses a FIFO or a device
  // rather than waiting on it.
  std::string bytes;
  try {
    std::unique_ptr<File> f = open_file(ldb, OpenMode::ReadOnly);
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(f->size(), kMaxEntries * kEntryBytes)));
    f->read(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  } catch (const Error&) {
    return {};
  }
  std::vector<LockHolder> out;
  const std::string_view all(bytes);
  for (size_t at = 0; at + kEntryBytes <= all.size(); at += kEntryBytes) {
    LockHolder h{field(all.substr(at, kNameBytes)), field(all.substr(at + kNameBytes, kNameBytes))};
    if (h.computer.empty() && h.user.empty()) continue;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace jet
