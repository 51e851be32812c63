// The switch statement: an if / else chain over case value lists, the value evaluated once
// into a register unless it is a single token. No fall-through: one body runs.
#include "stat_internal.h"

namespace norvc {
namespace {

// The text every case compares with: the value itself when it is one token, else a register.
std::string switch_value(Compile &c, const std::string &type1, const std::string &value, bool single_token) {
    // A single token is repeated as it stands in each comparison, so no register is allocated and
    // no assignment is written.
    if (single_token) return value;
    std::string reg = alloc_register_name(c, type1);
    // String-like values are stored through a runtime call instead of a C assignment; with runtime
    // checks on, that call also receives the quoted source place.
    if (!is_string_like_type(c, type1))
        write_output_text(c, reg + " = " + value + ";");
    else if (c.scan.gruntime_checks)
        write_output_text(c, "_norvsys_set_register_s( " + reg + ", " + value + ", " + quoted_src(c) + " );");
    else
        write_output_text(c, "_norvsys_set_register_s_no_debug( " + reg + ", " + value + " );");
    return reg;
}

// case_values = expr { "," expr }: the condition line "if ( ... )" without its ")".
std::string parse_case_values(Compile &c, int64_t fn, const std::string &type1, const std::string &value) {
    std::string cond = "if ( ";
    bool first = true;
    do {
        // The loop condition only looks at the comma, so from the second value on it is still the
        // current token and has to be skipped before parse_expr.
        if (!first && cur_tok(c) == norv::TOK_COMMA) next_token(c);
        std::string item;
        bool is_an_expression = false;
        std::string item_type = parse_expr(c, fn, is_an_expression, item);
        // Two different numeric types are allowed, and the case value is then converted to the
        // switch type; the switch value itself keeps its type.
        if (item_type != type1 && !(is_numeric_type(c, item_type) && is_numeric_type(c, type1)))
            semantic_error(c, 235, "Switch expression and case expression must be the same type or both be numeric.");
        else if (item_type != type1)
            generate_type_conversion_if_necessary(c, item_type, type1, item);
        if (!first) cond += " || ";
        // The parentheses keep operators inside either operand from binding to the ==. With a
        // value x, "case 1, 2" gives "if ( (1) == (x) || (2) == (x)".
        if (is_direct_c_type(c, type1))
            cond += "(" + item + ") == (" + value + ")";
        else
            cond += var_held_equal(c, type1, item, value);
        first = false;
    } while (cur_tok(c) == norv::TOK_COMMA);
    return cond;
}

}  // namespace

// switch_stat = "switch" "(" expr ")" "{" { "case" case_values ":" stat } [ "default" ":" stat ] "}"
void parse_switch_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token_with_check(c, norv::TOK_LPARENTHESIS, 18, "Expected '(' after a switch.");
    next_token(c);
    // The current token is now the first of the expression, so a ')' right after it means a single
    // token: true for "switch (a)", false for "switch (a + 1)". This must be read before
    // parse_expr moves the tokens on.
    bool single_token = lookahead_tok(c) == norv::TOK_RPARENTHESIS;
    std::string value;
    bool is_an_expression = false;
    std::string type1 = parse_expr(c, fn, is_an_expression, value);
    bool simple = !type1.empty() && is_simple_data_type(c, type1);
    if (!simple) semantic_error(c, 234, "Switch expression must be a simple data type.");
    // Any register assignment is written here, ahead of the first "if", so the cases compare with
    // a value already computed.
    value = switch_value(c, type1, value, single_token);
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 18, "Expected ')' after a switch condition.");
    next_token_with_check(c, norv::TOK_LBRACE, 18, "Expected '{' after a switch condition.");
    next_token(c);
    bool first_case = true;
    while (cur_tok(c) == norv::TOK_CASE) {
        next_token(c);
        if (!first_case) write_output_text(c, "else");
        std::string cond = parse_case_values(c, fn, type1, value);
        check_for_expected_token(c, norv::TOK_COLON, 18, "Expected ':' after 'case' conditions.");
        next_token(c);
        write_output_text(c, cond + ")");
        parse_nested_body(c, fn, in_void_function);
        first_case = false;
    }
    if (cur_tok(c) == norv::TOK_DEFAULT) {
        // Without a preceding case there is no "if" to attach to, so the default body is written
        // without "else".
        if (!first_case) write_output_text(c, "else");
        next_token(c);
        check_for_expected_token(c, norv::TOK_COLON, 18, "Expected ':' after 'default'.");
        next_token(c);
        parse_nested_body(c, fn, in_void_function);
    }
    check_for_expected_token(c, norv::TOK_RBRACE, 236, "Expected '}' after a switch statement.");
    next_token(c);
}

}  // namespace norvc
