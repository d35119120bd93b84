// Why the engine refused, in Spanish for the user: the lines of a message box
// worded from the facts that a jet::Error carries (never from its English
// detail, which is for developers' tools).
#pragma once

#include <string>

#include "jet/error.h"

namespace shell {

// "Motivo: ..." and, as the facts give them, the lines that name who holds
// the file, the read-only folder and the file itself; UTF-8, lines joined by
// CR LF, no line break at the end.
std::string engine_reason_text(const jet::Error& error);

// What the user can do about it, one sentence (UTF-8, no line break), or ""
// once the writing ended: the program says what to do then.
std::string engine_remedy_text(const jet::Error& error);

}  // namespace shell
