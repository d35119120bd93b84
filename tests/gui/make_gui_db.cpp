// make_gui_db: writes the small client databases that the GUI tests put
// beside Marlovent.exe.
//   make_gui_db good|no-trabacli3|no-trabajos OUT.mdb
#include <cstdio>
#include <exception>
#include <string>

#include "tests/app/client_db.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_gui_db good|no-trabacli3|no-trabajos OUT.mdb\n");
    return 2;
  }
  const std::string kind = argv[1];
  apptest::ClientDbSpec spec;
  if (kind == "no-trabacli3") {
    spec.trabacli3 = apptest::TrabaCLI3Kind::Missing;
  } else if (kind == "no-trabajos") {
    spec.with_trabajos = false;
    spec.trabacli3 = apptest::TrabaCLI3Kind::Missing;
  } else if (kind != "good") {
    std::fprintf(stderr, "make_gui_db: unknown kind %s\n", kind.c_str());
    return 2;
  }
  try {
    apptest::make_client_db(argv[2], spec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_gui_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
