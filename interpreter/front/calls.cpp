// Calls of user functions, member functions and built-ins: the stack-2 call protocol, the
// argument list (positional or named, by value or by reference) with its checks and
// conversions, and the dereference chain after a user function's result.
#include "front.h"

namespace norvi {

using namespace norv;

bool t_front::is_member_function_call(int fn, const std::string& function_name) {
    if (fn < 0 || fn >= static_cast<int>(rd->gfunction_details.size()) || !details(fn).is_member_function) return false;
    return is_function_name("object:" + details(fn).member_of + ":" + function_name);
}

// One argument the callee has no parameter for, with the "," after it: the call's count of
// arguments counts it once, whatever tokens it holds.
void t_front::skip_call_argument() {
    int depth = 0;
    while (gcurr_tok != TOK_EOF) {
        if (depth == 0 && (gcurr_tok == TOK_COMMA || gcurr_tok == TOK_RPARENTHESIS)) break;
        if (gcurr_tok == TOK_LPARENTHESIS || gcurr_tok == TOK_LBRACKET || gcurr_tok == TOK_LBRACE) depth++;
        if (gcurr_tok == TOK_RPARENTHESIS || gcurr_tok == TOK_RBRACKET || gcurr_tok == TOK_RBRACE) depth--;
        next_token();
    }
    if (gcurr_tok == TOK_COMMA) next_token();
}

void t_front::skip_call_arguments() {
    int depth = 1;
    while (gcurr_tok != TOK_EOF) {
        if (gcurr_tok == TOK_LPARENTHESIS) depth++;
        if (gcurr_tok == TOK_RPARENTHESIS && --depth == 0) {
            next_token();
            return;
        }
        next_token();
    }
}

// call = "(" [arg {"," arg}] ")" [chain];  arg = [NAME "="] ["val" | "ref"] expr
std::string t_front::parse_function_call(int fn, std::string& function_name, bool& is_address, int held) {
    next_token();
    bool found = false;
    int callee = -1;
    if (fn >= 0 && fn < static_cast<int>(rd->gfunction_details.size()) && details(fn).is_member_function) {
        std::string member = "object:" + details(fn).member_of + ":" + function_name;
        callee = function_number_of(member, found);
        if (found) function_name = member;
    }
    if (!found) callee = function_number_of(function_name, found);
    if (!found) {
        semantic_error(258, "Function " + function_name + " has not been declared.");
        skip_call_arguments();
        return token_text_void;
    }
    if (!details(callee).is_member_function) gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    details(callee).has_been_called = true;
    int n = details(callee).number_of_function_arguments;
    int k = 0;
    while (gcurr_tok != TOK_RPARENTHESIS && gcurr_tok != TOK_EOF) {
        if (k < n)
            held += parse_call_argument(fn, function_name, callee, k) ? 1 : 0;
        else
            skip_call_argument();
        k++;
    }
    if (k != n)
        semantic_error(170, "Mismatch in function '" + function_name + "' argument count: declaration has " +
                                std::to_string(n) + " parameters but function call has " + std::to_string(k) +
                                " parameters.");
    std::string r = check_function_usage(function_name, callee, k);
    if (!details(callee).builtin_function && !function_has_been_defined(function_name))
        semantic_error(94, "Function " + function_name + " must be declared or defined before being called.");
    emit_call_instruction(callee, fn, function_name);
    if (held > 0) {
        gen_code(OP_RELEASE_HELD, "", "");
        last_ic().offset = held;
    }
    next_token();
    if (details(callee).builtin_function) return r;
    if (gcurr_tok != TOK_LBRACKET && gcurr_tok != TOK_DOT && gcurr_tok != TOK_LBRACE) return r;
    // A chain on the result may call again (`o.f().f()`): each call is a level.
    t_nesting level(*this);
    is_address = true;
    gen_code(OP_COPY_TO_ST3, "", r);
    gstack3_in_use = true;
    bool has_call = false;
    return parse_dereference(r, fn, "", is_address, has_call);
}

// An address a call receives that the instructions from `from` on reached through an array
// element or a link may lie in storage a call could free or move (an array's elements, a
// linked object's block): it is held from here until the call returns, so that releasing that
// storage meanwhile stops with a run-time error instead of leaving the callee writing into
// freed memory. An address reached so that lies elsewhere only costs the hold.
bool t_front::hold_if_in_storage(int from) {
    for (int k = from; k < ic_pos; k++) {
        short op = rd->ic[k].op;
        if (op == OP_RARRAY_DEREFERENCE || op == OP_PUSH_DEREFERENCE_0) {
            gen_code(OP_HOLD_ADDRESS, "", "");
            return true;
        }
    }
    return false;
}

bool t_front::parse_call_argument(int fn, const std::string& name, int callee, int k) {
    const t_function_argument& param = gfunction_arguments[callee][k];
    if (gcurr_tok == TOK_NAME && glookahead_tok == TOK_ASSIGN) {
        if (gcurr_token_text != param.name)
            semantic_error(411, "Function parameter variable name is not correct: '" + std::string(gcurr_token_text) +
                                    "' (expected '" + param.name + "').");
        next_token();
        next_token();
    }
    std::string p = param.type1;
    bool written_ref = false;
    // A built-in parameter declared "ref" receives the variable itself, as in compiled code.
    bool by_reference = param.is_ref || (!(is_simple_data_type(p) && p != token_text_binary) && !is_link_type(p));
    if (gcurr_tok == TOK_VAL) {
        by_reference = false;
        next_token();
    } else if (gcurr_tok == TOK_REF) {
        by_reference = true;
        written_ref = true;
        next_token();
    }
    // Brackets around a 'ref' argument only group it: ref (i) hands over i itself.
    int brackets = 0;
    for (; written_ref && gcurr_tok == TOK_LPARENTHESIS; ++brackets) next_token();
    // The callee could change a loop's variable through 'ref' as an assignment would.
    const std::string loop_name = written_ref && gcurr_tok == TOK_NAME &&
                                          (glookahead_tok == TOK_COMMA || glookahead_tok == TOK_RPARENTHESIS) &&
                                          is_loop_control(std::string(gcurr_token_text))
                                      ? std::string(gcurr_token_text)
                                      : "";
    const int start = ic_pos;
    std::string a = parse_expr(fn);
    const bool grouped = brackets > 0;
    for (; brackets > 0 && gcurr_tok == TOK_RPARENTHESIS; --brackets) next_token();
    const bool unclosed = brackets > 0 && (gcurr_tok == TOK_SEMICOLON || gcurr_tok == TOK_EOF);
    for (; unclosed && brackets > 0; --brackets) {
        check_for_expected_token(TOK_RPARENTHESIS, 90, "Expected ')' after an expression");
        next_token();
    }
    bool address = a.compare(0, 5, "addr ") == 0;
    // A bracketed group that more of an expression follows or ends is no variable: the refusal
    // says so, and the rest of the argument is passed over.
    if (grouped && !unclosed && (brackets > 0 || (gcurr_tok != TOK_COMMA && gcurr_tok != TOK_RPARENTHESIS &&
                                    gcurr_tok != TOK_SEMICOLON && gcurr_tok != TOK_EOF))) {
        address = false;
        for (int depth = brackets; gcurr_tok != TOK_EOF && gcurr_tok != TOK_SEMICOLON &&
                                   (depth > 0 || (gcurr_tok != TOK_COMMA && gcurr_tok != TOK_RPARENTHESIS));
             next_token())
            depth += gcurr_tok == TOK_LPARENTHESIS ? 1 : gcurr_tok == TOK_RPARENTHESIS ? -1 : 0;
    } else if (!loop_name.empty()) {
        semantic_error(174, "Loop control variable '" + loop_name + "' cannot be passed by 'ref' within its loop.");
    }
    bool held = false;
    // The option passes a variable by reference to a function written in Norv only, as compiled:
    // a built-in only reads a value it is not handed by `ref`, and by reference it would read it
    // when called, after the arguments that follow, and hold an element meanwhile.
    if (gdefault_to_by_reference && address && !details(callee).builtin_function) by_reference = true;
    if (written_ref && !address) semantic_error(385, "Expected a variable name for a 'ref' function parameter.");
    // A built-in changes only what it is handed by 'ref' or a binary value, which it always
    // receives itself; any other value it only reads. A file value is the exception: compiled
    // code takes it by address (fgets(ref f)), so one program serves both tools.
    const bool file_value = p == token_text_int && param.name == "file";
    if (written_ref && address && details(callee).builtin_function && !param.is_ref && p != token_text_binary &&
        !file_value && (is_simple_data_type(p) || is_link_type(p))) {
        semantic_error(385, "Parameter '" + param.name + "' of function '" + name +
                                "' is not declared 'ref': pass it without 'ref'.");
        by_reference = false;
    }
    auto large = [&](const std::string& t) {
        if (gshow_warnings && get_type_total_size(t) > 1000)
            syntax_warning(5, "Push of a large size variable onto the function call stack, will slow program execution.");
    };
    if (address) {
        std::string s = a.substr(5);
        if (by_reference) {
            if (!same_text(s, p) && !is_compatible_link_types(s, p) && !same_text(name, "array_index_size") &&
                !same_text(name, "array_number_of_dimensions")) {
                semantic_error(389, "Type of variable passed as a 'ref' parameter does not match the function definiton: "
                                    "expected a '" + p + "' type but received a '" + s + "' variable.");
            } else {
                check_function_parameter_type(s, name, callee, k, true);
                held = hold_if_in_storage(start);
                gen_code(OP_MOVE_SP_VALUE_TO_ST2, "", s);
            }
        } else {
            push_var_if_necessary(a);
            large(s);
            check_function_parameter_type(s, name, callee, k, true);
            gen_code(OP_SET_ST2_PTR_TO_SP, "", s);
        }
    } else {
        check_function_parameter_type(a, name, callee, k, true);
        large(a);
        if (!a.empty()) gen_code(OP_SET_ST2_PTR_TO_SP, "", a);
    }
    if (gcurr_tok != TOK_COMMA && gcurr_tok != TOK_RPARENTHESIS) {
        syntax_error(93, "Expected a ',' or ')' after function arguments.");
        return held;
    }
    if (gcurr_tok == TOK_COMMA) next_token();
    return held;
}

std::string t_front::check_function_parameter_type(const std::string& type1, const std::string& function_name, int f,
                                                   int k, bool add_conversion) {
    if (k >= details(f).number_of_function_arguments) {
        semantic_error(96, "Error in function " + function_name + " function call argument number " +
                               std::to_string(k + 1) + " is not defined.");
        return "";
    }
    std::string p = gfunction_arguments[f][k].type1;
    bool array_info =
        (same_text(function_name, "array_index_size") || same_text(function_name, "array_number_of_dimensions")) && k == 0;
    if (!check_types(p, type1)) {
        std::string s = type1, underlying;
        if (is_user_defined_type(s, underlying)) s = underlying;
        if (!same_text(function_name, "print") && !(array_info && is_resizable_array_type(s)))
            semantic_error(295, "Type error in function " + function_name + " function call argument number " +
                                    std::to_string(k + 1) + ", expected '" + p + "' but variable is of type '" + s + "'");
    }
    if (same_text(function_name, "print"))
        generate_conversion_to_string_if_necessary(type1);
    else if (!same_text(p, type1) && add_conversion && !(array_info && is_resizable_array_type(type1)))
        generate_type_conversion_if_necessary(type1, p, 1);
    return p;
}

std::string t_front::check_function_usage(const std::string& function_name, int f, int number_of_arguments) {
    int n = details(f).number_of_function_arguments;
    if (number_of_arguments != n)
        semantic_error(98, "Incorrect function usage, " + function_name + ", " + std::to_string(n) +
                               " arguments expected but " + std::to_string(number_of_arguments) + " supplied.");
    return details(f).return_variable_type;
}

// A function written in the language may do anything; a built-in only changes what it is
// handed: an argument by `ref`, a link, a binary, or an array, object or list (by address).
bool t_front::call_can_intervene(int callee) {
    const t_function_details& d = details(callee);
    if (!d.builtin_function) return true;
    for (int k = 0; k < d.number_of_function_arguments; k++) {
        const t_function_argument& a = gfunction_arguments[callee][k];
        if (a.is_ref || is_link_type(a.type1) || a.type1 == token_text_binary || !is_simple_data_type(a.type1))
            return true;
    }
    return false;
}

void t_front::emit_call_instruction(int callee, int current_fn, const std::string& name) {
    if (call_can_intervene(callee)) gintervening_calls++;
    const t_function_details& d = details(callee);
    gen_code(d.builtin_function ? OP_CALL_SYSTEM_FUNCTION : OP_CALL_USER_FUNCTION, "", "");
    t_ic& ic = last_ic();
    ic.function_being_called_number = static_cast<short>(callee);
    if (d.builtin_function) {
        ic.jump_call_address = d.builtin_function_number;
        ic.this_function_number = static_cast<short>(current_fn);
    }
    ic.return_variable_size = d.return_variable_size;
    ic.function_name = listing_name(name);
}

}  // namespace norvi
