// One index of a table being built: entries are collected compactly while
// rows stream in, then sorted and written bottom-up as full leaf pages in a
// doubly linked chain, with node levels above them until one page, the
// root, remains. Every node page keeps its rightmost child in the tail
// field, as Access writes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/storage/format.h"

namespace jet {

// Where built index pages go: page numbers handed out one by one, pages
// written by number.
class IndexPageSink {
 public:
  virtual ~IndexPageSink() = default;
  virtual uint32_t allocate() = 0;
  virtual void write(uint32_t n, std::span<const uint8_t> bytes) = 0;
};

class IndexBuilder {
 public:
  // `owner` is the table's tdef page; `what` names the index in messages.
  IndexBuilder(const Format& format, uint32_t owner, bool unique, std::string what);

  // Adds the entry of a row. `all_null`: every key column is NULL (exempt
  // from uniqueness); `any_null`: some key column is NULL (exempt from
  // relationship checks).
  void add(std::span<const uint8_t> key, bool all_null, bool any_null, uint32_t page, uint8_t row);
  size_t size() const { return refs_.size(); }

  struct Result {
    uint32_t root = 0;
    std::vector<uint32_t> pages;  // every page of the index, ascending
    uint32_t distinct_keys = 0;
  };
  // Sorts the entries, refuses a repeated key in a unique index
  // (InvalidArgument), and writes the pages into `sink` (a new file, or a
  // repair rebuilding an index in place). The root is the page allocated
  // last.
  Result build(IndexPageSink& sink);

  // After build(): the first key of this index, whose columns are all
  // non-NULL, that `referenced` lacks; empty when there is none. Both hold
  // keys of the same column types in the same order.
  std::string first_key_missing_from(const IndexBuilder& referenced) const;

  // Frees the collected entries.
  void release();

 private:
  struct Ref {
    uint32_t offset;
    uint16_t length;
    uint8_t flags;  // kAllNull | kAnyNull
    uint8_t row;
    uint32_t page;
  };
  static constexpr uint8_t kAllNull = 1;
  static constexpr uint8_t kAnyNull = 2;

  std::span<const uint8_t> key(const Ref& r) const {
    return std::span<const uint8_t>(arena_).subspan(r.offset, r.length);
  }
  bool has_key(std::span<const uint8_t> k) const;

  const Format* format_;
  uint32_t owner_;
  bool unique_;
  std::string what_;
  std::vector<uint8_t> arena_;
  std::vector<Ref> refs_;
  bool sorted_ = false;
};

}  // namespace jet
