// Runs one phase of a benchmark in a child process, so that its time and
// peak memory are its own, apart from the phases before it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>

namespace bench {

struct Phase {
  double seconds = 0;
  long max_rss_kb = 0;
  bool ok = false;
};

// Runs `work` in a child; its exit status says whether it worked. `name`
// prefixes the message of an exception the child dies of.
inline Phase in_child(const char* name, const std::function<void()>& work) {
  std::cout.flush();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    try {
      work();
      _exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", name, e.what());
      _exit(1);
    }
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  Phase p;
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  p.max_rss_kb = ru.ru_maxrss;
  p.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return p;
}

// Runs `work` `runs` times, each in a child of its own, and keeps the
// fastest time (the run least disturbed by the rest of the machine) and the
// highest peak memory; not ok when any run failed.
inline Phase fastest_of(int runs, const char* name, const std::function<void()>& work) {
  Phase best;
  for (int i = 0; i < runs; ++i) {
    const Phase p = in_child(name, work);
    if (!p.ok) return p;
    if (i == 0 || p.seconds < best.seconds) best.seconds = p.seconds;
    best.max_rss_kb = std::max(best.max_rss_kb, p.max_rss_kb);
    best.ok = true;
  }
  return best;
}

}  // namespace bench
