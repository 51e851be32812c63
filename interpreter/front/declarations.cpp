// Constant and variable declarations and the three evaluators of constant expressions
// (string, double and signed 64-bit integer) that fold values while parsing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "arithmetic.h"
#include "front.h"
#include "numconv.h"
#include "support.h"

namespace norvi {

using namespace norv;

namespace {

// A double constant's value text: six decimals where they hold the whole double, else as many
// digits as give it back exactly (0.0000001 and 3.14159265358979 are not cut to 0 and 3.141593).
std::string double_constant_text(double v) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", v);
    if (std::strtod(buffer, nullptr) != v) std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Where a declaration that lost its way stops: the start of the next top-level statement, a
// brace of a block or the end of the input, none of which it may take with it.
bool starts_top_level_statement(int tok) {
    return tok == TOK_CONST || tok == TOK_FUNCTION || tok == TOK_LINK_MODULE || tok == TOK_MODULE_NAME ||
           tok == TOK_MODULE_TYPE || tok == TOK_TYPE || tok == TOK_VAR;
}
bool ends_lost_declaration(int tok) {
    return starts_top_level_statement(tok) || tok == TOK_OPEN_HASH || tok == TOK_LBRACE || tok == TOK_RBRACE ||
           tok == TOK_EOF;
}

}  // namespace

// const_declaration = "const" type NAME "=" ["-"] value ";"
void t_front::parse_const_declaration() {
    next_token();
    std::string type(gcurr_token_text);
    int size = 0;
    if (!is_data_type(gcurr_tok, type, size)) syntax_error(59, "Expected a data type: " + std::string(gcurr_token_text));
    next_token();
    // A token that is no name declares nothing; a keyword there is also reported (61), and the
    // statement reads on from it as from the name, so that its '=', value and ';' are not taken
    // for errors of their own.
    const bool named = gcurr_tok == TOK_NAME;
    check_for_expected_token(TOK_NAME, 60, "Expected a name after a 'const'");
    if (is_reserved_word(gcurr_token_text)) {
        syntax_error(61, "'" + std::string(gcurr_token_text) + "' cannot be defined as a variable name it is a reserved word.");
        prev_token();
    }
    std::string name(named ? std::string(gcurr_token_text) : std::string());
    if (is_global_variable(0, name))
        semantic_error(316, "Cannot define a constant with the name '" + name + "' because there is a global variable with this name.");
    if (is_type_name(name))
        semantic_error(317, "Cannot define a constant with the name '" + name + "' because there is a type with this name.");
    if (is_const_name(name))
        semantic_error(149, "Cannot define a constant with the name '" + name + "' because there is already a constant defined with that name.");
    if (is_function_name(name))
        semantic_error(323, "Cannot define a constant with the name '" + name + "' because there is a function defined with that name.");
    next_token();
    check_for_expected_token(TOK_ASSIGN, 62, "Expected a '=' after a 'const' name");
    next_token();
    const int errors = gerror_count;
    bool minus = false;
    if (gcurr_tok == TOK_SUBTRACT_MINUS) {
        minus = true;
        next_token();
        check_for_expected_token(TOK_NUMBER, 169, "Expected a number after 'const' '-'");
    }
    std::string value;
    bool found = false;
    if (type == token_text_bool) {
        t_constants* c = lookup_constant(gcurr_token_text, found);
        value = found ? c->value : (ni_scaseieq(std::string(gcurr_token_text), token_text_true) ? "1" : "0");
        next_token();
    } else if (type == token_text_int) {
        // Folded in 64-bit integers as the compiler folds it: a double would lose digits past 2^53.
        const int_64 v = parse_const_numerical_expr_i(type);
        value = std::to_string(minus ? static_cast<int_64>(0 - static_cast<uint64_t>(v)) : v) + ".000000";
    } else if (type == token_text_decimal) {
        value = decimal_constant_text(minus);
    } else if (is_numeric_type(type)) {
        double v = parse_const_numerical_expr(type);
        value = double_constant_text(minus ? -v : v);
    } else if (type == token_text_string) {
        value = parse_const_string_expr();
    } else {
        t_constants* c = lookup_constant(gcurr_token_text, found);
        value = found ? c->value : (minus ? "-" : "") + std::string(gcurr_token_text);
        next_token();
    }
    // One report for the value or for what stands in place of the ';', then on to the ';'.
    if (gcurr_tok != TOK_SEMICOLON) {
        if (gerror_count == errors) check_for_expected_token(TOK_SEMICOLON, 63, "Expected a ';' after a 'const'");
        pass_over_rest(false);
    }
    if (!name.empty()) add_constant(name, value, type);
    gnum_constants++;
    if (gcurr_tok == TOK_SEMICOLON) next_token();
}

// var_declaration = "var" data_type NAME ["=" value] {"," NAME ["=" value]} ";"
void t_front::parse_variable_declaration(int fn) {
    next_token();
    int size = 0;
    std::string type = parse_data_type(false, false, size, false, "", true);
    const int_64 c_bytes = parsed_c_bytes;
    while (gcurr_tok != TOK_SEMICOLON && gcurr_tok != TOK_EOF) {
        // A token that is no name declares nothing; a keyword there is also reported (55).
        const bool named = gcurr_tok == TOK_NAME;
        check_for_expected_token(TOK_NAME, 54, "Expected the word 'array' or a name after a 'var'.");
        std::string name(gcurr_token_text);
        if (!named && !is_reserved_word(name)) name.clear();
        const t_source_place declared = cur_place();
        next_token();
        const int errors = gerror_count;
        bool has_init = false;
        int_64 ivalue = 0, dvalue = 0;
        double nvalue = 0;
        std::string svalue;
        if (gcurr_tok == TOK_ASSIGN) {
            has_init = true;
            next_token();
            if (type == token_text_int) {
                ivalue = parse_const_numerical_expr_i(type);
            } else if (type == token_text_decimal) {
                dvalue = parse_decimal_initial_value();
            } else if (type == token_text_double) {
                nvalue = parse_const_numerical_expr(type);
            } else if (type == token_text_string) {
                svalue = parse_const_string_expr();
            } else if (type == token_text_date || type == token_text_time || type == token_text_datetime) {
                int want = type == token_text_date ? TOK_DATE_CONSTANT
                           : type == token_text_time ? TOK_TIME_CONSTANT
                                                     : TOK_DATETIME_CONSTANT;
                if (gcurr_tok != want)
                    semantic_error(want == TOK_DATE_CONSTANT ? 403 : want == TOK_TIME_CONSTANT ? 404 : 405,
                                   want == TOK_DATE_CONSTANT   ? "Expected a date constant."
                                   : want == TOK_TIME_CONSTANT ? "Expected a time constant."
                                                               : "Expected a datetime constant.");
                svalue = gcurr_token_text;
                next_token();
            } else if (type == token_text_bool) {
                if (gcurr_tok != TOK_BOOLEAN_CONSTANT) semantic_error(406, "Expected a boolean constant.");
                ivalue = ni_scaseieq(std::string(gcurr_token_text), token_text_true) ? 1 : 0;
                next_token();
            } else {
                semantic_error(398, "Initialisation not available for type '" + type + "'.");
            }
        }
        const bool refused = gerror_count != errors;
        declare_variable(fn, name, declared, type, c_bytes, has_init, ivalue, dvalue, nvalue, svalue);
        if (!end_of_var_name(refused)) return;
    }
    check_for_expected_token(TOK_SEMICOLON, 58, "Expected ';' after a statement.");
    next_token();
}

void t_front::pass_over_rest(bool at_comma) {
    while (gcurr_tok != TOK_SEMICOLON && !(at_comma && gcurr_tok == TOK_COMMA) && !ends_lost_declaration(gcurr_tok))
        next_token();
}

bool t_front::end_of_var_name(bool refused) {
    if (!refused && gcurr_tok != TOK_COMMA && gcurr_tok != TOK_SEMICOLON)
        syntax_error_in_place(57, "Expected a ',' or ';' after a 'var' name: " + std::string(gcurr_token_text));
    pass_over_rest(true);
    if (gcurr_tok != TOK_COMMA) return gcurr_tok == TOK_SEMICOLON;
    next_token();
    return true;
}

// A ";" closes no bracket: the value ends there, and the ")" left out is reported at its line.
void t_front::pass_closing_parenthesis() {
    if (gcurr_tok == TOK_SEMICOLON) return check_for_expected_token(TOK_RPARENTHESIS, 90, "Expected ')' after an expression");
    if (!starts_top_level_statement(gcurr_tok)) next_token();
}

// A decimal's start value in hundredths: a lone literal is read exactly, as it is in an
// expression; a constant expression is computed in double and becomes a decimal as any double
// does, cut after the hundredths (1.005 + 1 is 2.00), as compiled.
int_64 t_front::parse_decimal_initial_value() {
    if (gcurr_tok == TOK_NUMBER && (glookahead_tok == TOK_SEMICOLON || glookahead_tok == TOK_COMMA)) {
        int_64 hundredths = 0;
        if (!norv::core::text_to_decimal(gcurr_token_text, hundredths))
            semantic_error(102, "Invalid numeric literal: '" + std::string(gcurr_token_text) + "'");
        next_token();
        return hundredths;
    }
    return ni_conv_double_to_decimal(parse_const_numerical_expr(token_text_decimal));
}

// A decimal constant's value text, read digit by digit where it is used: a lone literal keeps its
// own digits (and sign), as compiled; an expression is folded as a start value is.
std::string t_front::decimal_constant_text(bool minus) {
    if (gcurr_tok == TOK_NUMBER && glookahead_tok == TOK_SEMICOLON) {
        std::string text = (minus ? "-" : "") + std::string(gcurr_token_text);
        next_token();
        return text;
    }
    const double v = parse_const_numerical_expr(token_text_decimal);
    return norv::core::decimal_fixed_text(ni_conv_double_to_decimal(minus ? -v : v));
}

void t_front::declare_variable(int fn, const std::string& name, t_source_place declared, const std::string& type,
                               int_64 c_bytes, bool has_init, int_64 ivalue, int_64 dvalue, double nvalue,
                               const std::string& svalue) {
    if (name.empty() || type.empty()) return;
    if (is_reserved_word(name)) {
        gerror_occured = true;
        write_report("Error", 55, "'" + name + "' cannot be defined as a variable name as it is a reserved word.");
        glast_error_line = cur_line();
        glast_error_file = cur_file();
        return;
    }
    if (is_type_name(name))
        return semantic_error(260, "'" + name + "' cannot be defined as a variable name because there is a type with the same name.");
    if (is_const_name(name))
        return semantic_error(321, "Cannot define a variable with the name '" + name + "' because there is a constant defined with that name.");
    if (is_function_name(name))
        return semantic_error(323, "Cannot define a variable with the name '" + name + "' because there is a function defined with that name.");
    if (!gin_function) {
        if (find_global(name))
            return semantic_error(135, "Cannot declare a global variable with the name '" + name + "' there is already a global variable with this name.");
        const bool fits = c_bytes < layout::kMaxGlobalBytes - global_c_bytes;
        if (fits) global_c_bytes += c_bytes;
        if (!fits || rd->gglobal_variables_section_size + get_type_total_size(type) >= MAX_TYPE_SLOTS)
            semantic_error(452, "Array size too large.");
        add_global_variable(name, type, false, has_init, ivalue, dvalue, nvalue, svalue);
        find_global(name)->declared = declared;
        gglobal_variables_array[gnumber_of_global_variables - 1].declared = declared;
        return;
    }
    if (is_function_parameter(fn, name))
        return semantic_error(56, "Cannot declare a local variable with the name '" + name + "' in this function because there is a function parameter with the same name.");
    if (find_local(fn, name))
        return semantic_error(135, "Cannot declare a local variable with the name '" + name + "' there is already a local variable with this name.");
    add_local_variable(fn, name, type, get_type_total_size(type), false, has_init, ivalue, dvalue, nvalue, svalue);
    find_local(fn, name)->declared = declared;
    glocal_variables_array[fn][details(fn).number_of_local_variables - 1].declared = declared;
}

// string_expr = item {"&" ("(" string_expr | item)}
std::string t_front::parse_const_string_expr() {
    t_nesting level(*this);
    std::string value = parse_const_string_expr_item();
    while (gcurr_tok == TOK_ADDR_STRCONCAT) {
        next_token();
        if (gcurr_tok == TOK_LPARENTHESIS) {
            next_token();
            value += parse_const_string_expr();
            pass_closing_parenthesis();
        } else {
            value += parse_const_string_expr_item();
        }
    }
    return value;
}

std::string t_front::parse_const_string_expr_item() {
    std::string value;
    if (gcurr_tok == TOK_LPARENTHESIS) {
        next_token();
        value = parse_const_string_expr();
        pass_closing_parenthesis();
        return value;
    } else if (gcurr_tok == TOK_NAME) {
        bool found = false;
        t_constants* c = lookup_constant(gcurr_token_text, found);
        if (!found) {
            syntax_error(189, "Expected a string: " + std::string(gcurr_token_text));
            return value;
        }
        if (c->type1 != token_text_string) {
            value = c->value;
            syntax_error(211, "Expected a string constant");
            return value;
        }
        value = c->value;
    } else if (gcurr_tok == TOK_STRING_CONSTANT) {
        value = gcurr_token_text;
    } else {
        syntax_error(377, "Expected a string: " + std::string(gcurr_token_text));
        return value;
    }
    next_token();
    return value;
}

namespace {

// The two numerical evaluators share one grammar; V is double or int_64 and decides how
// numbers are read and how "/" and "^" compute:
//   sum = product {("+" | "-") ("(" sum | product)}
//   product = power {("*" | "/") ("(" sum | power)}
//   power = item {"^" ("(" sum | item)}
//   item = "(" sum | NUMBER | constant name
// A parenthesised operand after an operator is a whole sum whose closing token is passed
// over unchecked.
template <typename V>
class t_const_evaluator {
public:
    t_const_evaluator(t_front& f, const std::string& type) : f_(f), type_(type), int_mode_(type == f.token_text_int) {}

    V sum() {
        V value = product();
        while (f_.gcurr_tok == TOK_PLUS || f_.gcurr_tok == TOK_SUBTRACT_MINUS) {
            bool plus = f_.gcurr_tok == TOK_PLUS;
            f_.next_token();
            V right = operand(&t_const_evaluator::product);
            value = plus ? add(value, right) : add(value, negate(right));
        }
        return value;
    }

private:
    V product() {
        V value = power();
        while (f_.gcurr_tok == TOK_MULT || f_.gcurr_tok == TOK_DIV) {
            bool mult = f_.gcurr_tok == TOK_MULT;
            f_.next_token();
            V right = operand(&t_const_evaluator::power);
            if (mult) {
                value = multiply(value, right);
            } else if (right == 0) {
                f_.syntax_error_in_place(372, "Divide by zero in parse_const_numerical_expr_mult().");
                value = 0;
            } else {
                value = divide(value, right);
            }
        }
        return value;
    }

    V power() {
        V value = item();
        while (f_.gcurr_tok == TOK_POW) {
            f_.next_token();
            V right = operand(&t_const_evaluator::item);
            // The operands are read: the reports stand at the token after them, not passing it over.
            if (value == 0 || right == 0) f_.syntax_error_in_place(373, "Zero value in '^' expression.");
            if (value <= 0 || right <= 0) f_.syntax_error_in_place(374, "Negative value in '^' expression.");
            if constexpr (integral) value = core::constant_power(value, right);
            else value = std::pow(value, right);
        }
        return value;
    }

    V operand(V (t_const_evaluator::*level)()) {
        t_front::t_nesting nested(f_);
        if (f_.gcurr_tok != TOK_LPARENTHESIS) return (this->*level)();
        f_.next_token();
        V value = sum();
        f_.pass_closing_parenthesis();
        return value;
    }

    V item() {
        t_front::t_nesting nested(f_);
        V value = 0;
        bool found = false;
        t_constants* c = f_.gcurr_tok == TOK_NAME ? f_.lookup_constant(f_.gcurr_token_text, found) : nullptr;
        if (f_.gcurr_tok == TOK_LPARENTHESIS) {
            f_.next_token();
            value = sum();
            f_.pass_closing_parenthesis();
            return value;
        } else if (f_.gcurr_tok == TOK_NUMBER) {
            value = number(std::string(f_.gcurr_token_text));
        } else if (found) {
            value = int_mode_ ? static_cast<V>(std::strtoll(c->value.c_str(), nullptr, 10))
                              : from_double(std::strtod(c->value.c_str(), nullptr));
            if (c->type1 != type_) {
                f_.syntax_error(211, std::string(int_mode_ ? "Expected an '" : "Expected a '") + type_ + "' constant");
                return value;
            }
        } else {
            f_.syntax_error(f_.gcurr_tok == TOK_NAME ? 189 : 377, "Expected a number: " + std::string(f_.gcurr_token_text));
            return 0;
        }
        f_.next_token();
        return value;
    }

    static constexpr bool integral = std::is_same_v<V, int_64>;
    static V from_double(double d) {
        if constexpr (integral) return core::trunc_to_i64(d);
        else return d;
    }
    static V number(const std::string& text) {
        if constexpr (integral) return core::constant_integer(text);
        else return std::strtod(text.c_str(), nullptr);
    }
    // Integer arithmetic wraps instead of overflowing.
    static V add(V a, V b) {
        if constexpr (integral) return static_cast<V>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
        else return a + b;
    }
    static V negate(V a) {
        if constexpr (integral) return static_cast<V>(0 - static_cast<uint64_t>(a));
        else return -a;
    }
    static V multiply(V a, V b) {
        if constexpr (integral) return static_cast<V>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
        else return a * b;
    }
    V divide(V a, V b) const {
        if constexpr (integral) return core::constant_quotient(a, b);
        else return int_mode_ ? std::trunc(a / b) : a / b;
    }

    t_front& f_;
    const std::string& type_;
    bool int_mode_;
};

}  // namespace

double t_front::parse_const_numerical_expr(const std::string& type) { return t_const_evaluator<double>(*this, type).sum(); }

int_64 t_front::parse_const_numerical_expr_i(const std::string& type) { return t_const_evaluator<int_64>(*this, type).sum(); }

}  // namespace norvi
