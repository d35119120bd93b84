// A crash simulator: a File that records every write and every flush made
// through it, and the images of the file that a crash or a power cut at
// any moment could leave on the disk. What a flush covered is there for
// good; of the writes since the last flush any may be missing, in any
// combination, and a page write may land only in part, cut at a 512-byte
// sector boundary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jet/storage/file.h"
#include "tests/support/forwarding_file.h"

namespace testsupport {

struct CrashLog {
  struct Write {
    uint64_t offset;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> base;    // the file before the first write
  std::vector<Write> writes;    // in the order they were made
  std::vector<size_t> flushes;  // for each flush, the writes made before it

  // The file with the first `k` writes.
  std::vector<uint8_t> prefix(size_t k) const {
    std::vector<uint8_t> out = base;
    for (size_t i = 0; i < k && i < writes.size(); ++i) apply(out, writes[i], 0, writes[i].data.size());
    return out;
  }

  // The writes before `from`, then those of [from, from + take.size()) that
  // `take` names, in their order (a later write of a page wins over an
  // earlier one that also landed; an earlier one alone may land too).
  std::vector<uint8_t> subset(size_t from, const std::vector<bool>& take) const {
    std::vector<uint8_t> out = prefix(from);
    for (size_t i = 0; i < take.size() && from + i < writes.size(); ++i)
      if (take[i]) apply(out, writes[from + i], 0, writes[from + i].data.size());
    return out;
  }

  // The writes before `k`, then write `k` landed only in part: its first
  // `cut` bytes (head) or all from `cut` on.
  std::vector<uint8_t> torn(size_t k, size_t cut, bool head) const {
    std::vector<uint8_t> out = prefix(k);
    const Write& w = writes.at(k);
    if (head)
      apply(out, w, 0, cut);
    else
      apply(out, w, cut, w.data.size());
    return out;
  }

  // The writes since the last flush, for a crash after write `k`: the
  // first of them.
  size_t last_flush_before(size_t k) const {
    size_t from = 0;
    for (size_t f : flushes)
      if (f <= k) from = f;
    return from;
  }

 private:
  static void apply(std::vector<uint8_t>& out, const Write& w, size_t from, size_t to) {
    if (w.offset + w.data.size() > out.size()) out.resize(w.offset + w.data.size());
    std::memcpy(out.data() + w.offset + from, w.data.data() + from, to - from);
  }
};

// Records into a CrashLog what the engine writes, on top of an in-memory
// file holding the current bytes.
class RecordingFile final : public ForwardingFile {
 public:
  RecordingFile(std::string name, const std::vector<uint8_t>& bytes, std::shared_ptr<CrashLog> log)
      : ForwardingFile(jet::memory_file(std::move(name), bytes)), log_(std::move(log)) {
    if (log_->writes.empty() && log_->base.empty()) log_->base = bytes;
  }

  void write(uint64_t offset, std::span<const uint8_t> data) override {
    ForwardingFile::write(offset, data);
    log_->writes.push_back({offset, std::vector<uint8_t>(data.begin(), data.end())});
  }
  void sync() override {
    ForwardingFile::sync();
    log_->flushes.push_back(log_->writes.size());
  }

 private:
  std::shared_ptr<CrashLog> log_;
};

// Every crash image of a log, handed to `check` with a name saying what it
// is: each prefix of the writes; `subsets` random subsets of the writes
// between each two flushes (and after the last); and each write torn at
// each sector boundary, its head landed, and its tail landed at one
// boundary (a different one for each write). An image equal to one already
// checked (a write torn where it changed nothing) is not checked again;
// with `stride` > 1 only every stride-th new image is. Returns how many
// were checked.
inline size_t for_each_crash_image(
    const CrashLog& log, size_t page_size, size_t subsets, uint32_t seed,
    const std::function<void(const std::string&, const std::vector<uint8_t>&)>& check, size_t stride = 1) {
  size_t count = 0, fresh = 0;
  std::set<std::pair<size_t, std::string>> seen;  // hash and a sample of the bytes
  auto run = [&](const std::string& what, const std::vector<uint8_t>& image) {
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    std::string sample;
    for (size_t i = 0; i < image.size(); i += 509) sample.push_back(static_cast<char>(image[i]));
    if (!seen.insert({std::hash<std::string_view>{}(bytes), sample}).second) return;
    if (fresh++ % stride != 0) return;
    ++count;
    check(what, image);
  };
  for (size_t k = 0; k <= log.writes.size(); ++k)
    run("the first " + std::to_string(k) + " writes", log.prefix(k));

  std::mt19937 rng(seed);
  std::vector<size_t> bounds = log.flushes;
  bounds.insert(bounds.begin(), 0);
  bounds.push_back(log.writes.size());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    const size_t from = bounds[b], n = bounds[b + 1] - from;
    if (n < 2) continue;  // a prefix already
    for (size_t s = 0; s < subsets; ++s) {
      std::vector<bool> take(n);
      for (size_t i = 0; i < n; ++i) take[i] = (rng() & 1) != 0;
      std::string which;
      for (size_t i = 0; i < n; ++i) which += take[i] ? '1' : '0';
      run("writes " + std::to_string(from) + ".. after a flush, landed: " + which, log.subset(from, take));
    }
  }

  // Torn at the sector boundaries inside each write (a write within one
  // sector, such as a slot entry, lands whole or not at all).
  (void)page_size;
  for (size_t k = 0; k < log.writes.size(); ++k) {
    const CrashLog::Write& w = log.writes[k];
    std::vector<size_t> cuts;
    for (size_t at = (w.offset / 512 + 1) * 512; at < w.offset + w.data.size(); at += 512)
      cuts.push_back(at - w.offset);
    for (size_t cut : cuts)
      run("write " + std::to_string(k) + " torn after " + std::to_string(cut) + " bytes",
          log.torn(k, cut, true));
    if (cuts.empty()) continue;
    const size_t cut = cuts[k % cuts.size()];
    run("write " + std::to_string(k) + " torn, landed from " + std::to_string(cut), log.torn(k, cut, false));
  }
  return count;
}

}  // namespace testsupport
