// The two upper levels of the expression grammar: the logical chain (and, or, xor) and the
// comparison level (not, the six comparisons, in / not in lists).
#include "stat_internal.h"

namespace norvc {
namespace {

bool is_logical_operator(TokenCode t) {
    return t == norv::TOK_AND || t == norv::TOK_OR || t == norv::TOK_XOR;
}

bool is_comparison_operator(TokenCode t) {
    return t == norv::TOK_EQ || t == norv::TOK_NE || t == norv::TOK_LT || t == norv::TOK_LE ||
           t == norv::TOK_GT || t == norv::TOK_GE;
}

bool is_ordering_operator(TokenCode t) {
    return t == norv::TOK_LT || t == norv::TOK_LE || t == norv::TOK_GT || t == norv::TOK_GE;
}

const char *c_comparison(TokenCode t) {
    switch (t) {
        case norv::TOK_EQ: return " == ";
        case norv::TOK_NE: return " != ";
        case norv::TOK_LT: return " < ";
        case norv::TOK_LE: return " <= ";
        case norv::TOK_GT: return " > ";
        default: return " >= ";
    }
}

// The string record of a text operand; one that holds no text stops the program with the error
// every other read of it gives.
std::string svalue(Compile &c, const std::string &address) {
    return "_norvsys_string_record( (var *) " + address + ", " + quoted_src(c) + " )";
}

// Values that a comparison or an `in` test can look at: C scalars and one-`var` texts.
bool is_comparable_type(Compile &c, const std::string &type1) {
    return is_direct_c_type(c, type1) || is_string_like_type(c, type1);
}

}  // namespace

// Texts compare their records; binaries go through the runtime, for which a binary that never
// had bytes (no record) holds none.
std::string var_held_equal(Compile &c, const std::string &type1, const std::string &left,
                           const std::string &right) {
    if (is_type(c, type1, norv::TOK_BINARY)) return "_norvsys_binary_eq( " + left + ", " + right + " )";
    return "str_u32_eq( " + svalue(c, left) + ", " + svalue(c, right) + ", " + quoted_src(c) + " )";
}

namespace {

// `and` and `or` run their operands in order; the xor call's arguments are taken from the left
// where they must be.
[[gnu::noinline]] std::string xor_text(Compile &c, std::string chain, const OperandMark &before,
                                       const OperandMark &middle, std::string operand) {
    Operand a = operand_between(c, std::move(chain), before, middle, false);
    Operand b = take_operand(c, std::move(operand), middle, false);
    std::string start = pair_in_left_order(c, a, b);
    std::string text = "_norvsys_xor(" + a.text + ", " + b.text + ")";
    return start.empty() ? text : start + text + "; })";
}

void check_bool_operand(Compile &c, const std::string &type1) {
    if (!is_type(c, type1, norv::TOK_BOOL))
        semantic_error(c, 74, "Expected a boolean expression as an argument to an 'and', 'or' or 'xor'.");
}

// comparison: L <op> R with L already parsed (type T); the current token is the operator.
std::string parse_comparison(Compile &c, int64_t fn, bool &is_an_expression, Operand left, std::string type1,
                             std::string &output_text) {
    is_an_expression = true;
    TokenCode op = cur_tok(c);
    std::string op_text = cur_text(c);
    next_token(c);
    const OperandMark right_before = mark_operand(c);
    std::string right_text;
    std::string type2 = parse_num_expr(c, fn, is_an_expression, right_text);
    Operand right = take_operand(c, std::move(right_text), right_before, true);
    bool numeric = is_numeric_type(c, type1) && is_numeric_type(c, type2);
    if (!(type1 == type2 || (is_link_type(c, type1) && is_link_type(c, type2)) || numeric))
        semantic_error(c, 77, "Data types must match or both be numeric: '" + type1 + "' and '" + type2 + "'");
    else if (!is_comparable_type(c, type1))
        semantic_error(c, 77, "Values of type '" + type1 + "' cannot be compared.");
    if (is_numeric_type(c, type1)) type1 = promote_numeric_type(c, type1, type2, left.text, right.text);
    if (is_ordering_operator(op) && is_type(c, type1, norv::TOK_BINARY))
        semantic_error(c, 198, "'binary' data type does not have a '" + op_text + "' operator.");
    if (is_ordering_operator(op) && is_link_type(c, type1))
        semantic_error(c, 391, "'link' data type does not have a '" + op_text + "' operator.");

    // Numbers are values by now; a text is read where it lies.
    const bool texts = !is_direct_c_type(c, type1);
    left.text_value = left.text_value && texts;
    right.text_value = right.text_value && texts;
    const std::string start = pair_in_left_order(c, left, right);
    const std::string &l = left.text;
    const std::string &r = right.text;
    if (is_direct_c_type(c, type1)) {
        output_text = "(" + l + c_comparison(op) + r + ")";
    } else if (op == norv::TOK_EQ) {
        output_text = var_held_equal(c, type1, l, r);
    } else if (op == norv::TOK_NE) {
        output_text = "(! " + var_held_equal(c, type1, l, r) + ")";
    } else {
        output_text = "(str_u32_cmp( " + svalue(c, l) + ", " + svalue(c, r) + ", " + quoted_src(c) + " )" +
                      c_comparison(op) + "0)";
    }
    if (!start.empty()) output_text = start + output_text + "; })";
    return kw(c, norv::TOK_BOOL);
}

// The store of the tested value into its register, opening the ` ( ... ) ` of an `in` test.
std::string membership_store(Compile &c, const std::string &type1, const std::string &reg,
                             const std::string &value) {
    if (is_string_like_type(c, type1)) {
        if (c.scan.gruntime_checks)
            return "_norvsys_set_register_s( " + reg + ", " + value + ", " + quoted_src(c) + "), ";
        return "_norvsys_set_register_s_no_debug( " + reg + ", " + value + " ), ";
    }
    return "(" + reg + " = " + value + "), ";
}

std::string membership_test(Compile &c, const std::string &type1, bool negated, const std::string &item,
                            const std::string &reg) {
    if (!is_string_like_type(c, type1)) return "(" + item + (negated ? " != " : " == ") + reg + ")";
    std::string equal = var_held_equal(c, type1, item, reg);
    return negated ? "(! " + equal + ")" : equal;
}

// membership: L ["not"] "in" "{" expr { "," expr } "}"; the current token is `in`.
std::string parse_membership(Compile &c, int64_t fn, bool &is_an_expression, const std::string &left,
                             const std::string &type1, bool negated, std::string &output_text) {
    bool testable = is_numeric_type(c, type1) || is_type(c, type1, norv::TOK_BOOL) || is_string_like_type(c, type1);
    if (!testable) semantic_error(c, 243, "The value tested by 'in' must be a number, bool, string, date, time, datetime or binary: '" + type1 + "'");
    std::string reg = alloc_register_name(c, type1);
    std::string text = " ( " + membership_store(c, type1, reg, left);
    is_an_expression = true;
    next_token_with_check(c, norv::TOK_LBRACE, 242, "Expected '{' after 'in'.");
    next_token(c);
    bool first = true;
    do {
        if (cur_tok(c) == norv::TOK_COMMA) next_token(c);
        std::string item;
        bool item_flag = false;
        std::string type2 = parse_expr(c, fn, item_flag, item);
        if (type2 != type1 && !(is_numeric_type(c, type1) && is_numeric_type(c, type2)))
            semantic_error(c, 243, "Items of an 'in' list must have the type of the tested value or both be numeric: '" +
                                       type1 + "' and '" + type2 + "'");
        generate_type_conversion_if_necessary(c, type2, type1, item);
        if (!first) text += negated ? " && " : " || ";
        text += membership_test(c, type1, negated, item, reg);
        first = false;
    } while (cur_tok(c) == norv::TOK_COMMA);
    output_text = text + " ) ";
    check_for_expected_token(c, norv::TOK_RBRACE, 244, "Expected '}' after 'in'.");
    next_token(c);
    return kw(c, norv::TOK_BOOL);
}

// "not" ( "(" expr ")" | item )
std::string parse_not(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    is_an_expression = true;
    next_token(c);
    std::string operand;
    std::string type1;
    if (cur_tok(c) == norv::TOK_LPARENTHESIS) {
        next_token(c);
        type1 = parse_expr(c, fn, is_an_expression, operand);
        check_for_expected_token(c, norv::TOK_RPARENTHESIS, 76, "Expected ')' after boolean expression");
        next_token(c);
    } else {
        type1 = parse_item_expr(c, fn, is_an_expression, operand);
    }
    output_text = "(! (" + operand + "))";
    if (!is_type(c, type1, norv::TOK_BOOL)) semantic_error(c, 75, "Expected a boolean expression as an argument to a 'not'.");
    return type1;
}

// The logical operators after an expression's first operand. Out of line, so that the frame of
// an expression with none (a bracket within a bracket) stays small.
[[gnu::noinline]] std::string parse_logical_chain(Compile &c, int64_t fn, bool &is_an_expression, std::string first,
                                                  std::string type1, const OperandMark &before,
                                                  std::string &output_text) {
    is_an_expression = true;
    check_bool_operand(c, type1);
    WrappedText chain("(" + first + ")");
    while (is_logical_operator(cur_tok(c))) {
        TokenCode op = cur_tok(c);
        next_token(c);
        const OperandMark middle = mark_operand(c);
        std::string operand;
        type1 = parse_comp_expr(c, fn, is_an_expression, operand);
        check_bool_operand(c, type1);
        if (op == norv::TOK_AND)
            chain.append(" && (" + operand + ")");
        else if (op == norv::TOK_OR)
            chain.append(" || (" + operand + ")");
        else
            chain.wrapped(xor_text(c, std::string(1, kHole), before, middle, std::move(operand)));
        if (is_logical_operator(cur_tok(c)) && cur_tok(c) != op)
            syntax_warning(c, 10, "Mixed 'and' / 'or' / 'xor' without brackets, use brackets to specify the correct condition.");
    }
    output_text = "(" + std::move(chain).text() + ")";
    return type1;
}

}  // namespace

// expr = comp_expr { ("and" | "or" | "xor") comp_expr }: one level for all three, read left to
// right, so a mixed chain means what C makes of `&&` and `||` (warning 10).
std::string parse_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    NestingGuard nesting(c);
    std::string first;
    const OperandMark before = mark_operand(c);
    std::string type1 = parse_comp_expr(c, fn, is_an_expression, first);
    if (!is_logical_operator(cur_tok(c))) {
        output_text = std::move(first);
        return type1;
    }
    return parse_logical_chain(c, fn, is_an_expression, std::move(first), std::move(type1), before, output_text);
}

// comp_expr = "not" ... | num_expr [ comparison num_expr | ["not"] "in" list ]
std::string parse_comp_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    if (cur_tok(c) == norv::TOK_NOT) return parse_not(c, fn, is_an_expression, output_text);
    const OperandMark before = mark_operand(c);
    std::string left;
    std::string type1 = parse_num_expr(c, fn, is_an_expression, left);
    bool negated = false;
    if (cur_tok(c) == norv::TOK_NOT) {
        next_token_with_check(c, norv::TOK_IN, 407, "Expected 'in' after 'not'");
        negated = true;
    }
    if (cur_tok(c) == norv::TOK_IN)
        return parse_membership(c, fn, is_an_expression, left, type1, negated, output_text);
    if (is_comparison_operator(cur_tok(c)))
        return parse_comparison(c, fn, is_an_expression, take_operand(c, std::move(left), before, true),
                                std::move(type1), output_text);
    output_text = std::move(left);
    return type1;
}

}  // namespace norvc
