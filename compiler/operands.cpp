// Operands: literals (with type suffixes), named constants, calls, parenthesised expressions,
// unary minus, ++/-- and variable references, and the C text that designates a variable.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "numconv.h"
#include "numtext.h"
#include "stat_internal.h"

namespace norvc {
namespace {

bool has_fraction_or_exponent(const std::string &digits) {
    return digits.find_first_of(".eE") != std::string::npos;
}

std::string floating_digits(const std::string &digits) {
    return has_fraction_or_exponent(digits) ? digits : digits + ".0";
}

// The C literal of a number of Norv type `type1`. Integers are `long int` literals; a double is a
// C double literal (no suffix) and a float a float literal, so that a variable holding the
// literal's value compares equal to it; only long double takes `L`.
std::string number_c_text(Compile &c, const std::string &type1, const std::string &sign, const std::string &digits) {
    if (is_type(c, type1, norv::TOK_DECIMAL)) return decimal_literal_c_text(c, sign + digits);
    if (is_type(c, type1, norv::TOK_DOUBLE)) return sign + floating_digits(digits);
    if (is_type(c, type1, norv::TOK_FLOAT)) return sign + floating_digits(digits) + "f";
    if (is_type(c, type1, norv::TOK_LONG_DOUBLE)) return sign + floating_digits(digits) + "L";
    if (has_fraction_or_exponent(digits)) return "_norvsys_conv_long_double_to_int( " + sign + digits + "L)";
    // Leading zeros would make a C octal literal of a decimal one.
    const std::size_t first = digits.find_first_not_of('0');
    const std::string decimal = first == std::string::npos ? "0" : digits.substr(first);
    // The smallest integer has no C literal of its own: 9223372036854775808 does not fit a long.
    if (sign == "-" && decimal == "9223372036854775808") return "(-9223372036854775807L - 1)";
    return sign + decimal + "L";
}

// The type a number suffix names, or "" for an unknown suffix.
std::string suffix_type(Compile &c, const std::string &suffix) {
    static const struct { const char *suffix; TokenCode type; } kSuffixes[] = {
        {"b", norv::TOK_BYTE},   {"si", norv::TOK_SHORT_INT}, {"mi", norv::TOK_MEDIUM_INT},
        {"i", norv::TOK_INT},    {"f", norv::TOK_FLOAT},      {"db", norv::TOK_DOUBLE},
        {"ld", norv::TOK_LONG_DOUBLE}, {"dc", norv::TOK_DECIMAL},
    };
    for (const auto &s : kSuffixes)
        if (suffix == s.suffix) return kw(c, s.type);
    return "";
}

// Whether the look-ahead token is a word on the current token's line: a number's type suffix
// is one, a name on a later line starts the next statement.
bool lookahead_is_word_on_line(const Compile &c) {
    const ScanState &st = c.scan;
    if (st.glookahead_tok != norv::TOK_NAME || st.gcurr_scan_item <= 0) return false;
    const ScanItem &current = st.gscan_item_list[static_cast<std::size_t>(st.gcurr_scan_item) - 1];
    const ScanItem &next = st.gscan_item_list[static_cast<std::size_t>(st.gcurr_scan_item)];
    const unsigned char first = next.token_text.empty() ? 0 : static_cast<unsigned char>(next.token_text[0]);
    return next.line_number == current.line_number && next.filename == current.filename &&
           ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first >= 0x80);
}

// number [suffix]: the minus, when given, belongs to the literal.
std::string parse_number(Compile &c, bool minus, std::string &output_text) {
    std::string digits = cur_text(c);
    std::string type1 = kw(c, has_fraction_or_exponent(digits) && digits.find('.') != std::string::npos
                                  ? norv::TOK_DOUBLE
                                  : norv::TOK_INT);
    if (lookahead_is_word_on_line(c)) {
        next_token(c);
        type1 = suffix_type(c, cur_text(c));
        if (type1.empty()) operand_error(c, 408, "Invalid numeric type specifier: '" + cur_text(c) + "'");
    }
    if (!has_fraction_or_exponent(digits) && is_int_type(c, type1.empty() ? kw(c, norv::TOK_INT) : type1) &&
        !norv::core::integer_literal_fits(digits, minus)) {
        semantic_error(c, 102, "Invalid numeric literal: '" + std::string(minus ? "-" : "") + digits + "'");
        digits = "0";
    }
    output_text = number_c_text(c, type1.empty() ? kw(c, norv::TOK_INT) : type1, minus ? "-" : "", digits);
    next_token(c);
    return type1;
}

std::string constant_c_text(Compile &c, const ConstantDetails &k) {
    if (is_type(c, k.type, norv::TOK_STRING) || is_type(c, k.type, norv::TOK_DATE) ||
        is_type(c, k.type, norv::TOK_TIME) || is_type(c, k.type, norv::TOK_DATETIME))
        return "_norvsys_str_const_" + c.scan.gsmodule_name + "_" + k.value;
    if (is_numeric_type(c, k.type)) {
        bool negative = !k.value.empty() && k.value[0] == '-';
        std::string digits = negative ? k.value.substr(1) : k.value;
        std::string text = number_c_text(c, k.type, negative ? "-" : "", digits);
        return negative ? "(" + text + ")" : text;
    }
    // A link constant (NULL_LINK) is a null pointer even where it is held in an `__auto_type`
    // register; as an integer it would be handed to a pointer parameter.
    if (is_link_type(c, k.type)) return "((char *) " + k.value + ")";
    if (is_type(c, k.type, norv::TOK_BOOL)) return k.value + "L";
    // A binary, array, object or user-defined type has no value a C expression could hold.
    return "";
}

// Postfix ++ / --: a decimal steps by one whole unit (VAR_DECIMAL_SCALE hundredths).
std::string postfix_text(Compile &c, const std::string &type1, const std::string &operand, bool inc) {
    if (is_type(c, type1, norv::TOK_DECIMAL))
        return std::string("(((") + operand + (inc ? ") += VAR_DECIMAL_SCALE) - VAR_DECIMAL_SCALE)"
                                                  : ") -= VAR_DECIMAL_SCALE) + VAR_DECIMAL_SCALE)");
    return "(" + operand + (inc ? ")++" : ")--");
}

std::string prefix_text(Compile &c, const std::string &type1, const std::string &operand, bool inc) {
    if (is_type(c, type1, norv::TOK_DECIMAL))
        return "((" + operand + (inc ? ") += VAR_DECIMAL_SCALE)" : ") -= VAR_DECIMAL_SCALE)");
    return std::string(inc ? "++(" : "--(") + operand + ")";
}

// A variable reference with an optional prefix (`prefix_op` is "", "++" or "--") and postfix.
std::string parse_variable_operand(Compile &c, int64_t fn, bool &is_an_expression, const std::string &name,
                                   const std::string &prefix_op, std::string &output_text) {
    std::string type1;
    bool is_global = false;
    check_var_declaration(c, fn, type1, name, is_global);
    if (c.scan.gshow_warnings) set_var_as_accessed(c, fn, is_global, name);
    std::string text;
    bool has_function_call = false;
    type1 = parse_aggregate_expression(c, type1, fn, name, has_function_call, text);
    bool prefix = !prefix_op.empty();
    // A prefix on a non-number would be C arithmetic on an address or a `var`.
    if (prefix && !is_numeric_type(c, type1))
        semantic_error(c, prefix_op == "++" ? 151 : 152,
                       prefix_op == "++" ? "Data type of a variable that has ++ applied to it must be numeric."
                                         : "Data type of a variable that has -- applied to it must be numeric.");
    output_text = prefix ? prefix_text(c, type1, text, prefix_op == "++") : text;
    if (prefix) c.stat.effects++;
    bool postfixed = false;
    if (cur_tok(c) == norv::TOK_INC) {
        is_an_expression = true;
        if (prefix) semantic_error(c, 394, "Cannot apply both a pre ++ or -- and a post ++ or --.");
        if (!is_numeric_type(c, type1))
            semantic_error(c, 151, "Data type of a variable that has ++ applied to it must be numeric.");
        output_text = postfix_text(c, type1, output_text, true);
        c.stat.effects++;
        postfixed = true;
        next_token(c);
    }
    if (cur_tok(c) == norv::TOK_DEC) {
        is_an_expression = true;
        if (prefix || postfixed) semantic_error(c, 395, "Cannot apply both a pre ++ or -- and a post ++ or --.");
        if (!is_numeric_type(c, type1))
            semantic_error(c, 152, "Data type of a variable that has -- applied to it must be numeric.");
        output_text = postfix_text(c, type1, output_text, false);
        c.stat.effects++;
        next_token(c);
    }
    // A chain that ends in a member call gives the call's result, which lies in a register.
    c.stat.last_reference_text = has_function_call ? "" : output_text;
    return type1;
}

// ["++" | "--"] NAME ...: a constant, a call or a variable.
std::string parse_name_operand(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    std::string prefix_op;
    if (cur_tok(c) == norv::TOK_INC) {
        prefix_op = "++";
        next_token(c);
    }
    if (cur_tok(c) == norv::TOK_DEC) {
        prefix_op = "--";
        next_token(c);
    }
    std::string name = cur_text(c);
    bool found = false;
    const ConstantDetails *k = lookup_constant(c, name, found);
    if (found && k) {
        if (!prefix_op.empty()) semantic_error(c, 392, "Cannot apply a ++ or -- to a constant.");
        is_an_expression = true;
        output_text = constant_c_text(c, *k);
        if (output_text.empty()) {
            operand_error(c, 412, "A constant of type '" + k->type + "' cannot be used in an expression.");
            output_text = "0L";
        }
        std::string type1 = k->type;
        next_token(c);
        return type1;
    }
    next_token(c);
    if (cur_tok(c) == norv::TOK_LPARENTHESIS) {
        if (!prefix_op.empty()) semantic_error(c, 393, "Cannot apply a ++ or -- to a function call.");
        std::string type1 = parse_function_call(c, fn, "", name, output_text, "");
        // A scalar call result is a value, not a variable: it cannot be passed by reference.
        if (c.stat.call_result_is_value) is_an_expression = true;
        return type1;
    }
    return parse_variable_operand(c, fn, is_an_expression, name, prefix_op, output_text);
}

}  // namespace

// A decimal is a count of hundredths: the literal's digits read exactly and rounded half away
// from zero at the third decimal, so that 0.53dc and a decimal constant 0.53 are exactly 53
// hundredths and 1.005dc is 1.01. A literal beyond a decimal's range is a compile error.
std::string decimal_literal_c_text(Compile &c, const std::string &text) {
    int64_t n = 0;
    if (!norv::core::text_to_decimal(text, n)) {
        semantic_error(c, 102, "Invalid numeric literal: '" + text + "'");
        return "0L";
    }
    // The smallest decimal has no positive C literal to negate.
    if (n == std::numeric_limits<int64_t>::min()) return "(-9223372036854775807L - 1)";
    return std::to_string(n) + "L";
}


// item_expr = ["-"] ( "(" expr ")" | number [suffix] | string/date/time/datetime literal
//                   | boolean literal | ["++" | "--"] NAME ... )
std::string parse_item_expr(Compile &c, int64_t fn, bool &is_an_expression, std::string &output_text) {
    bool minus = false;
    if (cur_tok(c) == norv::TOK_SUBTRACT_MINUS) {
        is_an_expression = true;
        minus = true;
        next_token(c);
    }
    std::string type1;
    bool is_number = false;
    switch (cur_tok(c)) {
        case norv::TOK_LPARENTHESIS:
            next_token(c);
            type1 = parse_expr(c, fn, is_an_expression, output_text);
            check_for_expected_token(c, norv::TOK_RPARENTHESIS, 90, "Expected ')' after an expression");
            next_token(c);
            break;
        case norv::TOK_NAME:
        case norv::TOK_INC:
        case norv::TOK_DEC:
            type1 = parse_name_operand(c, fn, is_an_expression, output_text);
            break;
        case norv::TOK_NUMBER:
            is_an_expression = true;
            is_number = true;
            type1 = parse_number(c, minus, output_text);
            break;
        case norv::TOK_STRING_CONSTANT:
        case norv::TOK_DATE_CONSTANT:
        case norv::TOK_TIME_CONSTANT:
        case norv::TOK_DATETIME_CONSTANT: {
            is_an_expression = true;
            TokenCode t = cur_tok(c);
            type1 = kw(c, t == norv::TOK_STRING_CONSTANT ? norv::TOK_STRING
                          : t == norv::TOK_DATE_CONSTANT ? norv::TOK_DATE
                          : t == norv::TOK_TIME_CONSTANT ? norv::TOK_TIME
                                                         : norv::TOK_DATETIME);
            output_text = "_norvsys_str_const_" + c.scan.gsmodule_name + "_" + cur_text(c);
            next_token(c);
            break;
        }
        case norv::TOK_BOOLEAN_CONSTANT:
            is_an_expression = true;
            output_text = cur_text(c) == kw(c, norv::TOK_TRUE) || cur_text(c) == kw(c, norv::TOK_TRUE_UPPERCASE) ? "1" : "0";
            type1 = kw(c, norv::TOK_BOOL);
            next_token(c);
            break;
        default:
            syntax_error(c, 90, "Expected ')', a variable name or a number");
            next_token(c);
            output_text = "0";
            break;
    }
    if (minus && !is_number) {
        output_text = "-(" + output_text + ")";
        if (!is_numeric_type(c, type1)) semantic_error(c, 215, "Expected a numeric type as the operand to a '-'.");
    }
    return type1;
}

std::string plain_variable_text(Compile &c, int64_t fn, const std::string &name, const std::string &type1) {
    if (is_member_variable(c, fn, name) && c.decl.current_function) {
        std::string member_type;
        int64 offset = 0;
        bool found = false;
        get_object_item_details(c, c.decl.current_function->member_of, name, member_type, offset, found, false);
        std::string address = "_norvsys_member_ptr + " + to_dec(offset);
        return is_direct_c_type(c, member_type)
                   ? "(*((" + c_type_text_unaligned_pointer_to(c, member_type) + ") (" + address + ")))"
                   : "(" + address + ")";
    }
    if (is_function_parameter(c, fn, name) && is_direct_c_type(c, type1)) return "(*" + name + ")";
    return name;
}

std::string parse_aggregate_expression(Compile &c, std::string &expression_type, int64_t fn, const std::string &name,
                                       bool &has_function_call, std::string &output_text) {
    has_function_call = false;
    std::string text = plain_variable_text(c, fn, name, expression_type);
    TokenCode t = cur_tok(c);
    if (t == norv::TOK_LBRACKET || t == norv::TOK_DOT || t == norv::TOK_LBRACE)
        parse_dereference(c, expression_type, fn, name, has_function_call, text);
    output_text = std::move(text);
    return expression_type;
}

}  // namespace norvc
