// Conditional compilation (#if, #else, #end, #set) and the module statements, applied to the
// finished scan-item list by switching tokens off; nothing is deleted.
#include <cctype>
#include <string>

#include "machine_limits.h"
#include "scan_internal.h"

namespace norvc {
namespace {

ScanItem &item_at(Compile &c, std::int64_t k) { return c.scan.gscan_item_list[static_cast<std::size_t>(k)]; }

bool is_closing(const Compile &c, std::int64_t k) {
    return static_cast<std::size_t>(k) + 1 >= c.scan.gscan_item_list.size();
}

void switch_off(Compile &c, std::int64_t k) { item_at(c, k).active = false; }

// An #if left open is reported where the input ends: at its last token, not at the closing item,
// which stands on the line after a final line end.
void unclosed_if(Compile &c, std::int64_t error_number, std::int64_t k) {
    input_error(c, error_number, k > 0 ? k - 1 : k, "No closing #end at end of file");
}

bool equals_true_ignoring_case(const std::string &value) {
    if (value.size() != 4) return false;
    for (std::size_t k = 0; k < 4; ++k)
        if (std::tolower(static_cast<unsigned char>(value[k])) != "true"[k]) return false;
    return true;
}

bool parse_cc_expr(Compile &c, std::int64_t &k);

// #if blocks and their expressions nest by recursion: each section and each item of an
// expression is a level, as in the interpreter. Nesting past the limit, or deeper than the stack
// (ulimit -s) holds, is refused at its line before the stack runs out.
class CcLevel {
public:
    CcLevel(Compile &c, std::int64_t k) : c_(c) {
        if (++c.scan.cc_nesting > kMaxNesting)
            input_error(c, 64, k, "#if blocks or expressions nested more than " + std::to_string(kMaxNesting) + " levels deep.");
        if (!norv::limits::stack_room_left()) input_error(c, 64, k, "#if blocks or expressions nested more than the stack can hold.");
    }
    ~CcLevel() { --c_.scan.cc_nesting; }
    CcLevel(const CcLevel &) = delete;
    CcLevel &operator=(const CcLevel &) = delete;

private:
    Compile &c_;
};

// cc_item = "not" cc_item | "(" cc_expr ")" | name
bool parse_cc_item_expr(Compile &c, std::int64_t &k) {
    CcLevel level(c, k);
    const ScanItem &it = item_at(c, k);
    if (it.tok == norv::TOK_NOT) {
        switch_off(c, k++);
        return !parse_cc_item_expr(c, k);
    }
    if (it.tok == norv::TOK_LPARENTHESIS) {
        switch_off(c, k++);
        const bool value = parse_cc_expr(c, k);
        if (item_at(c, k).tok != norv::TOK_RPARENTHESIS)
            input_error(c, 433, k, "Expected an ')' in #if expression.");
        switch_off(c, k++);
        return value;
    }
    const ScanState &st = c.scan;
    for (std::size_t e = st.cc_constants.size(); e-- > 0;) {
        if (st.cc_constants[e] != it.token_text) continue;
        switch_off(c, k++);
        return equals_true_ignoring_case(st.cc_constants_value[e]);
    }
    input_error(c, 425, k, "#if variable '" + it.token_text + "' has not been set using #set");
}

// cc_expr = cc_item { ("and" | "or") cc_item }, strictly left to right: a or b and c is
// (a or b) and c. Every item is evaluated.
bool parse_cc_expr(Compile &c, std::int64_t &k) {
    bool value = parse_cc_item_expr(c, k);
    for (;;) {
        const TokenCode op = item_at(c, k).tok;
        if (op != norv::TOK_AND && op != norv::TOK_OR) return value;
        switch_off(c, k++);
        const bool right = parse_cc_item_expr(c, k);
        value = op == norv::TOK_AND ? (value && right) : (value || right);
    }
}

// Switches off a branch not taken, up to the #end or #else that closes it (left for the caller).
void set_not_active_code(Compile &c, std::int64_t &k) {
    int depth = 1;
    for (;;) {
        if (is_closing(c, k)) unclosed_if(c, 423, k);
        const TokenCode tok = item_at(c, k).tok;
        if (depth == 1 && (tok == norv::TOK_HASH_END || tok == norv::TOK_HASH_ELSE)) return;
        if (tok == norv::TOK_HASH_IF) ++depth;
        if (tok == norv::TOK_HASH_END) --depth;
        switch_off(c, k++);
    }
}

// #set <name> <boolean constant>: the keyword's code decides the value, so every language's
// spellings of true and false work.
void apply_set(Compile &c, std::int64_t &k) {
    const std::int64_t set = k;
    if (is_closing(c, k + 1)) input_error(c, 421, k, "incomplete #set at end of file");
    const ScanItem &name = item_at(c, k + 1);
    const ScanItem &value = item_at(c, k + 2);
    if (value.tok != norv::TOK_BOOLEAN_CONSTANT)
        input_error(c, 422, set,
                    "Expected 'true' or 'false' after #set variable name: " + name.token_text + " " +
                        value.token_text);
    ScanState &st = c.scan;
    const bool is_true = value.token_text == st.token_text_true || value.token_text == st.token_text_true_uppercase;
    const char *text = is_true ? "true" : "false";
    bool found = false;
    for (std::size_t e = 0; e < st.cc_constants.size(); ++e) {
        if (st.cc_constants[e] != name.token_text) continue;
        st.cc_constants_value[e] = text;
        found = true;
    }
    if (!found) {
        st.cc_constants.push_back(name.token_text);
        st.cc_constants_value.emplace_back(text);
    }
    for (int n = 0; n < 3; ++n) switch_off(c, k++);
}

void process_section(Compile &c, std::int64_t &k, std::int64_t indent_level);

// The branch after #else: the section of a true #if's other branch has been switched off by
// the caller; here the closing #end is required (a second #else is report 430).
void finish_if(Compile &c, std::int64_t &k) {
    if (item_at(c, k).tok == norv::TOK_HASH_ELSE) input_error(c, 430, k, "Duplicated #else");
    switch_off(c, k++);
}

void apply_if(Compile &c, std::int64_t &k, std::int64_t indent_level) {
    switch_off(c, k++);
    if (parse_cc_expr(c, k)) {
        process_section(c, k, indent_level + 1);
        if (item_at(c, k).tok == norv::TOK_HASH_ELSE) {
            switch_off(c, k++);
            set_not_active_code(c, k);
        }
    } else {
        set_not_active_code(c, k);
        if (item_at(c, k).tok == norv::TOK_HASH_ELSE) {
            switch_off(c, k++);
            process_section(c, k, indent_level + 1);
        }
    }
    finish_if(c, k);
}

// Processes items up to the first #else, #end or the closing item at this level (not consumed).
void process_section(Compile &c, std::int64_t &k, std::int64_t indent_level) {
    CcLevel level(c, k);
    for (;;) {
        const TokenCode tok = item_at(c, k).tok;
        if (is_closing(c, k)) {
            if (indent_level > 1) unclosed_if(c, 426, k);
            return;
        }
        if (tok == norv::TOK_HASH_ELSE || tok == norv::TOK_HASH_END) return;
        if (tok == norv::TOK_HASH_SET) apply_set(c, k);
        else if (tok == norv::TOK_HASH_IF) apply_if(c, k, indent_level);
        else ++k;
    }
}

// The three items of a module statement, each step onto the next item checked for the end of
// the input. Returns the index of the item after the statement.
std::int64_t module_statement(Compile &c, std::int64_t k) {
    ScanState &st = c.scan;
    const TokenCode kind = item_at(c, k).tok;
    check_for_not_eof(c, 432, k + 1, "Unexpected end of file");
    const ScanItem &second = item_at(c, k + 1);
    if (kind == norv::TOK_MODULE_NAME) {
        if (second.tok != norv::TOK_NAME && second.tok != norv::TOK_MAIN)
            syntax_error_at_item(c, 221, k + 1, "Expected a name after 'module_name'.");
        st.gsmodule_name = second.token_text;
    } else if (second.tok == norv::TOK_MAIN) {
        st.goutput_file_type = st.token_text_main;
    } else {
        if (second.tok != norv::TOK_SECONDARY)
            syntax_error_at_item(c, 228, k + 1,
                                 "Expected keyword '" + st.token_text_main + "' or '" +
                                     st.token_text_secondary + "'.");
        st.goutput_file_type = st.token_text_secondary;
    }
    check_for_not_eof(c, 432, k + 2, "Unexpected end of file");
    if (item_at(c, k + 2).tok != norv::TOK_SEMICOLON)
        syntax_error_at_item(c, 221, k + 2,
                             kind == norv::TOK_MODULE_NAME ? "Expected a ';' after 'module_name'."
                                                           : "Expected a ';' after 'module_type'.");
    check_for_not_eof(c, 432, k + 3, "Unexpected end of file");
    for (std::int64_t n = k; n < k + 3; ++n) switch_off(c, n);
    return k + 3;
}

void process_module_statements(Compile &c) {
    std::int64_t k = 0;
    while (!is_closing(c, k)) {
        const ScanItem &it = item_at(c, k);
        if (it.active && (it.tok == norv::TOK_MODULE_NAME || it.tok == norv::TOK_MODULE_TYPE))
            k = module_statement(c, k);
        else
            ++k;
    }
}

}  // namespace

void process_conditional_comp(Compile &c) {
    // A stray #else or #end at the top level ends the pass; it and all after it reach the parser.
    std::int64_t k = 0;
    process_section(c, k, 1);
    process_module_statements(c);
}

}  // namespace norvc
