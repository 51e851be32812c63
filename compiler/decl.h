// Declarations and types of norv_compile: type texts, compatibility and conversions, symbol tables,
// the data-type parser and object layout, function/variable/constant/type declarations, registers,
// the copy/free/init generators and type maps. Every function takes the compile's Compile object.
//
// A type text is keyword spellings (from the keyword file in use) and a few literal marks joined by
// single blanks: "int", "link to general", "array [ 3 4 ] of int", "resizable array of string",
// "_norvsys_object_<n>", a user type's name, "void".
#pragma once

#include <string>
#include <vector>

#include "context.h"
#include "layout.h"

namespace norvc {

// ---- Error numbers of this area that have no fixed number elsewhere (listed in README.md) ----
inline constexpr int64 kErrorNameReservedByC = 450;      // a variable/parameter name that C or the runtime owns
// The C names every module generates: "<module>_setup_tables" and "<module>_link_variable".
inline constexpr char kModuleSetupSuffix[] = "_setup_tables";
inline constexpr char kModuleLinkSuffix[] = "_link_variable";
inline constexpr int64 kErrorMainSignature = 451;        // main is not int main(int, resizable array of string)
inline constexpr int64 kErrorArrayTooLarge = 452;        // a size that overflows or that C cannot hold (below)
inline constexpr int64 kErrorTypeContainsItself = 453;   // type t t; type t array [..] of t; ...
inline constexpr int64 kErrorTypeTooDeep = 454;          // types nested more than 200 deep in one type

// ---- What generated C can hold (error 452 beyond) ----

// The global variables of one module together, as the interpreter holds a program's: just short
// of the 2 GiB past which the link fails.
inline constexpr int64 kMaxGlobalBytes = norv::layout::kMaxGlobalBytes;
// The local variables of one function together: within the 8 MiB stack a program has by default.
// A frame that does not fit in what is left of the stack stops with run-time error 1160 at its call.
inline constexpr int64 kMaxLocalBytes = int64{8} << 20;
// From this many bytes of locals a function checks the stack before its frame is taken: the
// call-depth check that runs after it leaves a margin (at least 256 KB) that holds a smaller
// frame with room to spare for the error report.
inline constexpr int64 kLargeFrameBytes = int64{64} << 10;

// ---- Top-level entry points (the driver dispatches statements here) ----

// At `type`: the whole type statement including ";".
void parse_type_definition(Compile &c);
// At `var` (after `extern` with is_extern): the whole statement including ";". Inside a function
// (decl.in_function) the names become locals of current_function_number.
void parse_variable_declaration(Compile &c, int64 current_function_number, bool is_extern);
// At `const`: the whole statement including ";".
void parse_const_declaration(Compile &c);
// At `function`: a declaration up to ";" or a definition up to its "}". current_function_number
// receives the function's number. Sets decl.in_function; the caller clears it afterwards.
std::string parse_function_definition(Compile &c, int64 &current_function_number, bool external_c_function,
                                      bool &is_member_function, const std::string &type_name);

// ---- Token check ----

// When the current token is not exp_tok: syntax error error_number with text, then step back one
// token so that the offending token is current again.
void check_for_expected_token(Compile &c, int64 exp_tok, int64 error_number, const std::string &text);
// True for the keyword that starts a declaration, a function, a type or a link_module statement.
bool starts_top_level_statement(int64 tok);

// ---- Type texts, sizes and predicates ----

std::string parse_data_type(Compile &c, bool allow_void, int64 &size, const std::string &type_name);

int64 get_type_total_size(Compile &c, const std::string &type1);
int64 get_array_element_size(Compile &c, const std::string &type1);
// Dimension sizes of the first bracket group, first dimension first.
std::vector<int64> get_array_details(Compile &c, const std::string &type1, int64 &number_of_indexes,
                                     int64 &number_of_elements);
// Element type of a fixed or resizable array; a user type name in type1 is replaced by its definition.
std::string array_element_type(Compile &c, std::string &type1);
std::string get_link_destination_type(Compile &c, const std::string &type1);
int64 get_link_destination_size(Compile &c, const std::string &type1);
void get_object_item_details(Compile &c, const std::string &type1, const std::string &item_name,
                             std::string &item_type, int64 &offset, bool &found, bool show_errors);
bool is_user_defined_type(Compile &c, const std::string &name, std::string &underlying_type);
bool is_data_type(Compile &c, int64 tok, const std::string &token_text);
bool is_simple_data_type(Compile &c, const std::string &type1);  // error 254 on an empty text
bool is_numeric_type(Compile &c, const std::string &type1);
bool is_int_type(Compile &c, const std::string &type1);
bool is_direct_c_type(Compile &c, const std::string &type1);
bool is_link_type(Compile &c, const std::string &type1);
bool is_array_type(Compile &c, const std::string &type1);
bool is_resizable_array_type(Compile &c, const std::string &type1);
// The type is string, date, time, datetime or binary (one `var`, copied by copy_var).
bool is_string_like_type(Compile &c, const std::string &type1);
// C spellings of direct C types: "long int " / "long int" / "long int *"; "char *" / "char *" /
// "char **" for links. c_type_text and c_type_text_pointer_to give "" for other types.
std::string c_type_text(Compile &c, const std::string &type1);
std::string c_type_text_txt2(Compile &c, const std::string &type1);
std::string c_type_text_pointer_to(Compile &c, const std::string &type1);
// The pointer spelling through which generated code reaches a direct C value that may lie at any
// address (in an object, an array element, or behind a parameter): "_norvsys_unaligned_long *",
// "char *" for byte and bool, "_norvsys_unaligned_link *" for links; "" for other types.
std::string c_type_text_unaligned_pointer_to(Compile &c, const std::string &type1);
// "link to general" in the keyword spellings of the file in use.
std::string link_to_general_text(Compile &c);
// True for the empty type text that a member lookup reported as failed (error 232 or 284) leaves
// behind on the line being compiled: the checks that meet it say nothing more, the report said it.
bool left_by_failed_member(Compile &c, const std::string &type1);

// ---- Compatibility, promotion and conversions ----

bool is_compatible_types(Compile &c, const std::string &type_required, const std::string &type_supplied);
bool is_compatible_link_types(Compile &c, const std::string &a, const std::string &b);
// Result type text of a binary numeric operation; may wrap text1 or text2 for decimal mixes.
std::string promote_numeric_type(Compile &c, const std::string &type1, const std::string &type2, std::string &text1,
                                 std::string &text2);
void generate_type_conversion_if_necessary(Compile &c, const std::string &type_from, const std::string &type_to,
                                           std::string &text);
void generate_conversion_to_string_if_necessary(Compile &c, int64 current_function_number, const std::string &type1,
                                                std::string &text);
// Checks argument slot argument_index (0-based, implicit slots counted) of a call of callee and
// returns the slot's type text; errors 96 and 295; with add_conversion wraps argument_text.
std::string check_function_parameter_type(Compile &c, FunctionDetails &callee, const std::string &supplied_type,
                                          int64 argument_index, bool add_conversion, std::string &argument_text);

// ---- Symbol tables ----

// Finds or creates the record under the C name; makes it current; returns its number.
int64 check_or_add_new_function(Compile &c, const std::string &c_name, const std::string &result_type,
                                bool &already_defined, int64 &argument_count,
                                std::vector<FunctionArgument> &arguments);
bool function_has_been_defined(Compile &c, const std::string &c_name);
bool is_function_name(Compile &c, const std::string &c_name);
FunctionDetails *find_function(Compile &c, const std::string &c_name);
// The C name, less "_norv_", of member function `member` of type `owner`:
// "_norvsys_object_<owner>_<member>", unless a member function of another type already has that
// name in this compile (`list:first_item` for `list_first:item`); then
// "_norvsys_object_0<owner, each '_' written '_5F'>__<member>", which no type name spells.
std::string member_function_c_name(Compile &c, const std::string &owner, const std::string &member);
// A function's name in messages and traces, as the program writes it ("größe", "grö_x"), from its
// C name and, for a member function, its type.
std::string shown_function_name(const std::string &c_name, const std::string &owner);
// Returns the callee's return_type; error 98 when number_of_arguments differs from the record.
std::string check_function_usage(Compile &c, const std::string &function_name, FunctionDetails &callee,
                                 int64 number_of_arguments);
void add_local_variable(Compile &c, int64 function_number, const std::string &name, const std::string &type,
                        int64 size, bool has_been_accessed, bool initialise_variable,
                        const std::string &initial_value, const SourcePlace &declared);
void add_constant(Compile &c, const std::string &name, const std::string &value, const std::string &type);
// The constant's record, or nullptr; found tells the same.
ConstantDetails *lookup_constant(Compile &c, const std::string &name, bool &found);
bool is_const_name(Compile &c, const std::string &name);
bool is_type_name(Compile &c, const std::string &name);
bool is_local_variable(Compile &c, int64 function_number, const std::string &name);
bool is_function_parameter(Compile &c, int64 function_number, const std::string &name);
bool is_member_variable(Compile &c, int64 function_number, const std::string &name);
bool is_global_variable(Compile &c, int64 function_number, const std::string &name);
// Resolves local, parameter, member, global; error 97 when undeclared (type1 left empty).
void check_var_declaration(Compile &c, int64 current_function_number, std::string &type1, const std::string &name,
                           bool &is_global);
void set_var_as_accessed(Compile &c, int64 current_function_number, bool is_global, const std::string &var_name);
bool is_reserved_word(Compile &c, const std::string &word);
// A name generated C cannot take for a variable: a C keyword, a name that the generated C's headers
// declare or define or that the runtime or another module's object defines, the name of a function
// every module generates ("<module>_setup_tables"), a name C keeps for itself ("__x", "_X"), or a
// name beginning with "_norv"; at file scope (a global) also a name the link of a program binds to
// a global of that name (what the runtime calls, what the start files define, ...).
bool is_c_reserved_name(const Compile &c, const std::string &word, bool file_scope);
// Whether the headers, the runtime, another module's object or, at file scope, the link has this
// C name (see taken_c_names.h): a function the program defines cannot take it either.
bool is_taken_c_name(const Compile &c, std::string_view name, bool file_scope);
// Error 450 at the name of a function whose C name is taken.
void report_taken_function_name(Compile &c, const FunctionDetails &f);
// Key "<n>&<name>" of a local variable.
std::string local_variable_key(int64 function_number, const std::string &name);
// The locals of one function in name order, found without walking other functions' locals.
std::vector<const LocalVariableDetails *> function_locals(const Compile &c, int64 function_number);
// The end-of-compile checks after pass 1: warnings 11 for unused globals and parameters (only with
// show_additional_warnings), errors 380/381 for member functions, warnings 11 for unused locals.
void end_of_compile_checks(Compile &c, bool show_additional_warnings);

// ---- Registers ----
// Register k of kind x is "_norvsys_register_<x>_<k>". `f` holds float values.

int64 alloc_register(Compile &c, const std::string &type1);  // kind from register_kind_of(type1)
int64 alloc_register_s(Compile &c);
int64 alloc_register_p(Compile &c);
int64 alloc_register_i(Compile &c);
int64 alloc_register_ld(Compile &c);
int64 alloc_register_b(Compile &c);
int64 alloc_register_n(Compile &c);
int64 alloc_register_d(Compile &c);
int64 alloc_register_f(Compile &c);
// i for int types, f for float, n for double, b for bool, ld for long_double, d for decimal, s else.
RegisterKind register_kind_of(Compile &c, const std::string &type1);
const char *register_kind_name(RegisterKind k);  // "o", "s", "p", ...
std::string register_name(RegisterKind k, int64 number);  // "_norvsys_register_<x>_<k>"
// Takes the next `o` register for a call whose result type is an aggregate, records its type and
// size in the current function; returns its number.
int64 alloc_register_o(Compile &c, const std::string &type1, int64 size);
// Before each statement of a function body's outermost block: every counter but `o` back to 0.
void reset_statement_registers(Compile &c);
// Start of a function definition: every counter to 0.
void reset_all_registers(Compile &c);
// Pass 2: the register declarations of a function's head.
void declare_registers2(Compile &c, FunctionDetails &function);
// End of a function body: release of string registers and `o` registers.
void free_registers(Compile &c, int64 current_function_number);

// ---- Copy, free and init generators ----
// They append C to output_text walking the value through p register(s); pos_inc is the pending
// offset, bytes the registers still have to move before the next access.

// What the destination of a copy holds. Values of the program: an assignment's left side, which,
// when it is a resizable array itself, must have been given a size (run-time error 1135, as the
// source must, 1136). Parts of the program's values: the resizable arrays inside the left side's
// objects and fixed arrays, which take the source's state whatever theirs is: a copy of its
// array, or none where it has none. Emptied values: the elements of a block that the generated
// code itself has just emptied or zero-filled and is now filling (a resizable array copied
// element by element, the elements `setsize` keeps); each of their resizable arrays becomes a
// copy of the source's, or stays empty where the source's was never given a size. Moved values:
// the elements `setsize` keeps, copied into emptied elements of the new block, whose resizable
// arrays are taken over whole (the source's is left empty for the release that follows), so
// that an inner array's elements stay where they are while the element holding it moves.
enum class CopyInto { program_values, program_parts, emptied_values, moved_values };

void copy_data_type(Compile &c, int64 current_function_number, const std::string &type1, int64 register_p_1,
                    int64 register_p_2, std::string &output_text, int64 &pos_inc,
                    CopyInto into = CopyInto::emptied_values);
void copy_simple_data_item(Compile &c, const std::string &type1, int64 register_p_1, int64 register_p_2,
                           std::string &output_text, int64 &pos_inc);
void free_data_type(Compile &c, const std::string &type1, int64 register_p_1, std::string &output_text,
                    int64 &pos_inc);
void free_simple_data_item(Compile &c, const std::string &type1, int64 register_p_1, std::string &output_text,
                           int64 &pos_inc);
void init_data_type(Compile &c, const std::string &type1, int64 register_p_1, std::string &output_text,
                    int64 &pos_inc);
void init_simple_data_item(Compile &c, const std::string &type1, int64 register_p_1, std::string &output_text,
                           int64 &pos_inc);
void inc_if_necessary1(std::string &output_text, int64 register_p_1, int64 &pos_inc);
// The generators and the type maps walk a type recursively, a few calls a level: where a smaller
// stack (ulimit -s) could not hold the next level, the compile stops with error 454 at the line
// being compiled instead of overflowing.
void check_type_walk_room(Compile &c);
// The start of a binary var at `address` (a C address text): a binary of no bytes, without a
// record. Every binary starts so, whatever the start-value options: it is the one state of
// a binary that compares, joins and is passed like any other without reading stale memory.
std::string empty_binary_start(const std::string &address);
// The shared null record a string, date, time or datetime starts with ("u32_empty_string",
// "u32_null_date", ...); null for other types.
const char *null_text_of(Compile &c, const std::string &type1);
// The check before the storage of the resizable array whose descriptor is `rarray_text` is
// released: run-time error 1167 at `quoted_position` when a running call holds a reference
// into it (see _norvsys_hold_ref in norv.h).
std::string held_refs_check(const std::string &rarray_text, const std::string &quoted_position);
void inc_if_necessary2(std::string &output_text, int64 register_p_1, int64 register_p_2, int64 &pos_inc);

// True when a value of the type owns, somewhere inside it, a value of the same type: through the
// elements of resizable arrays, the only way a type can hold itself. Inline copy and free code of
// such a type would never end, so it goes to functions of the generated file (below).
bool leads_back_to_itself(Compile &c, const std::string &type1);
// True when the free, copy and start-value code of object type n is a function of the generated
// file (below) rather than written in place: its members, with those of the objects inside it,
// would write too much code. Only such objects go to functions, so that the C of a program grows
// with its text however its types multiply their members.
bool object_in_function(Compile &c, int64 n);
// The statement that frees one value of such a type at p register r, the one that gives the
// value at r its start state, and the one that copies one from p register r2 into the value at
// r1; each requests its function.
std::string free_helper_call(Compile &c, const std::string &type1, int64 r);
std::string init_helper_call(Compile &c, const std::string &type1, int64 r);
std::string copy_helper_call(Compile &c, const std::string &type1, int64 r1, int64 r2,
                             CopyInto into = CopyInto::emptied_values);
// The code of the members of object type n, written in place, as the generators above write it.
void free_object_members(Compile &c, int64 n, int64 register_p_1, std::string &output_text, int64 &pos_inc);
void init_object_members(Compile &c, int64 n, int64 register_p_1, std::string &output_text, int64 &pos_inc);
void copy_object_members(Compile &c, int64 current_function_number, int64 n, int64 register_p_1,
                         int64 register_p_2, std::string &output_text, int64 &pos_inc, CopyInto into);
// A variable of the type is declared, whose start-value code pass 2 writes: the functions that
// code calls are requested now, so that pass 1 writes them.
void request_start_value_functions(Compile &c, const std::string &type1);
// Pass 1, at the module's end: the functions requested. Pass 2, with the prototypes: their
// declarations.
void write_type_helpers(Compile &c);
void write_type_helper_prototypes(Compile &c);
// The source position that generated code hands to the runtime: the current position as a C
// string literal, or inside one of those functions the position its caller passed.
std::string quoted_position(Compile &c);

// ---- Type maps ----

std::string make_type_map(Compile &c, const std::string &type1);

// ---- Variable declarations (also used by pass 2 for locals) ----

// Takes size bytes of a function's frame (its locals and the temporaries of aggregate results
// together) or, with no frame, of the module's global variables; error 452 when they would reach
// what generated C can hold (kMaxLocalBytes, kMaxGlobalBytes), and then nothing is taken.
void take_storage_room(Compile &c, FunctionDetails *frame, int64 size);

// Writes the declaration lines now and returns the rest (storage and start code of var-held and
// aggregate types) in output_text1.
void write_variable_declaration(Compile &c, const std::string &type1, const std::string &variable_name,
                                bool in_function, bool is_extern, bool initialise_variable,
                                const std::string &initial_value, std::string &output_text1);

}  // namespace norvc
