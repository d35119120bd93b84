// How a database file is opened (its own header, so that the facade can name
// it without the file's interface).
#pragma once

namespace jet {

enum class OpenMode {
  ReadOnly,      // never writes; other programs may read and write meanwhile
  SharedUpdate,  // opened for reading; write access is taken when a change starts
};

}  // namespace jet
