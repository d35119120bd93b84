// The developer tools as a shell user meets them: help and version on
// standard output, usage errors on standard error with status 2, a failed
// write of the output said and not hidden behind status 0, and mkclientes
// keeping its hands off what is already there. Runs the built tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class Folder {
 public:
  Folder() {
    std::string templ = (fs::temp_directory_path() / "tools-cli-XXXXXX").string();
    path_ = mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
  }
  ~Folder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `command` through the shell, its standard streams in files.
Outcome run(const std::string& command, const fs::path& folder) {
  const fs::path out = folder / "stdout", err = folder / "stderr";
  const std::string line = "(" + command + ") </dev/null >" + out.string() + " 2>" + err.string();
  const int raw = std::system(line.c_str());
  Outcome r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_all(out);
  r.err = read_all(err);
  return r;
}

// How the output of a case is judged: "" must be empty, a text starting with
// "^" must begin the output, any other text must appear in it; "*" takes
// anything.
void expect_stream(const char* what, const std::string& got, const std::string& want) {
  if (want == "*") return;
  if (want.empty())
    EXPECT_EQ(got, "") << what;
  else if (want[0] == '^')
    EXPECT_EQ(got.rfind(want.substr(1), 0), 0u) << what << ": " << got;
  else
    EXPECT_NE(got.find(want), std::string::npos) << what << ": " << got;
}

struct Case {
  const char* name;
  // @TOOL@ is replaced by the tool's path, @DB@ by a made database, @NEW@ by
  // a file name not yet taken, @DIR@ by an empty folder.
  std::string command;
  int status;
  std::string out;
  std::string err;
  std::function<void(const fs::path& folder)> after = {};
};

const std::vector<std::pair<std::string, std::string>> kTools = {{"jetdump", JETDUMP_PATH},
                                                                 {"jetsql", JETSQL_PATH},
                                                                 {"jetcheck", JETCHECK_PATH},
                                                                 {"mkclientes", MKCLIENTES_PATH}};

std::string tool_path(const std::string& name) {
  for (const auto& [n, p] : kTools)
    if (n == name) return p;
  return {};
}

}  // namespace

TEST(ToolsCommandLine, BehaveAsUnixToolsDo) {
  Folder tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path db = tmp.path() / "clientes.mdb";
  // Enough jobs that a dump outgrows a pipe's buffer.
  ASSERT_EQ(run(tool_path("mkclientes") + " " + db.string() + " --clients 50 --jobs 3000", tmp.path()).status,
            0);
  const std::string db_bytes = read_all(db);

  const std::vector<Case> specific = {
      // An unknown option is no table name.
      {"jetdump", "@TOOL@ @DB@ --tables", 2, "", "unknown option '--tables'"},
      {"jetdump", "@TOOL@ @DB@ clientes", 0, "^{", ""},
      {"jetdump", "@TOOL@ -- @DB@", 0, "^{", ""},
      {"jetdump", "@TOOL@ @DB@ >/dev/full", 1, "", "jetdump: cannot write the output"},
      // A reader that stops early is no failure.
      {"jetdump", "@TOOL@ @DB@ | head -c 1 >/dev/null", 0, "", ""},
      {"jetsql", "@TOOL@ @DB@ 'select * from trabajos' >/dev/full", 1, "", "jetsql: cannot write the output"},
      {"jetsql", "@TOOL@ @DB@ 'select * from trabajos where codcli = ?' --param '?:long=1'", 0,
       "^{\"columns\"", ""},
      {"jetsql", "@TOOL@ @DB@ 'select 1' extra", 2, "", "unexpected argument 'extra'"},
      {"jetsql", "@TOOL@ @DB@ 'select 1' --param", 2, "", "'--param' needs a value"},
      {"jetcheck", "@TOOL@ @DB@", 0, "no problems", ""},
      {"jetcheck", "@TOOL@ @DB@ >/dev/full", 1, "", "jetcheck: cannot write the output"},
      {"jetcheck", "@TOOL@ --repair=yes @DB@", 2, "", "'--repair' takes no value"},
      {"mkclientes", "@TOOL@ @NEW@ --jobs 5 >/dev/full", 1, "", "mkclientes: cannot write the output"},
      {"mkclientes", "@TOOL@ @NEW@ --clients abc", 2, "", "invalid value 'abc' for --clients",
       [](const fs::path& f) { EXPECT_FALSE(fs::exists(f / "new.mdb")); }},
      {"mkclientes", "@TOOL@ @NEW@ --jobs 5 --encoded 0x1234", 0, "^{", "",
       [](const fs::path& f) { EXPECT_TRUE(fs::is_regular_file(f / "new.mdb")); }},
      {"mkclientes", "@TOOL@ @NEW@ --jobs 5 --sort-order 0", 2, "", "invalid value '0' for --sort-order",
       [](const fs::path& f) { EXPECT_FALSE(fs::exists(f / "new.mdb")); }},
      {"mkclientes", "@TOOL@ @NEW@ --jobs 5 --sort-order 2052", 0, "\"sort_order\":2052,\"keys\":\"general\"",
       "", [](const fs::path& f) { EXPECT_TRUE(fs::is_regular_file(f / "new.mdb")); }},
      // What is there stays unless asked; a folder always stays.
      {"mkclientes", "@TOOL@ @DB@ --jobs 5", 1, "", "already exists; give --force",
       [&](const fs::path&) { EXPECT_EQ(read_all(db), db_bytes); }},
      {"mkclientes", "@TOOL@ @DIR@ --jobs 5", 1, "", "is a folder",
       [](const fs::path& f) { EXPECT_TRUE(fs::is_directory(f / "empty")); }},
      {"mkclientes", "@TOOL@ @DIR@ --jobs 5 --force", 1, "", "is a folder",
       [](const fs::path& f) { EXPECT_TRUE(fs::is_directory(f / "empty")); }},
      {"mkclientes", "cp @DB@ @NEW@ && @TOOL@ @NEW@ --jobs 5 --force", 0, "^{", "",
       [&](const fs::path& f) { EXPECT_NE(read_all(f / "new.mdb"), db_bytes); }},
  };

  // The same rows for every tool, then each tool's own (named after it).
  const auto generic_cases = [](const std::string& name) {
    const std::string usage = "^usage: " + name + " ";
    return std::vector<Case>{
        {"--help", "@TOOL@ --help", 0, usage, ""},
        {"-h", "@TOOL@ -h", 0, usage, ""},
        {"-h after an operand", "@TOOL@ @DB@ -h", 0, usage, ""},
        {"--version", "@TOOL@ --version", 0, "^" + name + " (Marlovent) 1.00\n", ""},
        {"unknown option", "@TOOL@ --frobnicate @DB@", 2, "", "unknown option '--frobnicate'"},
        {"unknown short option", "@TOOL@ @DB@ -q", 2, "", "unknown option '-q'"},
        {"no operand", "@TOOL@", 2, "", "^" + name + ": missing operand"},
    };
  };
  for (const auto& [tool_name, path] : kTools) {
    const std::vector<Case> cases = generic_cases(tool_name);
    std::vector<Case> mine = cases;
    for (const Case& c : specific)
      if (c.name == tool_name) mine.push_back(c);
    for (size_t i = 0; i < mine.size(); ++i) {
      const Case& c = mine[i];
      // The generic rows come first, then this tool's own.
      const bool generic = i < cases.size();
      Folder work;
      fs::create_directory(work.path() / "empty");
      std::string command = replace_all(c.command, "@TOOL@", path);
      command = replace_all(command, "@DB@", db.string());
      command = replace_all(command, "@NEW@", (work.path() / "new.mdb").string());
      command = replace_all(command, "@DIR@", (work.path() / "empty").string());
      SCOPED_TRACE(tool_name + (generic ? std::string(" ") + c.name : std::string()) + ": " + command);
      if (command.find("/dev/full") != std::string::npos && !fs::exists("/dev/full")) continue;
      const Outcome r = run(command, work.path());
      EXPECT_EQ(r.status, c.status) << r.err;
      expect_stream("stdout", r.out, c.out);
      expect_stream("stderr", r.err, c.err);
      if (c.after) c.after(work.path());
    }
  }
  // Nothing above changed the database the cases read.
  EXPECT_EQ(read_all(db), db_bytes);
}
