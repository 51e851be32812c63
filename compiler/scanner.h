// What the scanner and driver offer the other compiler areas: the token stream, the diagnostics,
// the line writer and the string-constant table. The current token, the options and the keyword
// spellings are fields of c.scan (scan_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "context.h"

namespace norvc {

// ---- Token stream ----

// Makes the next active scan item the current token (gcurr_tok, gcurr_token_text, the lookahead,
// gcurrent_filename2, gcurrent_line_number2, gsource_file_id_txt). After the closing item every
// further read gives code 0 with the empty text.
void next_token(Compile &c);

// Un-reads the current token: the next next_token() returns it again. Two in a row step back one
// more active token.
void prev_token(Compile &c);

// Steps one token on; when the new token's code is not `tok`, reports syntax error `error_number`
// with `error_msg` (the report skips the offending token) and steps back, so the offending token is
// current again and parsing goes on as if the expected token had been there.
void next_token_with_check(Compile &c, TokenCode tok, std::int64_t error_number,
                           std::string_view error_msg);

// The one nesting limit of the compiler's recursive parsers: statements, expressions (constant
// ones included), link and call chains, and #if blocks with their expressions.
constexpr std::int64_t kMaxNesting = 1000;

// ---- Diagnostics (never stop the compile) ----

// The error of a call of a function that has not been declared.
constexpr std::int64_t kUndeclaredFunction = 258;
constexpr std::int64_t kUndeclaredVariable = 97;
// "Error number: <n>: Line <line>: <file>: <text>"; sets the error flag; skips nothing. Within a
// statement that called an undeclared function, only further undeclared calls are reported; an
// error already reported on the same line (number and text) is not shown again.
void semantic_error(Compile &c, std::int64_t error_number, std::string_view text);
// The same for a fault that leaves the operand without a type (a member a type lacks, a member
// call on a simple value, a number suffix that names no type, a constant no C value holds): as
// after an undeclared name, what the statement does with it is not reported; another such
// operand is.
void operand_error(Compile &c, std::int64_t error_number, std::string_view text);
// The same, with the names in the text shown as they stand (no C spelling turned back into the
// name the program writes).
// The current token as a syntax report ends with it (a string or date literal as its own text).
std::string current_token_as_reported(const Compile &c);
// The same, never held back, for a report that ends the compile: its reason is always shown.
[[noreturn]] void semantic_error_and_stop(Compile &c, std::int64_t error_number, std::string_view text);
// The same with ": <current token text>" appended; sets the error flag; then skips one token.
void syntax_error(Compile &c, std::int64_t error_number, std::string_view text);
// A semantic error the lexer finds while the whole input is scanned: it is printed when the
// parser reaches the token it stands at (print_held_reports), so that reports come in the order
// of lines.
void scan_error(Compile &c, std::int64_t error_number, std::string_view text);
// Prints the held reports of the tokens up to scan item `through_item`.
void print_held_reports(ScanState &st, std::int64_t through_item);
// The same report, the token left current: it may start what follows the statement in error.
void syntax_error_in_place(Compile &c, std::int64_t error_number, std::string_view text);
// A syntax error reported at scan item `item` instead of the current token; skips nothing.
void syntax_error_at_item(Compile &c, std::int64_t error_number, std::int64_t item,
                          std::string_view text);
// "Warning number: ..." with the token text appended; sets the error flag only under
// :stop_on_warnings; skips nothing. Callers test c.scan.gshow_warnings themselves.
void syntax_warning(Compile &c, std::int64_t error_number, std::string_view text);
// The same at a place taken earlier with current_place (a name's declaration).
void syntax_warning_at(Compile &c, std::int64_t error_number, const SourcePlace &place, std::string_view text);
// A semantic error at a place taken earlier with current_place.
void semantic_error_at(Compile &c, std::int64_t error_number, const SourcePlace &place, std::string_view text);
// The current token's line, file and text.
SourcePlace current_place(const Compile &c);
// The name to show in a message for a generated C function name ("_norv_main" -> "main",
// "_norv__norvsys_object_list_create" -> "list_create", "_norv__norvsys_object_0u8_5Fgr_5FC3_5FB6__x"
// -> "grö_x").
std::string cleanup_function_error_message(std::string_view function_name);

// ---- Line writer ----

// Writes indent_level + 1 tabs, the text and a line feed to the current output file.
void write_output_text(Compile &c, std::string_view text);
// Writes the text as it is, with no indentation and no line end added (the temp-file markers).
void write_output_raw(Compile &c, std::string_view text);
// Writes the source-line comment of the current token's line (no indentation).
void write_output_source_file_comment(Compile &c);
// Under :ep: one "_norvsys_<module>_function_times_called[<n>]++;" line per number in
// c.stat.functions_called.
void write_exec_profile(Compile &c);

// C-escapes a text for a C string literal: backslash, double quote and control characters, and
// a '?' after a '?', so that no trigraph draws a warning.
std::string c_string_escape(std::string_view text);
// A C string body (its escapes as written) with each '?' after a '?' written as its escape.
std::string without_trigraphs(std::string_view body);
// The current source position text (gsource_file_id_txt, whose file name may hold any character)
// as a C string literal, quotes included.
std::string quoted_source_position(const Compile &c);

// ---- String-constant table ----

// Enters a literal's text (as the lexer stores it: source escapes kept) and returns its number;
// the empty text is number 0, equal texts share one number.
std::int64_t add_string_constant(Compile &c, std::string_view text);

// The text of string constant `number` (an index the table gave out).
const std::string &string_constant_text(const Compile &c, std::int64_t number);

// The literal read last as both tools read an include path in it: `\\`, `\"`, `\n`, `\r` and
// `\t` are their characters, any other backslash is itself.
std::string last_literal_as_read(const Compile &c);
// Two string-constant texts (C string bodies, their escapes as written) joined into one that
// means the two texts one after the other.
std::string join_string_constant_texts(std::string left, std::string_view right);

}  // namespace norvc
