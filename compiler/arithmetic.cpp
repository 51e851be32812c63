// The middle levels of the expression grammar: concatenation (&), addition, multiplication
// (with / and mod) and power. Arithmetic is plain C for numbers, runtime calls for decimal
// products and quotients, checked divisions and powers, one str_concat for a whole & chain.
#include <cstdint>
#include <iterator>
#include <string_view>

#include "identifiers.h"
#include "numconv.h"
#include "numtext.h"
#include "stat_internal.h"

namespace norvc {
namespace {

// The most items the runtime's str_concat joins in one call.
constexpr size_t kConcatenationCallItems = 9999;

// The operand parser one level down.
using LevelParser = std::string (*)(Compile &, int64_t, bool &, std::string &);

// Builds the C text of `a <op> b` in the promoted type; may change the result type (an integer
// quotient is a long double).
using Template = std::string (*)(Compile &c, TokenCode op, std::string &result_type, const std::string &a,
                                 const std::string &b);

struct Level {
    TokenCode ops[3];
    LevelParser lower;
    int64_t error_number;
    Template build;
};

bool is_level_operator(const Level &level, TokenCode t) {
    for (TokenCode op : level.ops)
        if (op != 0 && op == t) return true;
    return false;
}

// `a <op> b` by the level's template, its operands taken from the left where they must be.
// The left operand ran from `before` to `middle`, the right one since.
[[gnu::noinline]] std::string joined(const Level &level, Compile &c, TokenCode op, std::string &result_type,
                                     std::string left, const OperandMark &before, const OperandMark &middle,
                                     std::string right) {
    Operand a = operand_between(c, std::move(left), before, middle, false);
    Operand b = take_operand(c, std::move(right), middle, false);
    std::string start = pair_in_left_order(c, a, b);
    std::string text = level.build(c, op, result_type, a.text, b.text);
    return start.empty() ? text : start + text + "; })";
}

// The position of the parenthesis that closes the one at text[0].
std::size_t closing_parenthesis(std::string_view text) {
    int depth = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        depth += text[k] == '(' ? 1 : text[k] == ')' ? -1 : 0;
        if (depth == 0) return k;
    }
    return std::string_view::npos;
}

// The value of an integer literal as the operand emitters write it ("5L", "-5L", the smallest
// integer's form), or of a sum, difference or product of such literals as the templates write
// it, inside any parentheses; false for any other text.
bool literal_arithmetic_value(std::string_view text, int64_t &value) {
    while (text.size() >= 2 && text.front() == '(' && closing_parenthesis(text) == text.size() - 1)
        text = text.substr(1, text.size() - 2);
    if (const std::size_t end = text.starts_with('(') ? closing_parenthesis(text) : std::string_view::npos;
        end != std::string_view::npos && text.substr(end + 1).size() > 4 && text[end + 1] == ' ' && text[end + 3] == ' ') {
        int64_t x = 0, y = 0;
        const char op = text[end + 2];
        if ((op != '+' && op != '-' && op != '*') || !literal_arithmetic_value(text.substr(0, end + 1), x) ||
            !literal_arithmetic_value(text.substr(end + 4), y))
            return false;
        value = op == '+' ? int64_t(uint64_t(x) + uint64_t(y)) : op == '-' ? int64_t(uint64_t(x) - uint64_t(y))
                                                                            : int64_t(uint64_t(x) * uint64_t(y));
        return true;
    }
    if (text == "-9223372036854775807L - 1") {
        value = INT64_MIN;
        return true;
    }
    const bool negative = text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0, text.size() - (negative ? 2 : 1));
    if (!text.ends_with('L') || digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        !norv::core::integer_literal_fits(digits, negative))
        return false;
    value = norv::core::constant_integer(text);
    return true;
}

// The same, after one look at the characters: any text that holds something else (a name, a
// call) is no such value, whatever its length.
bool integer_literal_value(std::string_view text, int64_t &value) {
    return text.find_first_not_of("0123456789L()+-* ") == std::string_view::npos && literal_arithmetic_value(text, value);
}

// Integer literals (a chain so far that is one, `a`) whose sum, difference or product
// overflows: gcc would warn where it folds them, so the wrapped value is written instead.
bool folded_overflow(Compile &c, TokenCode op, const std::string &result_type, const std::string *a,
                     const std::string &b, std::string &folded) {
    int64_t x = 0, y = 0, r = 0;
    if ((op != norv::TOK_PLUS && op != norv::TOK_SUBTRACT_MINUS && op != norv::TOK_MULT) || a == nullptr ||
        (!is_int_type(c, result_type) && (op == norv::TOK_MULT || !is_type(c, result_type, norv::TOK_DECIMAL))) ||
        !integer_literal_value(*a, x) || !integer_literal_value(b, y))
        return false;
    const bool overflow = op == norv::TOK_PLUS   ? __builtin_add_overflow(x, y, &r)
                          : op == norv::TOK_MULT ? __builtin_mul_overflow(x, y, &r)
                                                 : __builtin_sub_overflow(x, y, &r);
    if (!overflow) return false;
    folded = r == INT64_MIN ? "(-9223372036854775807L - 1)" : std::to_string(r) + "L";
    return true;
}

// The operators of a level after its first operand, joined left to right. Out of line, so that
// the frame of a level whose operand holds no operator (a bracket within a bracket) stays small.
[[gnu::noinline]] std::string parse_chain(const Level &level, Compile &c, int64_t fn, bool &is_an_expression,
                                          std::string first, std::string type1, const OperandMark &before,
                                          std::string &output_text) {
    is_an_expression = true;
    WrappedText chain(std::move(first));
    while (is_level_operator(level, cur_tok(c))) {
        TokenCode op = cur_tok(c);
        std::string op_text = cur_text(c);
        next_token(c);
        const OperandMark middle = mark_operand(c);
        std::string right;
        std::string type2 = level.lower(c, fn, is_an_expression, right);
        if (!is_numeric_type(c, type1) || !is_numeric_type(c, type2))
            semantic_error(c, level.error_number, "Data types to a '" + op_text + "' operator must be numeric.");
        if (op == norv::TOK_MOD && (!is_int_type(c, type1) || !is_int_type(c, type2)))
            semantic_error(c, 343, "Operands to a 'mod' operator must be of type 'int'.");
        std::string left(1, kHole);
        std::string result_type = promote_numeric_type(c, type1, type2, left, right);
        std::string folded;
        if (left.size() == 1 && folded_overflow(c, op, result_type, chain.whole(), right, folded))
            chain.wrapped(folded);
        else
            chain.wrapped(joined(level, c, op, result_type, std::move(left), before, middle, std::move(right)));
        type1 = result_type;
    }
    output_text = std::move(chain).text();
    return type1;
}

// The loop shared by the arithmetic levels: operands of the level below, joined left to right.
std::string parse_level(const Level &level, Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    std::string first;
    const OperandMark before = mark_operand(c);
    std::string type1 = level.lower(c, fn, is_an_expression, first);
    if (!is_level_operator(level, cur_tok(c))) {
        output_text = std::move(first);
        return type1;
    }
    return parse_chain(level, c, fn, is_an_expression, std::move(first), std::move(type1), before, output_text);
}

std::string additive_template(Compile &, TokenCode op, std::string &, const std::string &a, const std::string &b) {
    return "(" + a + (op == norv::TOK_PLUS ? ") + (" : ") - (") + b + ")";
}

// `mod` by zero would raise a signal; with run-time checks it stops with the divide-by-zero
// error of `/` instead. The divisor goes through a register so that it is evaluated once.
// x mod -1 is 0, but C's % traps on the smallest integer mod -1: a divisor of -1 becomes 1.
std::string mod_template(Compile &c, const std::string &a, const std::string &b) {
    std::string reg = reg_name("i", alloc_register_i(c));
    std::string other = c.scan.gruntime_checks ? "((" + reg + " != 0) ? " + reg + " : (runtime_error( " +
                                                     quoted_src(c) + ", 105, \"divide by zero\", \"\" ), 1L))"
                                               : reg;
    return "((" + a + ") % (((" + reg + " = (" + b + ")) == -1) ? 1L : " + other + "))";
}

std::string division_template(Compile &c, std::string &result_type, const std::string &a, const std::string &b) {
    if (is_type(c, result_type, norv::TOK_DECIMAL))
        return "(_norvsys_decimal_div( " + a + ", " + b + ", " + quoted_src(c) + " ))";
    std::string kind;
    if (is_int_type(c, result_type)) {
        result_type = kw(c, norv::TOK_LONG_DOUBLE);  // dividing integers yields a long double
        kind = "long_double";
    } else {
        kind = result_type == kw(c, norv::TOK_FLOAT)    ? "float"
               : result_type == kw(c, norv::TOK_DOUBLE) ? "double"
                                                        : "long_double";
    }
    if (!c.scan.gruntime_checks) return "((long double)(" + a + ") / (long double) (" + b + "))";
    return "(_norvsys_div_check_0_" + kind + "( " + a + ", " + b + ", " + quoted_src(c) + " ))";
}

std::string multiplicative_template(Compile &c, TokenCode op, std::string &result_type, const std::string &a,
                                    const std::string &b) {
    if (op == norv::TOK_MOD) return mod_template(c, a, b);
    if (op == norv::TOK_DIV) return division_template(c, result_type, a, b);
    if (is_type(c, result_type, norv::TOK_DECIMAL)) return "(_norvsys_decimal_mult( " + a + ", " + b + "))";
    return "((" + a + ") * (" + b + "))";
}

std::string power_template(Compile &c, TokenCode, std::string &result_type, const std::string &a,
                           const std::string &b) {
    std::string routine = is_int_type(c, result_type)                      ? "_norvsys_int_pow"
                          : is_type(c, result_type, norv::TOK_DECIMAL)     ? "_norvsys_decimal_pow"
                          : is_type(c, result_type, norv::TOK_LONG_DOUBLE) ? "_norvsys_long_double_pow"
                                                                           : "_norvsys_double_pow";
    return "(" + routine + "( " + a + ", " + b + ", " + quoted_src(c) + " ))";
}

const Level kAdditive{{norv::TOK_PLUS, norv::TOK_SUBTRACT_MINUS, 0}, parse_mult_expr, 78, additive_template};
const Level kMultiplicative{{norv::TOK_MULT, norv::TOK_DIV, norv::TOK_MOD}, parse_exp_expr, 79,
                            multiplicative_template};
const Level kPower{{norv::TOK_POW, 0, 0}, parse_item_expr, 80, power_template};

// One item of a concatenation, turned into a string text, with what it ran since `before`.
void add_concatenation_item(Compile &c, int64_t fn, const std::string &type1, std::string text,
                            const OperandMark &before, std::vector<Operand> &items) {
    if (!type1.empty() && (is_simple_data_type(c, type1) || is_link_type(c, type1)))
        generate_conversion_to_string_if_necessary(c, fn, type1, text);
    else if (!left_by_failed_member(c, type1))
        semantic_error(c, 159, "The data type of an '&' operand must be convertable to string: " + type1);
    items.push_back(take_operand(c, std::move(text), before, true));
}

// The one str_concat of a chain's items, taken from the left where one of them runs a call or an
// increment. A chain's first item that is a text variable is read where it lies when the items
// are joined, after the others: `s = s & ...` then appends to s in place (see write_append_form).
// A part of a longer chain (`chain_start` false) reads every item in turn.
[[gnu::noinline]] std::string concatenation(Compile &c, std::vector<Operand> &items, bool chain_start) {
    c.stat.last_concat_parsed.clear();
    for (const Operand &item : items) c.stat.last_concat_parsed.push_back(item.text);
    std::string reg = reg_name("s", alloc_register_s(c));
    std::string text = c.scan.gruntime_checks ? "str_concat( " + reg + ", " + quoted_src(c) + ", "
                                              : "str_concat_no_debug( " + reg + ", ";
    text += to_dec(static_cast<int64_t>(items.size()));
    const size_t in_place = chain_start && norv::is_identifier_text(items[0].text) ? 1 : 0;
    std::vector<Operand> ordered(items.begin() + in_place, items.end());
    const bool left_order = needs_left_order(ordered);
    std::string start = left_order ? left_order_start(c, ordered) : "";
    c.stat.last_concat_items.clear();
    for (size_t k = 0; k < items.size(); k++) {
        const std::string &item = k < in_place ? items[k].text : ordered[k - in_place].text;
        text += ", " + item;
        c.stat.last_concat_items.push_back(item);
    }
    text = left_order ? start + text + "); })" : text + ")";
    c.stat.last_concat_start = start;
    c.stat.last_concat_text = text;
    c.stat.last_concat_register = reg;
    c.stat.last_concat_result = text;
    return text;
}

}  // namespace

// num_expr = add_expr { "&" add_expr }: one str_concat call for the whole chain.
std::string parse_num_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    std::string first;
    const OperandMark before = mark_operand(c);
    std::string type1 = parse_add_expr(c, fn, is_an_expression, first);
    if (cur_tok(c) != norv::TOK_ADDR_STRCONCAT) {
        output_text = std::move(first);
        return type1;
    }
    is_an_expression = true;
    std::vector<Operand> items;
    add_concatenation_item(c, fn, type1, std::move(first), before, items);
    while (cur_tok(c) == norv::TOK_ADDR_STRCONCAT) {
        next_token(c);
        std::string text;
        const OperandMark item_before = mark_operand(c);
        std::string type2 = parse_add_expr(c, fn, is_an_expression, text);
        add_concatenation_item(c, fn, type2, std::move(text), item_before, items);
    }
    // A chain of any length: its first items are joined into one text, which stands for them,
    // until one call takes the rest. A first item that is read in place (a text variable) stays
    // first and out of those joins, so that it is read last, as in a short chain.
    const size_t kept = norv::is_identifier_text(items[0].text) ? 1 : 0;
    while (items.size() > kConcatenationCallItems) {
        const auto from = items.begin() + static_cast<std::ptrdiff_t>(kept);
        const auto to = items.begin() + kConcatenationCallItems;
        std::vector<Operand> head(std::make_move_iterator(from), std::make_move_iterator(to));
        Operand joined;
        for (const Operand &item : head) {
            joined.calls = joined.calls || item.calls;
            joined.effects = joined.effects || item.effects;
        }
        joined.text = concatenation(c, head, false);
        items.erase(from + 1, to);
        items[kept] = std::move(joined);
    }
    output_text = concatenation(c, items, true);
    return kw(c, norv::TOK_STRING);
}

// add_expr = mult_expr { ("+" | "-") mult_expr }
std::string parse_add_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    return parse_level(kAdditive, c, fn, is_an_expression, output_text);
}

// mult_expr = exp_expr { ("*" | "/" | "mod") exp_expr }
std::string parse_mult_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    return parse_level(kMultiplicative, c, fn, is_an_expression, output_text);
}

// exp_expr = item_expr { "^" item_expr }: left-associative, a ^ b ^ c is (a ^ b) ^ c.
std::string parse_exp_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    return parse_level(kPower, c, fn, is_an_expression, output_text);
}

}  // namespace norvc
