// Text rules of the database binding, shared by the compiled binding and the interpreter's
// database built-ins: quoting a value for SQL, a statement written as one log line, texts kept out
// of a report of a refused statement, the row-limit rule of "has rows" queries, and reading the
// column texts of the getters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "numconv.h"

namespace norv::core {

// The length of the character of more than one byte that starts at from (not past end) in the
// character set the server reads statements in, 0 when none starts there.
using t_multibyte_length = std::function<size_t(const char* from, const char* end)>;

// The text made safe to stand between single quotes in SQL: every ' and every \ is doubled,
// nothing else changes. Where the server takes backslashes as they are (NO_BACKSLASH_ESCAPES in
// the session's sql_mode), backslash_escapes is false and only the quotes are doubled.
std::string sql_escape_quoted(std::string_view text, bool backslash_escapes = true);
// The same (backslashes escaping) in a character set with characters of several bytes: such a
// character, starting with a byte above 0x7f, is kept whole, as the server reads it within quotes:
// a \ inside it (a second byte of gbk, big5 or sjis) is no escape there.
std::string sql_escape_quoted(std::string_view text, const t_multibyte_length& multibyte);

// A byte above 0x7f right before a backslash: the only place where the character set decides how
// a text is escaped. Every character set the server reads statements in keeps each ASCII byte
// that does not follow such a byte a character of its own, and no character holds a quote.
bool high_byte_before_backslash(std::string_view text);

// The text written as one line of a log that a reader can still read: a backslash becomes two,
// a line feed, carriage return and tab become \n, \r and \t, and every other control character
// (below 0x20, and 0x7f) becomes \x and two hex digits. Nothing else changes.
std::string one_log_line(std::string_view text);

// The mark that stands in a report for a text kept out of it.
constexpr std::string_view HIDDEN_MARK = "[hidden]";

// A statement as a report may quote it: every occurrence of each hidden text, as it stands or as
// it stands between quotes in SQL (sql_escape_quoted, in either mode), becomes HIDDEN_MARK (one
// mark for a run of hidden bytes). Empty hidden texts are ignored.
std::string statement_without(std::string_view sql, const std::vector<std::string>& hidden);

// The server's message about a refused statement as a report may quote it: as statement_without,
// and also a hidden text as the server quotes a value it cuts: its start followed by "..." (a long
// value), or a quoted text that is its start (a key on the first characters of a column).
std::string server_message_without(std::string_view message, const std::vector<std::string>& hidden);

// The SQL that answers "does this query return a row": unchanged when it contains "limit" or
// "LIMIT" anywhere (case-sensitive substring), else with " LIMIT 1" appended.
std::string sql_with_row_limit(std::string_view sql);

// The other column getters' readings of a column text; a null text (SQL NULL) gives 0, false or
// the null text.
// True only for the text "1".
bool bool_from_column_text(const char* text);
// The number the text starts with in every form the server writes one (a sign, a fraction, an
// exponent), 0 when it starts with none: its whole part, cut toward zero ("12.7" gives 12, "-12.7"
// gives -12). A whole part beyond the 64-bit range is refused (OutOfRange): never saturated.
// The text of a binary floating column (DOUBLE, FLOAT) is the shortest that reads back as the
// double the server holds ("1.152921504606847e18" for 2^60): its value is that double's; any
// other text is read from its own digits (text_to_whole_number).
WholeNumber int_from_column_text(const char* text, bool binary_floating, int64_t& value);
// The text read as a double, 0 when it holds no number.
double double_from_column_text(const char* text);
// A decimal in hundredths, rounded exactly from the text's own digits, half away from zero
// ("1.005" gives 101; text_to_decimal). False when it is beyond a decimal's range.
bool decimal_from_column_text(const char* text, int64_t& hundredths);
// The digits of the unsigned number a BIT column's n bytes hold, most significant byte first
// (at most 8: BIT(64)).
std::string bit_column_digits(const char* bytes, size_t n);
// A date, time or datetime column: SQL NULL and the empty text both give the null text.
const char* temporal_from_column_text(const char* text, const char* null_text);
// The date getter's and the time getter's readings (as temporal_from_column_text): of a datetime
// ("2024-02-29 10:11:12") the date part and the time part, so the date and time built-ins take
// them; a date or a time comes back as it is.
std::string date_from_column_text(const char* text);
std::string time_from_column_text(const char* text);

}  // namespace norv::core
