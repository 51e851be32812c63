// Control statements: while, do, repeat, for, switch and if, as labels and jumps.
#include "front.h"
#include "support.h"

namespace norvi {

using namespace norv;

// A condition or value: parse_expr (or parse_num_expr) and the push of its value.
std::string t_front::parse_value(int fn, bool num_level) {
    // The returned text is the type name of the pushed value, which callers compare with
    // token_text_bool, token_text_int and so on.
    return push_var_if_necessary(num_level ? parse_num_expr(fn) : parse_expr(fn));
}

// while = "while" "(" expr ")" stat
void t_front::parse_while_statment(int fn, bool in_void_function) {
    const t_source_place head = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 31, "Expected '(' after 'while'.");
    next_token();
    int top = new_label();
    // Placed before the condition, so the jump back at the end of the body evaluates the condition
    // again on each pass.
    gen_label(top);
    if (parse_value(fn, false) != token_text_bool)
        semantic_error(32, "Expected a boolean expression as the control condition of a 'while'.");
    int done = new_label();
    gen_jump(OP_JMP_FALSE, done);
    check_for_expected_token(TOK_RPARENTHESIS, 33, "Expected ')' after boolean expression.");
    next_token();
    parse_stat(fn, in_void_function);
    // The body has moved the current place on; the closing jump belongs to the 'while' word, whose
    // place was taken before its token was passed.
    t_emit_at at(*this, head);
    gen_jump(OP_JMP, top);
    gen_label(done);
}

// do = "do" stat "while" "(" expr ")" ";"
void t_front::parse_do_statment(int fn, bool in_void_function) {
    int top = new_label();
    // The body comes straight after this label and the test follows it, so the body runs at least
    // once. No exit label is needed: a false condition falls through.
    gen_label(top);
    next_token();
    parse_stat(fn, in_void_function);
    check_for_expected_token(TOK_WHILE, 238, "Expected 'while'.");
    // The jump back is tied to the closing 'while', where the test stands, not to the 'do'.
    const t_source_place test = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 239, "Expected '(' after 'while'.");
    next_token();
    if (parse_value(fn, false) != token_text_bool)
        semantic_error(32, "Expected a boolean expression as the control condition of a 'do' loop.");
    check_for_expected_token(TOK_RPARENTHESIS, 240, "Expected ')' after boolean expression.");
    next_token();
    t_emit_at at(*this, test);
    gen_jump(OP_JMP_TRUE, top);
    check_for_expected_token(TOK_SEMICOLON, 241, "Expected ';' after a 'do' loop.");
    next_token();
}

// repeat = "repeat" expr "times" stat
void t_front::parse_repeat_statment(int fn, bool in_void_function) {
    const t_source_place head = cur_place();
    next_token();
    int top = new_label();
    int done = new_label();
    if (parse_value(fn, false) != token_text_int)
        semantic_error(302, "Expected an int expression as the control condition of a 'repeat'.");
    // The count stays on the stack as the loop counter, hence the jump that does not pop. Testing
    // before the first pass makes a count of 0 or less skip the body.
    gen_jump(OP_JMP_LE_0_DONT_POP, done);
    gen_label(top);
    check_for_expected_token(TOK_TIMES, 303, "Expected 'times' after repeat expression.");
    next_token();
    parse_stat(fn, in_void_function);
    t_emit_at at(*this, head);
    gen_code(OP_ADD_CONST_TO_SP_ITEM, "", token_text_int);
    // Sets the operand of the instruction just generated, so no other code may be generated in
    // between. A count of 3 goes to 2, 1 and 0, giving three passes.
    last_ic().add_sp_item = -1;
    gen_jump(OP_JMP_LE_0_DONT_POP, done);
    // The counter has just been tested, so this returns to the body, past the test made on entry.
    gen_jump(OP_JMP, top);
    gen_label(done);
    // Both exits arrive at done with the counter still on the stack, so one discard after the
    // label serves them both.
    gen_discard(1);
}

// for = "for" "(" NAME "=" num_expr "to" num_expr ["step" num_expr] ")" stat
void t_front::parse_for_statement(int fn, bool in_void_function) {
    const t_source_place head = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 23, "Expected '(' after 'for'.");
    next_token();
    check_for_expected_token(TOK_NAME, 24, "Expected a variable name after 'for'.");
    std::string v(gcurr_token_text);
    // The names of the open loops are kept between colons, as in ":i:j:". Searching with both
    // colons keeps a loop over i from matching an outer loop over idx.
    if (gfor_control_variables.find(":" + v + ":") != std::string::npos)
        semantic_error(173, "Loop control variable '" + v + "' cannot be reused as a loop variable in an inner loop of the main loop.");
    gfor_control_variables += v + ":";
    std::string t;
    bool is_global = false;
    check_var_declaration(fn, t, v, is_global);
    if (gshow_warnings) set_var_as_accessed(fn, is_global, v);
    if (!is_numeric_type(t)) semantic_error(175, "Loop control variable must be a numeric type: '" + t + "'.");
    next_token();
    check_for_expected_token(TOK_ASSIGN, 25, "Expected a '=' after the 'for' variable name.");
    next_token();
    // The address goes under the start value, and OP_POP_VAR below uses the two to store it.
    gen_code_push_var_address(fn, v);
    std::string start = parse_value(fn, true);
    if (!is_numeric_type(start)) syntax_error(26, "Expected a numeric expression for 'from'.");
    else if (is_numeric_type(t)) generate_type_conversion_if_necessary(start, t, 1);
    gen_code(OP_POP_VAR, v, token_text_int);
    check_for_expected_token(TOK_TO, 27, "Expected a 'to' after the 'for' variable name: " + std::string(gcurr_token_text) + ".");
    next_token();
    // The limit and the step are computed once, ahead of the top label, and stay on the stack
    // while the loop runs; changing a variable used in them does not alter the loop.
    std::string end = parse_value(fn, true);
    if (!is_numeric_type(end)) syntax_error(28, "Expected a numeric expression for 'to'.");
    else if (is_numeric_type(t)) generate_type_conversion_if_necessary(end, t, 1);
    if (gcurr_tok == TOK_STEP) {
        next_token();
        std::string step = parse_value(fn, true);
        if (is_numeric_type(t)) generate_type_conversion_if_necessary(step, t, 1);
    } else if (t == token_text_double) {
        gen_code(OP_PUSH_CONST_DOUBLE, "1", token_text_double);
    } else if (t == token_text_decimal) {
        gen_code(OP_PUSH_CONST_DECIMAL, "1", token_text_decimal);
    } else {
        gen_code(OP_PUSH_CONST_INT, "1", token_text_int);
    }
    short kind = t == token_text_double ? FOR_LOOP_TYPE_DOUBLE : t == token_text_decimal ? FOR_LOOP_TYPE_DECIMAL
                                                                                         : FOR_LOOP_TYPE_INT;
    int top = new_label();
    int done = new_label();
    // Third value of the loop's stack frame, above the limit and the step. It is pushed before the
    // top label so that repeated passes do not push it again.
    gen_code_push_var_address(fn, v);
    gen_label(top);
    gen_jump(OP_FOR_LOOP_1, done);
    // Both loop instructions must carry the same kind, because it tells them the type of the
    // values on the stack.
    last_ic().itype = kind;
    check_for_expected_token(TOK_RPARENTHESIS, 29, "Expected a ')' after the 'for' statement.");
    next_token();
    parse_stat(fn, in_void_function);
    // The name is released once the body is parsed, so a following loop may use it again. Putting
    // back one colon keeps the list well formed: ":i:j:" without j is ":i:".
    gfor_control_variables = ni_sreplace(gfor_control_variables, ":" + v + ":", ":");
    t_emit_at at(*this, head);
    gen_jump(OP_FOR_LOOP_2, top);
    last_ic().itype = kind;
    gen_label(done);
    // Removes the limit, the step and the variable's address; it must match the number of values
    // pushed before the top label.
    gen_discard(3);
}

// switch = "switch" "(" expr ")" "{" {"case" expr {"," expr} ":" stat} ["default" ":" stat] "}"
void t_front::parse_switch_statment(int fn, bool in_void_function) {
    const t_source_place head = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 18, "Expected '(' after a switch.");
    next_token();
    // The switch value stays on the stack through the tests and the bodies until the discard after
    // the end label.
    std::string s = parse_value(fn, false);
    if (s.empty() || !is_simple_data_type(s)) semantic_error(234, "Switch expression must be a simple data type.");
    check_for_expected_token(TOK_RPARENTHESIS, 18, "Expected ')' after a switch condition.");
    next_token();
    check_for_expected_token(TOK_LBRACE, 18, "Expected '{' after a switch condition.");
    next_token();
    int eq = s == token_text_int ? OP_EQ_INT_JMP : s == token_text_double ? OP_EQ_DOUBLE_JMP
             : s == token_text_decimal ? OP_EQ_DECIMAL_JMP : s == token_text_bool ? OP_EQ_BOOL_JMP
                                                                                  : OP_EQ_STRING_JMP;
    // Relies on the OP_NEQ_..._JMP codes standing in the same order as the OP_EQ_..._JMP codes, so
    // that one distance fits them all; a new type must be added to both runs alike.
    int neq = eq + (OP_NEQ_INT_JMP - OP_EQ_INT_JMP);
    int end = new_label();
    while (gcurr_tok == TOK_CASE) {
        next_token();
        int body = new_label();
        int next_case = new_label();
        // A case with one value jumps past its body on inequality; several values jump
        // into the shared body on equality.
        int first_jump = -1;
        int values = 0;
        do {
            if (gcurr_tok == TOK_COMMA) next_token();
            std::string k = parse_value(fn, false);
            if (k != s && !(is_numeric_type(k) && is_numeric_type(s)))
                semantic_error(235, "Switch expression and case expression must be the same type or both be numeric.");
            // The comparison was chosen from the switch type, so the case value is brought to that
            // type first: an int case in a double switch is compared as a double.
            generate_type_conversion_if_necessary(k, s, 1);
            gen_jump(eq, body);
            // Index of the equality jump just generated, kept because the number of values is not
            // known until the list ends.
            if (first_jump < 0) first_jump = ic_pos_minus_1;
            values++;
        } while (gcurr_tok == TOK_COMMA);
        if (values == 1) {
            // For "case 1:" the jump is turned into "not equal, go to next_case" and the body
            // follows directly; the body label is then not placed.
            rd->ic[first_jump].op = static_cast<short>(neq);
            rd->ic[first_jump].jump_call_address = next_case;
        }
        check_for_expected_token(TOK_COLON, 18, "Expected ':' after 'case' conditions.");
        next_token();
        if (values > 1) {
            // For "case 1, 2:" two equality jumps lead to body, and this jump is reached only when
            // neither value matched.
            gen_jump(OP_JMP, next_case);
            gen_label(body);
        }
        parse_stat(fn, in_void_function);
        t_emit_at at(*this, head);
        // Leaves the switch after the body, so control does not fall through into the next case.
        gen_jump(OP_JMP, end);
        gen_label(next_case);
    }
    // Accepted only after the last case: a 'case' following the default meets the check for '}'
    // below.
    if (gcurr_tok == TOK_DEFAULT) {
        next_token();
        check_for_expected_token(TOK_COLON, 18, "Expected ':' after 'default'.");
        next_token();
        parse_stat(fn, in_void_function);
    }
    t_emit_at at(*this, head);
    // Matched cases, the default and a switch without a match meet here, before the discard, so
    // the switch value is removed once on each path.
    gen_label(end);
    gen_discard(1);
    check_for_expected_token(TOK_RBRACE, 236, "Expected '}' after a switch statement.");
    next_token();
}

// if = "if" "(" expr ")" stat ["else" stat]
void t_front::parse_if_statment(int fn, bool in_void_function) {
    const t_source_place head = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 18, "Expected '(' after an if.");
    next_token();
    if (parse_value(fn, false) != token_text_bool)
        semantic_error(19, "Expected a boolean expression as the control condition of an 'if'.");
    int skip = new_label();
    gen_jump(OP_JMP_FALSE, skip);
    check_for_expected_token(TOK_RPARENTHESIS, 20, "Expected ')' after an if expression.");
    next_token();
    parse_stat(fn, in_void_function);
    // An inner 'if' takes a following 'else' while its own statement is parsed, so an 'else'
    // belongs to the nearest 'if'.
    if (gcurr_tok == TOK_ELSE) {
        int end = new_label();
        {
            t_emit_at at(*this, head);
            // The jump must come before the skip label: a true condition passes over the else
            // part, while a false one lands just after this jump. The inner block ends the use of
            // the head's place before the else part is parsed.
            gen_jump(OP_JMP, end);
            gen_label(skip);
        }
        next_token();
        parse_stat(fn, in_void_function);
        t_emit_at at(*this, head);
        gen_label(end);
    } else {
        t_emit_at at(*this, head);
        gen_label(skip);
    }
}

}  // namespace norvi
