// Operator expressions: the logical level with short-circuit jumps, comparisons and in-lists,
// concatenation, and the additive, multiplicative and power levels. Each parser appends the
// instructions of its expression and returns its type text ("addr <type>" when an address
// of the value is left on the stack rather than the value). Each returns one local text on
// every path, so that the text is built in place of the result rather than copied per level.
#include "front.h"

namespace norvi {

using namespace norv;

// expr = or_chain {"xor" comp_expr or_rest}; or_chain = and_chain {"or" and_chain};
// and_chain = comp_expr {"and" comp_expr}. As compiled code reads it: `and` binds tighter than
// `or`, and `xor` takes the whole chain before it as its left operand (a mixed chain is
// warning 10, whatever the warnings option).
std::string t_front::parse_expr(int fn) {
    t_nesting level(*this);
    std::string t = parse_comp_expr(fn);
    if (gcurr_tok != TOK_AND && gcurr_tok != TOK_OR && gcurr_tok != TOK_XOR) return t;
    push_var(t);
    for (;;) {
        parse_and_chain(fn);
        while (gcurr_tok == TOK_OR) {
            next_token();
            int label = new_label();
            gen_jump(OP_JMP_TRUE_DONT_POP, label);
            parse_logical_operand(fn, TOK_OR);
            parse_and_chain(fn);
            gen_code(OP_OR, "", "");
            gen_label(label);
        }
        if (gcurr_tok != TOK_XOR) break;
        next_token();
        parse_logical_operand(fn, TOK_XOR);
        gen_code(OP_XOR, "", "");
    }
    t = token_text_bool;
    return t;
}

// The `and` operands that follow a value on the stack, each skipped once the value is false.
void t_front::parse_and_chain(int fn) {
    while (gcurr_tok == TOK_AND) {
        next_token();
        int label = new_label();
        gen_jump(OP_JMP_FALSE_DONT_POP, label);
        parse_logical_operand(fn, TOK_AND);
        gen_code(OP_AND, "", "");
        gen_label(label);
    }
}

// One comp_expr after the logical operator op, pushed as a bool.
void t_front::parse_logical_operand(int fn, int op) {
    std::string t = push_var_if_necessary(parse_comp_expr(fn));
    if (t != token_text_bool) semantic_error(74, "Expected a boolean expression as an argument to an 'and' or 'or'.");
    if ((gcurr_tok == TOK_AND || gcurr_tok == TOK_OR || gcurr_tok == TOK_XOR) && gcurr_tok != op)
        syntax_warning(10, "Mixed 'and' / 'or' / 'xor' without brackets, use brackets to specify the correct condition.");
}

// comp_expr = "not" ("(" expr ")" | item) | num_expr [("==" | ... | ">=") num_expr | ["not"] "in" "{" list "}"]
std::string t_front::parse_comp_expr(int fn) {
    std::string t;
    if (gcurr_tok == TOK_NOT) {
        t = parse_not_expr(fn);
        return t;
    }
    t = parse_num_expr(fn);
    if (gcurr_tok == TOK_IN || (gcurr_tok == TOK_NOT && glookahead_tok == TOK_IN)) {
        bool negated = gcurr_tok == TOK_NOT;
        if (negated) next_token();
        t = parse_in_list(fn, t, negated);
        return t;
    }
    if (gcurr_tok < TOK_EQ || gcurr_tok > TOK_GE) return t;
    push_var(t);
    int op = gcurr_tok;
    std::string_view op_text = gcurr_token_text;
    next_token();
    std::string u = push_var_if_necessary(parse_num_expr(fn));
    if (t != u && !is_link_type(t) && !(is_numeric_type(t) && is_numeric_type(u)))
        semantic_error(77, "Data types must match or both be numeric: '" + t + "' and '" + u + "'");
    if (is_numeric_type(t)) t = promote_numeric_type(t, u);
    if (op != TOK_EQ && op != TOK_NE && !is_numeric_type(t) && !is_string_like(t))
        semantic_error(198, "Data type '" + t + "' does not have a '" + std::string(op_text) + "' operator.");
    if (!gen_relational_op(op, t) && (op == TOK_EQ || op == TOK_NE))
        semantic_error(198, "Data type '" + t + "' does not have a '" + std::string(op_text) + "' operator.");
    t = token_text_bool;
    return t;
}

std::string t_front::parse_not_expr(int fn) {
    next_token();
    std::string t;
    if (gcurr_tok == TOK_LPARENTHESIS) {
        next_token();
        t = push_var_if_necessary(parse_expr(fn));
        if (t != token_text_bool) semantic_error(75, "Expected a boolean expression as an argument to a 'not'.");
        check_for_expected_token(TOK_RPARENTHESIS, 76, "Expected ')' after boolean expression");
        next_token();
    } else {
        t = push_var_if_necessary(parse_item_expr(fn));
    }
    if (t != token_text_bool) semantic_error(75, "Expected a boolean expression as an argument to a 'not'.");
    gen_code(OP_NOT, "", "");
    return t;
}

// in_list = "in" "{" expr {"," expr} "}"
std::string t_front::parse_in_list(int fn, std::string tested, bool negated) {
    tested = push_var_if_necessary(tested);
    next_token();
    check_for_expected_token(TOK_LBRACE, 242, "Expected '{' after 'in'.");
    next_token();
    int label_true = new_label();
    int label_false = new_label();
    int label_after = new_label();
    int match = negated ? label_false : label_true;
    int jump_op = tested == token_text_int        ? OP_EQ_INT_JMP
                  : tested == token_text_double   ? OP_EQ_DOUBLE_JMP
                  : tested == token_text_decimal  ? OP_EQ_DECIMAL_JMP
                  : tested == token_text_bool     ? OP_EQ_BOOL_JMP
                  : is_string_like(tested)        ? OP_EQ_STRING_JMP
                                                  : 0;
    // Binary, link and aggregate values have no compare-and-jump instruction.
    if (jump_op == 0) semantic_error(243, "Type '" + tested + "' cannot be tested with 'in'.");
    do {
        if (gcurr_tok == TOK_COMMA) next_token();
        std::string v = push_var_if_necessary(parse_expr(fn));
        if (v != tested && !(is_numeric_type(v) && is_numeric_type(tested)))
            semantic_error(243, "Type of an 'in' list item '" + v + "' does not match the tested type '" + tested + "'.");
        generate_type_conversion_if_necessary(v, tested, 1);
        if (jump_op != 0) gen_jump(jump_op, match);
    } while (gcurr_tok == TOK_COMMA);
    check_for_expected_token(TOK_RBRACE, 244, "Expected '}' after 'in'.");
    next_token();
    if (negated) gen_jump(OP_JMP, label_true);
    gen_label(label_false);
    gen_discard(1);
    gen_code(OP_PUSH_CONST_INT, "0", "");
    gen_jump(OP_JMP, label_after);
    gen_label(label_true);
    gen_discard(1);
    gen_code(OP_PUSH_CONST_INT, "1", "");
    gen_label(label_after);
    return token_text_bool;
}

// Emits the comparison instruction; false when the type has none for the operator.
bool t_front::gen_relational_op(int op, const std::string& type1) {
    static const int ints[] = {OP_EQ_INT, OP_NE_INT, OP_LT_INT, OP_LE_INT, OP_GT_INT, OP_GE_INT};
    static const int doubles[] = {OP_EQ_DOUBLE, OP_NE_DOUBLE, OP_LT_DOUBLE, OP_LE_DOUBLE, OP_GT_DOUBLE, OP_GE_DOUBLE};
    static const int decimals[] = {OP_EQ_DECIMAL, OP_NE_DECIMAL, OP_LT_DECIMAL, OP_LE_DECIMAL, OP_GT_DECIMAL, OP_GE_DECIMAL};
    static const int strings[] = {OP_EQ_STRING, OP_NE_STRING, OP_LT_STRING, OP_LE_STRING, OP_GT_STRING, OP_GE_STRING};
    int k = op - TOK_EQ;  // TOK_EQ, NE, LT, LE, GT, GE are 1 to 6
    const int* row = type1 == token_text_int       ? ints
                     : type1 == token_text_double  ? doubles
                     : type1 == token_text_decimal ? decimals
                     : is_string_like(type1)       ? strings
                                                   : nullptr;
    if (row != nullptr) {
        gen_code(row[k], "", "");
        return true;
    }
    if (k > 1) return false;
    int eq = type1 == token_text_bool ? OP_EQ_BOOL : type1 == token_text_binary ? OP_EQ_BINARY
             : is_link_type(type1)    ? OP_EQ_LINK
                                      : 0;
    if (eq == 0) return false;
    gen_code(k == 0 ? eq : eq + 1, "", "");
    return true;
}

// num_expr = add_expr {"&" add_expr}
std::string t_front::parse_num_expr(int fn) {
    std::string t = parse_add_expr(fn);
    if (gcurr_tok != TOK_ADDR_STRCONCAT) return t;
    const bool text_read = t == "addr " + token_text_string;
    push_var(t);
    const int first_read = text_read ? ic_pos - 1 : -1;
    generate_conversion_to_string_if_necessary(t);
    if (!is_simple_data_type(t) && !is_link_type(t))
        semantic_error(159, "The data type of an '&' operand must be convertable to string: " + t);
    int count = 1;
    while (gcurr_tok == TOK_ADDR_STRCONCAT) {
        next_token();
        std::string u = push_var_if_necessary(parse_add_expr(fn));
        generate_conversion_to_string_if_necessary(u);
        if (!is_simple_data_type(u) && !is_link_type(u))
            semantic_error(160, "The data type of an '&' operand must be convertable to string: " + u);
        count++;
    }
    if (count == 2) {
        gen_code(OP_STRCONCAT, "", "");
    } else {
        gen_code(OP_STRCONCAT_N_ITEMS, "", "");
        last_ic().str_concat_num_items = count;
    }
    last_concat = {ic_pos - 1, first_read};
    t = token_text_string;
    return t;
}

// The arithmetic instruction for the operator token in type R, or 0.
int t_front::arithmetic_op(const std::string& r, int tok) {
    int row = r == token_text_int ? 0 : r == token_text_double ? 1 : r == token_text_decimal ? 2 : -1;
    if (row < 0) return 0;
    static const int table[3][6] = {
        {OP_ADD_INT, OP_SUBTRACT_INT, OP_MULT_INT, OP_DIVIDE_INT, OP_MOD_INT, OP_EXP_INT},
        {OP_ADD_DOUBLE, OP_SUBTRACT_DOUBLE, OP_MULT_DOUBLE, OP_DIVIDE_DOUBLE, 0, OP_EXP_DOUBLE},
        {OP_ADD_DECIMAL, OP_SUBTRACT_DECIMAL, OP_MULT_DECIMAL, OP_DIVIDE_DECIMAL, 0, OP_EXP_DECIMAL}};
    int col = tok == TOK_PLUS ? 0 : tok == TOK_SUBTRACT_MINUS ? 1 : tok == TOK_MULT ? 2 : tok == TOK_DIV ? 3
              : tok == TOK_MOD ? 4 : 5;
    return table[row][col];
}

namespace {

// One binary level: left-associative, numeric operands, promotion before the instruction.
template <typename Next>
std::string binary_level(t_front& f, int fn, std::initializer_list<int> ops, int error_number, Next next) {
    auto is_op = [&] {
        for (int op : ops)
            if (f.gcurr_tok == op) return true;
        return false;
    };
    std::string t = (f.*next)(fn);
    if (!is_op()) return t;
    f.push_var(t);
    while (is_op()) {
        int op = f.gcurr_tok;
        std::string_view op_text = f.gcurr_token_text;
        f.next_token();
        std::string u = f.push_var_if_necessary((f.*next)(fn));
        if (!f.is_numeric_type(t) || !f.is_numeric_type(u))
            f.semantic_error(error_number, "Data types to a '" + std::string(op_text) + "' operator must be numeric.");
        if (op == TOK_MOD && (t != f.token_text_int || u != f.token_text_int))
            f.semantic_error(343, "Operands to a 'mod' operator must be of type 'int'.");
        std::string r = f.promote_numeric_type(t, u);
        int instruction = f.arithmetic_op(r, op);
        if (instruction != 0) f.gen_code(instruction, "", "");
        if (instruction == OP_DIVIDE_INT) r = f.token_text_double;
        t = r.empty() ? t : r;
    }
    return t;
}

}  // namespace

std::string t_front::parse_add_expr(int fn) {
    return binary_level(*this, fn, {TOK_PLUS, TOK_SUBTRACT_MINUS}, 78, &t_front::parse_mult_expr);
}

std::string t_front::parse_mult_expr(int fn) {
    return binary_level(*this, fn, {TOK_MULT, TOK_DIV, TOK_MOD}, 79, &t_front::parse_exp_expr);
}

std::string t_front::parse_exp_expr(int fn) {
    return binary_level(*this, fn, {TOK_POW}, 80, &t_front::parse_item_expr);
}

}  // namespace norvi
