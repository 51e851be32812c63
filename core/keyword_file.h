// Keyword-language files (".norvlanguage"): lines "token_text,<keyword>,<code>" give each keyword
// text its token code. Shared by the compiler, the interpreter and the keyword translator, which
// read and check them by the same rules.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norv {

struct KeywordLine {
    std::string keyword;    // exactly as written: case, spaces and every other character kept
    std::string code_text;  // the code field without the line end, a note after the code included
    std::int64_t code = 0;  // keyword_code(code_text)
    std::int64_t line = 0;  // the line's number in its file, from 1
};

// Reads a decimal integer from the start of `text` the way C's atol does: leading white space,
// an optional sign, then digits up to the first other character; no digits reads 0.
std::int64_t read_leading_integer(std::string_view text);
// The same; `fits` false when the digits pass the range of an int64 (the result then wraps).
std::int64_t read_leading_integer(std::string_view text, bool &fits);

// Each tool sets the conditional-compilation names "compiler", "interpreter" and "embedded" itself,
// after those of its command line, and a lookup takes the last: a :set_true= or :set_false= word
// of one of them changes nothing. The note that says so for the option word `word` naming `name`,
// or "" for any other name.
std::string predefined_name_note(std::string_view word, std::string_view name);

// One line of the file, its line end included. It is a keyword line when splitting at every ","
// (no quoting, no trimming, empty fields count) gives exactly three fields and the first is
// "token_text"; then `out` is filled (but its line number) and true returned. Every other line is
// ignored: blank lines, comments and notes may stand anywhere.
bool parse_keyword_line(std::string_view line, KeywordLine &out);

// The code a keyword line's code field gives, read as a decimal integer from the start of the
// field: leading white space and a sign are allowed, and reading stops at the first character that
// is not a digit, so a note may follow the code ("100 // and"); a field with no digits reads 0. A
// number too large for a token code reads -1: it is never wrapped into another code.
std::int64_t keyword_code(std::string_view code_text);

// Whether a word may be given `code`: a keyword code (100 to 165), or an operator's code, which
// makes the word scan as that operator.
bool keyword_code_can_be_used(std::int64_t code);

// Why a word cannot be a keyword, or "" when it can: a keyword is scanned as a name is, so it is
// UTF-8 text of letters (of any script), digits and "_" that does not begin with a digit.
std::string keyword_word_problem(std::string_view word);

// How the user of both tools names the keyword file.
inline constexpr std::string_view kKeywordFileOption =
    "Give the keyword file's path with :source_code_language_file=<file>.";

// Reads and checks the keyword file at `path` whole: each of the keyword codes 100 to 165 must be
// given to a word, and each word to one code. Two words may share a code (synonyms: both scan as
// it, and the later line's word is the code's text); a line given twice exactly (the same word and
// code) counts once. `out` gets one entry per keyword line, in file order. Gives "" when the file
// can be used; otherwise the report that both tools and the translator give, which names the file
// and, where one line is at fault, the line: the file cannot be opened, a line's code is one no
// tool can use, a word is empty, cannot be scanned as a name or is given a second code, or a
// keyword code is given to no word. A UTF-8 byte-order mark at the file's start is skipped.
// `naming` ends the report of a file that cannot be opened: how the reader's user names the file.
// `read`, where given, gets the file that was read (what it is, by device and inode), so that a
// writer can keep from writing over it.
std::string load_keyword_file(const std::string &path, std::vector<KeywordLine> &out,
                              std::string_view naming = kKeywordFileOption, struct stat *read = nullptr);

// The report when the file cannot be opened: the file's name, the system's reason (`error_number`,
// the errno the failed open left) and `naming`, how the user names the file.
std::string keyword_file_open_failure(const std::string &path, int error_number,
                                      std::string_view naming = kKeywordFileOption);

}  // namespace norv
