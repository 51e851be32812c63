// Scan loops: scan_list, scan_list_data and scan_list_keys over container types that
// declare <T>_first_item and <T>_next_item, and scan_db over the rows of a query result.
#include "front.h"
#include "support.h"

namespace norvi {

using namespace norv;

// Emits a call of the function found under key (a name or an "object:" member key). When it
// does not exist: with must_exist the process ends, otherwise the error was reported already.
void t_front::emit_call_by_name(const std::string& key, int current_fn, bool must_exist) {
    bool found = false;
    int number = function_number_of(key, found);
    if (!found) {
        if (must_exist) fe_fatal("Function " + key + " not found.");
        return;
    }
    // The mark lets post_parse_processing report error 397 when a user function is called here but
    // never gets a body; without it the missing body could go unreported.
    details(number).has_been_called = true;
    emit_call_instruction(number, current_fn, key);
}

// Checks the two iteration functions by name and signature before calls to them are emitted. For
// object_type "list" these are list_first_item, taking (type2, type_curr, bool), and
// list_next_item, taking (type_curr, bool); both must return bool. Parameters beyond the required
// ones are not looked at.
void t_front::check_scan_functions(const std::string& object_type, const std::string& type_curr,
                                   const std::string& type2) {
    std::string first = object_type + "_first_item", next = object_type + "_next_item";
    auto check = [&](const std::string& name, int result_error, std::initializer_list<std::pair<int, std::string>> params) {
        bool found = false;
        int f = function_number_of(name, found);
        // Leaves at once, because f indexes the function tables below and means nothing for an
        // undeclared name.
        if (!found) return semantic_error(340, "Function  '" + name + "()' has not been declared.");
        if (details(f).return_variable_type != token_text_bool)
            semantic_error(result_error, "Function must return a bool: '" + name + "'.");
        int k = 0;
        for (const auto& [error_number, required] : params) {
            // A parameter that was not declared counts as an empty type, so a function with too
            // few parameters gets the mismatch message instead of an index past the end.
            std::string declared = k < static_cast<int>(gfunction_arguments[f].size()) ? gfunction_arguments[f][k].type1 : "";
            if (declared != required)
                semantic_error(error_number, "Mismatch in function parameter " + std::to_string(k + 1) + " type: '" +
                                                 name + "', '" + declared + "' and '" + required + "'.");
            k++;
        }
    };
    check(first, 347, {{348, type2}, {391, type_curr}, {392, token_text_bool}});
    check(next, 393, {{394, type_curr}, {395, token_text_bool}});
}

// scan = keyword "(" NAME "in" NAME chain ["," BOOL] ")" stat
void t_front::parse_scan_statement(int fn, bool in_void_function, int kind) {
    std::string keyword = token_text[kind];
    // Taken before the keyword is consumed: once parse_stat has read the body, the reader stands
    // beyond it, and the code emitted after the body still needs the place of the statement.
    const t_source_place head = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 24, "Expected a '(' after '" + keyword + "'.");
    next_token();
    check_for_expected_token(TOK_NAME, 24, "Expected a variable name after '" + keyword + "'.");
    std::string v(gcurr_token_text), v_type;
    bool is_global = false;
    check_var_declaration(fn, v_type, v, is_global);
    next_token();
    check_for_expected_token(TOK_IN, 23, "Expected 'in' after '" + keyword + "'.");
    next_token();
    check_for_expected_token(TOK_NAME, 24, "Expected a variable name after '" + keyword + "'.");
    std::string container(gcurr_token_text), c_type;
    // This reuses is_global, so from here on it describes the container and no longer v. That is
    // why v is later pushed by name alone.
    check_var_declaration(fn, c_type, container, is_global);
    next_token();
    bool cursor = kind != TOK_SCAN_LIST;
    // The keyed and data forms keep a hidden link, the cursor, on the stack for the whole loop. It
    // has to be pushed before the argument list is opened, so that it lies beneath the arguments
    // and outlives each call.
    if (cursor) gen_code(OP_PUSH_CONST_LINK, "", "");
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    bool is_address = false, has_call = false;
    parse_aggregate_expression(c_type, is_global, fn, container, is_address, has_call);
    std::string t = c_type;
    gen_code(OP_MOVE_SP_VALUE_TO_ST2, "", token_text_link_to_general);
    std::string flag = "1";
    if (gcurr_tok == TOK_COMMA) {
        next_token();
        if (gcurr_tok == TOK_BOOLEAN_CONSTANT)
            flag = ni_scaseieq(std::string(gcurr_token_text), token_text_true) ? "1" : "0";
        else
            semantic_error(387, "Expected a boolean constant at the end of a '" + keyword + "'.");
        next_token();
    }
    // With a cursor, the item functions work on the container's item type: container type "list"
    // gives "list_item". A plain scan_list hands its own variable to them, so that variable's type
    // is the one to check.
    std::string item_type = cursor ? t + "_item" : v_type;
    if (kind == TOK_SCAN_LIST_DATA && !is_link_type(v_type))
        semantic_error(410, "Expected a link type for the first parameter to scan_list_data().");
    if (kind == TOK_SCAN_LIST_KEYS && v_type != token_text_string && v_type != token_text_int)
        semantic_error(410, "Expected a '" + token_text_string + "' or '" + token_text_int +
                                "' type for the first parameter to scan_list_keys().");
    check_scan_functions(t, item_type, t);
    // The item argument (the cursor slot, or the loop's variable) and the direction flag.
    auto item_and_flag = [&](const std::string& cursor_type) {
        // The cursor is the top stack slot whenever this runs, hence offset -1. The lambda serves
        // both the first and the next call, so the two get the same item and the same direction
        // flag, in the order check_scan_functions demands.
        if (cursor) {
            gen_code(OP_SET_ST2_PTR_TO_SP_OFFSET, "", cursor_type);
            last_ic().offset = -1;
        } else {
            gen_code_push_var_address(fn, v);
            gen_code(OP_MOVE_SP_VALUE_TO_ST2, "", token_text_link_to_general);
        }
        gen_code(OP_PUSH_CONST_BOOL, flag, token_text_bool);
        gen_code(OP_SET_ST2_PTR_TO_SP, "", token_text_bool);
    };
    item_and_flag(token_text_link_to_general);
    // The container address is already in the argument list, which makes the call
    // first_item(container, item, flag). The next_item call further down opens a new list and
    // passes item and flag without the container.
    emit_call_by_name(t + "_first_item", fn, false);
    int exit_label = new_label();
    int top = new_label();
    gen_jump(OP_JMP_NULL, exit_label);
    check_for_expected_token(TOK_RPARENTHESIS, 24, "Expected a ')' after '" + keyword + "'.");
    next_token();
    gen_label(top);
    // Each round copies the key or data link from the cursor's item into v. Without a cursor
    // nothing is copied, as the item functions were given the address of v itself.
    if (cursor) {
        gen_code_push_var_address(fn, v);
        gen_code(OP_PUSH_ADDR_SP_REL, "", "");
        // The address of v now lies on top of the cursor, so the cursor is one slot deeper than in
        // item_and_flag: -2 instead of -1.
        last_ic().offset = -2;
        gen_code(OP_PREP_FOR_MEMBER_FUNC_CALL, "", "");
        std::string member = kind == TOK_SCAN_LIST_DATA ? "get_data_ptr"
                             : v_type == token_text_string ? "get_key_s"
                                                           : "get_key_i";
        // A missing member function ends the process if no error has been reported so far; after
        // an earlier error the call is just left out, since the program will not run anyway.
        emit_call_by_name("object:" + t + "_item:" + member, fn, !gerror_occured);
        gen_code(OP_POP_VAR, "", "");
        last_ic().size = 1;
    }
    parse_stat(fn, in_void_function);
    t_emit_at at(*this, head);
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    item_and_flag("");
    emit_call_by_name(t + "_next_item", fn, false);
    gen_jump(OP_JMP_NULL, exit_label);
    gen_jump(OP_JMP, top);
    // Both exits, an empty container and the end of the items, arrive here with the cursor still
    // on the stack, so one discard after the label serves both.
    gen_label(exit_label);
    if (cursor) {
        gen_discard(1);
    }
}

// scan_db = "scan_db" "(" NAME "," expr "," NAME "," NAME ["," NAME] ")" stat
void t_front::parse_scan_db_statement(int fn, bool in_void_function) {
    static const char* const builtins[] = {"db_run_query", "db_query_num_rows", "db_get_row", "db_free_result"};
    const t_source_place head = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 354, "Expected a '(' after 'scan_db'.");
    next_token();
    // An operand as found by its single look-up; name, type and scope are kept because its address
    // is pushed several times, before and after the body.
    struct t_operand {
        std::string name, type;
        bool is_global = false;
    };
    auto operand = [&](int name_error, int type_error, int number, const std::string& required) {
        check_for_expected_token(TOK_NAME, name_error, "Expected a variable name after 'scan_db'.");
        t_operand o{std::string(gcurr_token_text), "", false};
        check_var_declaration(fn, o.type, o.name, o.is_global);
        set_var_as_accessed(fn, o.is_global, o.name);
        if (o.type != required)
            semantic_error(type_error, "Invalid type in parameter " + std::to_string(number) + " to scan_db(): " + o.type);
        return o;
    };
    // The operands were looked up once, above: an undeclared one is reported at the statement
    // only, not again on the line of the free after the loop. Its address is the one the
    // look-up would give; the program never runs.
    auto push_address = [&](const t_operand& o) {
        if (o.type.empty()) gen_code(OP_PUSH_ADDR_FUNCTION_PARAMETER, "", "");
        else gen_code_push_var_address(fn, o.name, &o.type, o.is_global);
    };
    t_operand q = operand(355, 359, 1, "db_query_result");
    // The address of the result variable goes on the stack before the arguments of db_run_query,
    // so that it lies beneath the returned value when OP_POP_VAR stores it.
    push_address(q);
    next_token();
    check_for_expected_token(TOK_COMMA, 357, "Expected a ',' after 'scan_db'.");
    next_token();
    // The query functions must be declared built-ins; without them no code can be emitted.
    for (const char* b : builtins) {
        bool found = false;
        int f = function_number_of(b, found);
        // A user function that merely has the right name is refused as well.
        if (!found || !details(f).builtin_function)
            semantic_error(258, std::string("Function ") + b + " has not been declared.");
    }
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    std::string text_type = parse_value(fn, false);
    gen_code(OP_SET_ST2_PTR_TO_SP, "", text_type);
    if (text_type != token_text_string)
        semantic_error(359, "Invalid type in parameter 2 to scan_db(): " + text_type);
    check_for_expected_token(TOK_COMMA, 360, "Expected a ',' after 'scan_db'.");
    next_token();
    t_operand r = operand(361, 362, 3, "db_row");
    next_token();
    check_for_expected_token(TOK_COMMA, 363, "Expected a ',' after 'scan_db'.");
    next_token();
    t_operand c = operand(364, 365, 4, "db_connection");
    next_token();
    t_operand n;
    bool listed = false;
    if (gcurr_tok == TOK_RPARENTHESIS) {
        // Without a fifth operand the row counter is a hidden local. The growing number in its
        // name keeps the counters of nested loops apart.
        n = t_operand{"+sys_var" + std::to_string(sys_var_number++), token_text_int, false};
        add_local_variable(fn, n.name, token_text_int, 1, true, false, 0, 0, 0, "");
    } else {
        check_for_expected_token(TOK_COMMA, 366, "Expected a ',' after 'scan_db'.");
        next_token();
        n = operand(367, 368, 5, token_text_int);
        // The list holds names between colons, so searching for ":n:" does not hit a longer name
        // such as "row_n". The name is appended with a closing colon only, which relies on the
        // list already ending in one.
        if (gfor_control_variables.find(":" + n.name + ":") != std::string::npos)
            semantic_error(173, "scan_db control variable '" + n.name + "' cannot be reused as a loop variable in an inner loop of the main loop.");
        gfor_control_variables += n.name + ":";
        listed = true;
        next_token();
    }
    auto push_arg = [&](const t_operand& o) {
        push_address(o);
        gen_code(OP_MOVE_SP_VALUE_TO_ST2, "", "");
    };
    // Sets the counter to 0 while the argument list of db_run_query is still open. The address and
    // the constant are both consumed by the store, so the query text stays in place as first
    // argument and the connection follows as second.
    push_address(n);
    gen_code(OP_PUSH_CONST_INT, "0", token_text_int);
    gen_code(OP_POP_VAR, "", token_text_int);
    push_arg(c);
    emit_call_by_name("db_run_query", fn, false);
    gen_code(OP_POP_VAR, "", "db_query_result");
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    push_arg(q);
    push_arg(c);
    emit_call_by_name("db_query_num_rows", fn, false);
    // The label comes after the row count has been fetched: the count is taken once and stays on
    // the stack as the loop's bound.
    int top = new_label();
    gen_label(top);
    push_address(n);
    gen_code(OP_PUSH_VAR, "", token_text_int);
    int done = new_label();
    // Leaves when the count is less than or equal to the counter. With 3 rows the body runs for 0,
    // 1 and 2 and the loop ends at 3; with no rows the body is skipped entirely.
    gen_jump(OP_POP_JMP_LE, done);
    push_address(r);
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    push_arg(q);
    push_arg(c);
    emit_call_by_name("db_get_row", fn, false);
    gen_code(OP_POP_VAR, "", "db_row");
    check_for_expected_token(TOK_RPARENTHESIS, 24, "Expected a ')' after 'scan_db'.");
    next_token();
    parse_stat(fn, in_void_function);
    // Done after the body, so that inner loops were refused the name. Replacing by a single colon
    // keeps the list well formed: ":i:n:" becomes ":i:".
    if (listed) gfor_control_variables = ni_sreplace(gfor_control_variables, ":" + n.name + ":", ":");
    t_emit_at at(*this, head);
    push_address(n);
    gen_code(OP_VAR_INC, "", "");
    last_ic().itype = VAR_INT;
    gen_jump(OP_JMP, top);
    gen_label(done);
    // Drops the row count that was kept beneath the loop.
    gen_discard(1);
    // The query result is released once the rows have been read, as compiled programs do.
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    push_arg(q);
    push_arg(c);
    emit_call_by_name("db_free_result", fn, false);
    bool found = false;
    int f = function_number_of("db_free_result", found);
    // The result of the release is not used, so whatever size the declaration gives it is taken
    // off the stack again, leaving the stack level as it was before the statement.
    if (found && details(f).return_variable_size > 0) {
        gen_discard(details(f).return_variable_size);
    }
}

}  // namespace norvi
