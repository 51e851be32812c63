// Scanner start-up: the keyword-language file and the keyword-text globals built from it, the
// predefined conditional-compilation constants, the string-constant seeds and the main file.
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <string>

#include "keyword_file.h"
#include "open_file.h"
#include "scan_internal.h"

namespace norvc {
namespace {

std::int64_t char_count(const std::string &utf8) {
    std::int64_t n = 0;
    for (unsigned char b : utf8) n += (b & 0xC0) != 0x80;
    return n;
}

// A file that gives a keyword code no word, or a word no usable code or two, would change what a
// program means: it ends the compile before any program is read.
void read_keywords(Compile &c, const std::string &path) {
    std::vector<norv::KeywordLine> lines;
    const std::string problem = norv::load_keyword_file(path, lines);
    if (!problem.empty()) {
        print_line(problem);
        fatal_exit();
    }
    ScanState &st = c.scan;
    for (const norv::KeywordLine &line : lines) {
        st.gbst_keywords[line.keyword] = line.code;
        st.token_text[static_cast<std::size_t>(line.code)] = line.keyword;
        ++st.num_keywords;
    }
}

void fill_keyword_texts(ScanState &st) {
    const auto &t = st.token_text;
    st.token_text_byte = t[norv::TOK_BYTE];
    st.token_text_short_int = t[norv::TOK_SHORT_INT];
    st.token_text_medium_int = t[norv::TOK_MEDIUM_INT];
    st.token_text_int = t[norv::TOK_INT];
    st.token_text_decimal = t[norv::TOK_DECIMAL];
    st.token_text_float = t[norv::TOK_FLOAT];
    st.token_text_double = t[norv::TOK_DOUBLE];
    st.token_text_long_double = t[norv::TOK_LONG_DOUBLE];
    st.token_text_string = t[norv::TOK_STRING];
    st.token_text_bool = t[norv::TOK_BOOL];
    st.token_text_date = t[norv::TOK_DATE];
    st.token_text_time = t[norv::TOK_TIME];
    st.token_text_datetime = t[norv::TOK_DATETIME];
    st.token_text_binary = t[norv::TOK_BINARY];
    st.token_text_void = t[norv::TOK_VOID];
    st.token_text_array = t[norv::TOK_ARRAY];
    st.token_text_of = t[norv::TOK_OF];
    st.token_text_to = t[norv::TOK_TO];
    st.token_text_link = t[norv::TOK_LINK];
    st.token_text_object = t[norv::TOK_OBJECT];
    st.token_text_general = t[norv::TOK_GENERAL];
    st.token_text_resizable = t[norv::TOK_RESIZABLE];
    st.token_text_true = t[norv::TOK_TRUE];
    st.token_text_true_uppercase = t[norv::TOK_TRUE_UPPERCASE];
    st.token_text_false = t[norv::TOK_FALSE];
    st.token_text_false_uppercase = t[norv::TOK_FALSE_UPPERCASE];
    st.token_text_main = t[norv::TOK_MAIN];
    st.token_text_secondary = t[norv::TOK_SECONDARY];
    st.token_text_array_plus_one_space = st.token_text_array + " ";
    st.token_text_string_plus_one_space = st.token_text_string + " ";
    st.token_text_link_plus_one_space = st.token_text_link + " ";
    st.token_text_resizable_plus_one_space = st.token_text_resizable + " ";
    st.token_text_link_to_general = st.token_text_link + " " + st.token_text_to + " " + st.token_text_general;
    st.length_token_text_array_plus_1 = char_count(st.token_text_array) + 1;
    st.length_token_text_string_plus_1 = char_count(st.token_text_string) + 1;
    st.length_token_text_resizable_plus_1 = char_count(st.token_text_resizable) + 1;
    st.length_token_text_link_plus_1 = char_count(st.token_text_link) + 1;
}

// Entries 0 to 3 of the string-constant table: the empty text and the three null values.
// Entry 0 is not indexed: the lexer gives the empty literal number 0 without a lookup.
void seed_string_constants(ScanState &st) {
    static const char *const kSeeds[] = {"", "0000-00-00", "99:99:99", "0000-00-00 99:99:99"};
    st.max_string_constants = std::max<std::int64_t>(st.max_string_constants, 4);
    st.gstring_constants.assign(static_cast<std::size_t>(st.max_string_constants), StringConstant{});
    for (std::int64_t n = 0; n < 4; ++n) {
        st.gstring_constants[static_cast<std::size_t>(n)] = StringConstant{kSeeds[n], n};
        if (n > 0) st.gbst_string_constants.emplace(kSeeds[n], n);
    }
    st.gnum_string_constants = 4;
}

std::string base_name(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void load_main_file(Compile &c, const std::string &input_filename) {
    ScanState &st = c.scan;
    InputFile main_file;
    // A folder would read as an empty program, a FIFO without a writer never.
    if (norv::files::exists_but_not_regular(input_filename.c_str())) {
        print_line("File '" + input_filename + "' is not a regular file.");
        fatal_exit();
    }
    if (!load_source_text(input_filename, main_file.text)) {
        // A file that is there but cannot be read (a read error, /proc/self/mem) says why.
        if (errno == ENOENT)
            print_line("File '" + input_filename + "' not found");
        else
            print_line("File '" + input_filename + "' cannot be read: " + std::strerror(errno));
        fatal_exit();
    }
    main_file.base_name = base_name(input_filename);
    main_file.canonical_path = canonical_file_path(input_filename);
    const auto length = static_cast<std::int64_t>(main_file.text.size());
    st.input_files.clear();
    st.input_files.push_back(std::move(main_file));
    st.include_stack.assign(1, IncludeLevel{0, length, 1, 0});
    st.gcurrent_filename2 = input_filename;
    st.include_file_level = 0;
    st.curr_pos = 0;
    st.curr_slen = length;
    st.curr_filenumber = 0;
}

}  // namespace

void scan_init(Compile &c, const std::string &input_filename,
               const std::string &source_code_language_file) {
    ScanState &st = c.scan;
    // Before any other report can end the compile (and remove a stale output): the two files
    // read first.
    refuse_output_as_input(c, input_filename, input_filename);
    refuse_output_as_input(c, source_code_language_file, source_code_language_file);
    read_keywords(c, source_code_language_file);
    for (const char *name : {"compiler", "interpreter", "embedded"}) {
        st.cc_constants.emplace_back(name);
        st.cc_constants_value.emplace_back(name[0] == 'c' ? "true" : "false");
    }
    fill_keyword_texts(st);
    st.gsmodule_name = st.token_text_main;
    seed_string_constants(st);
    load_main_file(c, input_filename);
    st.gcurr_tok = 0;
    st.glookahead_tok = 0;
    st.gcurrent_line_number2 = 1;
    st.gcurr_token_text.clear();
    st.glookahead_token_text.clear();
    st.gsource_file_id_txt.clear();
}

}  // namespace norvc
