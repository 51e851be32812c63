// Statement dispatch, blocks (with the freeing of a function's locals at the end of its body),
// call statements, assignments of every type, `new`, and prefix and postfix increments.
#include <cctype>

#include "identifiers.h"
#include "stat_internal.h"

namespace norvc {
namespace {

bool is_compound_assignment(TokenCode t) {
    return t == norv::TOK_ASSIGN_INC || t == norv::TOK_ASSIGN_DEC || t == norv::TOK_ASSIGN_MULT ||
           t == norv::TOK_ASSIGN_DIV || t == norv::TOK_ASSIGN_STRCONCAT;
}

void write_ticks_line(Compile &c, int64_t fn) {
    write_output_text(c, "_norvsys_" + c.scan.gsmodule_name + "_function_ticks[" + to_dec(fn) + "]++;");
}

bool is_string_like_or_direct(Compile &c, const std::string &type1) {
    return is_direct_c_type(c, type1) || is_string_like_type(c, type1);
}

// Locals whose storage needs no freeing.
bool is_scalar_local_type(Compile &c, const std::string &type1) {
    static const TokenCode kScalars[] = {norv::TOK_INT,    norv::TOK_SHORT_INT, norv::TOK_MEDIUM_INT,
                                         norv::TOK_VOID,   norv::TOK_DECIMAL,   norv::TOK_DOUBLE,
                                         norv::TOK_FLOAT,  norv::TOK_LONG_DOUBLE, norv::TOK_BOOL};
    for (TokenCode t : kScalars)
        if (is_type(c, type1, t)) return true;
    return false;
}

// The freeing of the current function's locals at the end of its body, in name order. Only
// that function's part of the table is read: walking every local of the program here made the
// compile time grow with the square of the number of functions.
void free_locals(Compile &c) {
    const FunctionDetails *current = c.decl.current_function;
    if (!current) return;
    int64 k = alloc_register_p(c);
    for (const LocalVariableDetails *local : function_locals(c, current->function_number)) {
        if (local->function_name != current->function_name || is_scalar_local_type(c, local->type)) continue;
        std::string text;
        int64 pending = 0;
        free_data_type(c, local->type, k, text, pending);
        if (text.empty()) continue;
        write_output_text(c, reg_name("p", k) + " = (char *) &" + local->var_name + ";");
        write_output_text(c, text);
    }
}

// block = "{" { stat } "}"
void parse_block(Compile &c, int64_t fn, bool in_void_function) {
    next_token(c);
    write_output_text(c, "{");
    c.scan.indent_level++;
    while (cur_tok(c) != norv::TOK_RBRACE && cur_tok(c) != norv::TOK_EOF) {
        if (c.scan.indent_level == 2) reset_statement_registers(c);
        parse_stat(c, fn, in_void_function);
    }
    c.scan.indent_level--;
    if (c.scan.indent_level == 1) {
        free_locals(c);
        free_registers(c, fn);
    }
    write_output_text(c, "}");
    check_for_expected_token(c, norv::TOK_RBRACE, 172, "Expected '}' after a statement list.");
    next_token(c);
}

// call_stat = NAME "(" arguments ")" ";"
void parse_call_statement(Compile &c, int64_t fn) {
    std::string name = cur_text(c);
    next_token(c);
    if (c.scan.ggenerate_exec_profile) c.stat.functions_called.clear();
    std::string text;
    parse_function_call(c, fn, "", name, text, "");
    write_output_text(c, text + ";");
    if (c.scan.ggenerate_exec_profile) {
        write_ticks_line(c, fn);
        write_exec_profile(c);
    }
    next_token(c);  // the ";", whatever that token is
}

std::string div_check_function(Compile &c, const std::string &type1) {
    static const struct { TokenCode type; const char *name; } kNames[] = {
        {norv::TOK_INT, "int"},       {norv::TOK_SHORT_INT, "short_int"}, {norv::TOK_MEDIUM_INT, "medium_int"},
        {norv::TOK_BYTE, "byte"},     {norv::TOK_FLOAT, "float"},         {norv::TOK_DOUBLE, "double"},
        {norv::TOK_LONG_DOUBLE, "long_double"},
    };
    for (const auto &n : kNames)
        if (is_type(c, type1, n.type)) return std::string("_norvsys_div_check_0_") + n.name;
    return "_norvsys_div_check_0_double";
}

// Assigning a `link to general` value to a typed link checks the block's type map at run time.
void write_link_type_check(Compile &c, const std::string &left_type, std::string &right) {
    std::string reg = reg_name("p", alloc_register_p(c));
    write_output_text(c, reg + " = " + right + ";");
    write_output_text(c, "if (" + reg + " != NULL)");
    write_output_text(c, "{");
    // A tree's or node's handle (above the user address range) is no block: refused unread.
    write_output_text(c, "\tif ((long) " + reg + " < 0 || strcmp( \"" + make_type_map(c, left_type) +
                             "\", ((dyn_block *) " + reg + ")->type_map ) != 0)");
    write_output_text(c, "\t\truntime_error( " + quoted_src(c) +
                             ", 1142, \"The type of the link on the left side of the assignment operator does not "
                             "match the type of the link on the right side.\", \"\" );\n\n");
    write_output_text(c, "}");
    right = reg;
}

// The order in which a store takes its two sides (see parse_assignment).
struct StoreOrder {
    bool right_first = false;   // the right side's value before the target is located
    bool target_calls = false;  // locating the target runs a call that can intervene
};

// The value of type1 at `right` copied as it is now into a new temporary, whose name it returns.
std::string copy_to_temporary(Compile &c, int64_t fn, const std::string &type1, const std::string &right) {
    std::string temporary = reg_name("o", alloc_register_o(c, type1, get_type_total_size(c, type1)));
    int64 a = alloc_register_p(c);
    int64 b = alloc_register_p(c);
    write_output_text(c, reg_name("p", a) + " = " + temporary + ";");
    write_output_text(c, reg_name("p", b) + " = " + right + ";");
    std::string text;
    int64 pending = 0;
    copy_data_type(c, fn, type1, a, b, text, pending, CopyInto::program_parts);
    if (!text.empty()) write_output_text(c, text);
    return temporary;
}

// Releases what a temporary of copy_to_temporary holds, leaving it empty.
void free_temporary(Compile &c, const std::string &type1, const std::string &temporary) {
    int64 r = alloc_register_p(c);
    std::string text;
    int64 pending = 0;
    free_data_type(c, type1, r, text, pending);
    if (text.empty()) return;
    write_output_text(c, reg_name("p", r) + " = " + temporary + ";");
    write_output_text(c, text);
}

// A value whose type can hold itself may be stored inside itself (`a.kids[1] = a;`), and a
// target whose location runs a call may change the source: such a source is copied as it is
// before the store, through a temporary, instead of being read while the copy fills its target.
void write_aggregate_copy(Compile &c, int64_t fn, const std::string &type1, const std::string &left,
                          const std::string &right, StoreOrder order) {
    const bool through_temporary = order.target_calls || leads_back_to_itself(c, type1);
    std::string target = left;
    // A copy into itself changes nothing, so it must release nothing that a running call holds:
    // where nothing runs between reading the source and locating the target, the two addresses
    // tell it, and the copy through a temporary is left out.
    const bool self_told = through_temporary && !order.target_calls;
    std::string source = right;
    if (self_told) {
        source = reg_name("p", alloc_register_p(c));
        target = reg_name("p", alloc_register_p(c));
        write_output_text(c, source + " = " + right + ";");
        write_output_text(c, target + " = " + left + ";");
        write_output_text(c, "if (" + target + " != " + source + ")");
        write_output_text(c, "{");
    }
    if (through_temporary) source = copy_to_temporary(c, fn, type1, source);
    int64 a = alloc_register_p(c);
    int64 b = alloc_register_p(c);
    if (order.right_first && !through_temporary) write_output_text(c, reg_name("p", b) + " = " + source + ";");
    write_output_text(c, reg_name("p", a) + " = " + target + ";");
    if (!order.right_first || through_temporary) write_output_text(c, reg_name("p", b) + " = " + source + ";");
    std::string text;
    int64 pending = 0;
    // The left side holds the program's values: its resizable arrays must have been given a size.
    copy_data_type(c, fn, type1, a, b, text, pending, CopyInto::program_values);
    if (!text.empty()) write_output_text(c, text);
    if (through_temporary) free_temporary(c, type1, source);
    if (self_told) write_output_text(c, "}");
}

// The value of a number, bool, link or text on the right of a store, taken before the target is
// located: a scalar in a register; a text by its address, or as a copy when locating the target
// runs a call that could change it.
std::string right_value_first(Compile &c, const std::string &type1, const std::string &right, bool copy) {
    if (is_direct_c_type(c, type1)) {
        std::string reg = is_link_type(c, type1) ? reg_name("p", alloc_register_p(c)) : alloc_register_name(c, type1);
        write_output_text(c, reg + " = " + right + ";");
        return reg;
    }
    std::string reg = reg_name("p", alloc_register_p(c));
    write_output_text(c, reg + " = " + (copy ? copy_into_register_s(c, right) : "(char *) (" + right + ")") + ";");
    return reg;
}

// `s = s & a & ...` with s a variable: the items after s are appended to s where it lies, as
// `s &= a & ...` appends (its block doubles as it grows), so that a text built by repeated
// `s = s & x` takes linear time; a copy of s per statement would make it quadratic. The items
// are computed before the append, from the left where the chain takes them so.
bool write_append_form(Compile &c, const std::string &left, const std::string &right) {
    const std::vector<std::string> &items = c.stat.last_concat_items;
    if (!norv::is_identifier_text(left) || right != c.stat.last_concat_text || items.size() < 2 || items[0] != left)
        return false;
    std::string rest = items[1];
    if (items.size() > 2) {
        rest = c.scan.gruntime_checks ? "str_concat( " + c.stat.last_concat_register + ", " + quoted_src(c) + ", "
                                      : "str_concat_no_debug( " + c.stat.last_concat_register + ", ";
        rest += to_dec(static_cast<int64_t>(items.size() - 1));
        for (size_t k = 1; k < items.size(); k++) rest += ", " + items[k];
        rest += ")";
    }
    const std::string append = "_norvsys_str_append( " + left + ", " + rest + ", " + quoted_src(c) + " )";
    const std::string &start = c.stat.last_concat_start;
    write_output_text(c, (start.empty() ? append : start + append + "; })") + ";\n");
    return true;
}

// Whether two C texts of a reference reach the same place by the same steps: equal but for
// the brackets around them and the registers each evaluation uses.
bool same_place(const std::string &a, const std::string &b) {
    static const std::string reg = "_norvsys_register_";
    size_t i = 0, j = 0, m = a.size(), n = b.size();
    while (i < m && j < n && a[i] == '(' && a[m - 1] == ')') i++, m--;
    while (j < n && b[j] == '(' && b[n - 1] == ')') j++, n--;
    while (i < m && j < n) {
        if (a.compare(i, reg.size(), reg) == 0 && b.compare(j, reg.size(), reg) == 0) {
            i += reg.size();
            j += reg.size();
            while (i < m && (std::isalnum(static_cast<unsigned char>(a[i])) || a[i] == '_')) i++;
            while (j < n && (std::isalnum(static_cast<unsigned char>(b[j])) || b[j] == '_')) j++;
            continue;
        }
        if (a[i++] != b[j++]) return false;
    }
    return i == m && j == n;
}

// `t = t & a & ...` where t is a text that is no variable (an element, a member, a linked
// object's member; a variable's append is write_append_form's): t is read in place first, then
// each other item in turn into a register of its own, then the target is located as things
// stand after them, and the items are appended to t where it lies when t still holds what was
// read (_norvsys_borrow_s, _norvsys_append_store), so that a text built by repeated appends
// costs linear time, whatever the items call. Where nothing in the statement can intervene but
// something steps a counter or calls (target_first), the target is located before t is read, as
// any such store locates it.
bool write_append_in_place(Compile &c, const std::string &type1, const std::string &target, const std::string &right,
                           bool target_first) {
    const std::vector<std::string> &items = c.stat.last_concat_parsed;
    if (!is_type(c, type1, norv::TOK_STRING) || right != c.stat.last_concat_result || items.size() < 2 ||
        norv::is_identifier_text(target) || !same_place(items[0], target))
        return false;
    const std::string src = quoted_src(c);
    const std::string where = reg_name("p", alloc_register_p(c));
    if (target_first) write_output_text(c, where + " = (char *) " + target + ";");
    const std::string read = reg_name("p", alloc_register_p(c));
    write_output_text(c, read + " = _norvsys_borrow_s( " + reg_name("s", alloc_register_s(c)) + ", (char *) (" +
                             items[0] + "), " + src + " );");
    std::string appended;
    for (size_t k = 1; k < items.size(); k++) {
        const std::string item = reg_name("p", alloc_register_p(c));
        write_output_text(c, item + " = " + copy_into_register_s(c, items[k]) + ";");
        appended += ", " + item;
    }
    if (!target_first) write_output_text(c, where + " = (char *) " + target + ";");
    write_output_text(c, "_norvsys_append_store( " + where + ", " + read + ", " + src + ", " +
                             (c.scan.gruntime_checks ? "1, " : "0, ") + to_dec(static_cast<int64_t>(items.size() - 1)) +
                             appended + " );\n");
    return true;
}

// The C of `<L> <op> <R>;` by the left type.
void write_assignment(Compile &c, int64_t fn, TokenCode op, const std::string &type1, const std::string &left,
                      const std::string &right, StoreOrder order) {
    const std::string src = quoted_src(c);
    bool checks = c.scan.gruntime_checks;
    bool decimal = is_type(c, type1, norv::TOK_DECIMAL);
    switch (op) {
        case norv::TOK_ASSIGN:
            if (is_direct_c_type(c, type1))
                write_output_text(c, left + " = " + right + ";");
            else if (is_type(c, type1, norv::TOK_STRING) && write_append_form(c, left, right))
                break;
            else if (is_string_like_type(c, type1))
                write_output_text(c, checks ? "copy_var( (var *) " + left + ", (var *) " + right + ", " + src + " );\n"
                                            : "copy_var_no_debug( (var *) " + left + ", (var *) " + right + " );");
            else
                write_aggregate_copy(c, fn, type1, left, right, order);
            break;
        case norv::TOK_ASSIGN_INC: write_output_text(c, left + " += " + right + ";"); break;
        case norv::TOK_ASSIGN_DEC: write_output_text(c, left + " -= " + right + ";"); break;
        case norv::TOK_ASSIGN_MULT:
            write_output_text(c, decimal ? left + " = _norvsys_decimal_mult( " + left + ", " + right + ");"
                                         : left + " *= " + right + ";");
            break;
        case norv::TOK_ASSIGN_DIV:
            if (decimal)
                write_output_text(c, left + " = _norvsys_decimal_div( " + left + ", " + right + ", " + src + " );\n");
            else if (checks)
                write_output_text(c, left + " = " + div_check_function(c, type1) + "( " + left + ", " + right + ", " +
                                         src + " );\n");
            else
                write_output_text(c, left + " = (" + left + ") / (" + right + ");");
            break;
        default:
            write_output_text(c, "_norvsys_str_append( " + left + ", " + right + ", " + src + " );\n");
            break;
    }
}

// The left side of a store, as parse_statement_reference parsed it.
struct Target {
    std::string text;
    bool plain = false;    // a variable without indexes, members or links: its address cannot move
    bool calls = false;    // locating it runs a call that can intervene
    bool effects = false;  // locating it runs a call or an increment
};

// assignment = reference ("=" | "+=" | "-=" | "*=" | "/=" | "&=") right_side ";"
// Where either side runs a call that can intervene, the right side runs first, to a value; then
// the target is located as things stand after it (its indexes, links and members, with their
// checks) and written, and `op=` reads it then. Otherwise a target that runs a call or an
// increment, or beside a right side that runs one, is located first. Either way a target that
// runs anything is located once, through an address register, since `op=` names it twice. Only
// `x = E` with x plain keeps C's order, which no program can tell apart.
void parse_assignment(Compile &c, int64_t fn, const std::string &name, const std::string &type1,
                      const Target &target) {
    TokenCode op = cur_tok(c);
    std::string op_text = cur_text(c);
    if (op != norv::TOK_ASSIGN && op != norv::TOK_ASSIGN_STRCONCAT && !is_numeric_type(c, type1))
        semantic_error(c, 153, "Data type on the left side of a '" + op_text + "' operation must be numeric.");
    if (op == norv::TOK_ASSIGN_STRCONCAT && !is_type(c, type1, norv::TOK_STRING))
        semantic_error(c, 157, "Data type on the left side of an '&=' operation must be a string.");
    std::string right;
    const OperandMark right_before = mark_operand(c);
    std::string right_type = parse_assignment_right_side(c, fn, name, type1, right);
    const bool right_calls = c.stat.intervening_calls != right_before.calls;
    const bool right_effects = c.stat.effects != right_before.effects;
    if (op == norv::TOK_ASSIGN_DIV && is_int_type(c, type1) && c.scan.gshow_warnings)
        syntax_warning(c, 12, "Integer division, fractional component truncated");
    if (c.scan.ggenerate_exec_profile) {
        write_exec_profile(c);
        write_ticks_line(c, fn);
    }
    const bool target_first = !right_calls && !target.calls && (right_effects || target.effects);
    if (op == norv::TOK_ASSIGN && write_append_in_place(c, type1, target.text, right, target_first)) {
        check_for_expected_token(c, norv::TOK_SEMICOLON, 47, "Expected ';' after a statement.");
        next_token(c);
        return;
    }
    StoreOrder order;
    order.right_first = (right_calls || target.calls) && !(target.plain && op == norv::TOK_ASSIGN);
    order.target_calls = target.calls;
    std::string left = target.text;
    if (order.right_first && is_string_like_or_direct(c, type1)) {
        right = right_value_first(c, type1, right, target.calls);
        if (target.effects) left = located_once(c, type1, left);
    } else if (!order.right_first && !target.plain && (target.effects || right_effects) &&
               is_string_like_or_direct(c, type1)) {
        left = located_once(c, type1, left);
    }
    if (op == norv::TOK_ASSIGN && right_type == link_to_general_text(c) && type1 != right_type &&
        is_link_type(c, type1))
        write_link_type_check(c, type1, right);
    write_assignment(c, fn, op, type1, left, right, order);
    check_for_expected_token(c, norv::TOK_SEMICOLON, 47, "Expected ';' after a statement.");
    next_token(c);
}

void check_increment_type(Compile &c, const std::string &type1, bool inc) {
    if (is_numeric_type(c, type1)) return;
    if (inc)
        semantic_error(c, 151, "Data type of a variable that has ++ applied to it must be numeric.");
    else
        semantic_error(c, 152, "Data type of a variable that has -- applied to it must be numeric.");
}

// A decimal steps by one whole unit.
std::string increment_statement(Compile &c, const std::string &type1, const std::string &left, bool inc,
                                bool prefix) {
    if (is_type(c, type1, norv::TOK_DECIMAL)) return left + (inc ? " += " : " -= ") + "VAR_DECIMAL_SCALE;";
    if (prefix) return (inc ? "++" : "--") + left + ";";
    return left + (inc ? "++;" : "--;");
}

// The variable that starts a reference statement or follows a prefix ++/--: resolves it, checks
// the loop-control list and parses its dereference chain.
std::string parse_statement_reference(Compile &c, int64_t fn, std::string &name, std::string &left,
                                      bool &has_function_call, bool *plain = nullptr) {
    name = cur_text(c);
    std::string type1;
    bool is_global = false;
    check_var_declaration(c, fn, type1, name, is_global);
    set_var_as_accessed(c, fn, is_global, name);
    next_token(c);
    TokenCode t = cur_tok(c);
    if (plain) *plain = t != norv::TOK_LBRACKET && t != norv::TOK_DOT && t != norv::TOK_LBRACE;
    if (loop_control_has(c, name))
        semantic_error(c, 174, "Loop control variable '" + name +
                                   "' cannot have a value assigned to it by an assignment statement within its loop.");
    if (c.scan.ggenerate_exec_profile) c.stat.functions_called.clear();
    return parse_aggregate_expression(c, type1, fn, name, has_function_call, left);
}

// reference_stat = reference ( ";" | "++" | "--" | assignment )
void parse_reference_statement(Compile &c, int64_t fn) {
    std::string name;
    Target target;
    bool has_function_call = false;
    const OperandMark before = mark_operand(c);
    std::string type1 = parse_statement_reference(c, fn, name, target.text, has_function_call, &target.plain);
    target.calls = c.stat.intervening_calls != before.calls;
    target.effects = c.stat.effects != before.effects;
    const std::string &left = target.text;
    TokenCode t = cur_tok(c);
    if (t == norv::TOK_SEMICOLON) {
        next_token(c);
        if (!has_function_call) syntax_error(c, 301, "Value without a statement.");
        write_output_text(c, left + ";");
    } else if (t == norv::TOK_INC || t == norv::TOK_DEC) {
        write_output_text(c, increment_statement(c, type1, left, t == norv::TOK_INC, false));
        check_increment_type(c, type1, t == norv::TOK_INC);
        next_token(c);
        next_token(c);  // the ";", whatever that token is
    } else if (t == norv::TOK_ASSIGN || is_compound_assignment(t)) {
        parse_assignment(c, fn, name, type1, target);
    } else {
        if (!has_function_call) syntax_error(c, 301, "Value without a statement.");
        write_output_text(c, left + ";");
    }
}

// prefix_stat = ("++" | "--") reference ";"
void parse_prefix_statement(Compile &c, int64_t fn) {
    bool inc = cur_tok(c) == norv::TOK_INC;
    next_token(c);
    std::string name;
    std::string left;
    bool has_function_call = false;
    std::string type1 = parse_statement_reference(c, fn, name, left, has_function_call);
    write_output_text(c, increment_statement(c, type1, left, inc, true));
    check_increment_type(c, type1, inc);
    check_for_expected_token(c, norv::TOK_SEMICOLON, 47, "Expected ';' after a statement.");
    next_token(c);
}

// "=" "new" data_type: a live link block to a zero-filled object, whose type map is that of the link.
std::string parse_new(Compile &c, const std::string &left_type, std::string &output_text) {
    next_token(c);
    next_token(c);
    int64 size = 0;
    std::string target = parse_data_type(c, false, size, "");
    std::string type1 = link_to_text(c, target);
    std::string map = make_type_map(c, type1);
    std::string reg = reg_name("p", alloc_register_p(c));
    // One runtime call fills the link block and the zeroed object behind it, in one piece.
    write_output_text(c, reg + " = _norvsys_new_object( " + to_dec(size) + "L, \"" + map + "\" );");
    // The block is only reachable as the link type it was made for, so the type made must be the
    // link's own destination: a link to general takes no block of `new` either, as interpreted.
    if (!is_link_type(c, left_type)) {
        semantic_error(c, 235, "Link contents cannot be applied to an object type.");
    } else if (const std::string destination = get_link_destination_type(c, left_type);
               !target.empty() && target != destination) {
        semantic_error(c, 374, "Type mismatch in 'new' operation: '" + destination + "' and '" + target + "'.");
    }
    output_text = reg;
    return type1;
}

}  // namespace

std::string parse_assignment_right_side(Compile &c, int64_t fn, const std::string &, const std::string &left_type,
                                        std::string &output_text) {
    TokenCode op = cur_tok(c);
    std::string op_text = cur_text(c);
    if (op == norv::TOK_ASSIGN && lookahead_tok(c) == norv::TOK_NEW) return parse_new(c, left_type, output_text);
    next_token(c);
    bool is_an_expression = false;
    std::string right_type;
    if (op == norv::TOK_ASSIGN) {
        right_type = parse_expr(c, fn, is_an_expression, output_text);
        if (is_link_type(c, right_type) && !is_link_type(c, left_type))
            semantic_error(c, 235, "Link contents cannot be applied to an object type.");
        else if (!is_link_type(c, right_type) && is_link_type(c, left_type))
            semantic_error(c, 264, "A data object cannot be applied to a link.");
        else if (is_type(c, left_type, norv::TOK_VOID))
            semantic_error(c, 339, "Cannot assign a result value to a 'void' function.");
        else if (!is_compatible_types(c, left_type, right_type) && !left_by_failed_member(c, left_type) &&
                 !left_by_failed_member(c, right_type))
            semantic_error(c, 35, "Data types in an assignment expression must match or both be numeric: '" +
                                      left_type + "' and '" + right_type + "'.");
        else if (left_type != right_type)
            generate_type_conversion_if_necessary(c, right_type, left_type, output_text);
        return right_type;
    }
    right_type = parse_num_expr(c, fn, is_an_expression, output_text);
    if (op == norv::TOK_ASSIGN_STRCONCAT) {
        // Any simple value or link is appended as its text, as the `&` operator does.
        if (!right_type.empty() && (is_simple_data_type(c, right_type) || is_link_type(c, right_type)))
            generate_conversion_to_string_if_necessary(c, fn, right_type, output_text);
        else if (!left_by_failed_member(c, right_type))
            semantic_error(c, 159, "The data type of an '&' operand must be convertable to string: " + right_type);
        return right_type;
    }
    if (!is_numeric_type(c, right_type) && !left_by_failed_member(c, right_type))
        semantic_error(c, 155, "Data type of the expression on the right side of an " + op_text + " must be numeric.");
    else if (left_type != right_type && is_numeric_type(c, left_type))
        generate_type_conversion_if_necessary(c, right_type, left_type, output_text);
    if (op == norv::TOK_ASSIGN_DIV && is_int_type(c, left_type) && c.scan.gshow_warnings)
        syntax_warning(c, 13, "Integer division, fractional component truncated");
    return right_type;
}

void parse_nested_body(Compile &c, int64_t fn, bool in_void_function) {
    write_output_text(c, "{");
    c.scan.indent_level++;
    parse_stat(c, fn, in_void_function);
    c.scan.indent_level--;
    write_output_text(c, "}");
}

// stat = block | call_stat | reference_stat | if | for | scan | while | do | repeat | switch
//      | free | function_table | call_function | call_function_by_number | setsize
//      | prefix_stat | var_declaration | ";"
void parse_stat(Compile &c, int64_t fn, bool in_void_function) {
    NestingGuard nesting(c);
    c.scan.undeclared_name_in_statement = false;
    c.scan.untyped_operand_in_statement = false;
    write_output_source_file_comment(c);
    switch (cur_tok(c)) {
        case norv::TOK_LBRACE: parse_block(c, fn, in_void_function); break;
        case norv::TOK_NAME:
            if (lookahead_tok(c) == norv::TOK_LPARENTHESIS)
                parse_call_statement(c, fn);
            else
                parse_reference_statement(c, fn);
            break;
        case norv::TOK_IF: parse_if_statement(c, fn, in_void_function); break;
        case norv::TOK_FOR: parse_for_statement(c, fn, in_void_function); break;
        case norv::TOK_SCAN_LIST: parse_scan_statement(c, fn, in_void_function); break;
        case norv::TOK_SCAN_LIST_DATA: parse_scan_list_data_statement(c, fn, in_void_function); break;
        case norv::TOK_SCAN_LIST_KEYS: parse_scan_list_keys_statement(c, fn, in_void_function); break;
        case norv::TOK_SCAN_DB: parse_scan_db_statement(c, fn, in_void_function); break;
        case norv::TOK_WHILE: parse_while_statement(c, fn, in_void_function); break;
        case norv::TOK_DO: parse_do_statement(c, fn, in_void_function); break;
        case norv::TOK_REPEAT: parse_repeat_statement(c, fn, in_void_function); break;
        case norv::TOK_SWITCH: parse_switch_statement(c, fn, in_void_function); break;
        case norv::TOK_FREE: parse_free_statement(c, fn); break;
        case norv::TOK_FUNCTION_TABLE: parse_function_table_statement(c); break;
        case norv::TOK_CALL_FUNCTION: parse_call_table_function(c, fn); break;
        case norv::TOK_CALL_FUNCTION_BY_NUMBER: parse_call_table_function_by_number(c, fn); break;
        case norv::TOK_SETSIZE: parse_setsize_statement(c, fn); break;
        case norv::TOK_INC:
        case norv::TOK_DEC: parse_prefix_statement(c, fn); break;
        case norv::TOK_VAR: parse_variable_declaration(c, fn, false); break;
        case norv::TOK_SEMICOLON: next_token(c); break;
        case norv::TOK_RBRACE:
            syntax_error(c, 416, "Too many closing '}' tokens.");
            next_token(c);
            break;
        default: syntax_error(c, 64, "Expected the start of a Norv statement."); break;
    }
    // What follows the statement (the checks at a function's end) is reported again.
    c.scan.undeclared_name_in_statement = false;
    c.scan.untyped_operand_in_statement = false;
}

}  // namespace norvc
