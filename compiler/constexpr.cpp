// Compile-time constant expressions: integer, long double and string evaluators that
// declarations use for constants, initial values and array dimensions. They write no C.
//
// Grammar (the same for both numeric families):
//   sum = product { ("+" | "-") right }      product = power { ("*" | "/") right }
//   power = operand { "^" right }            operand = number | constant | "(" sum ")"
// A right operand that starts with "(" is a whole parenthesised sum taken as that operator's
// operand, so an operator of higher precedence right after its ")" ends the expression.
// There is no unary minus, and the ")" after a parenthesised part is skipped unexamined.
// The evaluators recurse at each bracket: an expression is one level of the compiler's nesting
// limit and each bracketed part one more, as in a statement's expression.
#include <cmath>
#include <cstdlib>

#include "numconv.h"
#include "stat_internal.h"

namespace norvc {
namespace {

// The longest prefix that strtold reads: "1e3" is 1000.
long double leading_floating(const std::string &text) { return std::strtold(text.c_str(), nullptr); }

// Passes the token after a parenthesised part, whatever it is, unless it starts the next
// top-level statement: a ")" left out must not cost that statement its first word. A ";" closes
// no bracket: the value ends there, and the ")" left out is reported at its own line.
void pass_closing_parenthesis(Compile &c) {
    if (cur_tok(c) == norv::TOK_SEMICOLON) {
        syntax_error_in_place(c, 90, "Expected ')' after an expression");
        return;
    }
    if (!starts_top_level_statement(cur_tok(c))) next_token(c);
}

// One family of numeric evaluators over value type V.
template <typename V>
struct NumericEvaluator {
    Compile &c;

    V sum() {
        V v = product();
        while (cur_tok(c) == norv::TOK_PLUS || cur_tok(c) == norv::TOK_SUBTRACT_MINUS) {
            bool plus = cur_tok(c) == norv::TOK_PLUS;
            next_token(c);
            V r = right_operand([this] { return product(); });
            v = plus ? add(v, r) : sub(v, r);
        }
        return v;
    }

    V product() {
        V v = power();
        while (cur_tok(c) == norv::TOK_MULT || cur_tok(c) == norv::TOK_DIV) {
            bool mult = cur_tok(c) == norv::TOK_MULT;
            next_token(c);
            V r = right_operand([this] { return power(); });
            if (mult) {
                v = mul(v, r);
            } else if (r == 0) {
                syntax_error_in_place(c, 372, "Divide by zero in parse_const_numerical_expr_mult().");
                v = 0;
            } else {
                v = div(v, r);
            }
        }
        return v;
    }

    V power() {
        V first = operand();
        V v = first;
        while (cur_tok(c) == norv::TOK_POW) {
            next_token(c);
            V r = right_operand([this] { return operand(); });
            // The checks look at the chain's first operand, not at the running result. The operands
            // are read: the reports stand at the token after them, which is not passed over.
            if (first == 0 || r == 0) syntax_error_in_place(c, 373, "Zero value in '^' expression.");
            if (!(first > 0) || !(r > 0)) syntax_error_in_place(c, 374, "Negative value in '^' expression.");
            v = pow(v, r);
        }
        return v;
    }

    template <typename Lower>
    V right_operand(Lower lower) {
        if (cur_tok(c) != norv::TOK_LPARENTHESIS) return lower();
        return parenthesised();
    }

    V parenthesised() {
        NestingGuard level(c);
        next_token(c);
        V v = sum();
        pass_closing_parenthesis(c);
        return v;
    }

    V operand() {
        if (cur_tok(c) == norv::TOK_LPARENTHESIS) return parenthesised();
        V v = 0;
        if (cur_tok(c) == norv::TOK_NUMBER) {
            v = from_text(cur_text(c));
        } else if (cur_tok(c) == norv::TOK_NAME) {
            bool found = false;
            const ConstantDetails *k = lookup_constant(c, cur_text(c), found);
            // A refused operand: the report's step past it is the operand's own, so the token
            // after the expression is not skipped too.
            if (!found || !k) {
                syntax_error(c, 189, "Expected a number");
                return v;
            }
            std::string value = k->value;  // the report below moves the token on
            v = from_text(value);
            if (!accepts(k->type)) {
                syntax_error(c, 211, refused_text());
                return v;
            }
        } else {
            syntax_error(c, 377, "Expected a number");
            return v;
        }
        next_token(c);
        return v;
    }

    bool accepts(const std::string &type1) const;
    const char *refused_text() const;
    V from_text(const std::string &text) const;
    V add(V a, V b) const;
    V sub(V a, V b) const;
    V mul(V a, V b) const;
    V div(V a, V b) const;
    V pow(V a, V b) const;
};

template <>
bool NumericEvaluator<int64_t>::accepts(const std::string &t) const {
    return t == kw(c, norv::TOK_INT) || t == kw(c, norv::TOK_SHORT_INT) ||
           t == kw(c, norv::TOK_MEDIUM_INT) || t == kw(c, norv::TOK_BYTE);
}
template <>
const char *NumericEvaluator<int64_t>::refused_text() const { return "Expected an integer type constant"; }
template <>
int64_t NumericEvaluator<int64_t>::from_text(const std::string &text) const { return norv::core::constant_integer(text); }
// Signed 64-bit arithmetic that wraps instead of overflowing.
template <>
int64_t NumericEvaluator<int64_t>::add(int64_t a, int64_t b) const { return int64_t(uint64_t(a) + uint64_t(b)); }
template <>
int64_t NumericEvaluator<int64_t>::sub(int64_t a, int64_t b) const { return int64_t(uint64_t(a) - uint64_t(b)); }
template <>
int64_t NumericEvaluator<int64_t>::mul(int64_t a, int64_t b) const { return int64_t(uint64_t(a) * uint64_t(b)); }
// Integer division truncates toward zero: (1 - 8) / 2 is -3.
template <>
int64_t NumericEvaluator<int64_t>::div(int64_t a, int64_t b) const { return norv::core::constant_quotient(a, b); }
template <>
int64_t NumericEvaluator<int64_t>::pow(int64_t a, int64_t b) const { return norv::core::constant_power(a, b); }

template <>
bool NumericEvaluator<long double>::accepts(const std::string &t) const {
    return t == kw(c, norv::TOK_FLOAT) || t == kw(c, norv::TOK_DOUBLE) || t == kw(c, norv::TOK_LONG_DOUBLE);
}
template <>
const char *NumericEvaluator<long double>::refused_text() const { return "Expected a floating-point type constant"; }
template <>
long double NumericEvaluator<long double>::from_text(const std::string &text) const { return leading_floating(text); }
template <>
long double NumericEvaluator<long double>::add(long double a, long double b) const { return a + b; }
template <>
long double NumericEvaluator<long double>::sub(long double a, long double b) const { return a - b; }
template <>
long double NumericEvaluator<long double>::mul(long double a, long double b) const { return a * b; }
template <>
long double NumericEvaluator<long double>::div(long double a, long double b) const { return a / b; }
template <>
long double NumericEvaluator<long double>::pow(long double a, long double b) const { return std::pow(a, b); }

// string expression = string item { "&" right }
// string item = "(" string expression ")" | string literal | string constant
struct StringEvaluator {
    Compile &c;

    std::string expression() {
        NestingGuard level(c);
        std::string v = item();
        while (cur_tok(c) == norv::TOK_ADDR_STRCONCAT) {
            next_token(c);
            v = join_string_constant_texts(std::move(v), item());
        }
        return v;
    }

    std::string item() {
        std::string v;
        if (cur_tok(c) == norv::TOK_LPARENTHESIS) {
            next_token(c);
            v = expression();
            pass_closing_parenthesis(c);
            return v;
        } else if (cur_tok(c) == norv::TOK_STRING_CONSTANT) {
            v = entry_text(cur_text(c));
        } else if (cur_tok(c) == norv::TOK_NAME) {
            bool found = false;
            const ConstantDetails *k = lookup_constant(c, cur_text(c), found);
            // As for numbers: the report steps past the refused name.
            if (!found || !k) {
                syntax_error(c, 189, "Expected a string");
                return v;
            }
            if (k->type != kw(c, norv::TOK_STRING)) {
                syntax_error(c, 211, "Expected a string constant");
                return v;
            }
            v = entry_text(k->value);
        } else {
            syntax_error(c, 377, "Expected a string");
            return v;
        }
        next_token(c);
        return v;
    }

    // The text of string-constant entry `number` (decimal digits); empty when there is none.
    std::string entry_text(const std::string &number) {
        if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos)
            return "";
        int64_t n = std::strtoll(number.c_str(), nullptr, 10);
        if (n >= c.scan.gnum_string_constants) return "";
        return string_constant_text(c, n);
    }
};

}  // namespace

int64_t parse_const_numerical_expr_i(Compile &c) {
    NestingGuard level(c);
    return NumericEvaluator<int64_t>{c}.sum();
}

long double parse_const_numerical_expr_ld(Compile &c) {
    NestingGuard level(c);
    return NumericEvaluator<long double>{c}.sum();
}

std::string parse_const_string_expr_all(Compile &c) {
    std::string text = StringEvaluator{c}.expression();
    if (text.empty()) return "0";
    return to_dec(add_string_constant(c, text));
}

}  // namespace norvc
