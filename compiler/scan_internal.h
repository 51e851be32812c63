// Functions shared by the scanner's own files (start-up, lexer, includes, conditional
// compilation, diagnostics) and the driver; the other compiler areas use scanner.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanner.h"

namespace norvc {

// Thrown to end the compile at once with status 1, after the report has been printed. The
// driver catches it, deletes this compile's temporary file and leaves with the status.
struct FatalExit {
    int status = 1;
};

// Writes the text and a line feed to standard output.
void print_line(std::string_view text);
// The compile's messages go to standard error from now on (its output is standard output).
void messages_to_standard_error();
// A file the compile cannot open: the message, the file's name and the system's reason.
void print_open_failure(std::string_view message, std::string_view name, std::string_view reason);
// Ends the compile at once with status 1 (the report is printed before).
[[noreturn]] void fatal_exit();

// ---- Start-up and reading ----

// Reads the keyword-language file, predefines the conditional-compilation constants, seeds the
// string-constant table and loads the main source file as include level 0.
void scan_init(Compile &c, const std::string &input_filename,
               const std::string &source_code_language_file);
// Reads the whole input with its include files into c.scan.gscan_item_list, then applies
// conditional compilation and the module statements; leaves the cursor at the first item.
void scan_input_files(Compile &c);
// Reads one token of `text` (of `slen` characters) from position `i` into gcurr_tok and
// gcurr_token_text, advancing `i` past it.
void next_token3(Compile &c, const std::u32string &text, std::int64_t slen, std::int64_t &i);
// Reads a whole file and decodes it into one code point per character; false when it cannot
// be opened. Bytes that are not valid UTF-8 keep their value through a private code range.
bool load_source_text(const std::string &path, std::u32string &text);
// The file's canonical path (symbolic links and "." resolved), or the path itself when it cannot
// be resolved; it tells whether a file is already open on the include stack.
std::string canonical_file_path(const std::string &path);
// Ends the compile with fatal error 455, reported against `report_file`, when `path` is the
// file :o names (the same device and inode, however either is spelled): a compile never writes
// over or removes a file it reads.
void refuse_output_as_input(Compile &c, const std::string &path, std::string_view report_file);
// The UTF-8 form of text[from, to).
std::string utf8_of(const std::u32string &text, std::size_t from, std::size_t to);
// Rebuilds gsource_file_id_txt from gcurrent_filename2 and gcurrent_line_number2.
void update_source_file_id_text(Compile &c);

// ---- Scanner fatal reports: "Error number: <n>: Line <l>: <file>: <text>", then "<br>" ----

// At the line and file of scan item `item`.
[[noreturn]] void input_error(Compile &c, std::int64_t error_number, std::int64_t item,
                              std::string_view text);
// At the lexer's current line and the given file name.
[[noreturn]] void input_error2(Compile &c, std::int64_t error_number, std::string_view filename,
                               std::string_view text);
// Reports input_error(error_number, item, msg) when `item` is the closing item of the list.
void check_for_not_eof(Compile &c, std::int64_t error_number, std::int64_t item,
                       std::string_view msg);

// Applies #if/#else/#end/#set and the module statements to the finished scan-item list.
void process_conditional_comp(Compile &c);

}  // namespace norvc
