// The database as the program uses it: the two record sources and the fields
// that mean something to it. Nothing else of the file is read.
#pragma once

#include <string_view>

namespace jobs::schema {

// Client-job rows: a table or a saved query pairing each job with its client.
inline constexpr std::string_view kTrabaCLI3 = "TrabaCLI3";
inline constexpr std::string_view kCLICOD = "CLICOD";  // number: client code
inline constexpr std::string_view kClies = "clies";    // text: client status, "A" = active

// Jobs.
inline constexpr std::string_view kTrabajos = "trabajos";
inline constexpr std::string_view kCodcli = "codcli";  // number: client code

// In both.
inline constexpr std::string_view kCodtra = "codtra";    // text: job code
inline constexpr std::string_view kPlaning = "planing";  // number: 0 while the job is pending

}  // namespace jobs::schema
