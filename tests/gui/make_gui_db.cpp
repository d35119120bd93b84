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
  apptest::ClientDbShape shape;
  if (kind == "no-trabacli3") {
    shape.trabacli3 = apptest::TrabaCLI3Kind::Missing;
  } else if (kind == "no-trabajos") {
    shape.with_trabajos = false;
    shape.trabacli3 = apptest::TrabaCLI3Kind::Missing;
  } else if (kind != "good") {
    std::fprintf(stderr, "make_gui_db: unknown kind %s\n", kind.c_str());
    return 2;
  }
  try {
    apptest::make_client_db(argv[2], shape);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_gui_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
