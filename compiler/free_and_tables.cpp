// free of dynamic blocks, the function table, and calls of table functions by name and number.
#include <algorithm>

#include "stat_internal.h"

namespace norvc {
namespace {

// The runtime's table holds this many entries (MAX_FUNCTION_TABLE_ITEMS).
constexpr int64_t kRuntimeFunctionTableSize = 10000;

// `src`: the quoted source position of the statement, whose line its run-time errors name.
void write_runtime_error(Compile &c, const std::string &src, const std::string &condition, int64_t number,
                         const std::string &text, const std::string &extra = "\"\"") {
    write_output_text(c, condition);
    write_output_text(c, "\truntime_error( " + src + ", " + to_dec(number) + ", \"" + text + "\", " + extra + " );\n\n");
}

// "call_function" "(" NAME "," ... : the link variable, resolved and type-checked; returns its C text.
std::string parse_table_call_link(Compile &c, int64_t fn) {
    next_token_with_check(c, norv::TOK_LPARENTHESIS, 265, "Expected '(' after call_function.");
    next_token(c);
    std::string name = cur_text(c);
    std::string type1;
    bool is_global = false;
    check_var_declaration(c, fn, type1, name, is_global);
    if (c.scan.gshow_warnings) set_var_as_accessed(c, fn, is_global, name);
    std::string link;
    bool has_function_call = false;
    type1 = parse_aggregate_expression(c, type1, fn, name, has_function_call, link);
    if (!is_link_type(c, type1)) semantic_error(c, 267, "The argument passed to a 'call_function' must be a link type.");
    next_token_with_check(c, norv::TOK_COMMA, 268, "Expected ',' after call_function argument.");
    next_token(c);
    return link;
}

// The first lines of a table call's block: the link's address and the name or number (declared
// by `second`), each taken once, before the block's locals can hide the program's variables. The
// link comes first, as written, unless the second runs a call that could free or move the storage
// the link lies in: the link is then located after that call, as a chain after its indexes.
void write_table_call_operands(Compile &c, const std::string &link, const std::string &second,
                               const OperandMark &second_before) {
    const bool second_first = c.stat.intervening_calls != second_before.calls && reaches_storage(link);
    if (second_first) write_output_text(c, second);
    write_output_text(c, "_norvsys_unaligned_link *_norvsys_table_link = &" + link + ";");
    if (!second_first) write_output_text(c, second);
}

void expect_table_call_end(Compile &c) {
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 270, "Expected ')' after call_function.");
    next_token_with_check(c, norv::TOK_SEMICOLON, 271, "Expected ';' after call_function.");
    next_token(c);
}

}  // namespace

// free_stat = "free" reference ";": frees the block's contents and marks it freed. The block
// record stays, so another link to it is recognised as a link to freed data. A link whose
// reference runs a call or an increment is located once, so that they run once; the link is
// cleared before the block is released, since it may lie inside that block.
void parse_free_statement(Compile &c, int64_t fn) {
    next_token(c);
    if (cur_tok(c) != norv::TOK_NAME) {
        syntax_error(c, 300, "Expected a name after 'free'");
        return;
    }
    std::string link;
    const OperandMark before = mark_operand(c);
    std::string type1 = parse_variable_reference(c, fn, link);
    bool is_link = is_link_type(c, type1);
    if (!is_link) semantic_error(c, 256, "Expected a 'link' type as an argument.");
    if (is_link && c.stat.effects != before.effects)
        link = located_once(c, type1, link);
    const std::string src = quoted_src(c);
    const std::string value = reg_name("p", alloc_register_p(c));
    const std::string block = "((dyn_block *) " + value + ")";
    write_output_text(c, value + " = " + link + ";");
    write_runtime_error(c, src, "if (" + value + " == NULL)", 1130, "Attempt to free a data item with a link set to NULL_LINK.");
    // A tree's or node's handle (above the user address range) is no block: refused unread.
    write_runtime_error(c, src, "if ((long) " + value + " < 0)", 1141, "Corrupt memory.");
    write_runtime_error(c, src, "if (" + block + "->status == 2)", 1140, "Attempt to free a data item that has already been freed.");
    write_runtime_error(c, src, "if (" + block + "->status != 1)", 1141, "Corrupt memory.");
    // A running call may hold a member's address or run a member function on the object.
    write_output_text(c, "if (_norvsys_held_ref_count != 0) _norvsys_check_held_link( " + block + "->data_ptr, " + block +
                             "->block_size, " + src + " );");
    write_output_text(c, link + " = NULL;");
    int64 k = alloc_register_p(c);
    write_output_text(c, reg_name("p", k) + " = (char *) " + block + "->data_ptr;");
    std::string free_code;
    int64 pending = 0;
    if (is_link) free_data_type(c, get_link_destination_type(c, type1), k, free_code, pending);
    write_output_text(c, free_code);
    write_output_text(c, block + "->status = 2;");
    write_output_text(c, "_free( " + block + "->data_ptr );");
    write_output_text(c, block + "->data_ptr = NULL;");
    // The released block stays so that stale copies of the link are recognised; a chain through
    // its now unused size field keeps it reachable instead of lost.
    write_output_text(c, "{ static char *_norvsys_released_blocks = NULL; " + block +
                             "->block_size = (int_64) _norvsys_released_blocks; _norvsys_released_blocks = " + value +
                             "; }");
    check_for_expected_token(c, norv::TOK_SEMICOLON, 257, "Expected a ';'.");
    next_token(c);
}

namespace {

// A table call passes one link, the address of the caller's link variable: a function with any
// other parameters would read arguments that were never passed.
bool takes_one_link(Compile &c, const FunctionDetails &f) {
    const FunctionArgument *only = nullptr;
    for (const FunctionArgument &a : f.arguments) {
        if (a.name == "result" || a.name == "_norvsys_member_ptr") continue;
        if (only != nullptr) return false;
        only = &a;
    }
    return only != nullptr && !only->is_ref && is_link_type(c, only->type);
}

}  // namespace

// function_table_stat = "function_table" NAME { "," NAME } ";"
void parse_function_table_statement(Compile &c) {
    next_token(c);
    int64_t limit = std::min(c.scan.max_function_table_items_per_compile, kRuntimeFunctionTableSize);
    bool first = true;
    do {
        if (!first) next_token(c);
        first = false;
        if (cur_tok(c) != norv::TOK_NAME) {
            syntax_error(c, 265, "Expected a function name in a function table definition.");
            break;
        }
        std::string c_name = "_norv_" + cur_text(c);
        std::string shown = cleanup_function_error_message(c_name);
        if (FunctionDetails *f = find_function(c, c_name)) {
            if (!is_type(c, f->return_type, norv::TOK_VOID))
                semantic_error(c, 418, "Function table entry '" + shown + "' must have a return type of 'void'.");
            if (!takes_one_link(c, *f))
                semantic_error(c, 440, "Function table entry '" + shown + "' must take exactly one parameter of a link type.");
            if (int64_t(c.stat.gfunction_table_names.size()) >= limit)
                semantic_error(c, 1123, "Too many function table entries: at most " + to_dec(limit) + " are allowed.");
            else
                c.stat.gfunction_table_names.push_back(c_name);
            // The table's set-up names the function: it needs a prototype even where this module
            // only declares it and never calls it.
            f->is_called = true;
        } else {
            semantic_error(c, 333, "Function table entry '" + shown + "' is not recognised as a function name.");
        }
        next_token(c);
    } while (cur_tok(c) == norv::TOK_COMMA);
    check_for_expected_token(c, norv::TOK_SEMICOLON, 266, "Expected a ';' after a function table definition.");
    next_token(c);
}

// call_function_stat = "call_function" "(" NAME "," num_expr ")" ";"
void parse_call_table_function(Compile &c, int64_t fn) {
    // The statement's position, taken before its ";" is passed: its errors name its own line.
    const std::string src = quoted_src(c);
    std::string link = parse_table_call_link(c, fn);
    std::string name_text;
    bool is_an_expression = false;
    const OperandMark name_before = mark_operand(c);
    std::string type1 = parse_num_expr(c, fn, is_an_expression, name_text);
    if (!is_type(c, type1, norv::TOK_STRING))
        semantic_error(c, 269, "The function name of a 'call_function' function must be a string type.");
    expect_table_call_end(c);
    write_output_text(c, "{");
    write_table_call_operands(c, link, "char *_norvsys_table_name = (char *) (" + name_text + ");", name_before);
    write_output_text(c, "char function_name[1000];");
    write_output_text(c, "int found;");
    write_output_text(c, "int i;");
    write_output_text(c, "strcpy( function_name, \"_norv_\" );");
    // The name goes after the six-character prefix; a longer name stops in str_u32_to_u8.
    write_output_text(c, "str_u32_to_u8( &function_name[6], ((var *) _norvsys_table_name)->data.svalue, 994 );");
    write_output_text(c, "found = false;");
    write_runtime_error(c, src, "if (_norvsys_num_function_table_items == 0)", 1131,
                        "Function table has not been defined. Use the 'function_table' operator.");
    write_output_text(c, "else");
    write_output_text(c, "for (i=0; (! found) && i < _norvsys_num_function_table_items; i++)");
    write_output_text(c, "{");
    write_output_text(c, "if (strcmp( _norvsys_function_table_name[i], function_name ) == 0)");
    write_output_text(c, "{");
    write_output_text(c, "found = true;");
    write_output_text(c, "(*_norvsys_function_table_ptr[i])( _norvsys_table_link, " + src + " );");
    write_output_text(c, "}");
    write_output_text(c, "}");
    write_runtime_error(c, src, "if (! found)", 1132, "Table function not found", "function_name");
    write_output_text(c, "}");
}

// call_function_by_number_stat = "call_function_by_number" "(" NAME "," num_expr ")" ";"
// The number stays a 64-bit integer, so a large value is out of range rather than wrapped.
void parse_call_table_function_by_number(Compile &c, int64_t fn) {
    const std::string src = quoted_src(c);
    std::string link = parse_table_call_link(c, fn);
    std::string number;
    bool is_an_expression = false;
    const OperandMark number_before = mark_operand(c);
    std::string type1 = parse_num_expr(c, fn, is_an_expression, number);
    if (!is_int_type(c, type1))
        semantic_error(c, 269, "The function number of a 'call_function_by_number' function must be a int type.");
    expect_table_call_end(c);
    write_output_text(c, "{");
    write_table_call_operands(c, link, "long int _norvsys_table_number = " + number + ";", number_before);
    write_output_text(c, "long int function_number;");
    write_output_text(c, "function_number = _norvsys_table_number ;");
    write_runtime_error(c, src, "if (_norvsys_num_function_table_items == 0)", 1133,
                        "Function table has not been defined. Use the 'function_table' operator.");
    write_output_text(c, "else");
    write_runtime_error(c, src, "if (function_number < 0 || function_number >= _norvsys_num_function_table_items)", 1134,
                        "Function number is not within the defined functions.");
    write_output_text(c, "else");
    write_output_text(c, "(*_norvsys_function_table_ptr[ function_number ])( _norvsys_table_link, " + src + " );");
    write_output_text(c, "}");
}

}  // namespace norvc
