/*
 * Spawns one child, collects what it writes on standard error and reaps it, so that a caller gets
 * time, peak memory and outcome in one result. The steps run in a fixed order: pipe, spawn, read
 * to end of file, then wait. Failures come back as text in the outcome with ok left false, not as
 * exceptions. A separate PATH search lets a caller learn beforehand whether a program exists.
 */
#include "bench/scan/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace bench {

ChildRun run_child(const std::vector<std::string>& argv) {
  ChildRun run;
  int err_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program; the adddup2 copy on
  // descriptor 2 does not inherit the flag and stays open.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.outcome = std::string("pipe failed: ") + std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(err_pipe[1]);
  if (rc != 0) {
    close(err_pipe[0]);
    run.outcome = "could not start " + argv[0] + ": " + std::strerror(rc);
    return run;
  }

  // Drain standard error while the child runs, so that it never blocks on a full pipe.
  char buf[4096];
  while (true) {
    const ssize_t n = read(err_pipe[0], buf, sizeof buf);
    if (n > 0) {
      // Past 1 MiB the text is dropped but reading goes on, so a noisy child can still finish.
      if (run.diagnostics.size() < (1u << 20)) run.diagnostics.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(err_pipe[0]);

  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, not a maximum over all children reaped so far.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      run.outcome = std::string("wait4 failed: ") + std::strerror(errno);
      return run;
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.max_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    run.outcome = "exit " + std::to_string(WEXITSTATUS(status));
    run.ok = WEXITSTATUS(status) == 0;
  } else if (WIFSIGNALED(status)) {
    run.outcome = "signal " + std::to_string(WTERMSIG(status));
  } else {
    run.outcome = "status " + std::to_string(status);
  }
  return run;
}

std::string find_on_path(const std::string& name) {
  auto runnable = [](const std::string& p) {
    struct stat st {};
    // Directories can pass X_OK too, hence the regular-file test.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then .,
    // then /bin.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace bench
