// Conditional and loop statements: if/else, while and do (with the iteration guard),
// repeat ... times, and for ... to ... step (with the loop-control list).
#include "stat_internal.h"

namespace norvc {
namespace {

// Every `while` and `do` loop counts its rounds unless checks are off or the threshold is 0.
bool has_iteration_guard(const Compile &c) {
    return c.scan.gruntime_checks && c.scan.ginfinite_loop_threshold != 0;
}

// The standard library is compiled with the toolchain, its loops guarded at the default count: a
// program's own :infinite_loop_threshold= never reaches them, so their report does not advise it.
void write_iteration_guard_check(Compile &c, const std::string &guard) {
    std::string advice = c.scan.gsmodule_name == "stdlib"
                             ? "A loop of the standard library counts at most 1,000,000 rounds, whatever the "
                               "program's options."
                             : "Set :infinite_loop_threshold=0 on compile to disable checking.";
    write_output_text(c, "if (" + guard + "<= 0)");
    write_output_text(c, "runtime_error( " + quoted_src(c) + ", 1129, \"Possible infinite loop. " + advice +
                             "\", \"\" );\n");
}

std::string parse_condition(Compile &c, int64_t fn, std::string &text) {
    bool is_an_expression = false;
    return parse_expr(c, fn, is_an_expression, text);
}

std::string parse_for_value(Compile &c, int64_t fn, std::string &text) {
    bool is_an_expression = false;
    return parse_num_expr(c, fn, is_an_expression, text);
}

void convert_to(Compile &c, const std::string &from, const std::string &to, std::string &text) {
    if (from != to && is_numeric_type(c, from)) generate_type_conversion_if_necessary(c, from, to, text);
}

// The four lines that decide, for a step computed at run time, whether the loop has ended.
void write_computed_step_test(Compile &c, const std::string &step, const std::string &done, const std::string &var,
                              const std::string &limit) {
    write_output_text(c, "if (" + step + " > 0)");
    write_output_text(c, done + " = " + var + " > " + limit + ";");
    write_output_text(c, "else");
    write_output_text(c, done + " = " + var + " < " + limit + ";");
}

struct ForStep {
    std::string literal;  // "1", "1L" or "-1L" for a literal step; empty for a computed one
    std::string reg;      // the register of a computed step
};

// The type a loop's limit and computed step are held in: a byte, short_int or medium_int variable
// counts towards a limit and by a step given as ints, so that a limit beyond its range is not cut
// to a number within it (300 is no byte's 44): the loop runs on to the end of the variable's range.
std::string counting_type(Compile &c, const std::string &var_type) {
    return is_int_type(c, var_type) ? c.scan.token_text_int : var_type;
}

// ["step" num_expr]: the int literals 1 and -1 count up and down; anything else is computed once
// (a decimal's text counts hundredths, so 0.01dc reads "1L" too).
ForStep parse_for_step(Compile &c, int64_t fn, const std::string &var_type) {
    if (cur_tok(c) != norv::TOK_STEP) return {"1", ""};
    next_token(c);
    std::string step;
    std::string step_type = parse_for_value(c, fn, step);
    if ((step == "1L" || step == "-1L") && is_int_type(c, step_type)) return {step, ""};
    if (!is_numeric_type(c, step_type)) semantic_error(c, 28, "Expected a numeric expression for 'step'.");
    std::string held_type = counting_type(c, var_type);
    convert_to(c, step_type, held_type, step);
    std::string reg = alloc_register_name(c, held_type);
    write_output_text(c, reg + " = " + step + ";");
    // A zero step would never end the loop.
    if (c.scan.gruntime_checks) {
        write_output_text(c, "if (" + reg + " == 0)");
        write_output_text(c, "\truntime_error( " + quoted_src(c) + ", 105, \"For loop cannot have a zero step size.\", \"\" );");
    }
    return {"", reg};
}

// The ends of the range of a for variable whose steps could wrap (the integer types and decimal,
// a count of hundredths), as C text; empty ends for the floating types.
struct RangeEnds {
    std::string max, min;
};

RangeEnds range_ends(Compile &c, const std::string &var_type) {
    const ScanState &s = c.scan;
    if (var_type == s.token_text_short_int) return {"32767", "(-32767 - 1)"};
    if (var_type == s.token_text_medium_int) return {"2147483647", "(-2147483647 - 1)"};
    if (var_type == s.token_text_byte) return {"127", "(-127 - 1)"};
    if (is_int_type(c, var_type) || is_type(c, var_type, norv::TOK_DECIMAL))
        return {"9223372036854775807L", "(-9223372036854775807L - 1)"};
    return {};
}

// Ends the loop, after its body, where the next step would carry the variable past the end of its
// range (so past the limit too, which lies within it): the step would wrap round to the other
// end, which passes the loop's test again, and the loop would never end. The variable keeps its
// last value.
void write_range_end_test(Compile &c, const std::string &var, const std::string &var_type, const ForStep &step) {
    RangeEnds ends = range_ends(c, var_type);
    if (ends.max.empty()) return;
    std::string past;
    if (!step.reg.empty()) {
        past = step.reg + " > 0 ? " + var + " > " + ends.max + " - " + step.reg + " : " + var + " < " + ends.min +
               " - " + step.reg;
    } else if (is_type(c, var_type, norv::TOK_DECIMAL)) {
        past = step.literal == "-1L" ? var + " < " + ends.min + " + VAR_DECIMAL_SCALE"
                                     : var + " > " + ends.max + " - VAR_DECIMAL_SCALE";
    } else {
        past = var + " == " + (step.literal == "-1L" ? ends.min : ends.max);
    }
    write_output_text(c, "if (" + past + ")");
    write_output_text(c, "\tbreak;");
}

std::string for_increment(Compile &c, const std::string &var, const std::string &var_type, const ForStep &step) {
    bool decimal = is_type(c, var_type, norv::TOK_DECIMAL);
    if (step.literal == "1") return decimal ? var + " += (1L * VAR_DECIMAL_SCALE);" : var + "++;";
    if (!step.literal.empty())
        return decimal ? var + " += (" + step.literal + "L * VAR_DECIMAL_SCALE);" : var + " += " + step.literal + "L;";
    return var + " += " + step.reg + ";";
}

}  // namespace

// if_stat = "if" "(" expr ")" stat [ "else" stat ]
void parse_if_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token(c);
    check_for_expected_token(c, norv::TOK_LPARENTHESIS, 18, "Expected '(' after an if.");
    next_token(c);
    std::string cond;
    std::string type1 = parse_condition(c, fn, cond);
    if (!is_type(c, type1, norv::TOK_BOOL))
        semantic_error(c, 19, "Expected a boolean expression as the control condition of an 'if'.");
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 20, "Expected ')' after an if expression.");
    write_output_text(c, "if (" + cond + ")");
    next_token(c);
    parse_nested_body(c, fn, in_void_function);
    if (cur_tok(c) == norv::TOK_ELSE) {
        write_output_text(c, "else");
        next_token(c);
        parse_nested_body(c, fn, in_void_function);
    }
}

// while_stat = "while" "(" expr ")" stat
void parse_while_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token_with_check(c, norv::TOK_LPARENTHESIS, 31, "Expected '(' after 'while'.");
    next_token(c);
    bool guarded = has_iteration_guard(c);
    std::string guard = guarded ? reg_name("i", alloc_register_i(c)) : "";
    std::string cond;
    std::string type1 = parse_condition(c, fn, cond);
    if (guarded)
        write_output_text(c, guard + " = " + to_dec(c.scan.ginfinite_loop_threshold) + ";\nwhile (--" + guard +
                                 " > 0 && (" + cond + "))");
    else
        write_output_text(c, "while (" + cond + ")");
    if (!is_type(c, type1, norv::TOK_BOOL))
        semantic_error(c, 32, "Expected a boolean expression as the control condition of a 'while'.");
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 33, "Expected ')' after boolean expression.");
    next_token(c);
    parse_nested_body(c, fn, in_void_function);
    if (guarded) write_iteration_guard_check(c, guard);
}

// do_stat = "do" stat "while" "(" expr ")" ";"
void parse_do_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token(c);
    bool guarded = has_iteration_guard(c);
    std::string guard;
    if (guarded) {
        guard = reg_name("i", alloc_register_i(c));
        write_output_text(c, guard + " = " + to_dec(c.scan.ginfinite_loop_threshold) + ";\n");
    }
    write_output_text(c, "do");
    write_output_text(c, "{");
    c.scan.indent_level++;
    parse_stat(c, fn, in_void_function);
    c.scan.indent_level--;
    check_for_expected_token(c, norv::TOK_WHILE, 238, "Expected 'while'.");
    next_token_with_check(c, norv::TOK_LPARENTHESIS, 239, "Expected '(' after 'while'.");
    next_token(c);
    std::string cond;
    std::string type1 = parse_condition(c, fn, cond);
    write_output_text(c, guarded ? "} while (--" + guard + " > 0 && (" + cond + "));" : "} while (" + cond + ");");
    if (!is_type(c, type1, norv::TOK_BOOL))
        semantic_error(c, 32, "Expected a boolean expression as the control condition of a 'do' loop.");
    if (guarded) write_iteration_guard_check(c, guard);
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 240, "Expected ')' after boolean expression.");
    next_token_with_check(c, norv::TOK_SEMICOLON, 241, "Expected ';' after a 'do' loop.");
    next_token(c);
}

// repeat_stat = "repeat" expr "times" stat
void parse_repeat_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token(c);
    std::string count;
    std::string type1 = parse_condition(c, fn, count);
    std::string reg = reg_name("i", alloc_register_i(c));
    write_output_text(c, reg + " = " + count + ";");
    write_output_text(c, "while (" + reg + "-- > 0)");
    write_output_text(c, "{");
    c.scan.indent_level++;
    if (!is_int_type(c, type1))
        semantic_error(c, 302, "Expected an int expression as the control condition of a 'repeat'.");
    check_for_expected_token(c, norv::TOK_TIMES, 303, "Expected 'times' after repeat expression.");
    next_token(c);
    parse_stat(c, fn, in_void_function);
    c.scan.indent_level--;
    write_output_text(c, "}");
}

// for_stat = "for" "(" NAME "=" num_expr "to" num_expr ["step" num_expr] ")" stat
void parse_for_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token_with_check(c, norv::TOK_LPARENTHESIS, 23, "Expected '(' after 'for'.");
    // Where no name stands (a keyword, as in 'for (while = 1 to 3)'), the check reads on from the
    // token after it, which is no variable either: nothing is looked up, so that the missing name
    // is the one report.
    const bool named = lookahead_tok(c) == norv::TOK_NAME;
    next_token_with_check(c, norv::TOK_NAME, 24, "Expected a variable name after 'for'.");
    std::string name = named ? cur_text(c) : std::string();
    std::string var_type;
    if (named) {
        if (loop_control_has(c, name))
            semantic_error(c, 173, "Loop control variable '" + name +
                                       "' cannot be reused as a loop variable in an inner loop of the main loop.");
        loop_control_enter(c, name);
        bool is_global = false;
        check_var_declaration(c, fn, var_type, name, is_global);
        if (c.scan.gshow_warnings) set_var_as_accessed(c, fn, is_global, name);
        if (!is_numeric_type(c, var_type))
            semantic_error(c, 175, "Loop control variable '" + name + "' must be a numeric type.");
    }
    std::string var = plain_variable_text(c, fn, name, var_type);
    next_token_with_check(c, norv::TOK_ASSIGN, 25, "Expected a '=' after the 'for' variable name.");
    next_token(c);

    std::string from;
    std::string from_type = parse_for_value(c, fn, from);
    if (!is_numeric_type(c, from_type)) syntax_error(c, 26, "Expected a numeric expression for 'from'.");
    convert_to(c, from_type, var_type, from);
    write_output_text(c, var + " = " + from + ";");
    check_for_expected_token(c, norv::TOK_TO, 27, "Expected a 'to' after the 'for' variable name.");
    next_token(c);

    // A single-token limit is read again at every test; any other limit is evaluated once.
    bool single_token = lookahead_tok(c) == norv::TOK_RPARENTHESIS || lookahead_tok(c) == norv::TOK_STEP;
    std::string limit;
    std::string limit_type = parse_for_value(c, fn, limit);
    std::string held_type = counting_type(c, var_type);
    convert_to(c, limit_type, held_type, limit);
    if (!single_token) {
        std::string reg = alloc_register_name(c, held_type);
        write_output_text(c, reg + " = " + limit + ";");
        limit = reg;
    }
    if (!is_numeric_type(c, limit_type)) syntax_error(c, 28, "Expected a numeric expression for 'to'.");

    ForStep step = parse_for_step(c, fn, var_type);
    std::string done;
    if (step.literal == "1" || step.literal == "1L") {
        write_output_text(c, "while (" + var + " <= " + limit + ")");
    } else if (step.literal == "-1L") {
        write_output_text(c, "while (" + var + " >= " + limit + ")");
    } else {
        done = reg_name("b", alloc_register_b(c));
        write_computed_step_test(c, step.reg, done, var, limit);
        write_output_text(c, "while (! " + done + ")");
    }
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 29, "Expected a ')' after the 'for' statement.");
    next_token(c);
    write_output_text(c, "{");
    c.scan.indent_level++;
    parse_stat(c, fn, in_void_function);
    write_range_end_test(c, var, var_type, step);
    write_output_text(c, for_increment(c, var, var_type, step));
    if (!done.empty()) write_computed_step_test(c, step.reg, done, var, limit);
    c.scan.indent_level--;
    write_output_text(c, "}");
    if (named) loop_control_leave(c, name);
}

}  // namespace norvc
