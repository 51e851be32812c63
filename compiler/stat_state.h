// Compile state of the statement and expression compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvc {

struct StatState {
    // The loop-control list: ":" then the names of the open `for` and `scan_db` control
    // variables, each followed by ":" (":i:j:"). Assigning to a listed name is error 174.
    // The driver resets it to ":" before pass 1.
    std::string gfor_control_variables = ":";

    // Depth of the calls being compiled inside one another; the execution trace writes
    // its source-position line only for an outermost call (depth 1).
    int64_t gfunction_call_level = 0;

    // Execution profile (:ep): function numbers called in the current statement, in
    // decimal, separated by single blanks; write_exec_profile consumes it.
    std::string functions_called;

    // The module's function table list: C names "_norv_<f>" in the order of the
    // `function_table` statements; an entry's index is its number for
    // `call_function_by_number`. The driver writes it into the main module's initialiser.
    std::vector<std::string> gfunction_table_names;

    // Calls compiled so far that can free, move or change what a statement is using
    // (call_can_intervene); a parser compares it before and after an operand.
    int64_t intervening_calls = 0;

    // Calls of any function and `++` / `--` in expressions compiled so far: an operand that ran
    // one must be evaluated once, in its turn.
    int64_t effects = 0;

    // The C text of the last variable reference the operand parser compiled: a text operand with
    // this text is read where the variable lies, not from a temporary.
    std::string last_reference_text;

    // Numbers the temporaries of operand lists evaluated from the left.
    int64_t operand_temporary_count = 0;

    // Set by each call the expression parser compiles: true when the call's C text is a scalar
    // value (not an lvalue), so it cannot be passed by reference.
    bool call_result_is_value = false;

    // Depth of the statements and expressions being parsed inside one another.
    int64_t nesting_depth = 0;

    // The last `&` chain the expression parser compiled: its C text, its result register, the
    // start of the statement expression that takes its items from the left ("" when they are not)
    // and the C text of each item, so that `s = s & ...` can append to s where it lies.
    std::string last_concat_text;
    std::string last_concat_start;
    std::string last_concat_register;
    std::vector<std::string> last_concat_items;

    // The same chain as written, for `t = t & ...` with t an element or a member (see
    // write_append_in_place): the C text it returned, and the C text of each item as parsed,
    // before any is taken into a temporary.
    std::string last_concat_result;
    std::vector<std::string> last_concat_parsed;
};

}  // namespace norvc
