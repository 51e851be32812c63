// Compile state of the scanner and driver: options, tokens and the current token, the line writer,
// diagnostics, string constants. Names follow the system's own globals so that every compiler area
// reads the same state (c.scan.gcurr_tok, c.scan.token_text_int, c.scan.indent_level, ...).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "tokens.h"
#include "whole_file.h"

namespace norvc {

using norv::TokenCode;

// One token of the whole input (main file with its include files expanded in place). The list
// ends with a closing item of code 0 and empty text. Conditional compilation and module statements
// remove a token by clearing `active`; nothing is ever deleted.
struct ScanItem {
    TokenCode tok = 0;
    bool active = true;
    std::string token_text;
    std::int64_t line_number = 0;  // line of the reading position just after the token
    std::int32_t filename = 0;     // index into ScanState::token_filenames
    std::int32_t file_number = 0;  // input file the token was read from (source-line comments)
};

// A string, date, time or datetime literal's entry of the module's string-constant table.
struct StringConstant {
    std::string str_value;  // the text as the lexer stores it (escapes of the source kept)
    std::int64_t string_number = 0;
};

// One input file: the main file (entry 0) or an include file, in order of first reading.
struct InputFile {
    std::string base_name;                   // `ginput_filenames`: text after the path's last "/"
    std::string canonical_path;              // identifies the file on the include stack
    std::u32string text;                     // whole text, one code point per character
    std::vector<std::size_t> line_starts;    // index in `text` of each line's first character
};

// One level of the include stack while the input is read (main file at level 0).
struct IncludeLevel {
    std::int64_t input_pos = 0;                // saved reading position while a deeper file is read
    std::int64_t slen2 = 0;                    // length in characters
    std::int64_t inc_current_line_number = 1;  // saved line number
    std::int64_t inc_current_filenumber = 0;   // input-file number of the level's file
};

// A lexer's report, held until the parser reaches scan item `item` (the token it stands at).
struct HeldReport {
    std::int64_t item = 0;
    std::string line;
};

struct ScanState {
    // ---- Compile options (set once from the command line before pass 1) ----
    std::string input_filename;   // the first command-line word, as given
    std::string ginput_filename;  // its part after the last "/" (the profile file name)
    std::string output_filename;
    std::vector<std::string> ginclude_paths;  // ":I" directories in command-line order
    std::string source_code_language_file = "english.norvlanguage";
    bool ggenerate_exec_profile = false;        // :ep
    bool gmemory_report = false;                // :memory_report
    bool gshow_execution_trace = false;         // :show_execution_trace
    bool ginitialise_variables = true;          // cleared by :dont_initialise_variables
    bool show_additional_warnings = false;      // :show_additional_warnings
    bool ginclude_output_comments = true;       // cleared by :no_output_comments
    // The source line whose text the output's last line comment carried: further statements of
    // that line get a comment without it, so output grows with the source, not with its square.
    std::int32_t gcommented_file_number = -1;
    std::int64_t gcommented_line_number = 0;
    bool garray_bounds_checks = true;           // cleared by :no_array_bounds_checks
    bool gruntime_checks = true;                // cleared by :no_runtime_checks
    bool gshow_warnings = true;                 // cleared by :no_show_warnings
    bool gwarnings_as_errors = false;           // :stop_on_warnings
    bool gshow_large_strings_warnings = false;  // :show_large_strings_warnings
    bool gdefault_to_by_reference = false;      // :default_to_byreference
    bool is_web_page = false;                   // :is_web_page
    bool gcommand_line_mode = true;             // reports end with a line feed
    std::int64_t ginfinite_loop_threshold = 1000000;
    std::int64_t max_string_constants = 5000;
    std::int64_t max_user_defined_types_per_compile = 500;
    std::int64_t max_function_table_items_per_compile = 5000;

    // ---- Keywords (from the keyword-language file) ----
    std::unordered_map<std::string, TokenCode> gbst_keywords;  // exact, case-sensitive text -> code
    std::int64_t num_keywords = 0;
    std::array<std::string, norv::kTokenTextSize> token_text;  // last keyword text given each code
    std::string token_text_byte, token_text_short_int, token_text_medium_int, token_text_int;
    std::string token_text_decimal, token_text_float, token_text_double, token_text_long_double;
    std::string token_text_string, token_text_bool, token_text_date, token_text_time;
    std::string token_text_datetime, token_text_binary, token_text_void, token_text_array;
    std::string token_text_of, token_text_to, token_text_link, token_text_object;
    std::string token_text_general, token_text_resizable, token_text_true;
    std::string token_text_true_uppercase, token_text_false, token_text_false_uppercase;
    std::string token_text_main, token_text_secondary;
    std::string token_text_array_plus_one_space, token_text_string_plus_one_space;
    std::string token_text_link_plus_one_space, token_text_resizable_plus_one_space;
    std::string token_text_link_to_general;  // "link to general" in the file's spellings
    std::int64_t length_token_text_array_plus_1 = 0, length_token_text_string_plus_1 = 0;
    std::int64_t length_token_text_resizable_plus_1 = 0, length_token_text_link_plus_1 = 0;

    // ---- Conditional-compilation constants (a name may stand in several entries) ----
    std::vector<std::string> cc_constants;
    std::vector<std::string> cc_constants_value;
    std::int64_t cc_nesting = 0;  // #if sections and expression items being processed

    // ---- Module settings ----
    std::string gsmodule_name;      // module name: prefixes every emitted module-level name
    std::string goutput_file_type;  // token_text_main or token_text_secondary
    bool has_link_modules = false;
    std::vector<std::string> linked_module_names;  // `link_module` statements in source order

    // ---- Current token (read by every parser) ----
    TokenCode gcurr_tok = 0;
    std::string gcurr_token_text;
    std::int64_t gcurrent_item = -1;  // its scan item
    std::int64_t gcurrent_line_number2 = 1;
    std::string gcurrent_filename2;
    std::int32_t gcurrent_file_number = 0;  // input file of the current token
    std::string gsource_file_id_txt;        // "File: <file>: Line number: <line>"
    TokenCode glookahead_tok = 0;
    std::string glookahead_token_text;

    // ---- Lexer and include reading ----
    std::vector<InputFile> input_files;  // entry 0 is the main file
    std::vector<IncludeLevel> include_stack;
    std::int64_t include_file_level = 0;  // -1 once the main file has ended
    std::int64_t curr_pos = 0;
    std::int64_t curr_slen = 0;
    std::int64_t curr_filenumber = 0;
    std::int64_t gnum_input_files = 0;
    std::int64_t gnum_tokens = 0;

    // ---- Scan-item list and read cursor ----
    std::vector<ScanItem> gscan_item_list;
    std::vector<std::string> token_filenames;  // distinct file names carried by scan items
    std::int64_t gcurr_scan_item = -1;         // index of the next item to read; -1 once closed

    // ---- String-constant table ----
    std::vector<StringConstant> gstring_constants;         // indexed by number
    std::map<std::string, std::int64_t> gbst_string_constants;  // text -> number, byte order (not 0)
    // The scan item of a literal whose text for C differs from what the program writes there (a
    // lone backslash is doubled) -> the text as written, for reports. Two spellings of one text
    // share its constant, so the spelling is kept by token.
    std::unordered_map<std::int64_t, std::string> literals_as_written;
    // The literal the lexer read last: as written (empty where that is its text for C), and where
    // it stands in its file's text, from which an include statement reads its path.
    std::string last_literal_written;
    std::int64_t last_literal_start = 0;
    std::int64_t last_literal_end = 0;
    std::int64_t gnum_string_constants = 0;

    // ---- Driver ----
    bool waiting_on_next_statement = false;
    bool external_c_function = false;
    // The file :o named when the compile began (its device and inode, found as the write finds
    // it), if there was one: no input may be that file. `output_is_input` is set when one was, so
    // that it is kept. The inputs read are kept too: the write and the removal of a stale output
    // check the file they reach against them.
    bool output_existed = false;
    std::uint64_t output_device = 0;
    std::uint64_t output_inode = 0;
    bool output_is_input = false;
    std::vector<norv::files::FileIdentity> input_identities;
    // Set once the scan has read the whole program, every include in it: until then any file
    // may still be one of its inputs. A literal or comment left open at the end of a file (434,
    // 435) swallows whatever include followed it, so the scan then never counts as whole.
    bool all_inputs_read = false;
    bool text_left_open = false;

    // ---- Diagnostics and the line writer ----
    bool gerror_occured = false;
    // Error reports printed: a statement whose value drew one passes over the rest of itself
    // without a report of its own.
    std::int64_t errors_reported = 0;
    // Set by a call of an undeclared function, or a variable that is not declared, until the next
    // statement: its value has no type to check, so what the statement does with it is not
    // reported again (another undeclared name is).
    bool undeclared_name_in_statement = false;
    // Set by an operand left without a type (operand_error) until the next statement: what the
    // statement does with it is not reported, another such operand or undeclared name is.
    bool untyped_operand_in_statement = false;
    // The semantic errors reported on the line of the last one (number and text): one mistake
    // repeated along a line (each of a thousand surplus parameters or table entries) is shown
    // once, as the interpreter shows it; different errors on a line are all shown.
    std::int64_t reported_line = 0;
    std::string reported_file;
    std::unordered_set<std::string> reported_on_line;
    std::vector<HeldReport> held_reports;  // in the order of their items
    std::size_t held_printed = 0;
    std::int64_t indent_level = 1;
    std::FILE *fp_output_program = nullptr;  // temporary file in pass 1, output C file in pass 2
    int output_write_errno = 0;              // the reason of the first write to it that failed
    std::string temp_filename;               // this compile's own pass-1 file
};

}  // namespace norvc
