// Include files and the scan-item list: reads the main file and every included file, in place,
// into one list of tokens, and the parsers' read and un-read operations over that list.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "open_file.h"
#include "scan_internal.h"

namespace norvc {
namespace {

// Works in two phases that share the state in c.scan. While scanning, tokens come from the lexer
// at the current position of the innermost open file; an include pushes a level and the end of a
// file pops one, so included tokens land where the statement stood and the statement itself leaves
// none. The finished list closes with one end-of-input item and passes through conditional
// compilation. From then on gcurr_scan_item is the index of the next item to read, or -1 once the
// input is used up. The main file must be loaded as level 0 before the scan starts.
std::string base_name(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lexer advances curr_pos by reference, so consecutive calls walk through the file.
void read_current_level(Compile &c) {
    ScanState &st = c.scan;
    const InputFile &file = st.input_files[static_cast<std::size_t>(st.curr_filenumber)];
    next_token3(c, file.text, st.curr_slen, st.curr_pos);
}

// A file that is still being read further up the include stack would be read forever.
bool is_open_on_include_stack(const ScanState &st, const std::string &canonical) {
    // Only open levels count: a file that has already ended may be included again.
    for (std::int64_t level = 0; level <= st.include_file_level; ++level) {
        const IncludeLevel &l = st.include_stack[static_cast<std::size_t>(level)];
        if (st.input_files[static_cast<std::size_t>(l.inc_current_filenumber)].canonical_path == canonical)
            return true;
    }
    return false;
}

[[noreturn]] void report_include_cycle(const ScanState &st) {
    print_line("Circular path in 'include' detected");
    // Lists every file opened so far, ended ones too, in order of opening with the main file
    // first.
    for (const InputFile &f : st.input_files) {
        print_line(f.base_name);
        print_line("");
    }
    fatal_exit();
}

// Only a regular file ends: a device, a FIFO or a folder would be read forever or as nothing.
void check_regular_file(const ScanState &st, const std::string &path) {
    if (!norv::files::exists_but_not_regular(path.c_str())) return;
    print_line(st.gcurrent_filename2 + ": Include file '" + path + "' is not a regular file.");
    fatal_exit();
}

// Loads an include file; false where there is none of that name. One that is there but cannot
// be read (a read error) stops the compile, saying why: it is no missing file to look past.
bool load_include(const ScanState &st, const std::string &path, std::u32string &text) {
    if (load_source_text(path, text)) return true;
    // ENOTDIR means that a part of the path is no folder, so the file cannot exist there either
    // and the search may go on.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    print_line(st.gcurrent_filename2 + ": Include file '" + path + "' cannot be read: " + std::strerror(errno));
    fatal_exit();
}

// The file an include statement names: an absolute or "https" path as written, any other
// path in the first include directory that holds it. Returns the path opened.
std::string find_include_file(Compile &c, const std::string &path, std::u32string &text) {
    ScanState &st = c.scan;
    if (path.starts_with("https") || path.starts_with("/")) {
        check_regular_file(st, path);
        if (load_include(st, path, text)) return path;
    } else {
        // The order of the directories decides: the first hit wins, and a candidate that is there
        // but irregular or unreadable ends the compile instead of giving way to a later directory.
        for (const std::string &dir : st.ginclude_paths) {
            std::string candidate = dir + "/" + path;
            check_regular_file(st, candidate);
            if (load_include(st, candidate, text)) return candidate;
        }
    }
    // Reports still held back have to come out before the compile ends here.
    print_held_reports(st, INT64_MAX);
    print_line(st.gcurrent_filename2 + ": Line " + std::to_string(st.gcurrent_line_number2) + ": Include file '" +
               path + "' not found.");
    fatal_exit();
}

// Entered with the include keyword as current token; leaves the lexer at the start of the named
// file, with none of its tokens read yet.
void start_include_file(Compile &c) {
    ScanState &st = c.scan;
    read_current_level(c);
    if (st.gcurr_tok != norv::TOK_STRING_CONSTANT)
        input_error2(c, 16, st.gcurrent_filename2, "Expected a pathname after 'include'");
    // The token text of a literal is only its number in the string-constant table, so the path is
    // taken from the source text. That lookup uses curr_filenumber, which must therefore still be
    // the including file.
    const std::string path = last_literal_as_read(c);
    InputFile file;
    const std::string opened = find_include_file(c, path, file.text);
    refuse_output_as_input(c, opened, st.gcurrent_filename2);
    // Compared in resolved form, so that a symbolic link or a spelling such as "./a" cannot hide a
    // cycle.
    file.canonical_path = canonical_file_path(opened);
    if (is_open_on_include_stack(st, file.canonical_path)) report_include_cycle(st);
    file.base_name = base_name(path);
    // The saved position lies just after the pathname, so that the ";" is the next token on
    // return. This reference must not be used after the emplace_back below, which may move the
    // stack.
    IncludeLevel &saved = st.include_stack[static_cast<std::size_t>(st.include_file_level)];
    saved.input_pos = st.curr_pos;
    saved.inc_current_filenumber = st.curr_filenumber;
    saved.inc_current_line_number = st.gcurrent_line_number2;
    // Taken before the move below, which empties the text.
    const auto length = static_cast<std::int64_t>(file.text.size());
    st.input_files.push_back(std::move(file));
    const auto number = static_cast<std::int64_t>(st.input_files.size()) - 1;
    ++st.include_file_level;
    // Slots are reused: the first include of the main file adds slot 1, and a second one after it
    // has ended overwrites slot 1 but gets file number 2.
    if (static_cast<std::size_t>(st.include_file_level) == st.include_stack.size())
        st.include_stack.emplace_back();
    st.include_stack[static_cast<std::size_t>(st.include_file_level)] = IncludeLevel{0, length, 1, number};
    st.curr_pos = 0;
    st.curr_slen = length;
    st.curr_filenumber = number;
    st.gcurrent_filename2 = st.input_files.back().base_name;
    st.gcurrent_line_number2 = 1;
    update_source_file_id_text(c);
}

// The current file has ended: back to the including file, whose include statement must end
// with ";" after the included tokens. Returns false once the main file has ended.
bool end_current_file(Compile &c) {
    ScanState &st = c.scan;
    // The level stays at -1 after the main file, which is how next_token4 knows that nothing is
    // left to read.
    if (--st.include_file_level < 0) return false;
    const IncludeLevel &l = st.include_stack[static_cast<std::size_t>(st.include_file_level)];
    st.curr_pos = l.input_pos;
    st.curr_slen = l.slen2;
    st.curr_filenumber = l.inc_current_filenumber;
    st.gcurrent_line_number2 = l.inc_current_line_number;
    st.gcurrent_filename2 = st.input_files[static_cast<std::size_t>(st.curr_filenumber)].base_name;
    update_source_file_id_text(c);
    read_current_level(c);
    if (st.gcurr_tok != norv::TOK_SEMICOLON)
        input_error2(c, 17, st.gcurrent_filename2, "Expected a ';' after an 'include'");
    return true;
}

// Reads the next token of the whole input, following include statements; code 0 only once the
// main file has ended.
void next_token4(Compile &c) {
    ScanState &st = c.scan;
    if (st.include_file_level < 0) {
        st.gcurr_tok = norv::TOK_EOF;
        st.gcurr_token_text.clear();
        return;
    }
    read_current_level(c);
    while (st.gcurr_tok == norv::TOK_EOF || st.gcurr_tok == norv::TOK_INCLUDE) {
        if (st.gcurr_tok == norv::TOK_EOF) {
            if (!end_current_file(c)) break;
        } else {
            start_include_file(c);
        }
        // Reads the first token of a file just opened, or the one after the ";" of a finished
        // include. Either may again be an include or an end of file, hence the loop.
        read_current_level(c);
    }
    if (st.gcurr_tok == norv::TOK_EOF) st.gnum_input_files = static_cast<std::int64_t>(st.input_files.size());
}

// Only the last name is compared, so a return to an earlier file adds its name again: main, b,
// main gives the indexes 0, 1 and 2.
std::int32_t token_filename_index(ScanState &st) {
    if (st.token_filenames.empty() || st.token_filenames.back() != st.gcurrent_filename2)
        st.token_filenames.push_back(st.gcurrent_filename2);
    return static_cast<std::int32_t>(st.token_filenames.size()) - 1;
}

void load_current_from(ScanState &st, std::int64_t k) {
    const ScanItem &item = st.gscan_item_list[static_cast<std::size_t>(k)];
    st.gcurrent_item = k;
    st.gcurr_tok = item.tok;
    st.gcurr_token_text = item.token_text;
    st.gcurrent_line_number2 = item.line_number;
    st.gcurrent_filename2 = st.token_filenames[static_cast<std::size_t>(item.filename)];
    st.gcurrent_file_number = item.file_number;
    // The closing item has no successor; the lookahead then keeps its former values.
    if (static_cast<std::size_t>(k) + 1 < st.gscan_item_list.size()) {
        const ScanItem &next = st.gscan_item_list[static_cast<std::size_t>(k) + 1];
        st.glookahead_tok = next.tok;
        st.glookahead_token_text = next.token_text;
    }
}

// File name, line number and lookahead stay as they were, so a report at the end of input still
// has a place to name.
void set_end_of_input(ScanState &st) {
    st.gcurrent_item = -1;
    st.gcurr_tok = norv::TOK_EOF;
    st.gcurr_token_text.clear();
}

}  // namespace

std::string canonical_file_path(const std::string &path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

// Compares device and inode, so another spelling or a link to the output file is caught too. A
// path that stat cannot reach is passed over without a record.
void refuse_output_as_input(Compile &c, const std::string &path, std::string_view report_file) {
    ScanState &st = c.scan;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return;
    st.input_identities.push_back(norv::files::FileIdentity{info.st_dev, info.st_ino});
    if (!st.output_existed || info.st_dev != st.output_device || info.st_ino != st.output_inode) return;
    // Set before the report, so that it already holds if the report ends the compile.
    st.output_is_input = true;
    input_error2(c, 455, report_file,
                 "The output file '" + st.output_filename + "' is the input file '" + path +
                     "': name another output file with :o.");
}

void scan_input_files(Compile &c) {
    ScanState &st = c.scan;
    st.gscan_item_list.clear();
    next_token4(c);
    while (st.gcurr_tok != norv::TOK_EOF) {
        // Keyed by the index the literal's item is about to get, so this must run before the push.
        if (st.gcurr_tok == norv::TOK_STRING_CONSTANT && !st.last_literal_written.empty())
            st.literals_as_written[static_cast<std::int64_t>(st.gscan_item_list.size())] = std::move(st.last_literal_written);
        st.gscan_item_list.push_back(ScanItem{st.gcurr_tok, true, std::move(st.gcurr_token_text),
                                              st.gcurrent_line_number2, token_filename_index(st),
                                              static_cast<std::int32_t>(st.curr_filenumber)});
        ++st.gnum_tokens;
        next_token4(c);
    }
    st.all_inputs_read = !st.text_left_open;
    // The forward search in next_token has no bounds check and relies on this last item being
    // active.
    st.gscan_item_list.push_back(ScanItem{norv::TOK_EOF, true, std::string(), st.gcurrent_line_number2,
                                          token_filename_index(st), 0});
    st.gcurr_scan_item = 0;
    process_conditional_comp(c);
}

void next_token(Compile &c) {
    ScanState &st = c.scan;
    if (st.gcurr_scan_item < 0) {
        set_end_of_input(st);
        return;
    }
    std::int64_t k = st.gcurr_scan_item;
    while (!st.gscan_item_list[static_cast<std::size_t>(k)].active) ++k;
    load_current_from(st, k);
    print_held_reports(st, k);
    // Once the closing item has been handed out, the index becomes -1 and further calls keep
    // giving end of input.
    st.gcurr_scan_item = static_cast<std::size_t>(k) + 1 < st.gscan_item_list.size() ? k + 1 : -1;
    update_source_file_id_text(c);
}

// Makes the current token the next one to read again. After item 5 the index is 6; one call loads
// item 5 and sets the index to 5, a second goes to item 4, or further back past inactive items.
// Once the closing item has been read there is no way back.
void prev_token(Compile &c) {
    ScanState &st = c.scan;
    if (st.gcurr_scan_item < 0) {
        set_end_of_input(st);
        return;
    }
    std::int64_t k = st.gcurr_scan_item - 1;
    while (k >= 0 && !st.gscan_item_list[static_cast<std::size_t>(k)].active) --k;
    st.gcurr_scan_item = k;
    if (k >= 0) load_current_from(st, k);
    else set_end_of_input(st);
}

// On a mismatch the token is reported while still current, then un-read, so that the caller's next
// read gets it again.
void next_token_with_check(Compile &c, TokenCode tok, std::int64_t error_number,
                           std::string_view error_msg) {
    next_token(c);
    if (c.scan.gcurr_tok == tok) return;
    syntax_error(c, error_number, error_msg);
    prev_token(c);
}

void check_for_not_eof(Compile &c, std::int64_t error_number, std::int64_t item,
                       std::string_view msg) {
    // The last index belongs to the closing item: with 10 items, 8 passes and 9 is reported.
    if (static_cast<std::size_t>(item) + 1 >= c.scan.gscan_item_list.size())
        input_error(c, error_number, item, msg);
}

}  // namespace norvc
