// Deterministic random Spanish office data: names of people and firms, job
// codes and descriptions, notes and amounts. Its own generator and integer
// mapping, so that a seed gives the same data with every compiler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mkclientes {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [lo, hi].
  int64_t range(int64_t lo, int64_t hi);
  // True with probability percent / 100.
  bool chance(int percent) { return range(1, 100) <= percent; }

 private:
  uint64_t state_;
};

std::string client_name(Random& r);
// "A" mostly; inactive clients carry B, I, N or X.
std::string client_status(Random& r);
std::string job_code(Random& r);
std::string job_description(Random& r);
// A note: none, empty, short (some with a line break), medium, or long
// enough for long-value pages; `long_percent` of them long.
std::optional<std::string> note(Random& r, int null_percent, int long_percent);
// Days since 1899-12-30 between two years; at midnight or at any second.
double date_between(Random& r, int first_year, int last_year, int midnight_percent);
// An amount in units of 1/10000 with 2 or 4 decimals, some zero or negative.
int64_t amount(Random& r);

}  // namespace mkclientes
