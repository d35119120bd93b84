#include "jet/index/index_builder.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"
#include "jet/storage/bytes.h"

namespace jet {
namespace {

int compare_keys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// An entry as stored: key bytes and the row pointer (page u24 BE, row).
struct Child {
  uint32_t page;
  std::vector<uint8_t> last;  // the last entry of the page's subtree, without child pointer
};

class PageEmitter {
 public:
  PageEmitter(const Format& f, uint32_t owner)
      : f_(f), owner_(owner), capacity_(f.page_size - f.idx_entries) {}

  size_t capacity() const { return capacity_; }

  // Writes one index page holding `entries` (each stored whole: prefix 0).
  void write(IndexPageSink& file, uint32_t number, bool leaf, uint32_t prev, uint32_t next, uint32_t tail,
             const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> p(f_.page_size, 0);
    p[0] = leaf ? kPageIndexLeaf : kPageIndexNode;
    p[1] = 0x01;
    put_u32(p, f_.idx_owner, owner_);
    put_u32(p, f_.idx_prev, prev);
    put_u32(p, f_.idx_next, next);
    put_u32(p, f_.idx_tail, tail);
    p[f_.idx_level] = leaf ? 0 : 1;
    size_t used = 0;
    for (const auto& e : entries) {
      if (used + e.size() > capacity_)
        throw Error(ErrorCode::InvalidArgument, "", "index entries overflow a page");
      std::copy(e.begin(), e.end(), p.begin() + static_cast<ptrdiff_t>(f_.idx_entries + used));
      used += e.size();
      p[f_.idx_bitmap + used / 8] |= static_cast<uint8_t>(1u << (used % 8));
    }
    const size_t free = f_.page_size - f_.idx_entries - used;
    put_u16(p, f_.idx_free, static_cast<uint16_t>(free));
    file.write(number, p);
  }

 private:
  const Format& f_;
  uint32_t owner_;
  size_t capacity_;
};

// Groups the children of one level into node pages: each page holds an
// explicit entry for every child but the last, which becomes its tail. No
// page is left with a single child.
std::vector<std::vector<size_t>> group_children(const std::vector<Child>& children, size_t capacity) {
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> group{0};
  size_t used = 0;
  for (size_t i = 1; i < children.size(); ++i) {
    const size_t need = children[group.back()].last.size() + 4;
    if (used + need <= capacity) {
      used += need;
      group.push_back(i);
    } else {
      groups.push_back(std::move(group));
      group = {i};
      used = 0;
    }
  }
  groups.push_back(std::move(group));
  if (groups.size() > 1 && groups.back().size() == 1) {
    // Borrow the previous page's tail: its entry moves here and the child
    // before it becomes the previous page's tail.
    auto& prev = groups[groups.size() - 2];
    groups.back().insert(groups.back().begin(), prev.back());
    prev.pop_back();
  }
  return groups;
}

}  // namespace

IndexBuilder::IndexBuilder(const Format& format, uint32_t owner, bool unique, std::string what)
    : format_(&format), owner_(owner), unique_(unique), what_(std::move(what)) {}

void IndexBuilder::add(std::span<const uint8_t> key, bool all_null, bool any_null, uint32_t page,
                       uint8_t row) {
  if (key.size() + 4 > format_->page_size - format_->idx_entries || key.size() > 0xFFFF)
    throw Error(ErrorCode::InvalidArgument, "", what_ + ": index key too long for an index page");
  if (static_cast<uint64_t>(arena_.size()) + key.size() > 0xFFFFFFFFull)  // size_t is 32 bits on win32
    throw Error(ErrorCode::InvalidArgument, "", what_ + ": too many index entries");
  Ref r{static_cast<uint32_t>(arena_.size()), static_cast<uint16_t>(key.size()),
        static_cast<uint8_t>((all_null ? kAllNull : 0) | (any_null ? kAnyNull : 0)), row, page};
  arena_.insert(arena_.end(), key.begin(), key.end());
  refs_.push_back(r);
  sorted_ = false;
}

IndexBuilder::Result IndexBuilder::build(IndexPageSink& file) {
  std::sort(refs_.begin(), refs_.end(), [&](const Ref& a, const Ref& b) {
    const int c = compare_keys(key(a), key(b));
    if (c != 0) return c < 0;
    if (a.page != b.page) return a.page < b.page;
    return a.row < b.row;
  });
  sorted_ = true;

  Result res;
  for (size_t i = 0; i < refs_.size(); ++i) {
    const bool same = i > 0 && compare_keys(key(refs_[i - 1]), key(refs_[i])) == 0;
    if (!same) ++res.distinct_keys;
    if (same && unique_ && !(refs_[i].flags & kAllNull))
      throw Error(ErrorCode::InvalidArgument, "",
                  what_ + ": two rows have the same value in a unique index (rows at page " +
                      std::to_string(refs_[i - 1].page) + " and " + std::to_string(refs_[i].page) + ")");
  }

  PageEmitter emit(*format_, owner_);
  const size_t cap = emit.capacity();

  // Leaves: as many entries as fit, in order, each page linked to both
  // neighbours. A page is written once its successor's number is known.
  std::vector<Child> level;
  std::vector<std::vector<uint8_t>> entries, waiting;
  uint32_t waiting_page = 0, waiting_prev = 0;
  bool have_waiting = false;
  size_t used = 0;
  auto close_leaf = [&](bool last) {
    const uint32_t page = file.allocate();
    res.pages.push_back(page);
    if (have_waiting) emit.write(file, waiting_page, true, waiting_prev, page, 0, waiting);
    waiting_prev = have_waiting ? waiting_page : 0;
    waiting_page = page;
    waiting = std::move(entries);
    entries.clear();
    have_waiting = true;
    level.push_back(Child{page, waiting.empty() ? std::vector<uint8_t>{} : waiting.back()});
    if (last) emit.write(file, waiting_page, true, waiting_prev, 0, 0, waiting);
    used = 0;
  };
  for (const Ref& r : refs_) {
    std::vector<uint8_t> e(key(r).begin(), key(r).end());
    append_u24be(e, r.page);
    e.push_back(r.row);
    if (used + e.size() > cap) close_leaf(false);
    used += e.size();
    entries.push_back(std::move(e));
  }
  close_leaf(true);

  // Node levels until a single page is left: that page is the root.
  while (level.size() > 1) {
    const auto groups = group_children(level, cap);
    std::vector<uint32_t> numbers;
    for (size_t g = 0; g < groups.size(); ++g) {
      numbers.push_back(file.allocate());
      res.pages.push_back(numbers.back());
    }
    std::vector<Child> up;
    for (size_t g = 0; g < groups.size(); ++g) {
      const auto& grp = groups[g];
      std::vector<std::vector<uint8_t>> node;
      for (size_t k = 0; k + 1 < grp.size(); ++k) {
        const Child& c = level[grp[k]];
        std::vector<uint8_t> e = c.last;
        append_u32be(e, c.page);
        node.push_back(std::move(e));
      }
      const Child& tail = level[grp.back()];
      emit.write(file, numbers[g], false, g > 0 ? numbers[g - 1] : 0,
                 g + 1 < groups.size() ? numbers[g + 1] : 0, tail.page, node);
      up.push_back(Child{numbers[g], tail.last});
    }
    level = std::move(up);
  }
  res.root = level.front().page;
  std::sort(res.pages.begin(), res.pages.end());
  return res;
}

bool IndexBuilder::has_key(std::span<const uint8_t> k) const {
  auto it = std::lower_bound(refs_.begin(), refs_.end(), k, [&](const Ref& r, std::span<const uint8_t> x) {
    return compare_keys(key(r), x) < 0;
  });
  return it != refs_.end() && compare_keys(key(*it), k) == 0;
}

std::string IndexBuilder::first_key_missing_from(const IndexBuilder& referenced) const {
  if (!sorted_ || !referenced.sorted_)
    throw Error(ErrorCode::InvalidArgument, "", "relationship check before the indexes were built");
  for (size_t i = 0; i < refs_.size(); ++i) {
    if (refs_[i].flags & kAnyNull) continue;
    if (i > 0 && compare_keys(key(refs_[i - 1]), key(refs_[i])) == 0) continue;
    if (!referenced.has_key(key(refs_[i]))) {
      static const char* d = "0123456789abcdef";
      std::string hex;
      for (uint8_t b : key(refs_[i])) {
        hex.push_back(d[b >> 4]);
        hex.push_back(d[b & 15]);
      }
      return hex;
    }
  }
  return {};
}

void IndexBuilder::release() {
  std::vector<uint8_t>().swap(arena_);
  std::vector<Ref>().swap(refs_);
}

}  // namespace jet
