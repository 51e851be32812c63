// Statements and expressions of norv_compile: the statement parser that compiles function
// bodies into C, the expression grammar with its C text, and the compile-time constant
// evaluators that declarations use.
//
// Expression result: every expression parser is entered on the first token of its phrase and
// leaves the current token on the first token after it. It returns the expression's type text
// and replaces `output_text` with the complete C text: numbers, bools and links as C values,
// every other type as the address of its storage. `is_an_expression` is only ever set (to
// true), never cleared: a caller that needs it clears it first; it stays false for one plain
// variable reference, one call, or one of these in parentheses.
#pragma once

#include <cstdint>
#include <string>

#include "context.h"

namespace norvc {

// ---- Statements ----------------------------------------------------------------------

// Parses one statement of function `current_function_number`, writing its C. Called at the
// "{" of a function body (indent level 1) it compiles the whole body, frees the function's
// locals and registers, and leaves the current token after the "}".
void parse_stat(Compile &c, int64_t current_function_number, bool in_void_function);

// Right side of an assignment, entered on the assignment operator (`=`, `+=`, `-=`, `*=`,
// `/=`, `&=`, or `= new <type>`). Returns the right side's type text; `output_text` receives
// its C text converted to `left_side_type`.
std::string parse_assignment_right_side(Compile &c, int64_t current_function_number,
                                        const std::string &name, const std::string &left_side_type,
                                        std::string &output_text);

void parse_free_statement(Compile &c, int64_t current_function_number);
void parse_function_table_statement(Compile &c);
void parse_call_table_function(Compile &c, int64_t current_function_number);
void parse_call_table_function_by_number(Compile &c, int64_t current_function_number);

// ---- Expressions ---------------------------------------------------------------------

// expr = comp_expr { ("and" | "or" | "xor") comp_expr }
std::string parse_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                       std::string &output_text);
// comp_expr = "not" item | num_expr [ ("==" | "!=" | "<" | "<=" | ">" | ">=") num_expr
//                                    | ["not"] "in" "{" expr { "," expr } "}" ]
std::string parse_comp_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                            std::string &output_text);
// num_expr = add_expr { "&" add_expr }
std::string parse_num_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                           std::string &output_text);
// add_expr = mult_expr { ("+" | "-") mult_expr }
std::string parse_add_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                           std::string &output_text);
// mult_expr = exp_expr { ("*" | "/" | "mod") exp_expr }
std::string parse_mult_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                            std::string &output_text);
// exp_expr = item_expr { "^" item_expr }
std::string parse_exp_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                           std::string &output_text);
// item_expr = ["-"] ( "(" expr ")" | literal | constant | call | ["++"|"--"] reference ["++"|"--"] )
std::string parse_item_expr(Compile &c, int64_t current_function_number, bool &is_an_expression,
                            std::string &output_text);

// The C text that designates variable `name` (already resolved to `expression_type`), with the
// dereference chain that follows it; entered on the token after the name. Updates
// `expression_type` to the type of the item designated and returns it.
std::string parse_aggregate_expression(Compile &c, std::string &expression_type,
                                       int64_t current_function_number, const std::string &name,
                                       bool &has_function_call, std::string &output_text);

// A chain of `.member`, `.f(...)`, `[i, ...]` and link steps, entered on its first `[`, `.` or
// `{`. `output_text` holds the C text of the root on entry and of the item reached on return.
std::string parse_dereference(Compile &c, std::string &expression_type,
                              int64_t current_function_number, const std::string &name,
                              bool &has_function_call, std::string &output_text);

struct Operand;

// One call, entered on its "(". `function_name1` is the name as written, or
// "_norvsys_object_<type>_<member>" for a member call whose object address is
// `object_variable_name` (empty: the current member function's object), with what locating it
// ran and read in `object`. Returns the result type text; `output_text` receives the call's C text.
std::string parse_function_call(Compile &c, int64_t current_function_number,
                                std::string object_variable_name, const std::string &function_name1,
                                std::string &output_text, const std::string &type_name,
                                const Operand *object = nullptr);

// Passes over the rest of a call's arguments, entered after its "(": to after the matching ")".
void skip_to_matching_parenthesis(Compile &c);

// Ends the compile with error 64 for statements and expressions nested deeper than the stack
// (ulimit -s) holds, at the current line.
[[noreturn]] void stop_nesting_beyond_stack(Compile &c);

// ---- Compile-time constant expressions -------------------------------------------------

// Integer constant expression: numbers, integer constants, ( ), + - * / ^. No unary minus.
int64_t parse_const_numerical_expr_i(Compile &c);
// The same over long double (floating constants).
long double parse_const_numerical_expr_ld(Compile &c);
// The C text of a decimal literal (an optional sign and its digits): the hundredths, read
// exactly; compile error 102 at the current line when it is beyond a decimal's range.
std::string decimal_literal_c_text(Compile &c, const std::string &text);
// String constant expression (literals, string constants, ( ), &): the number of its entry in
// the module's string-constant table as decimal text, "0" for the empty text.
std::string parse_const_string_expr_all(Compile &c);

}  // namespace norvc
