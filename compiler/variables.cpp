// `var` and `const` declarations, and the writer of a variable's C declaration and start value
// (used for globals here and for every local by pass 2).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "decl_util.h"
#include "scanner.h"
#include "stat.h"

namespace norvc {

using namespace declutil;
using namespace norv;

namespace {

// Trailing zeros of a fraction go, and a bare point with them: "2.500" is "2.5", "1.000e+19"
// "1e+19".
std::string without_trailing_zeros(std::string text) {
    const std::size_t exponent = text.find('e');
    std::string mantissa = text.substr(0, exponent);
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    return exponent == std::string::npos ? mantissa : mantissa + text.substr(exponent);
}

// A long double start value as the runtime's clong_double_to_string writes it: "%Le" for very large
// or very small magnitudes, else "%.18Lf" without trailing zeros (and without a bare point). Where
// those digits do not give the value back (1234567500000000000.0 is no 1.234568e+18), it is
// written with all the digits a long double needs.
std::string long_double_text(long double v) {
    char buffer[128];
    const long double magnitude = v < 0 ? -v : v;
    std::string text;
    if (v != 0 && (magnitude > 1e18L || magnitude < 1e-18L)) {
        std::snprintf(buffer, sizeof buffer, "%Le", v);
        text = buffer;
    } else {
        std::snprintf(buffer, sizeof buffer, "%.18Lf", v);
        text = without_trailing_zeros(buffer);
    }
    if (std::strtold(text.c_str(), nullptr) == v) return text;
    std::snprintf(buffer, sizeof buffer, "%.20Le", v);
    return without_trailing_zeros(buffer);
}

bool is_floating_type(const Compile &c, const std::string &t) {
    return t == c.scan.token_text_float || t == c.scan.token_text_double || t == c.scan.token_text_long_double;
}

bool is_true_text(const Compile &c, const std::string &text) {
    return strcasecmp(text.c_str(), c.scan.token_text_true.c_str()) == 0;
}

// A date, time or datetime start value: the literal's string-constant number.
std::string literal_value(Compile &c, TokenCode expected, int64 error_number, const char *message) {
    if (c.scan.gcurr_tok != expected) semantic_error(c, error_number, message);
    std::string value = c.scan.gcurr_token_text;
    next_token(c);
    return value;
}

// A decimal's start value as C text: a lone literal is read exactly, as it is in an expression;
// a constant expression is computed in long double and converted when the variable starts.
std::string decimal_initial_value(Compile &c) {
    const ScanState &s = c.scan;
    if (s.gcurr_tok == TOK_NUMBER && (s.glookahead_tok == TOK_SEMICOLON || s.glookahead_tok == TOK_COMMA)) {
        std::string text = s.gcurr_token_text;
        next_token(c);
        return decimal_literal_c_text(c, text);
    }
    return "_norvsys_conv_double_to_decimal( " + long_double_text(parse_const_numerical_expr_ld(c)) + " )";
}

// The start value after "=", by the variable's type.
std::string parse_initial_value(Compile &c, const std::string &type) {
    const ScanState &s = c.scan;
    if (is_int_type(c, type)) {
        // The smallest integer has no C literal of its own: 9223372036854775808 does not fit a long.
        const int64 v = parse_const_numerical_expr_i(c);
        return v == INT64_MIN ? "(-9223372036854775807L - 1)" : std::to_string(v);
    }
    if (type == s.token_text_decimal) return decimal_initial_value(c);
    if (is_floating_type(c, type)) return long_double_text(parse_const_numerical_expr_ld(c));
    if (type == s.token_text_string) return parse_const_string_expr_all(c);
    if (type == s.token_text_date) return literal_value(c, TOK_DATE_CONSTANT, 403, "Expected a date constant.");
    if (type == s.token_text_time) return literal_value(c, TOK_TIME_CONSTANT, 404, "Expected a time constant.");
    if (type == s.token_text_datetime) return literal_value(c, TOK_DATETIME_CONSTANT, 405, "Expected a datetime constant.");
    if (type == s.token_text_bool) {
        const bool is_constant = s.gcurr_tok == TOK_BOOLEAN_CONSTANT;
        if (!is_constant) semantic_error(c, 406, "Expected a boolean constant.");
        std::string value = is_constant && is_true_text(c, s.gcurr_token_text) ? "1" : "0";
        next_token(c);
        return value;
    }
    semantic_error(c, 402, "Initialisation not available for type '" + type + "'.");
    return "";
}

void check_variable_name(Compile &c, const std::string &name, int64 function_number) {
    DeclState &d = c.decl;
    if (is_type_name(c, name)) {
        semantic_error(c, 260, "'" + name + "' cannot be defined as a variable name because there is a type with the same name.");
    }
    if (is_const_name(c, name)) {
        semantic_error(c, 321, "Cannot define a variable with the name '" + name +
                                   "' because there is a constant defined with that name.");
    }
    if (is_function_name(c, "_norv_" + name)) {
        semantic_error(c, 323, "Cannot define a variable with the name '" + name +
                                   "' because there is a function defined with that name.");
    }
    if (d.in_function) {
        if (is_function_parameter(c, function_number, name)) {
            semantic_error(c, 56, "Cannot declare a local variable with the name '" + name +
                                      "' in this function because there is a function parameter with the same name.");
        }
        if (d.locals.count(local_variable_key(function_number, name)) != 0) {
            semantic_error(c, 135, "Cannot declare a local variable with the name '" + name +
                                       "' there is already a local variable with this name.");
        }
    } else if (d.globals.count(name) != 0) {
        semantic_error(c, 135, "Cannot declare a global variable with the name '" + name +
                                   "' there is already a global variable with this name.");
    }
}

// The storage and start code of a var-held or aggregate variable, appended to out.
void raw_storage_start(Compile &c, const std::string &type, const std::string &name, bool initialise,
                       const std::string &initial_value, int64 size, int64 k, std::string &out) {
    const ScanState &s = c.scan;
    const char *null_string = null_text_of(c, type);
    const std::string pos = "\"" + c_string_escape(s.gsource_file_id_txt) + "\"";
    if (null_string != nullptr) {
        out += "((var *) " + name + ")->var_type = VAR_EMPTY;";
        if (initialise) {
            out += "copy_var( (var *) " + name + ", (var *) _norvsys_str_const_" + s.gsmodule_name + "_" +
                   initial_value + ", " + pos + " );\n";
        } else if (s.ginitialise_variables) {
            out += "_norvsys_var_set_s_u32( (var *) " + name + ", " + null_string + ", true, " + pos + " );";
        }
        return;
    }
    if (type == s.token_text_binary) {
        out += empty_binary_start(name);
        return;
    }
    if (is_resizable_array_type(c, type)) {
        out += "((var *) " + name + ")->var_type = VAR_EMPTY;";
        return;
    }
    if (s.ginitialise_variables) {
        out += "_norvsys_register_p_" + std::to_string(k) + " = " + name + ";";
        int64 pos_inc = 0;
        init_data_type(c, type, k, out, pos_inc);
        return;
    }
    if (is_array_type(c, type)) {
        std::string work = type;
        const std::string element = array_element_type(c, work);
        if (is_numeric_type(c, element) || element == s.token_text_bool) return;
    }
    out += "memset( " + name + ", 0, " + std::to_string(size) + " ); \n";
}

// The current token as the name a declaration declares. A token that is no name is error
// `error_number` (the check leaves the token after it to be read again), and a keyword also
// `reserved_number` at it; then there is no name to declare and the result is false.
bool declared_name_token(Compile &c, int64 error_number, const char *text, int64 reserved_number,
                         const char *reserved_text) {
    const ScanState &s = c.scan;
    if (s.gcurr_tok == TOK_NAME) return true;
    const int64 item = s.gcurr_scan_item < 0 ? static_cast<int64>(s.gscan_item_list.size()) - 1 : s.gcurr_scan_item - 1;
    const std::string offered = s.gcurr_token_text;
    check_for_expected_token(c, TOK_NAME, error_number, text);
    if (!offered.empty() && is_reserved_word(c, offered))
        syntax_error_at_item(c, reserved_number, item, "'" + offered + reserved_text);
    return false;
}

// Where a declaration that lost its way stops: the start of the next top-level statement, a
// brace of a block or the end of the input, none of which it may take with it.
bool ends_lost_declaration(int64 tok) {
    return starts_top_level_statement(tok) || tok == TOK_OPEN_HASH || tok == TOK_LBRACE || tok == TOK_RBRACE ||
           tok == TOK_EOF;
}

// What is left of a declaration whose start value or end drew a report, up to the "," (when
// `at_comma`) or ";" after it, is passed over without a report of its own.
void pass_over_rest(Compile &c, bool at_comma) {
    while (c.scan.gcurr_tok != TOK_SEMICOLON && !(at_comma && c.scan.gcurr_tok == TOK_COMMA) &&
           !ends_lost_declaration(c.scan.gcurr_tok))
        next_token(c);
}

// After a name and its start value: "," (read past) or ";". False when the declaration ends at a
// token that belongs to what follows it (its ';' is missing), which is left there.
bool end_of_var_name(Compile &c, bool refused) {
    if (!refused && c.scan.gcurr_tok != TOK_COMMA && c.scan.gcurr_tok != TOK_SEMICOLON)
        syntax_error_in_place(c, 57, "Expected a ',' or ';' after a 'var' name");
    pass_over_rest(c, true);
    if (c.scan.gcurr_tok != TOK_COMMA) return c.scan.gcurr_tok == TOK_SEMICOLON;
    next_token(c);
    return true;
}

// The name of a const statement: no keyword, and no name a global, a type, a constant or a
// function already has.
void check_constant_name(Compile &c, const std::string &name) {
    if (is_reserved_word(c, name)) {
        syntax_error(c, 61, "'" + name + "' cannot be defined as a variable name it is a reserved word.");
        prev_token(c);
    }
    if (is_global_variable(c, -1, name)) {
        semantic_error(c, 316, "Cannot define a constant with the name '" + name +
                                   "' because there is a global variable with this name.");
    }
    if (is_type_name(c, name)) {
        semantic_error(c, 317, "Cannot define a constant with the name '" + name + "' because there is a type with this name.");
    }
    if (is_const_name(c, name)) {
        semantic_error(c, 149, "Cannot define a constant with the name '" + name +
                                   "' because there is already a constant defined with that name.");
    }
    if (is_function_name(c, "_norv_" + name)) {
        semantic_error(c, 323, "Cannot define a constant with the name '" + name +
                                   "' because there is a function defined with that name.");
    }
}

}  // namespace

void take_storage_room(Compile &c, FunctionDetails *frame, int64 size) {
    int64 &used = frame != nullptr ? frame->local_bytes : c.decl.global_bytes;
    const int64 limit = frame != nullptr ? kMaxLocalBytes : kMaxGlobalBytes;
    if (size >= limit - used) {
        semantic_error(c, kErrorArrayTooLarge, "Array size too large.");
        return;
    }
    used += size;
}

void write_variable_declaration(Compile &c, const std::string &type1, const std::string &variable_name,
                                bool in_function, bool is_extern, bool initialise_variable,
                                const std::string &initial_value, std::string &output_text1) {
    const ScanState &s = c.scan;
    output_text1.clear();
    const int64 size = get_type_total_size(c, type1);
    const int64 k = alloc_register_p(c);
    const std::string prefix = is_extern ? "extern " : "";
    if (is_link_type(c, type1)) {
        write_output_text(c, prefix + "char *" + variable_name + ";");
        if (in_function) write_output_text(c, variable_name + " = NULL;");
        return;
    }
    if (is_numeric_type(c, type1) || type1 == s.token_text_bool) {
        write_output_text(c, prefix + c_type_text(c, type1) + " " + variable_name + ";");
        if (!in_function) return;
        if (initialise_variable) {
            write_output_text(c, variable_name + " = " + initial_value + ";");
        } else if (s.ginitialise_variables) {
            write_output_text(c, variable_name + " = 0;");
        }
        return;
    }
    output_text1 = prefix + raw_storage_declaration(variable_name, size);
    if (in_function) raw_storage_start(c, type1, variable_name, initialise_variable, initial_value, size, k, output_text1);
}

// var_statement = "var" data_type NAME ["=" initial] { "," NAME ["=" initial] } ";"
void parse_variable_declaration(Compile &c, int64 current_function_number, bool is_extern) {
    DeclState &d = c.decl;
    next_token(c);
    int64 size = 0;
    const std::string type = parse_data_type(c, false, size, "");
    if (c.scan.gmemory_report && size > 152) {
        std::printf("%s,%lld,(bytes)\n", type.c_str(), static_cast<long long>(size));
    }
    while (c.scan.gcurr_tok != TOK_SEMICOLON && c.scan.gcurr_tok != TOK_EOF) {
        if (!declared_name_token(c, 54, "Expected the word 'array' or a name after a 'var'.", 55,
                                 "' cannot be defined as a variable name as it is a reserved word.")) {
            // Nothing is declared: the start value and the separator are read past as usual.
            next_token(c);
            const int64 reports = c.scan.errors_reported;
            if (c.scan.gcurr_tok == TOK_ASSIGN) {
                next_token(c);
                parse_initial_value(c, type);
            }
            if (!end_of_var_name(c, c.scan.errors_reported != reports)) return;
            continue;
        }
        const std::string name = c.scan.gcurr_token_text;
        if (is_reserved_word(c, name)) {
            syntax_error(c, 55, "'" + name + "' cannot be defined as a variable name as it is a reserved word.");
            prev_token(c);
        } else if (is_c_reserved_name(c, name, !d.in_function)) {
            semantic_error(c, kErrorNameReservedByC,
                           "'" + name + "' cannot be defined as a variable name because C or the runtime library uses it.");
        }
        check_variable_name(c, name, current_function_number);
        const SourcePlace declared = current_place(c);
        next_token(c);
        bool initialise = false;
        std::string initial_value;
        const int64 reports = c.scan.errors_reported;
        if (c.scan.gcurr_tok == TOK_ASSIGN) {
            next_token(c);
            initial_value = parse_initial_value(c, type);
            initialise = true;
        }
        // A variable declared extern has its storage in the module that defines it.
        if (!is_extern && (!d.in_function || d.current_function != nullptr))
            take_storage_room(c, d.in_function ? d.current_function : nullptr, size);
        if (d.in_function) {
            add_local_variable(c, current_function_number, name, type, size, false, initialise, initial_value, declared);
        } else {
            d.globals[name] = GlobalVariableDetails{name, type, is_extern, false, initialise, initial_value, size, declared};
            if (!is_extern) request_start_value_functions(c, type);
            d.number_of_global_variables++;
        }
        write_output_source_file_comment(c);
        if (!d.in_function) {
            std::string rest;
            write_variable_declaration(c, type, name, false, is_extern, false, "", rest);
            write_output_text(c, rest);
        }
        if (!end_of_var_name(c, c.scan.errors_reported != reports)) return;
    }
    check_for_expected_token(c, TOK_SEMICOLON, 58, "Expected ';' after a var statement.");
    next_token(c);
}

// const_statement = "const" type NAME "=" ["-"] value ";"
void parse_const_declaration(Compile &c) {
    const ScanState &s = c.scan;
    next_token(c);
    const std::string type = s.gcurr_token_text;
    if (!is_data_type(c, s.gcurr_tok, type)) {
        syntax_error(c, 59, "Expected a data type");
        prev_token(c);
    }
    next_token(c);
    const bool named = declared_name_token(c, 60, "Expected a name after a 'const'", 61,
                                           "' cannot be defined as a variable name it is a reserved word.");
    const std::string name = s.gcurr_token_text;
    if (named) check_constant_name(c, name);
    next_token(c);
    check_for_expected_token(c, TOK_ASSIGN, 62, "Expected a '=' after a 'const' name");
    next_token(c);
    const int64 reports = s.errors_reported;
    bool minus = false;
    if (s.gcurr_tok == TOK_SUBTRACT_MINUS) {
        minus = true;
        next_token(c);
        check_for_expected_token(c, TOK_NUMBER, 169, "Expected a number after 'const' '-'");
    }
    std::string value;
    bool found = false;
    if (type == s.token_text_bool) {
        const ConstantDetails *named = lookup_constant(c, s.gcurr_token_text, found);
        if (found && named->type == s.token_text_bool) {
            value = named->value;
        } else if (s.gcurr_tok == TOK_BOOLEAN_CONSTANT) {
            value = is_true_text(c, s.gcurr_token_text) ? "1" : "0";
        } else {
            // Any other token would silently become false.
            semantic_error(c, 406, "Expected a boolean constant.");
            value = "0";
        }
        next_token(c);
    } else if (is_int_type(c, type)) {
        const int64 v = parse_const_numerical_expr_i(c);
        value = std::to_string(minus ? static_cast<int64>(0 - static_cast<uint64_t>(v)) : v);  // wraps
    } else if (is_floating_type(c, type)) {
        const long double v = parse_const_numerical_expr_ld(c);
        value = long_double_text(minus ? -v : v);
    } else if (type == s.token_text_string) {
        value = parse_const_string_expr_all(c);
    } else {
        const ConstantDetails *named = lookup_constant(c, s.gcurr_token_text, found);
        value = found ? named->value : (minus ? "-" : "") + s.gcurr_token_text;
        next_token(c);
    }
    // One report for the value or for what stands in place of the ';', then on to the ';'.
    if (s.gcurr_tok != TOK_SEMICOLON) {
        if (s.errors_reported == reports) syntax_error_in_place(c, 63, "Expected a ';' after a 'const'");
        pass_over_rest(c, false);
    }
    if (named) add_constant(c, name, value, type);
    c.decl.num_constants++;
    if (s.gcurr_tok == TOK_SEMICOLON) next_token(c);
}

}  // namespace norvc
