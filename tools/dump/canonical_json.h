// The canonical JSON dump of a database: tables, columns, rows and saved
// queries, in the exact byte form other readers' dumps are compared with.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "jet/data/value.h"
#include "jet/database.h"

namespace jetdump {

// JSON string literal, escaped as ECMAScript's JSON.stringify does; input is
// WTF-8, lone surrogates come out as \uXXXX.
std::string json_string(std::string_view wtf8);

// ECMAScript Number.prototype.toString of a double ("-0" becomes "0").
std::string js_number(double d);

// Canonical text of a value (a JSON token: number, string, true/false, null).
std::string value_json(const jet::Value& v);

// "YYYY-MM-DDTHH:MM:SS" of a Jet date.
std::string date_text(double d);

// Currency as a decimal with exactly four places.
std::string money_text(int64_t units);

// Numeric (Decimal) as a decimal without trailing zeros.
std::string numeric_text(std::string_view raw17, int scale);

// Writes the whole dump. `tables`, when not empty, limits it to those tables
// (in the order of the database, which is by name).
void dump(const jet::Database& db, std::ostream& out, const std::vector<std::string>& tables = {});

}  // namespace jetdump
