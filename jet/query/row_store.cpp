#include "jet/query/row_store.h"

#include <cstring>

namespace jet::query {
namespace {

bool is_float(ColumnType t) {
  return t == ColumnType::Single || t == ColumnType::Double || t == ColumnType::DateTime;
}

void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

uint64_t get_varint(const uint8_t*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// Values of one row: a count, then per value a tag (type, 0x80 when NULL)
// and, unless NULL, i (zigzag), d (floating types only) and s.
constexpr uint8_t kNull = 0x80;

void put_value(std::vector<uint8_t>& out, const Value& v) {
  const uint8_t type = static_cast<uint8_t>(v.type);
  if (v.null) {
    out.push_back(type | kNull);
    return;
  }
  out.push_back(type);
  put_varint(out, (static_cast<uint64_t>(v.i) << 1) ^ static_cast<uint64_t>(v.i >> 63));
  if (is_float(v.type)) {
    uint8_t d[8];
    std::memcpy(d, &v.d, 8);
    out.insert(out.end(), d, d + 8);
  }
  put_varint(out, v.s.size());
  out.insert(out.end(), v.s.begin(), v.s.end());
}

void get_value(const uint8_t*& p, Value& v) {
  const uint8_t tag = *p++;
  v.type = static_cast<ColumnType>(tag & ~kNull);
  v.null = tag & kNull;
  v.i = 0;
  v.d = 0;
  v.s.clear();
  if (v.null) return;
  const uint64_t z = get_varint(p);
  v.i = static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
  if (is_float(v.type)) {
    std::memcpy(&v.d, p, 8);
    p += 8;
  }
  const size_t len = get_varint(p);
  v.s.assign(reinterpret_cast<const char*>(p), len);
  p += len;
}

}  // namespace

void RowStore::append(const std::vector<Value>& row) {
  starts_.push_back(bytes_.size());
  put_varint(bytes_, row.size());
  for (const Value& v : row) put_value(bytes_, v);
}

uint64_t RowStore::append_picked(const Value* from, const std::vector<size_t>& picked) {
  const uint64_t at = bytes_.size();
  starts_.push_back(at);
  put_varint(bytes_, picked.size());
  for (size_t i : picked) put_value(bytes_, from[i]);
  return at;
}

void RowStore::get(size_t i, std::vector<Value>& out) const {
  const uint8_t* p = bytes_.data() + starts_[i];
  const size_t n = get_varint(p);
  out.resize(n);
  for (size_t k = 0; k < n; ++k) get_value(p, out[k]);
}

void RowStore::get_picked(uint64_t place, const std::vector<size_t>& picked, std::vector<Value>& into) const {
  const uint8_t* p = bytes_.data() + place;
  const size_t n = get_varint(p);
  for (size_t k = 0; k < n && k < picked.size(); ++k) get_value(p, into[picked[k]]);
}

RowStore RowStore::reordered(const std::vector<size_t>& order) const {
  RowStore out;
  out.bytes_.reserve(bytes_.size());
  out.starts_.reserve(order.size());
  for (size_t i : order) {
    const size_t begin = starts_[i];
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    out.starts_.push_back(out.bytes_.size());
    out.bytes_.insert(out.bytes_.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

}  // namespace jet::query
