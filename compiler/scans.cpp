// Scan loops: scan_list, scan_list_data and scan_list_keys over a container type T (through the
// functions <T>_first_item and <T>_next_item that the program or the standard library declares),
// and scan_db over the rows of a query result (through the database binding).
#include <cctype>

#include "stat_internal.h"

namespace norvc {
namespace {

// Parses the scan statements and writes the C loops they stand for, straight to the output while
// the source is being read. The three container forms share ContainerScan, which parses the head,
// checks the types and the two walk functions, writes the opening of a do loop, lets parse_stat
// handle the body, then writes the closing test. The database form runs a query and counts its
// rows down in a while loop. In both, the opening has to be written before parse_stat and the
// closing after it, and the token cursor, indent level and output in the shared Compile state
// carry the work from step to step.
enum class ScanKind { list, data, keys };

const char *scan_keyword(ScanKind k) {
    return k == ScanKind::list ? "scan_list" : k == ScanKind::data ? "scan_list_data" : "scan_list_keys";
}

// Compares byte by byte. The size test comes first, so b[i] stays in range, and the casts to
// unsigned char matter because std::tolower is undefined for negative values other than EOF.
bool equals_ignoring_case(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Positions count from 1. Position 0 or one past the last parameter gives the empty text, so with
// two parameters, position 3 yields "" and check_parameter reports a missing parameter as an
// ordinary type mismatch.
std::string parameter_type(const FunctionDetails &f, size_t position) {
    return position >= 1 && position <= f.arguments.size() ? f.arguments[position - 1].type : "";
}

// Types are compared as exact text. The last argument only picks the wording: for a bool the
// message ends "'int' and 'bool'.", otherwise "'int' and variable type is 'x'.".
void check_parameter(Compile &c, const FunctionDetails &f, size_t position, const std::string &expected,
                     bool expected_is_bool) {
    std::string actual = parameter_type(f, position);
    if (actual == expected) return;
    std::string text = "Mismatch in function parameter " + to_dec(int64_t(position)) + " type: '" + f.function_name +
                       "', '" + actual + "' and ";
    semantic_error(c, 348, text + (expected_is_bool ? "'" + expected + "'." : "variable type is '" + expected + "'."));
}

// Both functions of the container type must exist with the expected signatures.
void check_scan_functions(Compile &c, const std::string &object_type, const std::string &item_type,
                          const std::string &type2) {
    // The keyword file supplies the spelling of bool, so the signature test follows the language
    // the program is written in.
    const std::string bool_text = kw(c, norv::TOK_BOOL);
    FunctionDetails *first = find_function(c, "_norv_" + object_type + "_first_item");
    FunctionDetails *next = find_function(c, "_norv_" + object_type + "_next_item");
    // Both lookups are reported on their own, so one missing function does not hide a fault in the
    // other. The signature tests below run only for a function that was found, since they
    // dereference it.
    if (!first) semantic_error(c, 340, "Function  '_norv_" + object_type + "_first_item()' has not been declared.");
    if (!next) semantic_error(c, 340, "Function  '_norv_" + object_type + "_next_item()' has not been declared.");
    if (first) {
        if (first->return_type != bool_text)
            semantic_error(c, 347, "Function must return a bool: '" + first->function_name + "'.");
        check_parameter(c, *first, 1, type2, false);
        check_parameter(c, *first, 2, item_type, false);
        check_parameter(c, *first, 3, bool_text, true);
    }
    if (next) {
        if (next->return_type != bool_text)
            semantic_error(c, 347, "Function must return a bool: '" + next->function_name + "'.");
        check_parameter(c, *next, 1, item_type, false);
        check_parameter(c, *next, 2, bool_text, true);
    }
}

// The generated C calls these functions by name although the program's source never does, so the
// call is recorded here. Gives null when the function is not declared.
FunctionDetails *mark_called(Compile &c, const std::string &c_name) {
    FunctionDetails *f = find_function(c, c_name);
    if (f) f->is_called = true;
    return f;
}

struct ContainerScan {
    Compile &c;
    int64_t fn;
    ScanKind kind;
    // item and container hold C text, while item_type and container_type hold type names of the
    // language. The flag is the text "1" unless the statement ends with a boolean constant that is
    // not true.
    std::string item, item_type, container, container_type, flag = "1";
    // Filled by write_head and used again by write_tail, so the head must be written first. p
    // stays empty for scan_list, and s is set only for scan_list_keys.
    std::string b, p, s;  // register names

    ContainerScan(Compile &c_, int64_t fn_, ScanKind kind_) : c(c_), fn(fn_), kind(kind_) {}

    std::string kw_text() const { return scan_keyword(kind); }

    void parse_head() {
        next_token_with_check(c, norv::TOK_LPARENTHESIS, 24, "Expected a '(' after '" + kw_text() + "'.");
        next_token_with_check(c, norv::TOK_NAME, 24, "Expected a variable name after '" + kw_text() + "'.");
        std::string item_name = cur_text(c);
        bool is_global = false;
        check_var_declaration(c, fn, item_type, item_name, is_global);
        item = plain_variable_text(c, fn, item_name, item_type);
        next_token_with_check(c, norv::TOK_IN, 23, "Expected 'in' after '" + kw_text() + "'.");
        next_token_with_check(c, norv::TOK_NAME, 24, "Expected a variable name after '" + kw_text() + "'.");
        std::string container_name = cur_text(c);
        check_var_declaration(c, fn, container_type, container_name, is_global);
        next_token(c);
        // container_type goes in as the declared type of the first name and comes back as the type
        // the whole chain ends at. That final type is what the walk functions are named after.
        bool has_function_call = false;
        // The container is passed as what its reference designates, chain included.
        container_type = parse_aggregate_expression(c, container_type, fn, container_name, has_function_call, container);
        if (cur_tok(c) == norv::TOK_COMMA) {
            next_token(c);
            if (cur_tok(c) == norv::TOK_BOOLEAN_CONSTANT)
                flag = equals_ignoring_case(cur_text(c), kw(c, norv::TOK_TRUE)) ? "1" : "0";
            else
                semantic_error(c, 387, "Expected a boolean constant at the end of a '" + kw_text() + "'.");
            next_token(c);
        }
    }

    // scan_list has no test here: check_scan_functions compares its item type with the parameters
    // of the walk functions instead.
    void check_item_type() {
        if (kind == ScanKind::data && !is_link_type(c, item_type))
            semantic_error(c, 419, "Expected a link type for the first parameter to scan_list_data().");
        if (kind == ScanKind::keys && !is_type(c, item_type, norv::TOK_STRING) && !is_type(c, item_type, norv::TOK_INT))
            semantic_error(c, 419, "Expected a '" + kw(c, norv::TOK_STRING) + "' or '" + kw(c, norv::TOK_INT) +
                                       "' type for the first parameter to scan_list_keys().");
    }

    // Text such as "_norvsys_set_register_b( &b1, 1)" when b is "b1". The first and next calls
    // both use it, so they share one register.
    std::string flag_argument() const { return "_norvsys_set_register_b( &" + b + ", " + flag + ")"; }
    // scan_list hands the program's own item variable to the walk functions. An item held in a C
    // scalar (a link, as the linked list's node is) goes by address, as a `ref` argument does:
    // its value would be taken for the address of the variable the walk writes.
    std::string item_argument() const {
        // The other two kinds walk through register p, from which the accessor written by
        // write_head fetches the data or key. The first call, the accessor and the next call must
        // therefore all name the same p.
        if (kind != ScanKind::list) return "(char *) &" + p;
        return is_direct_c_type(c, item_type) ? "&(" + item + ")" : item;
    }

    // Writes "if (first) { do {", so an empty container skips the body and the first item is
    // handled before next_item is asked for another. Raises indent_level twice, which write_tail
    // undoes.
    void write_head() {
        const std::string T = container_type;
        b = reg_name("b", alloc_register_b(c));
        if (kind != ScanKind::list) p = reg_name("p", alloc_register_p(c));
        if (kind == ScanKind::keys) s = reg_name("s", alloc_register_s(c));
        std::string sep = kind == ScanKind::list ? ", " : ",  ";
        write_output_text(c, "if (_norv_" + T + "_first_item( " + container + ", " + item_argument() + sep +
                                 flag_argument() + ", " + quoted_src(c) + " ))\n");
        write_output_text(c, "{");
        c.scan.indent_level++;
        write_output_text(c, "do");
        write_output_text(c, "{");
        // The fetch is the first thing inside the do block, so it runs again after each successful
        // next_item and the body finds the program's variable already set.
        if (kind == ScanKind::data) {
            std::string accessor = "_norv_" + member_function_c_name(c, T + "_item", "get_data_ptr");
            mark_called(c, accessor);
            write_output_text(c, item + " = " + accessor + "( (char *) &" + p + ", " + quoted_src(c) + " );\n");
        } else if (kind == ScanKind::keys && is_type(c, item_type, norv::TOK_STRING)) {
            std::string accessor = "_norv_" + member_function_c_name(c, T + "_item", "get_key_s");
            mark_called(c, accessor);
            // A string key is copied into the item with copy_var, with register s handed to the
            // accessor as its first argument. An integer key needs only a plain C assignment.
            write_output_text(c, "copy_var( (var *) " + item + ", (var *) " + accessor + "( " + s + ", (char *) &" + p +
                                     ", " + quoted_src(c) + "), " + quoted_src(c) + " );\n");
        } else if (kind == ScanKind::keys) {
            std::string accessor = "_norv_" + member_function_c_name(c, T + "_item", "get_key_i");
            mark_called(c, accessor);
            write_output_text(c, item + " = " + accessor + "( (char *) &" + p + ", " + quoted_src(c) + " );\n");
        }
        c.scan.indent_level++;
    }

    void write_tail() {
        c.scan.indent_level--;
        // The test closes the do block, and the last brace closes the if that write_head opened.
        write_output_text(c, "} while (");
        write_output_text(c, "_norv_" + container_type + "_next_item( " + item_argument() + ", " + flag_argument() +
                                 ", " + quoted_src(c) + " ));");
        c.scan.indent_level--;
        write_output_text(c, "}");
    }

    void run(bool in_void_function) {
        parse_head();
        check_item_type();
        // scan_list walks with the program's own variable, so its type is the one expected. The
        // other kinds expect the container's item type: for a container "x" that is "x_item".
        std::string I = kind == ScanKind::list ? item_type : container_type + "_item";
        check_scan_functions(c, container_type, I, container_type);
        bool has_first = mark_called(c, "_norv_" + container_type + "_first_item") != nullptr;
        // Without a first function no loop is written, but the body is still parsed so that the
        // cursor moves past it and its own errors are reported.
        if (has_first) write_head();
        check_for_expected_token(c, norv::TOK_RPARENTHESIS, 24, "Expected a ')' after '" + kw_text() + "'.");
        next_token(c);
        parse_stat(c, fn, in_void_function);
        bool has_next = mark_called(c, "_norv_" + container_type + "_next_item") != nullptr;
        if (has_first && has_next) write_tail();
    }
};

// One variable of scan_db: resolved, marked used, type-checked; returns its C text.
std::string scan_db_variable(Compile &c, int64_t fn, const std::string &required, int64_t error_number,
                             int position, std::string *type_out = nullptr) {
    std::string name = cur_text(c);
    std::string type1;
    bool is_global = false;
    check_var_declaration(c, fn, type1, name, is_global);
    set_var_as_accessed(c, fn, is_global, name);
    bool ok = required.empty() ? is_int_type(c, type1) : type1 == required;
    if (!ok)
        semantic_error(c, error_number, "Invalid type in parameter " + std::to_string(position) + " to scan_db(): " + type1);
    if (type_out) *type_out = type1;
    return plain_variable_text(c, fn, name, type1);
}

void require_db_function(Compile &c, const std::string &c_name) {
    if (!mark_called(c, c_name)) semantic_error(c, 340, "Function  '" + c_name + "()' has not been declared.");
}

}  // namespace

void parse_scan_statement(Compile &c, int64_t fn, bool in_void_function) {
    ContainerScan(c, fn, ScanKind::list).run(in_void_function);
}

void parse_scan_list_data_statement(Compile &c, int64_t fn, bool in_void_function) {
    ContainerScan(c, fn, ScanKind::data).run(in_void_function);
}

void parse_scan_list_keys_statement(Compile &c, int64_t fn, bool in_void_function) {
    ContainerScan(c, fn, ScanKind::keys).run(in_void_function);
}

// scan_db_stat = "scan_db" "(" NAME "," expr "," NAME "," NAME [ "," NAME ] ")" stat
void parse_scan_db_statement(Compile &c, int64_t fn, bool in_void_function) {
    next_token_with_check(c, norv::TOK_LPARENTHESIS, 354, "Expected a '(' after 'scan_db'.");
    next_token_with_check(c, norv::TOK_NAME, 355, "Expected a variable name after 'scan_db'.");
    std::string result = scan_db_variable(c, fn, "db_query_result", 359, 1);
    next_token_with_check(c, norv::TOK_COMMA, 357, "Expected a ',' after 'scan_db'.");
    // parse_expr starts at the current token and stops on the one after the expression, so the
    // comma is then tested in place instead of by stepping on.
    next_token(c);
    std::string query;
    bool is_an_expression = false;
    std::string query_type = parse_expr(c, fn, is_an_expression, query);
    if (!is_type(c, query_type, norv::TOK_STRING))
        semantic_error(c, 359, "Invalid type in parameter 2 to scan_db(): " + query_type);
    check_for_expected_token(c, norv::TOK_COMMA, 360, "Expected a ',' after 'scan_db'.");
    next_token_with_check(c, norv::TOK_NAME, 361, "Expected a variable name after 'scan_db'.");
    std::string row = scan_db_variable(c, fn, "db_row", 362, 3);
    next_token_with_check(c, norv::TOK_COMMA, 363, "Expected a ',' after 'scan_db'.");
    next_token_with_check(c, norv::TOK_NAME, 364, "Expected a variable name after 'scan_db'.");
    std::string connection = scan_db_variable(c, fn, "db_connection", 365, 4);
    next_token(c);
    std::string counter_name;
    std::string counter;
    // The fifth parameter is optional. Without it both counter strings stay empty, and the tests
    // on them below leave out the counter's lines and the loop_control_leave call.
    if (cur_tok(c) != norv::TOK_RPARENTHESIS) {
        check_for_expected_token(c, norv::TOK_COMMA, 366, "Expected a ',' after 'scan_db'.");
        next_token_with_check(c, norv::TOK_NAME, 367, "Expected a variable name after 'scan_db'.");
        counter_name = cur_text(c);
        counter = scan_db_variable(c, fn, "", 368, 5);
        if (loop_control_has(c, counter_name))
            semantic_error(c, 173, "scan_db control variable '" + counter_name +
                                       "' cannot be reused as a loop variable in an inner loop of the main loop.");
        // Entered before the body is parsed, so a scan_db nested in it that names the same counter
        // draws error 173. The leave at the end must match this call.
        loop_control_enter(c, counter_name);
        next_token(c);
    }
    for (const char *f : {"_norv_db_run_query", "_norv_db_query_num_rows", "_norv_db_get_row", "_norv_db_free_result"})
        require_db_function(c, f);
    // Shared end of the row-count and get-row calls, closing parenthesis and semicolon included,
    // so callers add only what comes before the result variable.
    const std::string rcc = result + ", " + connection + ", " + quoted_src(c) + " );";
    write_output_text(c, "_norv_db_run_query( " + result + ", " + query + ", " + connection + ", " + quoted_src(c) + " );");
    std::string rows = reg_name("i", alloc_register_i(c));
    write_output_text(c, rows + " = _norv_db_query_num_rows( " + rcc);
    if (!counter.empty()) write_output_text(c, counter + " = 0;");
    // The test reads the count before lowering it: with 3 rows it sees 3, 2 and 1, runs the body
    // three times, then stops at 0. A query without rows skips the body.
    write_output_text(c, "while (" + rows + "-- > 0)");
    write_output_text(c, "{");
    c.scan.indent_level++;
    write_output_text(c, "_norv_db_get_row( " + row + ", " + rcc);
    check_for_expected_token(c, norv::TOK_RPARENTHESIS, 24, "Expected a ')' after 'scan_db'.");
    next_token(c);
    parse_stat(c, fn, in_void_function);
    // Raised after the body, so with 3 rows the body sees 0, 1 and 2, and the counter holds 3 when
    // the loop runs to its end.
    if (!counter.empty()) write_output_text(c, counter + "++;");
    c.scan.indent_level--;
    write_output_text(c, "}");
    // Written after the closing brace, so the result is freed once per query, also when there were
    // no rows.
    write_output_text(c, "_norv_db_free_result( " + result + ", " + connection + ", " + quoted_src(c) + " );");
    if (!counter_name.empty()) loop_control_leave(c, counter_name);
}

}  // namespace norvc
