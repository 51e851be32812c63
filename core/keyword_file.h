// Keyword-language files (".norvlanguage"): lines "token_text,<keyword>,<code>" give each keyword
// text its token code. Shared by the compiler and the interpreter, which read them by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norv {

struct KeywordLine {
    std::string keyword;  // exactly as written: case, spaces and every other character kept
    std::int64_t code;
};

// Reads a decimal integer from the start of `text` the way C's atol does: leading white space,
// an optional sign, then digits up to the first other character; no digits reads 0.
std::int64_t read_leading_integer(std::string_view text);

// One line of the file, its line end included. It is a keyword line when splitting at every ","
// (no quoting, no trimming, empty fields count) gives exactly three fields and the first is
// "token_text"; then `out` is filled and true returned. Every other line is ignored.
bool parse_keyword_line(std::string_view line, KeywordLine &out);

// Reads every keyword line of the file, in file order (a later line for the same keyword text or
// code wins when the caller applies them in order). Returns false, errno set, when the file cannot
// be opened or is no regular file (a folder, a FIFO, a device).
bool read_keyword_file(const std::string &path, std::vector<KeywordLine> &out);

// The report of both tools when read_keyword_file fails: the file's name, the system's reason
// (`error_number`, the errno the failed open left) and the option that names the file.
std::string keyword_file_open_failure(const std::string &path, int error_number);

}  // namespace norv
