// Computed rows kept compactly: each row's values encoded back to back in
// one buffer (a tag byte, then only the payload the type needs), a few
// bytes a value instead of a Value's fifty-odd. Read-only record sets keep
// their rows this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/data/value.h"

namespace jet::query {

class RowStore {
 public:
  void append(const std::vector<Value>& row);
  // Decodes row i into `out` (resized to the row's values).
  void get(size_t i, std::vector<Value>& out) const;
  // The values from[picked[0]], from[picked[1]], ..., as one row; returns
  // where it lies, for get_picked.
  uint64_t append_picked(const Value* from, const std::vector<size_t>& picked);
  // Decodes the row at `place` (from append_picked or place()) into
  // into[picked[0]], into[picked[1]], ..., reusing their texts' buffers.
  void get_picked(uint64_t place, const std::vector<size_t>& picked, std::vector<Value>& into) const;
  uint64_t place(size_t i) const { return starts_[i]; }
  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  // The rows in the order `order` gives (indexes into this store).
  RowStore reordered(const std::vector<size_t>& order) const;
  size_t memory_bytes() const { return bytes_.capacity() + starts_.capacity() * sizeof(size_t); }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> starts_;  // where each row begins in bytes_
};

}  // namespace jet::query
