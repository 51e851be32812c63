// The keyword-language reader, the whole-program scanner with its include files, and the
// token reader (next_token / prev_token) through which every parser walks the token array.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "errors.h"
#include "front.h"
#include "front_end.h"
#include "keyword_file.h"
#include "open_file.h"
#include "large_pages.h"
#include "support.h"
#include "whole_file.h"

namespace norvi {

using namespace norv;

namespace {

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0 when the file opens for reading, else the system's reason.
int open_error(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return errno;
    std::fclose(f);
    return 0;
}

// Where an include folder has no file of the name, the next one is searched; any other reason
// (a file there that cannot be read, a path the system refuses) stops the compile, as it does the
// compiler's.
bool names_no_file(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

void t_front::get_token_details(const std::string& file) {
    // A file that gives a keyword code no word, or a word no usable code or two, would change what
    // a program means: it ends the run before any program is read.
    std::vector<KeywordLine> lines;
    struct stat read {};
    if (const std::string problem = load_keyword_file(file, lines, kKeywordFileOption, &read); !problem.empty())
        fe_fatal(problem + "\n");
    norv::files::note_program_input(read);
    keyword_tokens.clear();
    std::fill(std::begin(keyword_lengths), std::end(keyword_lengths), 0u);
    std::fill(std::begin(keyword_end_lengths), std::end(keyword_end_lengths), 0u);
    for (auto& s : token_text) s.clear();
    function_numbers.clear();
    constants.clear();
    clear_locals();
    gbst_string_constants.create(0);
    cc_constants.push_back("compiler");
    cc_constants_value.push_back("false");
    cc_constants.push_back("interpreter");
    cc_constants_value.push_back("true");
    cc_constants.push_back("embedded");
    cc_constants_value.push_back(gis_embedded_environment ? "true" : "false");
    for (const KeywordLine& line : lines) {
        note_keyword(line.keyword, static_cast<int>(line.code));
        token_text[line.code] = line.keyword;
    }
    set_derived_spellings();
    const char* nulls[3] = {"0000-00-00", "99:99:99", "0000-00-00 99:99:99"};
    for (int k = 0; k < 3; k++) {
        auto rec = std::make_unique<t_bst_string_constant>();
        rec->str_value = nulls[k];
        rec->string_number = k + 1;
        gbst_string_constants.insert_s(rec->str_value, rec.get());
        string_constant_records.push_back(std::move(rec));
    }
    add_constant("NULL_DATE", nulls[0], token_text_date);
    add_constant("NULL_TIME", nulls[1], token_text_time);
    add_constant("NULL_DATETIME", nulls[2], token_text_datetime);
    add_constant("NULL_LINK", "0", token_text_link_to_general);
    gnum_constants = 4;
    keywords_read = true;
}

void t_front::note_keyword(const std::string& word, int tok) {
    keyword_tokens.set(word, tok);
    uint32_t bit = uint32_t{1} << std::min<size_t>(word.size(), 31);
    keyword_lengths[static_cast<unsigned char>(word[0])] |= bit;
    keyword_end_lengths[static_cast<unsigned char>(word.back())] |= bit;
}

void t_front::set_derived_spellings() {
    token_text_int = token_text[TOK_INT];
    token_text_decimal = token_text[TOK_DECIMAL];
    token_text_double = token_text[TOK_DOUBLE];
    token_text_string = token_text[TOK_STRING];
    token_text_bool = token_text[TOK_BOOL];
    token_text_date = token_text[TOK_DATE];
    token_text_time = token_text[TOK_TIME];
    token_text_datetime = token_text[TOK_DATETIME];
    token_text_binary = token_text[TOK_BINARY];
    token_text_void = token_text[TOK_VOID];
    token_text_array = token_text[TOK_ARRAY];
    token_text_of = token_text[TOK_OF];
    token_text_to = token_text[TOK_TO];
    token_text_link = token_text[TOK_LINK];
    token_text_object = token_text[TOK_OBJECT];
    token_text_general = token_text[TOK_GENERAL];
    token_text_resizable = token_text[TOK_RESIZABLE];
    token_text_true = token_text[TOK_TRUE];
    token_text_true_uppercase = token_text[TOK_TRUE_UPPERCASE];
    token_text_false = token_text[TOK_FALSE];
    token_text_false_uppercase = token_text[TOK_FALSE_UPPERCASE];
    token_text_main = token_text[TOK_MAIN];
    token_text_secondary = token_text[TOK_SECONDARY];
    token_text_link_to_general = token_text_link + " " + token_text_to + " " + token_text_general;
    std::fill(std::begin(simple_type_lengths), std::end(simple_type_lengths), 0u);
    for (const std::string* t : {&token_text_int, &token_text_decimal, &token_text_double, &token_text_string,
                                 &token_text_bool, &token_text_binary, &token_text_date, &token_text_time,
                                 &token_text_datetime})
        simple_type_lengths[static_cast<unsigned char>((*t)[0])] |= uint32_t{1} << std::min<size_t>(t->size(), 31);
    t_type_keywords& k = rd->keywords;
    k.int_kw = token_text_int;
    k.decimal_kw = token_text_decimal;
    k.double_kw = token_text_double;
    k.string_kw = token_text_string;
    k.bool_kw = token_text_bool;
    k.binary_kw = token_text_binary;
    k.date_kw = token_text_date;
    k.time_kw = token_text_time;
    k.datetime_kw = token_text_datetime;
    k.void_kw = token_text_void;
    k.link_kw = token_text_link;
    k.resizable_kw = token_text_resizable;
    k.array_kw = token_text_array;
    k.of_kw = token_text_of;
    k.to_kw = token_text_to;
    k.object_kw = token_text_object;
    k.general_kw = token_text_general;
}

int t_front::register_input_file(const std::string& base) {
    if (gnum_input_files >= MAX_INPUT_FILES) fe_fatal("Too many include files.\n");
    int number = gnum_input_files++;
    if (static_cast<int>(rd->ginput_filenames.size()) <= number) {
        rd->ginput_filenames.resize(number + 1);
        rd->ginput_filenames_inclusion_count.resize(number + 1, 1);
    }
    rd->ginput_filenames[number] = base;
    rd->ginput_filenames_inclusion_count[number] = 1;
    return number;
}

// Tokenises the main text and every include file into the token array, applies conditional
// compilation and leaves the reader on the first active token.
void t_front::scan_file(std::string& input_filename, const std::string& program, const std::string* include_paths) {
    tokens.clear();
    reserve_tokens(program.size());
    source_texts.clear();
    built_texts.clear();
    library_files.clear();
    gnum_input_files = 0;
    rd->ginput_text.clear();
    gcurrent_filename2 = input_filename;
    input_filename = base_name(input_filename);
    std::vector<t_scan_level> levels(1);
    source_texts.push_back(std::make_unique<std::string>(program));
    levels[0].text = source_texts.back().get();
    levels[0].file = register_input_file(input_filename);
    levels[0].path = gcurrent_filename2;
    gcurr_tok = 0;
    gcurr_token_text = {};
    int steps = 0;
    bool partial = false;
    while (!levels.empty()) {
        if (steps >= MAX_TOKEN_STEPS) {
            partial = true;
            break;
        }
        steps++;
        t_scan_level& lv = levels.back();
        size_t before = lv.pos;
        next_token3(lv);
        if (lex_tok == TOK_EOF) {
            record_line(lv.file, lv.line,
                        lv.start_of_line_pos < lv.text->size() ? lv.text->substr(lv.start_of_line_pos) : std::string());
            levels.pop_back();
            if (levels.empty()) break;
            t_scan_level& outer = levels.back();
            next_token3(outer);
            if (lex_tok != TOK_SEMICOLON) input_error(17, gcurrent_filename2, outer.line, "Expected a ';' after an 'include'");
            gcurrent_filename2 = rd->ginput_filenames[outer.file];
            continue;
        }
        if (lv.pos == before) {
            ni_print("Scanner error file: " + gcurrent_filename2 + " line: " + std::to_string(lv.line) +
                     " position: " + std::to_string(lv.pos - lv.start_of_line_pos));
            fe_fatal("");
        }
        if (lex_tok == TOK_INCLUDE) {
            handle_include(levels, include_paths);
            continue;
        }
        // A text the lexer built is overwritten by the next one: the token keeps a copy.
        bool built = !lex_text.empty() && lex_text.data() == lex_buffer.data();
        add_token(lex_tok, lv.file, lv.line, built ? std::string_view(built_texts.emplace_back(lex_text)) : lex_text,
                  lex_c_bytes);
        lex_c_bytes = 0;
    }
    gnum_tokens = static_cast<int>(tokens.size());
    add_token(0, 0, 0, "");
    if (partial || steps >= MAX_TOKEN_STEPS) {
        ni_print("Partial input processed, increase 'max_tokens_in_input'.");
        fe_fatal("");
    }
    process_conditional_comp();
    gcurr_token_number = 0;
    if (gnum_tokens == 0) return;
    int first = 0;
    while (first < gnum_tokens && !tokens[first].active) first++;
    if (first >= gnum_tokens) {
        ni_print("No active code in the input file");
        fe_fatal("");
    }
    gcurr_token_number = first;
    gcurr_tok = tokens[first].tok;
    gcurr_token_text = tok_text(first);
    glookahead_tok = tokens[first + 1].tok;
    glookahead_at = first + 1;
}

// The include statement: its path and the file's text become a new scan level. A file
// that is already open on the include stack is a cycle. Its messages end their line, so that
// the shell's prompt, or the output of a program that runs this one embedded, starts anew.
void t_front::handle_include(std::vector<t_scan_level>& levels, const std::string* include_paths) {
    t_scan_level& lv = levels.back();
    next_token3(lv);
    if (lex_tok != TOK_STRING_CONSTANT) input_error(16, gcurrent_filename2, lv.line, "Expected a pathname after 'include'");
    std::string name(lex_text);
    if (include_paths == nullptr || include_paths[0].empty())
        input_error(273, gcurrent_filename2, lv.line, "Include paths must be specified with the :I option.");
    std::string path;
    if (name.rfind("https", 0) == 0 || name.rfind("/", 0) == 0) {
        // Opening a FIFO would wait for a writer: what exists is opened after the check below.
        std::error_code missing;
        if (std::filesystem::exists(name, missing)) path = name;
    } else {
        for (int d = 0; !include_paths[d].empty(); d++) {
            std::string candidate = include_paths[d] + "/" + name;
            if (norv::files::exists_but_not_regular(candidate.c_str()))
                fe_fatal(gcurrent_filename2 + ": Include file '" + candidate + "' is not a regular file.\n");
            const int error = open_error(candidate);
            if (error != 0 && !names_no_file(error))
                fe_fatal(gcurrent_filename2 + ": Include file '" + candidate + "' cannot be read: " + std::strerror(error) +
                         "\n");
            if (error == 0) {
                path = candidate;
                break;
            }
        }
    }
    if (path.empty())
        fe_fatal(gcurrent_filename2 + ": Line " + std::to_string(lv.line) + ": Include file '" + name + "' not found.\n");
    // A file that is still open further up the include stack would include itself forever.
    for (const t_scan_level& open : levels) {
        if (open.path != path) continue;
        ni_print("Cycle in include files detected.");
        for (const t_scan_level& l : levels) ni_print(rd->ginput_filenames[l.file] + "\n");
        ni_print(base_name(name) + "\n");
        fe_fatal("");
    }
    if (levels.size() >= MAX_INCLUDE_LEVELS) fe_fatal("Include files nested too deeply.\n");
    // Only a regular file ends: a device, a FIFO or a folder would be read forever or as nothing.
    if (norv::files::exists_but_not_regular(path.c_str()))
        fe_fatal(gcurrent_filename2 + ": Include file '" + path + "' is not a regular file.\n");
    std::error_code ec;
    // The text is read into fresh heap, which is mapped ahead of it in one request.
    const auto bytes = std::filesystem::file_size(path, ec);
    if (!ec) map_heap_ahead(static_cast<size_t>(bytes));
    auto text = std::make_unique<std::string>();
    if (!ni_read_source(path, *text)) {
        const int error = errno;
        if (names_no_file(error))
            fe_fatal(gcurrent_filename2 + ": Line " + std::to_string(lv.line) + ": Include file '" + name + "' not found.\n");
        fe_fatal(gcurrent_filename2 + ": Include file '" + path + "' cannot be read: " + std::strerror(error) + "\n");
    }
    source_texts.push_back(std::move(text));
    reserve_tokens(source_texts.back()->size());
    t_scan_level next;
    next.text = source_texts.back().get();
    next.path = path;
    next.file = register_input_file(base_name(name));
    next.library = lv.library || base_name(name) == "stdlib.norvh";
    if (static_cast<int>(library_files.size()) <= next.file) library_files.resize(next.file + 1, false);
    library_files[next.file] = next.library;
    gcurrent_filename2 = rd->ginput_filenames[next.file];
    levels.push_back(std::move(next));
}

// Room for the tokens of text_bytes more source ahead (a token takes about five bytes of
// source; the reserve allows for denser text), so that the array is not moved token by token.
void t_front::reserve_tokens(size_t text_bytes) {
    size_t wanted = tokens.size() + text_bytes / 3 + 16;
    if (tokens.capacity() < wanted) reserve_in_large_pages(tokens, std::max(wanted, 2 * tokens.capacity()));
    map_ahead(tokens, text_bytes / 5);
}

// next_token past inactive tokens or near the end of the array.
void t_front::next_token_far() {
    if (gcurr_token_number >= gnum_tokens - 1) {
        gcurr_tok = 0;
        gcurr_token_text = {};
        return;
    }
    int p = gcurr_token_number + 1;
    while (p < gnum_tokens && !tokens[p].active) p++;
    if (p >= gnum_tokens) {
        gcurr_token_number = gnum_tokens - 1;
        gcurr_tok = 0;
        gcurr_token_text = {};
        return;
    }
    gcurr_token_number = p;
    gcurr_tok = tokens[p].tok;
    gcurr_token_text = tok_text(p);
    if (p < gnum_tokens - 2) {
        glookahead_tok = tokens[p + 1].tok;
        glookahead_at = p + 1;
    }
}

void t_front::prev_token() {
    if (gcurr_token_number <= 0) {
        gcurr_tok = 0;
        gcurr_token_text = {};
        return;
    }
    int p = gcurr_token_number - 1;
    while (p >= 0 && !tokens[p].active) p--;
    if (p < 0) {
        gcurr_token_number = 0;
        gcurr_tok = 0;
        gcurr_token_text = {};
    } else {
        gcurr_token_number = p;
        gcurr_tok = tokens[p].tok;
        gcurr_token_text = tok_text(p);
    }
    glookahead_tok = tokens[gcurr_token_number + 1].tok;
    glookahead_at = gcurr_token_number + 1;
}

}  // namespace norvi
