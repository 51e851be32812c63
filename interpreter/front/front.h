// The front end's state of one program and the operations over it. t_front is the context
// object of one run-time record: its keyword spellings, token array, symbol tables, code
// emission position and diagnostics state. Its operations are defined one area per file:
// emitter.cpp, scanner.cpp, lexer.cpp, conditional.cpp, types.cpp, symbols.cpp,
// program.cpp, functions.cpp, declarations.cpp, expressions.cpp, operands.cpp,
// assignment.cpp, calls.cpp, statements.cpp, control.cpp, scans.cpp, resolve.cpp, driver.cpp,
// constant_swaps.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime_data.h"
#include "layout.h"
#include "machine_limits.h"
#include "tokens.h"
#include "tree_handles.h"

namespace norvi {

// One entry of the token array; its text is text_length bytes at text, in the scanned file's
// text or one the lexer built (t_front::source_texts, built_texts), so that scanning copies
// no text.
struct t_token {
    int tok = 0;
    short file = 0;  // below MAX_INPUT_FILES
    bool active = true;
    // The bytes generated C gives a type keyword that the lexer reads as int or double (byte,
    // short_int, medium_int, float, long double); 0 for every other token.
    unsigned char c_bytes = 0;
    int line = 0;
    uint32_t text_length = 0;
    const char* text = nullptr;
};

struct t_bst_string_constant {
    std::string str_value;
    int string_number = 0;
};

// Where a name is declared (the token's file and line): the reports about the name (an unused
// variable) point there.
struct t_source_place {
    int file = 0;
    int line = 0;
};

struct t_local_variable {
    std::string name, type1;
    int function_number = 0;
    bool has_been_accessed = false;
    int size = 0, offset = 0;
    t_source_place declared;
};

struct t_global_variable {
    std::string name, type1;
    bool has_been_accessed = false;
    int size = 0, offset = 0;
    bool initialise_variable = false;
    t_source_place declared;
};

struct t_constants {
    std::string name, value, type1;
};

struct t_function_argument {
    std::string name, type1;
    bool has_been_accessed = false;
    bool is_ref = false;
    int offset = 0;
    int number_of_indexes = 0;
    t_source_place declared;  // of the function's definition once it has one
};

// A parameter's name as its heading gives it: the token text (which stays put for the compile)
// and its place.
struct t_parameter_name {
    std::string_view text;
    t_source_place place;
};

// Initialisation record of one local or global: the initialisation blocks are emitted
// from these. init_str_u32 is a string record owned by this record (null when none).
struct t_var_init {
    std::string type1;
    t_source_place declared;  // its instructions stand under this line (line 0: the function's entry)
    int offset = 0;
    bool initialise_variable = false;
    int_64 init_ivalue = 0;
    int_64 init_dvalue = 0;  // hundredths
    double init_nvalue = 0;
    char* init_str_u32 = nullptr;
};

// Whether two texts are equal, compared in place: the texts compared here (names, type
// words) are short, and a library call cost more than the compare.
inline bool same_text(std::string_view a, std::string_view b) {
    size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n >= 8) {
        // Eight bytes at a time, the last eight overlapping the ones before.
        for (size_t k = 0; k + 8 < n; k += 8)
            if (std::memcmp(p + k, q + k, 8) != 0) return false;
        return std::memcmp(p + n - 8, q + n - 8, 8) == 0;
    }
    if (n >= 4) return std::memcmp(p, q, 4) == 0 && std::memcmp(p + n - 4, q + n - 4, 4) == 0;
    for (size_t k = 0; k < n; k++)
        if (p[k] != q[k]) return false;
    return true;
}

// The words joined by single blanks, built in one piece.
inline std::string join_words(std::initializer_list<std::string_view> words) {
    size_t n = 0;
    for (std::string_view w : words) n += w.size() + 1;
    std::string text;
    text.reserve(n);
    for (const std::string_view* w = words.begin(); w != words.end(); w++) {
        if (w != words.begin()) text += ' ';
        text += *w;
    }
    return text;
}

// Values by scope and name, asked with a view so that nothing is built or copied to look a
// name up. The scope tells apart the names of different functions; a table of one scope uses
// 0. The entries lie one after another in the order they came; the hash index over them is
// open addressing on 4-byte slots kept at most half full, so a large table stays small.
template <class V>
class t_name_table {
public:
    void clear() {
        entries_.clear();
        slots_.clear();
    }
    // Room for n names, so that filling the table does not move its entries.
    void reserve(size_t n) { entries_.reserve(n); }
    // Sets the value of the name; a name set again keeps the later value.
    void set(int scope, std::string_view name, V value) {
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        uint32_t tag = hash(scope, name);
        uint32_t& slot = slots_[slot_of(scope, name, tag)];
        if (slot == 0) {
            entries_.push_back(t_entry{std::string(name), tag, scope, std::move(value)});
            slot = static_cast<uint32_t>(entries_.size());
            return;
        }
        entries_[slot - 1].value = std::move(value);
    }
    // The name's value, or null.
    V* find(int scope, std::string_view name) {
        if (slots_.empty()) return nullptr;
        uint32_t slot = slots_[slot_of(scope, name, hash(scope, name))];
        return slot != 0 ? &entries_[slot - 1].value : nullptr;
    }
    const V* find(int scope, std::string_view name) const { return const_cast<t_name_table*>(this)->find(scope, name); }
    // Calls f(scope, name, value) for every name, in no particular order.
    template <class F>
    void for_each(F f) const {
        for (const t_entry& e : entries_) f(e.scope, e.name, e.value);
    }

private:
    struct t_entry {
        std::string name;
        uint32_t tag = 0;  // the name's hash: most entries that differ are told apart by it
        int scope = 0;
        V value{};
    };
    std::vector<t_entry> entries_;
    std::vector<uint32_t> slots_;  // entry number + 1, or 0 for an empty slot

    // Over the scope, the length and the name eight bytes at a time: names are short, and a
    // byte-at-a-time hash was the larger part of a look-up.
    static uint32_t hash(int scope, std::string_view name) {
        constexpr uint64_t kMix = 0xFF51AFD7ED558CCDull;
        uint64_t h = (uint64_t{static_cast<uint32_t>(scope)} << 32 | name.size()) * 0x9E3779B97F4A7C15ull;
        const char* p = name.data();
        size_t n = name.size();
        for (; n > 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * kMix;
            h ^= h >> 32;
        }
        // The last 1 to 8 bytes, as two loads that may overlap (the length is in h already).
        uint64_t w = 0;
        if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w = uint64_t{a} << 32 | b;
        } else if (n > 0) {
            auto byte = [&](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])}; };
            w = byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
        }
        h = (h ^ w) * kMix;
        return static_cast<uint32_t>(h ^ (h >> 32));
    }
    // The slot that holds the name, or the empty slot where it would go (never full).
    size_t slot_of(int scope, std::string_view name, uint32_t tag) const {
        size_t mask = slots_.size() - 1;
        for (size_t k = tag & mask;; k = (k + 1) & mask) {
            uint32_t slot = slots_[k];
            if (slot == 0) return k;
            const t_entry& e = entries_[slot - 1];
            if (e.tag == tag && e.scope == scope && same_text(e.name, name)) return k;
        }
    }
    // Twice the slots, filled again from the entries' tags.
    void grow() {
        slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
        size_t mask = slots_.size() - 1;
        for (size_t i = 0; i < entries_.size(); i++) {
            size_t k = entries_[i].tag & mask;
            while (slots_[k] != 0) k = (k + 1) & mask;
            slots_[k] = static_cast<uint32_t>(i + 1);
        }
    }
};

// Keyword codes by spelling. About half the names of a program are keywords, so a keyword
// is found by a cheap hash of its length and three of its bytes, one compare of the text on
// a hit; a spelling set again keeps the later code.
class t_keyword_table {
public:
    void clear() {
        words_.clear();
        slots_.assign(kFirstSlots, 0);
    }
    void set(std::string_view word, int tok) {
        if (2 * (words_.size() + 1) > slots_.size()) grow();
        uint32_t& slot = slots_[slot_of(word)];
        if (slot != 0) {
            words_[slot - 1].tok = tok;
            return;
        }
        words_.push_back(t_word{std::string(word), tok});
        slot = static_cast<uint32_t>(words_.size());
    }
    // The word's code, or null.
    const int* find(std::string_view word) const {
        if (slots_.empty()) return nullptr;
        uint32_t slot = slots_[slot_of(word)];
        return slot != 0 ? &words_[slot - 1].tok : nullptr;
    }

private:
    static constexpr size_t kFirstSlots = 512;
    struct t_word {
        std::string text;
        int tok = 0;
    };
    std::vector<t_word> words_;
    std::vector<uint32_t> slots_;  // word number + 1, or 0 for an empty slot

    static uint32_t hash(std::string_view word) {
        if (word.empty()) return 0;
        auto byte = [&](size_t k) { return uint32_t{static_cast<unsigned char>(word[k])}; };
        uint32_t key = byte(0) | byte(word.size() / 2) << 8 | byte(word.size() - 1) << 16 |
                       static_cast<uint32_t>(word.size()) << 24;
        key *= 0x9E3779B1u;
        return key ^ key >> 15;
    }
    // The slot that holds the word, or the empty slot where it would go (never full).
    size_t slot_of(std::string_view word) const {
        size_t mask = slots_.size() - 1;
        for (size_t k = hash(word) & mask;; k = (k + 1) & mask) {
            uint32_t slot = slots_[k];
            if (slot == 0 || same_text(words_[slot - 1].text, word)) return k;
        }
    }
    void grow() {
        slots_.assign(slots_.empty() ? kFirstSlots : 2 * slots_.size(), 0);
        size_t mask = slots_.size() - 1;
        for (size_t i = 0; i < words_.size(); i++) {
            size_t k = hash(words_[i].text) & mask;
            while (slots_[k] != 0) k = (k + 1) & mask;
            slots_[k] = static_cast<uint32_t>(i + 1);
        }
    }
};

// One file being scanned (the main text is level 0, each include one level deeper).
struct t_scan_level {
    const std::string* text = nullptr;  // one of the front end's source_texts
    size_t pos = 0;
    int line = 1;
    int file = 0;
    size_t start_of_line_pos = 0;
    std::string path;  // as opened
    bool library = false;  // the standard library's (t_front::library_files)
};

inline constexpr int MAX_FUNCTIONS = 2000;
inline constexpr int MAX_LOCAL_VARIABLES = 200;
inline constexpr int MAX_FUNCTION_ARGUMENTS = 99;
inline constexpr int MAX_TOKEN_STEPS = 499990;
inline constexpr size_t MAX_INCLUDE_LEVELS = 1000;
inline constexpr int MAX_INPUT_FILES = 10000;
// Statements, expressions, data types and #if blocks are parsed recursively; deeper nesting
// than this ends the run before the parser's stack could overflow.
inline constexpr int MAX_NESTING = 500;  // file numbers are 16-bit in the instructions
// The stack a walk over a value takes at most per level of its type (the front end's start
// values and type maps, the machine's start values; measured, with room to spare): a type whose
// walk a smaller stack (ulimit -s) could not hold is refused where it is formed.
inline constexpr size_t TYPE_LEVEL_STACK_BYTES = 1024;
inline constexpr int FEW_TYPE_LEVELS = 16;  // 16 KB: within the 32 KB the smallest stack keeps below its floor
// Error reports (shown or held back) after which the parse stops: past this many, further
// reports only repeat what the first ones said, and a parser stuck at an error stops too.
inline constexpr int MAX_ERRORS = 1000;
// Sizes saturate at MAX_TYPE_SLOTS (runtime_data.h) so that no slot count overflows.
inline int clamp_slots(int_64 slots) { return static_cast<int>(slots > MAX_TYPE_SLOTS ? MAX_TYPE_SLOTS : slots); }

[[noreturn]] void fe_fatal(const std::string& text);

class t_front {
public:
    explicit t_front(t_runtime_data* record);
    ~t_front();
    t_front(const t_front&) = delete;
    t_front& operator=(const t_front&) = delete;

    t_runtime_data* rd;

    // Counts one level of recursive parsing for as long as it lives. Past MAX_NESTING, or where a
    // smaller stack (ulimit -s) could not hold the next levels, the run stops with a report at
    // the token being parsed (`pos`, else the current token) instead of overflowing the stack.
    class t_nesting {
    public:
        explicit t_nesting(t_front& f, int pos = -1) : f_(f) {
            if (++f_.nesting > MAX_NESTING || !norv::limits::stack_room_left()) f_.nesting_fatal(pos);
        }
        ~t_nesting() { --f_.nesting; }
        t_nesting(const t_nesting&) = delete;
        t_nesting& operator=(const t_nesting&) = delete;

    private:
        t_front& f_;
    };
    // Levels that a loop adds one by one (the link steps of a `..` chain), each counted like a
    // t_nesting until the object ends.
    class t_nesting_steps {
    public:
        explicit t_nesting_steps(t_front& f) : f_(f) {}
        void deeper() {
            ++levels_;
            if (++f_.nesting > MAX_NESTING || !norv::limits::stack_room_left()) f_.nesting_fatal(-1);
        }
        ~t_nesting_steps() { f_.nesting -= levels_; }
        t_nesting_steps(const t_nesting_steps&) = delete;
        t_nesting_steps& operator=(const t_nesting_steps&) = delete;

    private:
        t_front& f_;
        int levels_ = 0;
    };
    int nesting = 0;
    // "Error: Line <line>: <file>: Program nested too deeply." at token `pos` (the current token
    // when negative); ends the run.
    [[noreturn]] void nesting_fatal(int pos);
    [[noreturn]] void fatal_at(t_source_place place, const std::string& text);
    void check_index_stack_room();
    // "norv_interpreter: out of memory: Line <line>: <file>." at the current token (without the
    // position before there are tokens); the caller ends the process.
    void report_out_of_memory();

    // ---- run settings (driver.cpp) ----
    bool gshow_scan_trace = false;
    bool gshow_warnings = true;
    bool garray_bounds_checks = true;
    bool gcommand_line_mode = true;
    // The source lines (ginput_text) are kept only for what shows them: a listing, an execution
    // trace, or a program compiled inside another, which its host may run traced later.
    bool keep_source_lines = true;

    bool run_program(std::string& program, std::string input_filename, bool show_scan_trace, bool run_code,
                     bool array_bounds_checks, bool runtime_checks, bool show_warnings, bool command_line_mode,
                     const std::string* include_paths, bool show_additional_warnings,
                     bool show_large_strings_warnings, bool init_globals);
    void reset_per_program_counters();
    void release_code();
    void unused_name_checks(bool show_additional_warnings);
    void print_listing();
    void compile(std::string& program, std::string& input_filename, const std::string* include_paths,
                 bool show_additional_warnings, bool init_globals);
    void find_main_function();
    void prefault_code_array();

    // ---- string constants replaced by the embedded interpreter (constant_swaps.cpp) ----
    // Records taken out of the code; a value of the last run may still point at one, so they
    // are released with the code.
    std::vector<char*> retired_constants;
    void retire_constant(char*& rec);

    // ---- keyword spellings (scanner.cpp) ----
    // Each keyword's token code, by its spelling; where a file spells two codes alike, the
    // later line holds.
    t_keyword_table keyword_tokens;
    // Bit n of keyword_lengths[b]: some keyword starts with byte b and has n bytes (bit 31:
    // 31 or more), and of keyword_end_lengths[b] likewise for the last byte, so that most
    // names are known to be no keyword without a look-up.
    uint32_t keyword_lengths[256] = {};
    uint32_t keyword_end_lengths[256] = {};
    void note_keyword(const std::string& word, int tok);
    bool may_be_keyword(std::string_view word) const {
        size_t bit = std::min<size_t>(word.size(), 31);
        return (keyword_lengths[static_cast<unsigned char>(word[0])] >> bit &
                keyword_end_lengths[static_cast<unsigned char>(word.back())] >> bit & 1) != 0;
    }
    std::string token_text[200];
    std::string token_text_int, token_text_decimal, token_text_double, token_text_string, token_text_bool,
        token_text_date, token_text_time, token_text_datetime, token_text_binary, token_text_void,
        token_text_array, token_text_of, token_text_to, token_text_link, token_text_object, token_text_general,
        token_text_resizable, token_text_true, token_text_true_uppercase, token_text_false,
        token_text_false_uppercase, token_text_main, token_text_secondary;
    std::string token_text_link_to_general;  // "link to general" in the file's spellings
    x3 gbst_string_constants{};
    std::vector<std::unique_ptr<t_bst_string_constant>> string_constant_records;
    bool keywords_read = false;

    void get_token_details(const std::string& file);
    void set_derived_spellings();

    // ---- conditional-compilation names (conditional.cpp) ----
    std::vector<std::string> cc_constants, cc_constants_value;

    // ---- token array and reader (scanner.cpp) ----
    t_large_page_vector<t_token> tokens;  // tokens[gnum_tokens] is the end token
    // The texts of the scanned files and those the lexer built (strings with escapes,
    // hexadecimal numbers): the tokens' texts point into them, so neither moves.
    std::vector<std::unique_ptr<std::string>> source_texts;
    std::deque<std::string> built_texts;
    // By file number: the file is the standard library's, stdlib.norvh or a file it includes. The
    // interpreter reads the library as source only for want of a linker, and as the compiler, which
    // links it as a module, reports no unused name of it.
    std::vector<bool> library_files;
    int gnum_tokens = 0;
    int gnum_input_files = 0;
    int gcurr_token_number = 0;
    int gcurr_tok = 0;
    std::string_view gcurr_token_text;  // a view of a token's text, which stays put while parsing
    int glookahead_tok = 0;
    int glookahead_at = 0;  // the token array position glookahead_tok was read from
    std::string_view lookahead_text() const { return tok_text(glookahead_at); }

    void scan_file(std::string& input_filename, const std::string& program, const std::string* include_paths);
    void handle_include(std::vector<t_scan_level>& levels, const std::string* include_paths);
    int register_input_file(const std::string& base_name);
    // The next active token; most are the very next one, read here without a call.
    void next_token() {
        int p = gcurr_token_number + 1;
        if (p >= gnum_tokens - 2 || !tokens[p].active) return next_token_far();
        gcurr_token_number = p;
        gcurr_tok = tokens[p].tok;
        gcurr_token_text = tok_text(p);
        glookahead_tok = tokens[p + 1].tok;
        glookahead_at = p + 1;
    }
    void next_token_far();
    void prev_token();
    void reserve_tokens(size_t text_bytes);
    void add_token(int tok, int file, int line, std::string_view text, unsigned char c_bytes = 0) {
        if (text.size() > UINT32_MAX) fe_fatal("Program too large.");
        tokens.push_back(
            t_token{tok, static_cast<short>(file), true, c_bytes, line, static_cast<uint32_t>(text.size()), text.data()});
    }
    std::string_view tok_text(int pos) const {
        return std::string_view(tokens[pos].text, tokens[pos].text_length);
    }
    // The current token's line and file (0 off the token array).
    int cur_line() const {
        bool on = gcurr_token_number >= 0 && gcurr_token_number < static_cast<int>(tokens.size());
        return on ? tokens[gcurr_token_number].line : 0;
    }
    int cur_file() const {
        bool on = gcurr_token_number >= 0 && gcurr_token_number < static_cast<int>(tokens.size());
        return on ? tokens[gcurr_token_number].file : 0;
    }
    t_source_place cur_place() const { return {cur_file(), cur_line()}; }
    // Whether the look-ahead token is a word on the current token's line: a number's type
    // suffix is one, a name on a later line starts the next statement.
    bool lookahead_is_word_on_line() const {
        if (glookahead_at <= gcurr_token_number || glookahead_at >= static_cast<int>(tokens.size())) return false;
        const t_token& next = tokens[glookahead_at];
        const unsigned char first = next.text_length > 0 ? static_cast<unsigned char>(next.text[0]) : 0;
        return next.line == cur_line() && next.file == cur_file() &&
               ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first >= 0x80);
    }

    // ---- lexer (lexer.cpp) ----
    std::string gcurrent_filename2;
    int lex_tok = 0;  // the lexer's result
    // The result's text: a view of the scanned file, of a fixed spelling, or of lex_buffer
    // when the lexer had to build it (string escapes, hexadecimal numbers); valid until the
    // next token is read.
    std::string_view lex_text;
    std::string lex_buffer;
    unsigned char lex_c_bytes = 0;  // the result's t_token::c_bytes

    void next_token3(t_scan_level& lv) {
        lex_token(lv);
        // Only numbers and the type keywords that stand for another need more, or a trace.
        int t = lex_tok;
        if (t == norv::TOK_NUMBER || t == norv::TOK_DOUBLE || t == norv::TOK_FLOAT || t == norv::TOK_LONG_DOUBLE ||
            t == norv::TOK_BYTE || t == norv::TOK_SHORT_INT || t == norv::TOK_MEDIUM_INT ||
            (gshow_scan_trace && t != norv::TOK_EOF))
            finish_token(lv);
    }
    void finish_token(t_scan_level& lv);
    void lex_token(t_scan_level& lv);
    void lex_other(t_scan_level& lv, size_t i);
    void lex_name(t_scan_level& lv, size_t i);
    void skip_whitespace(t_scan_level& lv);
    bool skip_comment(t_scan_level& lv);
    void process_newline(t_scan_level& lv);
    void record_line(int file, int line, std::string text);
    [[noreturn]] void input_error(int error_number, const std::string& file, int line, const std::string& text);
    [[noreturn]] void refuse_nul_byte(const t_scan_level& lv);

    // ---- conditional compilation (conditional.cpp) ----
    void process_conditional_comp();
    void process_conditional_comp_1_section(int& pos, int level);
    void process_conditional_comp_set_not_active_code(int& pos);
    bool parse_cc_expr(int& pos);
    bool parse_cc_item_expr(int& pos);
    void next_cc_expr_item(int& pos);
    void check_for_not_eof(int error_number, int pos, const std::string& msg);
    [[noreturn]] void input_error2(int error_number, int pos, const std::string& msg);
    void clear_token(int pos) { tokens[pos].active = false; }

    // ---- emitter and diagnostics (emitter.cpp) ----
    int ic_pos = 0;
    int ic_pos_minus_1 = -1;
    int glabel_num = 1;
    bool gerror_occured = false;
    int gerror_count = 0;
    int glast_error_line = 0;
    int glast_error_file = -1;
    void count_error();

    void gen_code(int op, const std::string& value, const std::string& type1);
    t_ic& last_ic() { return rd->ic[ic_pos_minus_1]; }
    // Where gen_code stamps its instructions: the current token's place, or while a t_emit_at
    // lives, the place it names (emit_at.line 0: none). The code a statement emits after its
    // last token (a loop's back-jump, a function's end, the start values emitted at a
    // function's end) belongs to the statement's own line, not to the token read next.
    t_source_place emit_at{};
    struct t_emit_at {
        t_front& f;
        t_source_place saved;
        t_emit_at(t_front& front, t_source_place place) : f(front), saved(front.emit_at) { f.emit_at = place; }
        ~t_emit_at() { f.emit_at = saved; }
        t_emit_at(const t_emit_at&) = delete;
        t_emit_at& operator=(const t_emit_at&) = delete;
    };
    // The place of the last token read before the current one (the end of what was parsed).
    t_source_place last_read_place() const;
    int new_label() { return glabel_num++; }
    void gen_label(int label);
    void gen_jump(int op, int label);
    // OP_POP_DISCARD of `slots` slots.
    void gen_discard(int_64 slots);
    void semantic_error(int error_number, const std::string& text);
    // 254 for an empty type text given to `function`; none once an error has been reported,
    // since a refused type leaves that text behind.
    void empty_type_error(const char* function);
    void syntax_error(int error_number, const std::string& text);
    // The same report, the token left current: it may start what follows the statement in error.
    void syntax_error_in_place(int error_number, const std::string& text);
    void syntax_warning(int error_number, const std::string& text);
    // A warning at a place taken earlier with cur_place (a name's declaration).
    void syntax_warning_at(int error_number, t_source_place place, const std::string& text);
    void check_for_expected_token(int exp_tok, int error_number, std::string_view text);
    void write_report(const char* kind, int error_number, const std::string& text);
    void write_report_at(const char* kind, int error_number, t_source_place place, const std::string& text);

    // ---- type texts, sizes and type maps (types.cpp) ----
    std::unordered_map<std::string, int> gbst_type_cache;
    std::vector<char> make_map_obj_has_been_processed;
    // ni_make_type_map's answers by type text; cleared whenever a type, an object or a member
    // is added or changed (types_changed), since a map spells out the types it names.
    std::unordered_map<std::string, std::string> type_maps;
    // get_type_total_size's answers for other than arrays, links and resizable arrays, by type
    // text; cleared with the type maps.
    t_name_table<int> type_sizes;
    void types_changed() {
        type_maps.clear();
        type_sizes.clear();
    }
    // The bytes generated C gives the type parse_data_type read last, those of each user-defined
    // type (by number) and those of the global variables declared so far: global variables are
    // refused where the compiler refuses them (error 452 from norv::layout::kMaxGlobalBytes),
    // whatever slots they take here.
    int_64 parsed_c_bytes = 0;
    // Type names parse_data_type refused (70), counted: a caller can tell that the type it read
    // holds one.
    int failed_types = 0;
    std::vector<int_64> user_type_c_bytes;
    // What the front end keeps of each user-defined type (by number): the levels of types nested
    // in its definition with every type it names written out in place (types past MAX_NESTING
    // levels end the run where they are formed, used or not); the text at the end of a chain of
    // names that stand for one another (`type b a;`, `type c b;`), so that no use walks the
    // chain again; and whether its name was already a type's (error 319).
    struct t_type_facts {
        int depth = 1;
        std::string stands_for;
        bool named_again = false;
    };
    std::vector<t_type_facts> user_type_facts;
    int parsed_depth = 1;  // levels of the type parse_data_type read last
    int type_nesting = 0;  // levels of the type parse_data_type is reading, from its outermost
    // The text a user type name stands for at the end of its chain, or the text itself.
    const std::string& standing_for(const std::string& type) const {
        int k = user_type_number(type);
        return k >= 0 && static_cast<size_t>(k) < user_type_facts.size() && !rd->guser_defined_types[k].is_object
                   ? user_type_facts[k].stands_for
                   : type;
    }
    int_64 global_c_bytes = 0;
    int_64 current_type_c_bytes(int& depth);

    bool is_simple_data_type(const std::string& type);
    bool is_array_type(const std::string& type) const;
    bool is_link_type(const std::string& type) const;
    bool is_resizable_array_type(const std::string& type) const;
    bool is_numeric_type(const std::string& type) const;
    // The slot kind of a number type (VAR_INT, VAR_DECIMAL, VAR_DOUBLE), VAR_EMPTY for others:
    // the itype of the instructions that step a number.
    short number_kind(const std::string& type) const;
    bool is_string_like(const std::string& type) const;  // string, date, time, datetime
    // is_simple_data_type without its empty-text error; most other texts are told apart by
    // the filter: bit n of simple_type_lengths[b] is set when a simple type's spelling starts
    // with byte b and has n bytes (31: 31 or more; an empty text's byte is its '\0').
    bool is_simple_text(const std::string& type) const {
        if ((simple_type_lengths[static_cast<unsigned char>(type[0])] >> std::min<size_t>(type.size(), 31) & 1) == 0)
            return false;
        return is_numeric_type(type) || is_string_like(type) || same_text(type, token_text_bool) ||
               same_text(type, token_text_binary);
    }
    uint32_t simple_type_lengths[256] = {};
    bool is_user_defined_type(const std::string& name, std::string& underlying) const;
    // The number of the last user-defined type of the name, or -1; the index holds each name's
    // last number and is cleared with the types.
    t_name_table<int> user_type_numbers;  // scope 0
    int user_type_number(std::string_view name) const {
        const int* k = user_type_numbers.find(0, name);
        return k != nullptr && *k < rd->gnum_user_defined_types ? *k : -1;
    }
    bool is_reserved_word(std::string_view text);
    bool is_data_type(int tok, const std::string& text, int& size);
    bool is_object_type_text(const std::string& type) const;
    int object_number_of_text(const std::string& type) const;
    std::string object_type_text(int object_number) const;
    int get_type_total_size(const std::string& type);
    int get_simple_type_size(const std::string& type);
    int get_array_element_size(const std::string& type);
    std::string get_link_destination_type(const std::string& type);
    std::string array_element_type(std::string& type);
    bool holds_type(const std::string& type, const std::string& name);
    void get_array_details(const std::string& type, int& number_of_indexes, int_64& number_of_elements,
                           std::vector<int_64>& index_details);
    void get_object_item_details(const std::string& type, const std::string& item_name, std::string& item_type,
                                 int& offset, bool& found, bool show_errors);
    std::string ni_make_type_map(const std::string& type);
    void make_type_map_worker(std::vector<std::string> words, std::string& map);

    // ---- symbol tables (symbols.cpp) ----
    // Function numbers by name, locals by function number and name, constants and globals by
    // name (scope 0); the records own what the tables point at.
    t_name_table<int> function_numbers;
    t_name_table<t_local_variable*> local_variables;
    t_name_table<t_constants*> constants;
    t_name_table<t_global_variable*> global_variables;
    std::vector<std::unique_ptr<t_local_variable>> local_records;
    std::vector<std::unique_ptr<t_constants>> constant_records;
    std::vector<std::unique_ptr<t_global_variable>> global_records;
    std::vector<std::vector<t_function_argument>> gfunction_arguments;
    std::vector<std::vector<t_var_init>> glocal_variables_array;
    std::vector<t_var_init> gglobal_variables_array;
    int gnumber_of_user_functions = 0;
    int gnumber_of_global_variables = 0;
    int gnum_constants = 0;
    bool gin_function = false;
    int sys_var_number = 0;

    void create_global_variables_segment();
    void free_var_init(t_var_init& v);
    void fill_var_init(t_var_init& v, const std::string& type, int offset, bool initialise, int_64 ivalue,
                       int_64 dvalue, double nvalue, const std::string& svalue);
    int check_or_add_new_function(const std::string& name, const std::string& result_type, bool& already_defined);
    bool function_has_been_defined(const std::string& name);
    int function_number_of(const std::string& name, bool& found);
    void norv_function_parameter_offsets(int fn);
    void add_local_variable(int fn, const std::string& name, const std::string& type, int size, bool accessed,
                            bool initialise, int_64 ivalue, int_64 dvalue, double nvalue, const std::string& svalue);
    int add_global_variable(const std::string& name, const std::string& type, bool accessed, bool initialise,
                            int_64 ivalue, int_64 dvalue, double nvalue, const std::string& svalue);
    void add_constant(const std::string& name, const std::string& value, const std::string& type1);
    t_constants* lookup_constant(std::string_view name, bool& found);
    t_local_variable* find_local(int fn, const std::string& name);
    // find_local's last answer: a variable's use asks for the same name several times in a
    // row. Forgotten whenever a local is set or the locals are cleared.
    struct t_local_lookup {
        bool valid = false;
        int fn = 0;
        std::string name;
        t_local_variable* local = nullptr;
    } last_local_lookup;
    void set_local(int fn, std::string_view name, t_local_variable* local) {
        last_local_lookup.valid = false;
        local_variables.set(fn, name, local);
    }
    void clear_locals() {
        last_local_lookup.valid = false;
        local_variables.clear();
    }
    t_global_variable* find_global(const std::string& name);
    void check_var_declaration(int fn, std::string& type, const std::string& name, bool& is_global);
    int get_variable_offset(int fn, const std::string& name);
    void set_var_as_accessed(int fn, bool is_global, const std::string& name);
    bool is_local_variable(int fn, const std::string& name);
    bool is_function_parameter(int fn, const std::string& name);
    bool is_member_variable(int fn, const std::string& name);
    bool is_global_variable(int fn, const std::string& name);
    bool is_type_name(const std::string& name) const;
    bool is_const_name(const std::string& name);
    bool is_function_name(const std::string& name);
    t_function_details& details(int fn) { return rd->gfunction_details[fn]; }

    // ---- program structure (program.cpp) ----
    std::string gsmodule_name, goutput_file_type;
    bool has_link_modules = false;
    bool gwaiting = false;

    void parse_file();
    void parse_builtin_annotation(bool& builtin, int& number);
    void parse_type_definition();
    std::string parse_data_type(bool allow_void, bool in_function_declaration, int& size, bool allow_variable_arrays,
                                const std::string& type_name, bool is_var_declaration);
    // parse_data_type's body, in its frame: reading a type costs no call more than it did.
    [[gnu::always_inline]] inline std::string parse_type_form(bool allow_void, bool in_function_declaration, int& size,
                                                              bool allow_variable_arrays, const std::string& type_name,
                                                              bool is_var_declaration);
    std::string parse_array_data_type(bool allow_void, bool in_function_declaration, int& size,
                                      bool allow_variable_arrays, bool is_var_declaration);
    std::string parse_object_body(bool in_function_declaration, int& size, const std::string& type_name,
                                  bool is_var_declaration);
    int add_object_type();
    void skip_to_close_annotation();

    // ---- function definitions and initialisation code (functions.cpp) ----
    int glabel_globals_init_start = 0;
    int glabel_main_start = 0;
    t_source_place main_entry{};  // where the main function's body starts
    int init_depth = 0;
    bool init_cursor_moved = false;  // a variable before the next start value was left unwritten

    int parse_function_definition(int fn, bool builtin_function, int builtin_function_number, bool is_member_function,
                                  const std::string& type_name);
    void parse_function_parameters(int fn, bool known, bool builtin_function, const std::string& full_name,
                                   std::vector<t_parameter_name>& names);
    void emit_function_body(int fn, const std::string& full_name, const std::vector<t_parameter_name>& names);
    void emit_var_init(const t_var_init& v, int start_op);
    void init_data_type2(const std::string& type);
    void init_global_variables(bool init_globals);

    // ---- declarations and constant expressions (declarations.cpp) ----
    void parse_const_declaration();
    void parse_variable_declaration(int fn);
    int_64 parse_decimal_initial_value();
    std::string decimal_constant_text(bool minus);
    // What is left of a declaration whose start value or end drew a report, passed over up to its
    // "," (when at_comma) or ";", never over what starts the next statement or block.
    void pass_over_rest(bool at_comma);
    // After a var name and its start value: "," (read past) or ";"; false when the declaration
    // ends at a token that belongs to what follows it, which is left there.
    bool end_of_var_name(bool refused);
    // The token after a parenthesised part, whatever it is, unless it starts the next statement.
    void pass_closing_parenthesis();
    // c_bytes: the type's bytes in generated C (parsed_c_bytes).
    void declare_variable(int fn, const std::string& name, t_source_place declared, const std::string& type,
                          int_64 c_bytes, bool has_init, int_64 ivalue, int_64 dvalue, double nvalue,
                          const std::string& svalue);
    std::string parse_const_string_expr();
    std::string parse_const_string_expr_item();
    double parse_const_numerical_expr(const std::string& type);
    int_64 parse_const_numerical_expr_i(const std::string& type);

    // ---- expressions (expressions.cpp) ----
    std::string parse_expr(int fn);
    void parse_logical_operand(int fn, int op);
    void parse_and_chain(int fn);
    std::string parse_comp_expr(int fn);
    std::string parse_not_expr(int fn);
    std::string parse_in_list(int fn, std::string tested, bool negated);
    std::string parse_num_expr(int fn);
    std::string parse_add_expr(int fn);
    std::string parse_mult_expr(int fn);
    std::string parse_exp_expr(int fn);
    bool gen_relational_op(int op, const std::string& type1);
    int arithmetic_op(const std::string& type, int tok);

    // ---- operands and conversions (operands.cpp) ----
    std::string parse_item_expr(int fn);
    std::string parse_name_operand(int fn, short flags);
    std::string parse_number_operand(bool minus);
    // An "addr <type>" type: the value's push, and the type becomes <type>; any other stays.
    void push_var(std::string& type1);
    std::string push_var_if_necessary(std::string type1);
    int get_const_push_op(const std::string& type1);
    bool gen_const_push(const std::string& value, const std::string& type1);
    std::string promote_numeric_type(const std::string& t1, const std::string& t2);
    void generate_type_conversion_if_necessary(const std::string& from, const std::string& to, int level);
    void generate_conversion_to_string_if_necessary(const std::string& from);
    bool check_types(const std::string& required, const std::string& supplied);
    bool is_compatible_link_types(const std::string& required, const std::string& supplied);

    // ---- addressing, dereference and assignment (assignment.cpp) ----
    void gen_code_push_var_address(int fn, const std::string& name);
    void gen_code_push_var_address(int fn, const std::string& name, const std::string* declared, bool declared_global);
    // The variable's address and its dereference chain: type (and is_global) come as
    // check_var_declaration gave them for the name, and type becomes the chain's type.
    void parse_aggregate_expression(std::string& type, bool is_global, int fn, const std::string& name,
                                    bool& is_address, bool& has_function_call);
    // chain_start: the first instruction of the chain's variable, or -1 for a call's result.
    std::string parse_dereference(std::string& type, int fn, const std::string& name, bool& is_address,
                                  bool& has_function_call, int chain_start = -1);
    bool deref_link(std::string& t);
    void deref_rarray(std::string& t, int fn, int chain_start);
    // The brackets of an index on what is no array, up to the "]" that closes them (or the end
    // of the statement): the refusal is one report, whatever the index holds.
    void pass_over_index();
    void deref_fixed_array(std::string& t, int fn, const std::string& name, int chain_start);
    bool move_chain_after_indexes(int chain_start, int index_start, int calls_before);
    void gen_drop_below(int slots);
    bool deref_member(std::string& t, int fn, bool& is_address, bool& has_function_call, int chain_start);
    void array_bounds_check(const std::vector<int_64>& dims, int index_number);
    // The target of a store as the statement parsed it: its instructions [start, ic_pos) so far.
    struct t_store_target {
        int start = 0;
        bool plain = false;  // a variable without indexes, members or links: its address cannot move
        bool calls = false;  // locating it runs a call that can intervene
    };
    void parse_assignment_right_side(int fn, const std::string& name, const std::string& left_type,
                                     const t_store_target& target);
    void parse_plain_assignment(int fn, const std::string& name, const std::string& left_type,
                                const t_store_target& target);
    void parse_compound_assignment(int fn, const std::string& name, const std::string& left_type,
                                   const t_store_target& target);
    void move_target_after_right_side(const t_store_target& target, int right_start);
    // The last concatenation parse_num_expr emitted: its join instruction, and the OP_PUSH_VAR
    // of its first item where that item is a text read from storage (else -1).
    struct t_last_concat {
        int join = -1;
        int first_read = -1;
    };
    t_last_concat last_concat;
    bool gen_append_in_place(const std::string& left_type, const std::string& right_type,
                             const t_store_target& target, int right_start, bool right_calls);
    bool has_effects(int from, int to) const;
    bool can_hold_arrays(std::string type) const;
    void gen_push_copy(int offset, int slots);
    static std::string trim_addr_if_necessary(const std::string& type1);

    // ---- calls (calls.cpp) ----
    bool gstack3_in_use = false;
    // Calls emitted so far that can free, move or change what a statement is using
    // (call_can_intervene); a parser compares it before and after a part of a statement.
    int gintervening_calls = 0;
    bool call_can_intervene(int callee);

    // held: the addresses the call sequence holds already (the object of a member call).
    std::string parse_function_call(int fn, std::string& function_name, bool& is_address, int held = 0);
    // True when the argument's address is held (see hold_if_in_storage).
    bool parse_call_argument(int fn, const std::string& name, int callee, int k);
    bool hold_if_in_storage(int from);
    void skip_call_arguments();
    void skip_call_argument();
    bool is_member_function_call(int fn, const std::string& function_name);
    std::string check_function_parameter_type(const std::string& type1, const std::string& function_name, int f,
                                              int k, bool add_conversion);
    std::string check_function_usage(const std::string& function_name, int f, int number_of_arguments);
    void emit_call_instruction(int callee, int current_fn, const std::string& name);
    static std::string listing_name(const std::string& name);

    // ---- statements (statements.cpp) ----
    std::string gfor_control_variables = ":";

    void parse_stat(int fn, bool in_void_function);
    void parse_block(int fn, bool in_void_function);
    void parse_call_statement(int fn);
    std::string parse_variable_chain(int fn, const std::string& name, bool mark_accessed, bool loop_check,
                                     bool& is_address, bool& has_call, bool* plain = nullptr);
    void parse_variable_statement(int fn);
    void parse_prefix_increment(int fn);
    void parse_setsize_statement(int fn);
    std::string parse_statement_target(int fn, int name_error, const std::string& name_text, int address_error,
                                       const std::string& keyword, std::string& name);
    void parse_free_statement(int fn);
    void parse_function_table_statement();
    void parse_call_table_function(int fn, bool by_number);
    bool is_loop_control(const std::string& name) const;
    bool check_loop_control(const std::string& name);

    // ---- control statements (control.cpp) ----
    void parse_while_statment(int fn, bool in_void_function);
    void parse_do_statment(int fn, bool in_void_function);
    void parse_repeat_statment(int fn, bool in_void_function);
    void parse_for_statement(int fn, bool in_void_function);
    void parse_switch_statment(int fn, bool in_void_function);
    void parse_if_statment(int fn, bool in_void_function);
    std::string parse_value(int fn, bool num_level);

    // ---- scan loops (scans.cpp) ----
    void parse_scan_statement(int fn, bool in_void_function, int kind);
    void check_scan_functions(const std::string& object_type, const std::string& type_curr,
                              const std::string& type2);
    void emit_call_by_name(const std::string& key, int current_fn, bool must_exist);
    void parse_scan_db_statement(int fn, bool in_void_function);

    // ---- resolution and optimiser (resolve.cpp) ----
    void post_parse_processing();
    void optimise_icode();
};

// The state of the current record's front end.
t_front& current_front();

// A string record (8-byte length, 4-byte cells) of a UTF-8 text, from the guarded heap.
char* make_u32_record(const std::string& utf8);
// A heap copy of a string record, or null for null.
char* copy_u32_record(const char* rec);

// ni_sexplode into a vector: every field, empty ones kept (at most max_items).
std::vector<std::string> explode(const std::string& text, char delimiter, size_t max_items = 100);

// Writes text to standard output unchanged.
void fe_output(const std::string& text);
// Writes text to standard output without a newline and ends the process with status 1, or,
// while a t_fatal_stops_compile lives, ends the compile by throwing t_compile_stopped.
[[noreturn]] void fe_fatal(const std::string& text);
struct t_compile_stopped {};
class t_fatal_stops_compile {
public:
    t_fatal_stops_compile();
    ~t_fatal_stops_compile();
    t_fatal_stops_compile(const t_fatal_stops_compile&) = delete;
    t_fatal_stops_compile& operator=(const t_fatal_stops_compile&) = delete;

private:
    bool saved_;
};

}  // namespace norvi
