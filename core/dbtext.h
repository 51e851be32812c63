// Text rules of the database binding, shared by the compiled binding and the interpreter's
// database built-ins: quoting a value for SQL, the row-limit rule of "has rows" queries, and
// reading a column text as an exact decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norv::core {

// The text made safe to stand between single quotes in SQL: every ' and every \ is doubled,
// nothing else changes.
std::string sql_escape_quoted(std::string_view text);

// The SQL that answers "does this query return a row": unchanged when it contains "limit" or
// "LIMIT" anywhere (case-sensitive substring), else with " LIMIT 1" appended.
std::string sql_with_row_limit(std::string_view sql);

// A column text read as a decimal in hundredths: leading white space, an optional sign, digits
// with an optional fraction and exponent, rounded exactly (half away from zero) from the text's
// own digits, so "1.005" gives 101. No digits gives 0; values beyond int64 saturate.
int64_t decimal_hundredths_from_text(const char* text);

}  // namespace norv::core
