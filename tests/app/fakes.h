// Headless stand-ins for the application tests: a platform that records
// what the program asks of it, and an in-memory engine whose record sources
// are tables of values. Both write one shared log, so tests can check order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jet/error.h"
#include "jobs/engine.h"
#include "shell/platform.h"

namespace apptest {

using Log = std::vector<std::string>;

// Thrown by the recording platform's End, so that nothing after it runs.
struct ProgramEnded {};

class RecordingPlatform : public shell::Platform {
 public:
  explicit RecordingPlatform(Log& log) : log_(log) {}
  std::string folder = "C:\\Programas\\Marlovent";
  std::vector<std::string> messages;

  std::string ProgramFolder() override {
    log_.push_back("ProgramFolder");
    return folder;
  }
  // Runs while a message box is open, before the user closes it.
  std::function<void()> while_message_shown;

  void MsgBox(std::string_view text) override {
    log_.push_back("MsgBox " + std::string(text));
    messages.emplace_back(text);
    if (while_message_shown) while_message_shown();
  }
  [[noreturn]] void End() override {
    log_.push_back("End");
    throw ProgramEnded{};
  }

 private:
  Log& log_;
};

struct FakeTable {
  std::vector<std::string> columns;
  std::vector<std::vector<jet::Value>> rows;
};

jet::Value text(std::string s);
jet::Value number(int64_t i);
jet::Value null_text();

// A database of record sources by name. Opening a path that is not in
// `files` fails as a missing file would; `fail_run` makes a source fail.
class FakeEngine : public jobs::Engine {
 public:
  explicit FakeEngine(Log& log) : log_(log) {}
  std::set<std::string> files;
  std::map<std::string, FakeTable> sources;
  std::map<std::string, jet::ErrorCode> fail_run;
  bool refuse_deletes = false;  // every Delete fails as a locked file would
  // Called as each source is run, before it runs.
  std::function<void(std::string_view)> on_run;
  int opens = 0;

  std::shared_ptr<jobs::Connection> open(const std::string& path) override;

 private:
  Log& log_;
};

}  // namespace apptest
