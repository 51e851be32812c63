// Statement dispatch, blocks, call and variable statements, increments, setsize, free,
// function tables and calls through the function table.
#include "front.h"
#include "support.h"

namespace norvi {

using namespace norv;

// Turns statements into instructions in one pass, emitting code while the tokens are read.
// parse_stat picks a parser by the current token, and parse_block calls parse_stat again for the
// statements it holds. Statements that work on a variable go through parse_variable_chain, which
// resolves the name, emits code for its member and index chain and returns the type. That type is
// empty after an undeclared name and parsing still goes on, so later steps allow for it. Extra
// operands are written through last_ic, which has to follow the gen_code it belongs to.
bool t_front::is_loop_control(const std::string& name) const {
    // Whether ":name:" is in the list, found without building it.
    const std::string& list = gfor_control_variables;
    bool listed = false;
    // A hit counts only with a colon on both sides, so a name inside a longer one is passed over.
    // With the list ":idx:i:" and the name "i", the hit at 1 fails because 'd' follows it, and the
    // hit at 5 succeeds with colons at 4 and 6. The size test keeps the read after the name inside
    // the list.
    for (size_t at = list.find(name); at != std::string::npos && !listed; at = list.find(name, at + 1))
        listed = at > 0 && list[at - 1] == ':' && at + name.size() < list.size() && list[at + name.size()] == ':';
    return listed;
}

bool t_front::check_loop_control(const std::string& name) {
    if (!is_loop_control(name)) return false;
    semantic_error(174, "Loop control variable '" + name +
                            "' cannot have a value assigned to it by an assignment statement within its loop.");
    return true;
}

void t_front::parse_stat(int fn, bool in_void_function) {
    t_nesting level(*this);
    // The reset is put off until the next statement starts and is emitted only if the flag was
    // set, so a run of statements that leave the flag alone costs no extra instructions.
    if (gstack3_in_use) {
        gen_code(OP_RESET_ST3_POINTER, "", "");
        gstack3_in_use = false;
    }
    switch (gcurr_tok) {
        case TOK_NAME:
            // One token of lookahead separates a plain call from the other statements that begin
            // with a name. A call further along a chain, after a member or an index, starts as a
            // variable statement and is recognised there through has_call.
            if (glookahead_tok == TOK_LPARENTHESIS)
                parse_call_statement(fn);
            else
                parse_variable_statement(fn);
            return;
        case TOK_LBRACE: return parse_block(fn, in_void_function);
        // parse_block stops at its own '}' before calling parse_stat, so a '}' that arrives here
        // stands where a statement should begin.
        case TOK_RBRACE:
            syntax_error(408, "Too many closing '}' tokens.");
            return;
        // An empty statement emits nothing and only steps over its ';'.
        case TOK_SEMICOLON: return next_token();
        case TOK_INC:
        case TOK_DEC: return parse_prefix_increment(fn);
        case TOK_CALL_FUNCTION: return parse_call_table_function(fn, false);
        case TOK_CALL_FUNCTION_BY_NUMBER: return parse_call_table_function(fn, true);
        case TOK_DO: return parse_do_statment(fn, in_void_function);
        case TOK_FOR: return parse_for_statement(fn, in_void_function);
        case TOK_FREE: return parse_free_statement(fn);
        case TOK_FUNCTION_TABLE: return parse_function_table_statement();
        case TOK_IF: return parse_if_statment(fn, in_void_function);
        case TOK_REPEAT: return parse_repeat_statment(fn, in_void_function);
        case TOK_SCAN_LIST: return parse_scan_statement(fn, in_void_function, TOK_SCAN_LIST);
        case TOK_SCAN_LIST_DATA: return parse_scan_statement(fn, in_void_function, TOK_SCAN_LIST_DATA);
        case TOK_SCAN_LIST_KEYS: return parse_scan_statement(fn, in_void_function, TOK_SCAN_LIST_KEYS);
        case TOK_SCAN_DB: return parse_scan_db_statement(fn, in_void_function);
        case TOK_SETSIZE: return parse_setsize_statement(fn);
        case TOK_SWITCH: return parse_switch_statment(fn, in_void_function);
        case TOK_VAR: return parse_variable_declaration(fn);
        case TOK_WHILE: return parse_while_statment(fn, in_void_function);
        default: syntax_error(64, "Expected the start of a Norv statement.");
    }
}

// block = "{" {stat} "}"
void t_front::parse_block(int fn, bool in_void_function) {
    next_token();
    while (gcurr_tok != TOK_RBRACE && gcurr_tok != TOK_EOF) parse_stat(fn, in_void_function);
    // The loop above also stops at the end of the text, so an unclosed block ends in this error
    // instead of reading on. An empty block passes straight through.
    check_for_expected_token(TOK_RBRACE, 172, "Expected '}' after a statement list.");
    next_token();
}

// call_stat = NAME "(" args ")" ";"
void t_front::parse_call_statement(int fn) {
    // The name is taken before next_token moves the current token on to the '('.
    std::string name(gcurr_token_text);
    next_token();
    if (is_member_function_call(fn, name)) {
        gen_code(OP_PUSH_ADDR_FUNCTION_PARAMETER, "", "");
        // Parameter offsets run from 1 for the last parameter up to the number of parameters for
        // the first, so this is the slot just beyond the first one. In a function with two
        // parameters they sit at 2 and 1, and the slot pushed here is 3.
        last_ic().offset = details(fn).number_of_function_arguments + 1;
        gen_code(OP_PREP_FOR_MEMBER_FUNC_CALL, "", "");
    }
    bool is_address = false;
    std::string r = parse_function_call(fn, name, is_address);
    if (is_address) semantic_error(403, "Cannot dereference a stand-alone function call.");
    // The result of a stand-alone call is used by nothing, so its slots are dropped to leave the
    // stack as it was before the statement. An empty type counts as size 0, and size 0 emits no
    // discard.
    int size = r.empty() ? 0 : get_type_total_size(r);
    if (size > 0) {
        gen_discard(size);
    }
    next_token();
}

// The variable `name` (the current token) and its member and index chain: resolves the
// name, marks it accessed when asked, and refuses a write to a running loop's variable when
// asked. Returns the chain's type.
std::string t_front::parse_variable_chain(int fn, const std::string& name, bool mark_accessed, bool loop_check,
                                          bool& is_address, bool& has_call, bool* plain) {
    std::string type;
    bool is_global = false;
    check_var_declaration(fn, type, name, is_global);
    if (mark_accessed) set_var_as_accessed(fn, is_global, name);
    next_token();
    // Read right after the name and before the chain is parsed, since parse_aggregate_expression
    // moves the current token on. A plain target is the bare variable: in "a = 1;" the next token
    // is '=', while "a[2] = 1;" and "a.b = 1;" are not plain.
    if (plain) *plain = gcurr_tok != TOK_LBRACKET && gcurr_tok != TOK_DOT && gcurr_tok != TOK_LBRACE;
    // The result is not needed: the error has been reported, and the chain still has to be parsed
    // to reach the end of the statement.
    if (loop_check) check_loop_control(name);
    parse_aggregate_expression(type, is_global, fn, name, is_address, has_call);
    return type;
}

// var_stat = NAME chain (";" | "++" | "--" | assign_op expr ";")
void t_front::parse_variable_statement(int fn) {
    std::string name(gcurr_token_text);
    bool is_address = false, has_call = false;
    t_store_target target;
    // Marks where the code of the target chain begins, so it must be taken before
    // parse_variable_chain emits anything.
    target.start = ic_pos;
    const int calls_before = gintervening_calls;
    std::string t = parse_variable_chain(fn, name, true, true, is_address, has_call, &target.plain);
    // A changed counter means that code emitted for the chain, such as an index expression,
    // contains a call. The right side gets this in target together with the start position.
    target.calls = gintervening_calls != calls_before;
    switch (gcurr_tok) {
        case TOK_SEMICOLON: {
            // A chain that ends in an address leaves one slot on the stack whatever the size of
            // the variable, while a value leaves its full size. Either is dropped, because nothing
            // reads it.
            int size = is_address ? 1 : (t.empty() ? 0 : get_type_total_size(t));
            if (size > 0) {
                gen_discard(size);
            }
            next_token();
            // A chain alone is a statement only when it ran a call, which can have an effect of
            // its own; "a.b;" is refused.
            if (!has_call) syntax_error(301, "Value without a statement.");
            return;
        }
        case TOK_INC:
        case TOK_DEC: {
            bool inc = gcurr_tok == TOK_INC;
            if (!is_numeric_type(t))
                semantic_error(inc ? 151 : 152, std::string("Data type of a variable that has ") + (inc ? "++" : "--") +
                                                    " applied to it must be numeric.");
            if (!is_address) semantic_error(405, "Cannot apply '++' or '--' to a function return value.");
            gen_code(inc ? OP_VAR_INC : OP_VAR_DEC, "", "");
            // One opcode serves the numeric types, so the instruction has to carry which kind of
            // number it changes.
            last_ic().itype = number_kind(t);
            next_token();
            next_token();
            return;
        }
        case TOK_ASSIGN_INC:
        case TOK_ASSIGN_DEC:
        case TOK_ASSIGN_MULT:
        case TOK_ASSIGN_DIV:
            if (!is_numeric_type(t))
                semantic_error(153, "Data type on the left side of a '" + std::string(gcurr_token_text) + "' operation must be numeric.");
            // The arithmetic forms share the rest of the path with '=' and '&=', but only they
            // need a numeric left side. For '=' the types are left to parse_assignment_right_side,
            // which gets the type of the target.
            [[fallthrough]];
        case TOK_ASSIGN_STRCONCAT:
        case TOK_ASSIGN:
            if (gcurr_tok == TOK_ASSIGN_STRCONCAT && t != token_text_string)
                semantic_error(157, "Data type on the left side of an '&=' operation must be a string.");
            parse_assignment_right_side(fn, name, t, target);
            check_for_expected_token(TOK_SEMICOLON, 47, "Expected ';' after a statement.");
            next_token();
            return;
        default:
            if (!has_call) syntax_error(301, "Value without a statement.");
    }
}

// prefix = ("++" | "--") NAME chain ";"
void t_front::parse_prefix_increment(int fn) {
    // Remembered now, because the operator is gone from the current token by the time the
    // instruction is chosen.
    bool inc = gcurr_tok == TOK_INC;
    next_token();
    std::string name(gcurr_token_text);
    bool is_address = false, has_call = false;
    std::string t = parse_variable_chain(fn, name, true, true, is_address, has_call);
    if (!is_address) semantic_error(405, "Cannot apply '++' or '--' to a function return value.");
    if (!is_numeric_type(t))
        semantic_error(inc ? 151 : 152, std::string("Data type of a variable that has ") + (inc ? "++" : "--") +
                                            " applied to it must be numeric.");
    // The value of the expression is not used by a statement, so "++i;" emits the same instruction
    // as "i++;".
    gen_code(inc ? OP_VAR_INC : OP_VAR_DEC, "", "");
    last_ic().itype = number_kind(t);
    check_for_expected_token(TOK_SEMICOLON, 47, "Expected ';' after a statement.");
    next_token();
}

// The variable reference after "setsize" or "free": its address and dereference chain.
std::string t_front::parse_statement_target(int fn, int name_error, const std::string& name_text, int address_error,
                                            const std::string& keyword, std::string& name) {
    next_token();
    check_for_expected_token(TOK_NAME, name_error, name_text);
    name = gcurr_token_text;
    bool is_address = false, has_call = false;
    // The variable is marked as accessed only while warnings are shown, and the loop variable
    // check is off, since this is not an assignment.
    std::string t = parse_variable_chain(fn, name, gshow_warnings, false, is_address, has_call);
    if (!is_address) semantic_error(address_error, "Cannot apply '" + keyword + "' to a function return value.");
    return t;
}

// setsize = "setsize" NAME chain "<" num_expr {"," num_expr} ">" ";"
// A size that runs a call which could free or move the storage the array lies in runs first, as
// an index does (move_chain_after_indexes).
void t_front::parse_setsize_statement(int fn) {
    std::string name;
    // The positions before the target and before the sizes bound the code of the chain, which
    // move_chain_after_indexes may have to move as one piece.
    const int chain_start = ic_pos;
    std::string t = parse_statement_target(fn, 276, "Expected a 'resizable array' variable name.", 404, "setsize", name);
    std::string underlying;
    // A named type is replaced by what it stands for, so an array declared through a type name is
    // accepted too.
    if (is_user_defined_type(t, underlying)) t = underlying;
    if (!is_resizable_array_type(t)) semantic_error(338, "Expected a resizable array variable.");
    check_for_expected_token(TOK_LT, 277, "Expected '<'");
    next_token();
    const int size_start = ic_pos;
    const int calls_before = gintervening_calls;
    int count = 0;
    // At least one size is parsed, and count ends up as the number of sizes pushed. The comma is
    // stepped over at the top of the next pass.
    do {
        if (count > 0 && gcurr_tok == TOK_COMMA) next_token();
        std::string size_type = push_var_if_necessary(parse_num_expr(fn));
        if (size_type != token_text_int)
            semantic_error(280, "Expected an 'int' expression for the index size of a resizable array.");
        count++;
    } while (gcurr_tok == TOK_COMMA);
    check_for_expected_token(TOK_GT, 278, "Expected '>'");
    const bool sizes_first = move_chain_after_indexes(chain_start, size_start, calls_before);
    // With the sizes run first, the address lies on top of them, but the instruction needs them
    // above it. For two sizes the stack is s1 s2 address; copying 2 slots from -3 gives s1 s2
    // address s1 s2, the order the unmoved code leaves, with the original sizes still below.
    if (sizes_first) gen_push_copy(-(count + 1), count);
    gen_code(OP_PUSH_CONST_INT, std::to_string(count), token_text_int);
    // A wrong type has been reported but not stopped, so the element type is asked for only when
    // there is one.
    std::string element = is_resizable_array_type(t) ? array_element_type(t) : "";
    gen_code(OP_RARRAY_SETSIZE, "0", element);
    // Drops the first set of sizes, which stayed below the address while the copies were used.
    if (sizes_first) gen_discard(count);
    next_token();
    check_for_expected_token(TOK_SEMICOLON, 279, "Expected ';'");
    next_token();
}

// free = "free" NAME chain ";"
void t_front::parse_free_statement(int fn) {
    std::string name;
    std::string t = parse_statement_target(fn, 300, "Expected a name after 'free'", 406, "free", name);
    if (!is_link_type(t)) semantic_error(256, "Expected a 'link' type as an argument.");
    // After the error above the type may not be a link, and then the destination stays empty.
    std::string dest = is_link_type(t) ? get_link_destination_type(t) : "";
    // The block knows its own size, so the instruction needs none: a `link to general`, whose
    // target has no size, is freed like any other link.
    gen_code(OP_DEALLOC, name, "");
    last_ic().type1 = dest;
    check_for_expected_token(TOK_SEMICOLON, 257, "Expected a ';'.");
    next_token();
}

// function_table = "function_table" NAME {"," NAME} ";"
void t_front::parse_function_table_statement() {
    next_token();
    bool first = true;
    do {
        if (!first && gcurr_tok == TOK_COMMA) next_token();
        first = false;
        check_for_expected_token(TOK_NAME, 265, "Expected a function name in a function table definition.");
        std::string name(gcurr_token_text);
        bool found = false;
        int number = function_number_of(name, found);
        // An unknown name takes no place in the table, so the names after it move up by one. The
        // errors below, on return type and parameters, still add the entry.
        if (!found) {
            semantic_error(333, "Function table entry '" + name + "' is not recognised as a function name.");
        } else {
            if (details(number).return_variable_type != token_text_void)
                semantic_error(409, "Function table entry '" + name + "' must have a return type of 'void'.");
            // A table call passes one link: a function with any other parameters would read
            // slots that were never pushed.
            const std::vector<t_function_argument>& args = gfunction_arguments[number];
            // The size of args is tested before args[0] is read, so a function without parameters
            // does not reach past the end.
            const bool one_link = details(number).number_of_function_arguments == 1 && args.size() == 1 &&
                                  !args[0].is_ref && is_link_type(args[0].type1);
            if (!one_link)
                semantic_error(440, "Function table entry '" + name + "' must take exactly one parameter of a link type.");
            // A type map is made only when the parameter links to a definite type. For a link to
            // general, or a wrong parameter list, it stays empty.
            std::string map = one_link && args[0].type1 != token_text_link_to_general ? ni_make_type_map(args[0].type1) : "";
            // The counter runs on across statements: after a table of two names, the first name of
            // the next statement gets the index two above the first.
            int index = rd->gnum_function_table_items++;
            if (static_cast<int>(rd->gfunction_table.size()) <= index) rd->gfunction_table.resize(index + 1);
            rd->gfunction_table[index] = t_function_table_entry{name, number, 0, map};
        }
        next_token();
    } while (gcurr_tok == TOK_COMMA);
    check_for_expected_token(TOK_SEMICOLON, 266, "Expected a ';' after a function table definition.");
    next_token();
}

// call_table = ("call_function" | "call_function_by_number") "(" NAME "," num_expr ")" ";"
void t_front::parse_call_table_function(int fn, bool by_number) {
    // Taken while the keyword is still current, as the instruction at the end is emitted after the
    // ';' has been passed.
    const t_source_place call = cur_place();
    next_token();
    check_for_expected_token(TOK_LPARENTHESIS, 265, "Expected '(' after call_function.");
    next_token();
    std::string name(gcurr_token_text);
    std::string type;
    bool is_global = false;
    check_var_declaration(fn, type, name, is_global);
    if (gshow_warnings) set_var_as_accessed(fn, is_global, name);
    gen_code(OP_PUSH_SP_ONTO_ST2, "", "");
    gen_code_push_var_address(fn, name);
    if (!is_link_type(type)) semantic_error(267, "The argument passed to a 'call_function' must be a link type.");
    // An undeclared name leaves the type empty, so a link to general stands in and the instruction
    // still has a link type.
    gen_code(OP_PUSH_VAR, "", type.empty() ? token_text_link_to_general : type);
    gen_code(OP_SET_ST2_PTR_TO_SP, "", type.empty() ? token_text_link_to_general : type);
    next_token();
    check_for_expected_token(TOK_COMMA, 268, "Expected ',' after call_function argument.");
    next_token();
    // The two forms differ only in this operand and in the opcode: a name must be a string, a
    // number must be an int.
    std::string t = push_var_if_necessary(parse_num_expr(fn));
    if (!by_number && t != token_text_string)
        semantic_error(269, "The function name of a 'call_function' function must be a string type.");
    if (by_number && t != token_text_int)
        semantic_error(269, "The function number of a 'call_function_by_number' function must be a int type.");
    check_for_expected_token(TOK_RPARENTHESIS, 270, "Expected ')' after call_function.");
    next_token();
    check_for_expected_token(TOK_SEMICOLON, 271, "Expected ';' after call_function.");
    next_token();
    // The call stands under its own line, which its errors and the call stack name.
    t_emit_at at(*this, call);
    gen_code(by_number ? OP_CALL_TABLE_FUNCTION_BY_NUMBER : OP_CALL_TABLE_FUNCTION, by_number ? "0" : "", "");
}

}  // namespace norvi
