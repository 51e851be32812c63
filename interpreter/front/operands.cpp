// Operands (parenthesised expressions, named constants, literals, calls and variables with
// their dereference chains, unary minus, ++ and --), numeric promotion, conversions and the
// type compatibility rules every expression level shares.
#include <cstdlib>

#include "front.h"
#include "numconv.h"
#include "numtext.h"

namespace norvi {

using namespace norv;

// item = ["-"] ( "(" expr ")" | ["++" | "--"] NAME ... | NUMBER [suffix] | literal )
std::string t_front::parse_item_expr(int fn) {
    // The sign is read first but acted on last: the operand's code is generated, then a negate
    // instruction after it. A number literal takes the sign into its own text instead.
    bool minus = false;
    if (gcurr_tok == TOK_SUBTRACT_MINUS) {
        minus = true;
        next_token();
    }
    // The operand's type. A leading "addr " means that the generated code leaves an address, which
    // has to go through push_var before its value can be used.
    std::string t;
    switch (gcurr_tok) {
        case TOK_LPARENTHESIS:
            next_token();
            t = parse_expr(fn);
            check_for_expected_token(TOK_RPARENTHESIS, 90, "Expected ')' after an expression");
            next_token();
            break;
        case TOK_INC:
        case TOK_DEC:
        case TOK_NAME: {
            short flags = 0;
            // A leading ++ or -- generates nothing here. It travels as a flag that
            // parse_name_operand attaches to the load instruction, once the variable's address has
            // been generated.
            if (gcurr_tok == TOK_INC) {
                flags = PUSH_PRE_INC;
                next_token();
            } else if (gcurr_tok == TOK_DEC) {
                flags = PUSH_PRE_DEC;
                next_token();
            }
            t = parse_name_operand(fn, flags);
            break;
        }
        case TOK_NUMBER:
            // The literal needs its sign for the range check, because the lowest integer has no
            // positive counterpart. Clearing minus afterwards keeps the code below from negating
            // twice: -5 becomes one push of "-5".
            t = parse_number_operand(minus);
            minus = false;
            break;
        case TOK_STRING_CONSTANT:
        case TOK_DATE_CONSTANT:
        case TOK_TIME_CONSTANT:
        case TOK_DATETIME_CONSTANT:
            // String, date, time and datetime literals share one push, typed as a string; the
            // returned type is what keeps them apart for later checks.
            gen_code(OP_PUSH_CONST_STRING, std::string(gcurr_token_text), token_text_string);
            t = gcurr_tok == TOK_STRING_CONSTANT ? token_text_string
                : gcurr_tok == TOK_DATE_CONSTANT ? token_text_date
                : gcurr_tok == TOK_TIME_CONSTANT ? token_text_time
                                                 : token_text_datetime;
            next_token();
            break;
        case TOK_BOOLEAN_CONSTANT: {
            bool truth = gcurr_token_text == token_text_true || gcurr_token_text == token_text_true_uppercase;
            // The value is pushed as an int, 1 or 0, while the returned type is bool, so type
            // checks still see a bool.
            gen_code(OP_PUSH_CONST_INT, truth ? "1" : "0", token_text_int);
            t = token_text_bool;
            next_token();
            break;
        }
        default:
            syntax_error(90, "Expected ')', a variable name or a number");
            next_token();
            return t;
    }
    if (!minus) return t;
    // Loads the value if the operand left an address, and strips "addr " from t. Without that the
    // comparisons below would see "addr int" and reject a numeric variable.
    push_var(t);
    if (t == token_text_int) gen_code(OP_NEGATE_INT, "", "");
    else if (t == token_text_decimal) gen_code(OP_NEGATE_DECIMAL, "", "");
    else if (t == token_text_double) gen_code(OP_NEGATE_DOUBLE, "", "");
    else semantic_error(215, "Expected a numeric type as the operand to a '-'.");
    return t;
}

std::string t_front::parse_number_operand(bool minus) {
    // A copy, because reading a suffix moves gcurr_token_text on to another token.
    std::string text(gcurr_token_text);
    // Without a suffix the '.' decides: 2.0 is a double, while a text with an exponent but no '.',
    // such as 2e3, counts as int and is turned into 2000 further down.
    std::string type = text.find('.') != std::string::npos ? token_text_double : token_text_int;
    // A suffix overrides the guess: 2dc is a decimal and 2.5i an int. It becomes the current token
    // here, so the one next_token at the end passes the literal with or without a suffix.
    if (glookahead_tok == TOK_NAME && lookahead_is_word_on_line()) {
        next_token();
        const std::string suffix(gcurr_token_text);
        if (suffix == "b" || suffix == "si" || suffix == "mi" || suffix == "i") type = token_text_int;
        else if (suffix == "f" || suffix == "db" || suffix == "ld") type = token_text_double;
        else if (suffix == "dc") type = token_text_decimal;
        else semantic_error(408, "Invalid numeric type specifier: '" + suffix + "'");
    }
    // Texts with a fraction or an exponent skip this test, as they saturate below. After the
    // report the text becomes 0, so a well-formed constant is still pushed.
    if (type == token_text_int && text.find_first_of(".eE") == std::string::npos &&
        !core::integer_literal_fits(text, minus)) {
        semantic_error(102, "Invalid numeric literal: '" + std::string(minus ? "-" : "") + text + "'");
        text = "0";
    }
    std::string value = (minus ? "-" : "") + text;
    // An int literal written with a fraction or an exponent (2.5i, 1.5e2i) is its number
    // truncated, saturating as every floating to int conversion does.
    if (type == token_text_int && text.find_first_of(".eE") != std::string::npos)
        value = std::to_string(core::trunc_to_i64(std::strtold(value.c_str(), nullptr)));
    gen_const_push(value, type);
    next_token();
    return type;
}

std::string t_front::parse_name_operand(int fn, short flags) {
    std::string name(gcurr_token_text);
    bool found = false;
    // Constants are looked up before calls and variables. A hit pushes the stored value itself, so
    // the result is a value and needs no load.
    t_constants* c = lookup_constant(name, found);
    if (found) {
        gen_const_push(c->value, c->type1);
        next_token();
        return c->type1;
    }
    next_token();
    if (gcurr_tok == TOK_LPARENTHESIS) {
        // These instructions must precede the code parse_function_call generates. The offset is
        // one past the calling function's own arguments, so 3 for a function with 2, and it is set
        // at once because last_ic moves on with the next gen_code.
        if (is_member_function_call(fn, name)) {
            gen_code(OP_PUSH_ADDR_FUNCTION_PARAMETER, "", "");
            last_ic().offset = details(fn).number_of_function_arguments + 1;
            gen_code(OP_PREP_FOR_MEMBER_FUNC_CALL, "", "");
        }
        bool is_address = false;
        std::string t = parse_function_call(fn, name, is_address);
        return is_address ? "addr " + t : t;
    }
    std::string t;
    bool is_global = false;
    check_var_declaration(fn, t, name, is_global);
    if (gshow_warnings) set_var_as_accessed(fn, is_global, name);
    bool is_address = false, has_call = false;
    parse_aggregate_expression(t, is_global, fn, name, is_address, has_call);
    if (gcurr_tok == TOK_INC || gcurr_tok == TOK_DEC) {
        bool inc = gcurr_tok == TOK_INC;
        flags = inc ? PUSH_POST_INC : PUSH_POST_DEC;
        if (!is_numeric_type(t))
            semantic_error(inc ? 151 : 152, std::string("Data type1 of a variable that has ") + (inc ? "++" : "--") +
                                                " applied to it must be numeric.");
        next_token();
    }
    if (!is_address) return t;
    // With ++ or -- the load happens here, and the flag on it tells it to step the variable too.
    // The plain type returned makes a later push_var do nothing. Without a flag the address is
    // kept, so the caller can choose between loading it and storing to it.
    if (flags != 0) {
        gen_code(OP_PUSH_VAR, "", t);
        last_ic().push_flags = flags;
        last_ic().itype = number_kind(t);
        return t;
    }
    t.insert(0, "addr ");
    return t;
}

// Turns an address into its value: "addr int" becomes "int" and a load is generated. A type
// without the prefix is left as it is and generates nothing, so a second call does no harm.
void t_front::push_var(std::string& type1) {
    if (type1.size() < 5 || std::memcmp(type1.data(), "addr ", 5) != 0) return;
    type1.erase(0, 5);
    gen_code(OP_PUSH_VAR, "", type1);
    last_ic().type_map = ni_make_type_map(type1);
}

// Works on a copy, so the caller's own text keeps its "addr " prefix; the returned type is the one
// that matches the stack afterwards.
std::string t_front::push_var_if_necessary(std::string type1) {
    push_var(type1);
    return type1;
}

// Zero means that no push instruction exists for the type; gen_const_push turns that into an
// error.
int t_front::get_const_push_op(const std::string& type1) {
    if (same_text(type1, token_text_int)) return OP_PUSH_CONST_INT;
    if (same_text(type1, token_text_decimal)) return OP_PUSH_CONST_DECIMAL;
    if (same_text(type1, token_text_double)) return OP_PUSH_CONST_DOUBLE;
    if (is_string_like(type1)) return OP_PUSH_CONST_STRING;
    if (same_text(type1, token_text_bool)) return OP_PUSH_CONST_BOOL;
    if (is_link_type(type1)) return OP_PUSH_CONST_LINK;
    return 0;
}

// A constant's push; a type without a push instruction is an error, not opcode 0.
bool t_front::gen_const_push(const std::string& value, const std::string& type1) {
    int op = get_const_push_op(type1);
    if (op == 0) {
        semantic_error(412, "A constant of type '" + type1 + "' cannot be used in an expression.");
        return false;
    }
    gen_code(op, value, type1);
    return true;
}

// The common type of the left operand (depth 2) and the right one (depth 1); converts one.
std::string t_front::promote_numeric_type(const std::string& t1, const std::string& t2) {
    // The level goes on the instruction just generated, so it has to be set before another
    // gen_code.
    auto conv = [&](int op, int level) {
        gen_code(op, "", "");
        last_ic().conv_level = static_cast<short>(level);
    };
    const std::string &dbl = token_text_double, &dec = token_text_decimal;
    if (t1 == t2 && is_numeric_type(t1)) return t1;
    // Double wins over decimal and decimal over int. For int + double the left operand lies
    // deeper, so it is converted at level 2. The branches take an operand that is not decimal for
    // an int, so both types must be numeric.
    if (t1 == dbl) {
        conv(t2 == dec ? OP_CONV_DECIMAL_TO_DOUBLE : OP_CONV_INT_TO_DOUBLE, 1);
        return dbl;
    }
    if (t2 == dbl) {
        conv(t1 == dec ? OP_CONV_DECIMAL_TO_DOUBLE : OP_CONV_INT_TO_DOUBLE, 2);
        return dbl;
    }
    if (t1 == dec) {
        conv(OP_CONV_INT_TO_DECIMAL, 1);
        return dec;
    }
    if (t2 == dec) {
        conv(OP_CONV_INT_TO_DECIMAL, 2);
        return dec;
    }
    // Reached by pairs such as int and string: no code was generated, and the empty text says
    // there is no common type.
    return "";
}

void t_front::generate_type_conversion_if_necessary(const std::string& from, const std::string& to, int level) {
    if (from == token_text_void) {
        semantic_error(304, "Cannot use this function in this context because it doesn't return a value (void).");
        return;
    }
    // Equal types and links matched through `general` need no instruction, as the value is used
    // unchanged.
    if (same_text(from, to) || is_compatible_link_types(from, to)) return;
    std::string message = "No type conversion from " + from + " to " + to + " available, use a type conversion function.";
    int op = 0;
    if (to == token_text_double) {
        op = from == token_text_int ? OP_CONV_INT_TO_DOUBLE : from == token_text_decimal ? OP_CONV_DECIMAL_TO_DOUBLE : 0;
    } else if (to == token_text_int) {
        op = from == token_text_double ? OP_CONV_DOUBLE_TO_INT : from == token_text_decimal ? OP_CONV_DECIMAL_TO_INT : 0;
        // A failed conversion to int has its own error number; other targets, including those with
        // no branch here, end at 214.
        if (op == 0) return semantic_error(210, message);
    } else if (to == token_text_decimal) {
        op = from == token_text_int ? OP_CONV_INT_TO_DECIMAL : from == token_text_double ? OP_CONV_DOUBLE_TO_DECIMAL : 0;
    }
    if (op == 0) return semantic_error(214, message);
    gen_code(op, "", "");
    last_ic().conv_level = static_cast<short>(level);
}

void t_front::generate_conversion_to_string_if_necessary(const std::string& from) {
    if (from == token_text_void) {
        semantic_error(304, "Cannot use this function in this context because it doesn't return a value (void).");
        return;
    }
    if (is_string_like(from)) return;
    int op = is_link_type(from)               ? OP_CONV_LINK_TO_STRING
             : from == token_text_int         ? OP_CONV_INT_TO_STRING
             : from == token_text_double      ? OP_CONV_DOUBLE_TO_STRING
             : from == token_text_decimal     ? OP_CONV_DECIMAL_TO_STRING
             : from == token_text_bool        ? OP_CONV_BOOL_TO_STRING
             : from == token_text_binary      ? OP_CONV_BINARY_TO_STRING
                                              : 0;
    if (op == 0) return semantic_error(214, "type for conversion to string not recognised: " + from);
    gen_code(op, "", "");
}

// Looser than equality: a double passes where an int is required. A yes therefore does not mean
// the value is ready, and generate_type_conversion_if_necessary still has to emit the conversion.
bool t_front::check_types(const std::string& required, const std::string& supplied) {
    return same_text(required, supplied) || (is_numeric_type(required) && is_numeric_type(supplied)) ||
           is_compatible_link_types(required, supplied);
}

bool t_front::is_compatible_link_types(const std::string& required, const std::string& supplied) {
    // Only a type whose last word is `general` can match another here: most types are told
    // apart without splitting either.
    auto cannot_end_general = [&](const std::string& t) {
        size_t n = token_text_general.size();
        return t.size() < n || t.compare(t.size() - n, n, token_text_general) != 0;
    };
    if (cannot_end_general(required) && cannot_end_general(supplied)) return false;
    const size_t all_words = static_cast<size_t>(-1);
    std::vector<std::string> r = explode(required, ' ', all_words), s = explode(supplied, ' ', all_words);
    // The lambda below looks at the last three words, so shorter types must be turned away first.
    if (r.size() <= 2 || s.size() <= 2) return false;
    auto ends_general = [&](const std::vector<std::string>& w) {
        size_t n = w.size();
        return w[n - 3] == token_text_link && w[n - 2] == token_text_to && w[n - 1] == token_text_general;
    };
    auto same_prefix = [](const std::vector<std::string>& a, const std::vector<std::string>& b, size_t n) {
        for (size_t k = 0; k < n; k++)
            if (a[k] != b[k]) return false;
        return true;
    };
    size_t R = r.size(), S = s.size();
    // The words before `general` must agree. "link to general" matches "link to link to int" (5 >
    // 3 - 2, and "link to" is shared), but "link to link to general" does not match "link to int"
    // (3 > 5 - 2 fails). The size test also keeps same_prefix within both lists.
    if (ends_general(s)) return R > S - 2 && same_prefix(r, s, S - 1);
    if (ends_general(r)) return S > R - 2 && same_prefix(r, s, R - 1);
    return false;
}

// Strips the prefix as push_var does but generates no load, so it suits looking at a type while
// the address stays in use.
std::string t_front::trim_addr_if_necessary(const std::string& type1) {
    return type1.compare(0, 5, "addr ") == 0 ? type1.substr(5) : type1;
}

}  // namespace norvi
