// guarded(): the one place where a read past the end of a structure, found
// deep in a decoder (OutOfBounds), becomes the Corrupt error that names the
// file. Everything that reads pages for a caller runs through it.
#pragma once

#include <string>

#include "jet/error.h"
#include "jet/storage/bytes.h"
#include "jet/storage/pager.h"

namespace jet {

// Runs `fn`, turning a bounds failure deep in a decoder into a Corrupt error
// naming the file.
template <class F>
decltype(auto) guarded(const Pager& pager, F&& fn) {
  try {
    return fn();
  } catch (const OutOfBounds& e) {
    throw Error(ErrorCode::Corrupt, pager.file_name(),
                "a structure is cut short (needs " + std::to_string(e.size) + " bytes at offset " +
                    std::to_string(e.offset) + ")");
  }
}

}  // namespace jet
