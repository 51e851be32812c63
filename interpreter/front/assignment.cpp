// Variable addresses, dereference chains (links, casts, resizable and fixed array elements,
// members, member calls) and the assignments that store through them.
#include <algorithm>

#include "front.h"

namespace norvi {

using namespace norv;

void t_front::gen_code_push_var_address(int fn, const std::string& name) {
    gen_code_push_var_address(fn, name, nullptr, false);
}

// With declared (and is_global) as check_var_declaration gave them to the caller for this
// name, the declaration is not looked up again; without, or when it was not found (so that
// the error is counted as before), it is.
void t_front::gen_code_push_var_address(int fn, const std::string& name, const std::string* declared,
                                        bool declared_global) {
    if (fn >= 0 && fn < static_cast<int>(rd->gfunction_details.size()) && details(fn).is_member_function) {
        std::string item_type;
        int offset = 0;
        bool found = false;
        get_object_item_details(details(fn).member_of, name, item_type, offset, found, false);
        if (found) {
            gen_code(OP_PUSH_ADDR_FUNCTION_PARAMETER, "", "");
            last_ic().offset = details(fn).number_of_function_arguments + 1;
            if (offset != 0) {
                gen_code(OP_PUSH_CONST_INT, std::to_string(offset), token_text_int);
                gen_code(OP_ADD_TO_POINTER, "", "");
            }
            if (gshow_icode || gshow_execution_trace) last_ic().variable_name = name;
            return;
        }
    }
    std::string looked_up;
    bool is_global = declared_global;
    if (declared == nullptr || declared->empty()) {
        check_var_declaration(fn, looked_up, name, is_global);
        declared = &looked_up;
    }
    const std::string& type = *declared;
    // Each name is looked up once: a global, else a local, else a parameter (or a member).
    int op = OP_PUSH_ADDR_FUNCTION_PARAMETER;
    int offset = 0;
    if (is_global) {
        op = OP_PUSH_ADDR_GLOBAL_VAR;
        if (const t_global_variable* global = find_global(name)) offset = global->offset;
    } else if (const t_local_variable* local = gin_function ? find_local(fn, name) : nullptr) {
        op = OP_PUSH_ADDR_LOC_VAR;
        offset = local->offset;
    } else {
        offset = get_variable_offset(fn, name);
    }
    gen_code(op, "", type);
    last_ic().offset = offset;
    if (gshow_icode || gshow_execution_trace) last_ic().variable_name = name;
}

void t_front::parse_aggregate_expression(std::string& type, bool is_global, int fn, const std::string& name,
                                         bool& is_address, bool& has_function_call) {
    has_function_call = false;
    const int chain_start = ic_pos;
    gen_code_push_var_address(fn, name, &type, is_global);
    is_address = true;
    if (gcurr_tok == TOK_LBRACKET || gcurr_tok == TOK_DOT || gcurr_tok == TOK_LBRACE)
        parse_dereference(type, fn, name, is_address, has_function_call, chain_start);
}

// chain = { "[" indexes "]" | "." NAME ["(" args ")"] | ["{" link_type "}"] "." }
std::string t_front::parse_dereference(std::string& type, int fn, const std::string& name, bool& is_address,
                                       bool& has_function_call, int chain_start) {
    std::string t = type;
    // A member call holds its object when the chain in front of it reaches into storage; a chain
    // on a call's result starts here.
    const int held_from = chain_start < 0 ? ic_pos : chain_start;
    // Each link step is a level, as the compiler counts it (its C holds the step before it).
    t_nesting_steps link_steps(*this);
    while (gcurr_tok == TOK_LBRACKET || gcurr_tok == TOK_DOT || gcurr_tok == TOK_LBRACE) {
        std::string underlying;
        if (is_user_defined_type(t, underlying)) t = underlying;
        if (is_link_type(t)) {
            link_steps.deeper();
            if (!deref_link(t)) break;
            continue;
        }
        if (is_resizable_array_type(t) && gcurr_tok == TOK_LBRACKET) {
            deref_rarray(t, fn, chain_start);
            continue;
        }
        if (gcurr_tok == TOK_LBRACKET) {
            deref_fixed_array(t, fn, name, chain_start);
            continue;
        }
        if (gcurr_tok == TOK_DOT) {
            if (!deref_member(t, fn, is_address, has_function_call, held_from)) break;
            continue;
        }
        break;  // a "{" after a type that is no link
    }
    type = t;
    return t;
}

bool t_front::deref_link(std::string& t) {
    if (gcurr_tok == TOK_LBRACKET) {
        syntax_error(371, "A link variable cannot be immediately followed by a '['");
        return false;
    }
    if (gcurr_tok == TOK_LBRACE) {
        next_token();
        if (t != token_text_link_to_general)
            semantic_error(351, "Expected a 'link to general' variable for the '{' operator: '" + t + "'");
        int size = 0;
        t = parse_data_type(false, false, size, false, "", false);
        if (!is_link_type(t)) semantic_error(372, "Expected a link type for the '{' operator: '" + t + "'");
        check_for_expected_token(TOK_RBRACE, 373, "Expected '}'");
        next_token();
        // A cast reaches the linked value only through the '.' after its '}' (`g{link to t}..x`);
        // without it the chain ends at the cast, on the cast's line.
        if (gcurr_tok != TOK_DOT) {
            semantic_error(373, "Expected '.' after the '}' of a link cast.");
            return false;
        }
    }
    t = get_link_destination_type(t);
    gen_code(OP_PUSH_DEREFERENCE_0, "", "");
    last_ic().type_map = ni_make_type_map(token_text_link + " " + token_text_to + " " + t);
    next_token();
    return true;
}

// Where an index runs a call that could free or move the storage the chain so far reaches
// (`a[1].v[g()]`), the indexes run first and the chain is located after them: its instructions
// [chain_start, index_start) move after the indexes'. The index values then lie below the
// chain's address; the caller pushes copies of them above it and drops them after.
bool t_front::move_chain_after_indexes(int chain_start, int index_start, int calls_before) {
    if (chain_start < 0 || gintervening_calls == calls_before) return false;
    bool storage = false;
    for (int k = chain_start; k < index_start && !storage; k++)
        storage = rd->ic[k].op == OP_RARRAY_DEREFERENCE || rd->ic[k].op == OP_PUSH_DEREFERENCE_0;
    if (storage) std::rotate(rd->ic.begin() + chain_start, rd->ic.begin() + index_start, rd->ic.begin() + ic_pos);
    return storage;
}

// A copy of `slots` slots pushed on top, the first of them `offset` slots below the top.
void t_front::gen_push_copy(int offset, int slots) {
    gen_code(OP_PUSH_ADDR_SP_REL, "", "");
    last_ic().offset = offset;
    gen_code(OP_PUSH_VAR, "", "");
    last_ic().size = slots;
}

// The value on top stored over the lowest of the `slots` slots below it, and those dropped.
void t_front::gen_drop_below(int slots) {
    gen_code(OP_PUSH_ADDR_SP_REL, "", "");
    last_ic().offset = -(slots + 1);
    gen_push_copy(-2, 1);
    gen_code(OP_POP_VAR, "", "");
    last_ic().size = 1;
    gen_discard(slots);
}

// An index may hold another index, a level the nesting limit does not count: where a smaller
// stack could not hold the next levels, the run stops with the nesting report.
void t_front::check_index_stack_room() {
    if (!norv::limits::stack_room_left()) nesting_fatal(-1);
}

void t_front::deref_rarray(std::string& t, int fn, int chain_start) {
    check_index_stack_room();
    check_for_expected_token(TOK_LBRACKET, 277, "Expected '['.");
    next_token();
    const int index_start = ic_pos;
    const int calls_before = gintervening_calls;
    int count = 0;
    do {
        if (count > 0) next_token();
        std::string index = push_var_if_necessary(parse_num_expr(fn));
        if (index != token_text_int)
            semantic_error(280, "Expected an 'int' expression for the index size of a resizable array.");
        count++;
    } while (gcurr_tok == TOK_COMMA);
    check_for_expected_token(TOK_RBRACKET, 278, "Expected ']'");
    // The element is located, and a bad index reported, on the line of its "]", not on that of
    // whatever token follows it.
    const int close_line = cur_line();
    next_token();
    t = array_element_type(t);
    const bool indexes_first = move_chain_after_indexes(chain_start, index_start, calls_before);
    if (indexes_first) gen_push_copy(-(count + 1), count);
    gen_code(OP_PUSH_CONST_INT, std::to_string(count), token_text_int);
    gen_code(OP_RARRAY_DEREFERENCE, "", t);
    last_ic().line_number = close_line;
    if (indexes_first) gen_drop_below(count);
}

void t_front::pass_over_index() {
    int depth = 0;
    do {
        depth += gcurr_tok == TOK_LBRACKET ? 1 : gcurr_tok == TOK_RBRACKET ? -1 : 0;
        next_token();
    } while (depth > 0 && gcurr_tok != TOK_SEMICOLON && gcurr_tok != TOK_LBRACE && gcurr_tok != TOK_RBRACE &&
             gcurr_tok != TOK_EOF);
}

void t_front::deref_fixed_array(std::string& t, int fn, const std::string& name, int chain_start) {
    check_index_stack_room();
    if (!is_array_type(t)) {
        semantic_error(370, "Expected an array expression for '[' '" + t + "'");
        pass_over_index();
        return;
    }
    std::string array_type = t;
    int n = 0;
    int_64 elements = 1;
    std::vector<int_64> dims;
    get_array_details(array_type, n, elements, dims);
    next_token();
    const int index_start = ic_pos;
    const int calls_before = gintervening_calls;
    int k = 0;
    int_64 factor = 1;
    for (;;) {
        if (k > 0) next_token();
        std::string index = push_var_if_necessary(parse_num_expr(fn));
        if (index != token_text_int)
            semantic_error(246, "Expected an 'int' expression as an array index, index number " + std::to_string(k + 1));
        if (garray_bounds_checks && k < n) array_bounds_check(dims, k);
        if (k > 0) {
            factor = k <= n ? factor * dims[k - 1] : 1;
            if (factor > 1) {
                gen_code(OP_PUSH_CONST_INT, std::to_string(factor), token_text_int);
                gen_code(OP_MULT_INT, "", "");
            }
            gen_code(OP_ADD_INT, "", "");
        }
        k++;
        if (gcurr_tok != TOK_COMMA) break;
    }
    gen_code(OP_PUSH_CONST_INT, std::to_string(get_array_element_size(array_type)), token_text_int);
    gen_code(OP_MULT_INT, "", "");
    if (k != n) {
        std::string expected = n == 1 ? "Expected 1 index" : "Expected " + std::to_string(n) + " indexes";
        std::string received = k == 1 ? "received 1 index" : "received " + std::to_string(k) + " indexes";
        semantic_error(41, expected + " for variable '" + name + "' but " + received + " (array type = " + array_type + ").");
    }
    if (gcurr_tok != TOK_RBRACKET) syntax_error(42, "Expected ']' + ");
    next_token();
    t = array_element_type(array_type);
    const bool indexes_first = move_chain_after_indexes(chain_start, index_start, calls_before);
    if (indexes_first) gen_push_copy(-2, 1);
    gen_code(OP_ADD_TO_POINTER, "", "");
    if (indexes_first) gen_drop_below(1);
}

bool t_front::deref_member(std::string& t, int fn, bool& is_address, bool& has_function_call, int chain_start) {
    next_token();
    if (gcurr_tok != TOK_NAME)
        check_for_expected_token(TOK_NAME, 130, "Expected a name after '.': " + std::string(gcurr_token_text) + ", type: " + t);
    std::string member(gcurr_token_text);
    if (glookahead_tok == TOK_LPARENTHESIS) {
        has_function_call = true;
        next_token();
        bool held = hold_if_in_storage(chain_start);
        gen_code(OP_PREP_FOR_MEMBER_FUNC_CALL, "", "");
        if (!is_object_type_text(t)) {
            // Only an object has member functions: the call is passed over.
            semantic_error(352, "Attempting to access an object member on a simple data type: '" + t + "' , item '" +
                                    member + "'");
            next_token();
            skip_call_arguments();
            is_address = false;
            t = token_text_void;
            return false;
        }
        int n = object_number_of_text(t);
        std::string type_name;
        for (int k = 0; k < rd->gnum_user_defined_types; k++)
            if (rd->guser_defined_types[k].object_number == n) type_name = rd->guser_defined_types[k].type_name;
        std::string function_name = "object:" + type_name + ":" + member;
        is_address = false;
        t = parse_function_call(fn, function_name, is_address, held ? 1 : 0);
        return true;
    }
    std::string item_type;
    int offset = 0;
    bool found = false;
    get_object_item_details(t, member, item_type, offset, found, true);
    t = item_type;
    next_token();
    if (offset != 0) {
        gen_code(OP_PUSH_CONST_INT, std::to_string(offset), token_text_int);
        gen_code(OP_ADD_TO_POINTER, "", "");
    }
    return true;
}

void t_front::array_bounds_check(const std::vector<int_64>& dims, int index_number) {
    gen_code(OP_ARRAY_BOUNDS_CHECK, "", "");
    last_ic().array_index_size = dims[index_number];
    last_ic().error_text = std::to_string(index_number + 1);
}

// Where the right side of a store, or the location of its target, runs a call that can
// intervene, the right side runs first, to a value on the stack; then the target is located as
// things stand after it (its indexes, links and members, with their checks), and `op=` reads it
// then. Only `x = E` with x plain keeps the target's address first, which no program can tell
// apart. The target's instructions, emitted first, move after the right side's.
void t_front::parse_assignment_right_side(int fn, const std::string& name, const std::string& left_type,
                                          const t_store_target& target) {
    if (gcurr_tok == TOK_ASSIGN)
        parse_plain_assignment(fn, name, left_type, target);
    else
        parse_compound_assignment(fn, name, left_type, target);
}

namespace {

// Whether two instructions do the same: the same steps to the same place.
bool same_step(const t_ic& a, const t_ic& b) {
    return a.op == b.op && a.offset == b.offset && a.ivalue == b.ivalue && a.size == b.size &&
           a.push_flags == b.push_flags && a.array_index_size == b.array_index_size && a.type_map == b.type_map;
}

}  // namespace

// `x = x & ...` on a text x: x is read in place and, when the statement ends, the other texts
// are appended to it where it lies (OP_PUSH_VAR_BORROWED, OP_APPEND_UNDER), so that a text built
// by repeated appends costs linear time, whatever x is and whatever the right side calls. The
// machine tells at run time whether x still holds what was read. A plain local's append, and a
// plain variable's whose right side calls nothing that could change it, stay with the machine's
// own sharing (share_appended_texts).
bool t_front::gen_append_in_place(const std::string& left_type, const std::string& right_type,
                                  const t_store_target& target, int right_start, bool right_calls) {
    if (left_type != token_text_string || right_type != token_text_string) return false;
    if (last_concat.join != ic_pos - 1 || last_concat.first_read < right_start) return false;
    const int length = right_start - target.start;
    if (last_concat.first_read - right_start != length) return false;
    for (int k = 0; k < length; k++)
        if (!same_step(rd->ic[target.start + k], rd->ic[right_start + k])) return false;
    const bool plain_variable = target.plain && length == 1;
    if (plain_variable && (rd->ic[target.start].op == OP_PUSH_ADDR_LOC_VAR || !right_calls)) return false;
    const t_ic& join = rd->ic[ic_pos - 1];
    const int texts = join.op == OP_STRCONCAT ? 2 : join.str_concat_num_items;
    // Where nothing in the statement can intervene but something steps a counter or calls, the
    // target is located before the right side runs, as any such store locates it: its address
    // stays under the texts, and a copy of it goes on top for OP_APPEND_UNDER.
    const bool target_first = !right_calls && !target.calls && has_effects(target.start, ic_pos);
    rd->ic[last_concat.first_read].op = OP_PUSH_VAR_BORROWED;
    rd->ic.pop_back();
    ic_pos--;
    ic_pos_minus_1--;
    if (target_first)
        gen_push_copy(-(texts + 1), 1);
    else
        move_target_after_right_side(target, right_start);
    gen_code(OP_APPEND_UNDER, "", left_type);
    last_ic().str_concat_num_items = texts;
    if (target_first) gen_discard(1);
    return true;
}

// Whether the instructions [from, to) step a counter (`i++`, `--i`) or call a function.
bool t_front::has_effects(int from, int to) const {
    for (int k = from; k < to; k++) {
        const t_ic& in = rd->ic[k];
        if ((in.op == OP_PUSH_VAR && in.push_flags != 0) || in.op == OP_CALL_SYSTEM_FUNCTION ||
            in.op == OP_CALL_USER_FUNCTION || in.op == OP_CALL_TABLE_FUNCTION || in.op == OP_CALL_TABLE_FUNCTION_BY_NUMBER)
            return true;
    }
    return false;
}

// Arrays and objects (whose members may be arrays): not a simple value or a link.
bool t_front::can_hold_arrays(std::string type) const {
    std::string underlying;
    if (is_user_defined_type(type, underlying)) type = underlying;
    return !type.empty() && !is_simple_text(type) && !is_link_type(type);
}

void t_front::move_target_after_right_side(const t_store_target& target, int right_start) {
    std::rotate(rd->ic.begin() + target.start, rd->ic.begin() + right_start, rd->ic.begin() + ic_pos);
}

// assignment = "=" ("new" data_type | expr)
void t_front::parse_plain_assignment(int fn, const std::string& name, const std::string& left_type,
                                     const t_store_target& target) {
    std::string ignored;
    bool is_global = false;
    check_var_declaration(fn, ignored, name, is_global);
    if (gshow_warnings) set_var_as_accessed(fn, is_global, name);
    next_token();
    if (gcurr_tok == TOK_NEW) {
        if (!is_link_type(left_type)) {
            syntax_error(185, "'new' can only be applied to a link.");
            return;
        }
        std::string dest = get_link_destination_type(left_type);
        next_token();
        int size = 0;
        std::string made = parse_data_type(false, false, size, false, "", true);
        if (made != dest) semantic_error(374, "Type mismatch in 'new' operation: '" + dest + "' and '" + made + "'.");
        gen_code(OP_PUSH_NEW_ALLOC, "", dest);
        last_ic().type_map = ni_make_type_map(left_type);
        gen_code(OP_POP_VAR, "", token_text_int);
        check_for_expected_token(TOK_SEMICOLON, 180, "Expected a ';' after 'new'.");
        return;
    }
    const int right_start = ic_pos;
    const int calls_before = gintervening_calls;
    std::string r = parse_expr(fn);
    const bool right_first = (gintervening_calls != calls_before || target.calls) && !target.plain;
    // A value that can hold arrays, read from storage right before the store, is copied from
    // its address by the store itself, which sees a copy into itself.
    const bool from_address = !right_first && r.compare(0, 5, "addr ") == 0 && can_hold_arrays(r.substr(5));
    if (from_address) r.erase(0, 5);
    else push_var(r);
    if (is_link_type(r) && !is_link_type(left_type)) {
        semantic_error(235, "Link contents cannot be applied to an object type.");
    } else if (!is_link_type(r) && is_link_type(left_type)) {
        semantic_error(264, "A data object cannot be applied to a link.");
    } else {
        if (left_type == token_text_void) semantic_error(339, "Cannot assign a result value to a 'void' function.");
        if (!check_types(left_type, r))
            semantic_error(35, "Data types in an assignment expression must match or both be numeric: '" + left_type +
                                   "' and '" + r + "'.");
        generate_type_conversion_if_necessary(r, left_type, 1);
    }
    check_var_declaration(fn, ignored, name, is_global);
    if (gen_append_in_place(left_type, r, target, right_start, gintervening_calls != calls_before)) return;
    // The value that ran first lies under the target's address and is stored from there.
    if (right_first) move_target_after_right_side(target, right_start);
    gen_code(right_first ? OP_POP_VAR_UNDER : from_address ? OP_COPY_VAR : OP_POP_VAR, "", left_type);
    if (is_link_type(left_type) && left_type != token_text_link_to_general)
        last_ic().type_map = ni_make_type_map(left_type);
}

// compound = ("+=" | "-=" | "*=" | "/=" | "&=") num_expr
void t_front::parse_compound_assignment(int fn, const std::string& name, const std::string& left_type,
                                        const t_store_target& target) {
    int op = gcurr_tok;
    std::string op_text(gcurr_token_text);
    std::string ignored;
    bool is_global = false;
    check_var_declaration(fn, ignored, name, is_global);
    next_token();
    if (op == TOK_ASSIGN_STRCONCAT) {
        gen_code(OP_DUPLICATE, "", "");
        gen_code(OP_PUSH_VAR, "", left_type);
    }
    const int right_start = ic_pos;
    const int calls_before = gintervening_calls;
    std::string r = push_var_if_necessary(parse_num_expr(fn));
    if (op != TOK_ASSIGN_STRCONCAT && !is_numeric_type(r))
        semantic_error(155, "Data type of the expression on the right side of an " + op_text + " must be numeric.");
    generate_type_conversion_if_necessary(r, left_type, 1);
    // A plain variable's number is read by the operation itself, after the right side; its
    // text, and any other target, is located (and read) after it only when moved there.
    const bool right_first = (gintervening_calls != calls_before || target.calls) &&
                             (!target.plain || op == TOK_ASSIGN_STRCONCAT);
    if (right_first) {
        move_target_after_right_side(target, right_start);
        gen_push_copy(op == TOK_ASSIGN_STRCONCAT ? -3 : -2, 1);
    }
    int column = op == TOK_ASSIGN_INC ? 0 : op == TOK_ASSIGN_DEC ? 1 : op == TOK_ASSIGN_MULT ? 2 : op == TOK_ASSIGN_DIV ? 3 : 4;
    static const int table[3][4] = {
        {OP_PLUS_EQ_ADD_INT, OP_PLUS_EQ_SUBTRACT_INT, OP_PLUS_EQ_MULT_INT, OP_PLUS_EQ_DIV_INT},
        {OP_PLUS_EQ_ADD_DOUBLE, OP_PLUS_EQ_SUBTRACT_DOUBLE, OP_PLUS_EQ_MULT_DOUBLE, OP_PLUS_EQ_DIV_DOUBLE},
        {OP_PLUS_EQ_ADD_DECIMAL, OP_PLUS_EQ_SUBTRACT_DECIMAL, OP_PLUS_EQ_MULT_DECIMAL, OP_PLUS_EQ_DIV_DECIMAL}};
    int row = left_type == token_text_int ? 0 : left_type == token_text_double ? 1 : left_type == token_text_decimal ? 2 : -1;
    if (column == 4) {
        gen_code(OP_PLUS_EQ_CONCAT_STR, "", "");
    } else if (row >= 0) {
        gen_code(table[row][column], "", "");
        if (row == 0 && column == 3 && gshow_warnings) syntax_warning(0, "Integer division, fractional component truncated");
    }
    check_var_declaration(fn, ignored, name, is_global);
    if (op == TOK_ASSIGN_STRCONCAT) gen_code(OP_POP_VAR, "", left_type);
    if (right_first) gen_discard(1);
}

}  // namespace norvi
