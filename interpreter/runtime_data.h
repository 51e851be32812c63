// The per-program run-time record shared by the interpreter's front end (which fills its
// tables and code) and the stack machine (which runs them), the instruction record t_ic,
// the stack of active records and the process-wide settings both sides read.
//
// The contract, in short:
//   - The front end fills gfunction_details, guser_defined_types, gobject_types,
//     gfunction_table, keywords, ic / ic_end, the global segment, ginput_filenames,
//     ginput_text, ic_pos_of_main_function and initial_stack_offset, then calls run_icode.
//   - Every size and offset counts 16-byte ni_var slots unless it says bytes.
//   - Jump opcodes (is_jump_op) and OP_LABEL hold the index of the target OP_LABEL in
//     jump_call_address; OP_CALL_USER_FUNCTION the index of the callee's OP_START_FUNCTION;
//     OP_CALL_SYSTEM_FUNCTION the built-in number.
//   - During a run only the registers, the stacks, the global segment, call_level and the
//     call-site record change; tables and instructions are read-only.
//
// What the front end does before run_icode:
//   - makes the record current (save_and_set_runtime_data_ptr) and fills `keywords` with
//     the keyword file's spellings of the type keywords;
//   - emits instructions into `ic` (ic_end = count); string records of constants come from
//     _ni_malloc(8 + 4 x bytes) filled by ni_str_u8_to_u32 and belong to the instruction;
//   - sizes gfunction_details to every function number used, with function_name,
//     return_variable_size, local_variables_stackframe_size (built-ins: = result size),
//     number_of_function_arguments and is_member_function;
//   - fills guser_defined_types / gobject_types (used to initialise array elements by type),
//     gfunction_table with function_icode_address = index of the OP_START_FUNCTION;
//   - sizes the global segment (gglobal_variables_section_size slots) and notes where the
//     largest global is declared; the machine allocates the segment, zero-filled, when the
//     program first runs (allocate_global_segment), so a program that is only listed or
//     checked never takes its memory;
//   - fills ginput_filenames (reports) and ginput_text (the execution trace);
//   - sets ic_pos_of_main_function and initial_stack_offset (main's frame size + 2);
//   - emits the code shapes the machine relies on: each function starts with
//     OP_START_FUNCTION and ends with OP_END_FUNCTION (main: OP_END_MAIN_FUNCTION);
//     initialisation blocks start with OP_VPTR_SET_LOC / OP_VPTR_SET_GLOBAL and write one
//     slot per instruction in slot order (the same opcode with the slot in ivalue passes over
//     variables left unwritten under :dont_initialise_variables); a call is OP_PUSH_SP_ONTO_ST2 (or the object's
//     address and OP_PREP_FOR_MEMBER_FUNC_CALL), one stack-2 entry per argument in
//     declaration order (OP_MOVE_SP_VALUE_TO_ST2 by address, OP_SET_ST2_PTR_TO_SP by value,
//     OP_SET_ST2_PTR_TO_SP_OFFSET), for table calls the name or number, then the call
//     opcode; afterwards the result (return_variable_size slots) is on top of stack 1.
// The listing names are ni_op_name(op) (opcodes.h); numbers that are no opcode list as "..".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "large_pages.h"
#include "opcodes.h"
#include "record_stack.h"
#include "values.h"

namespace norvi {

inline constexpr int_64 STACK_SIZE = 1000000;   // slots of stack 1
inline constexpr int_64 STACK2_SIZE = 100000;   // entries of stack 2
inline constexpr int_64 STACK3_SIZE = 100000;   // slots of stack 3
inline constexpr int_64 STACK_CHECK_VALUE = 896589;
inline constexpr int MAX_CALL_LEVELS = 100000;  // depth of the call-site record
inline constexpr int MAX_ICODE_ITEMS = 100000;
// Sizes of types, objects and the global segment stay below this many slots (16 GiB): the
// front end refuses an array, an object or the globals together of this size (error 452),
// where its slot counts saturate, so the machine never runs with a saturated size.
inline constexpr int_64 MAX_TYPE_SLOTS = int_64{1} << 30;

enum : short { FOR_LOOP_TYPE_INT = 0, FOR_LOOP_TYPE_DOUBLE = 1, FOR_LOOP_TYPE_DECIMAL = 2 };

// OP_PUSH_VAR push_flags bits.
enum : short { PUSH_PRE_INC = 1, PUSH_PRE_DEC = 2, PUSH_POST_INC = 4, PUSH_POST_DEC = 8 };

// One instruction. The front end sets every field the opcode table names for the opcode
// (opcodes.h); all other fields stay zero / empty. The fields the dispatch loop reads on
// every instruction come first so that one cache line holds them.
struct t_ic {
    short op = 0;
    short itype = 0;          // OP_FOR_LOOP_1/2: FOR_LOOP_TYPE_*; OP_VAR_INC, OP_VAR_DEC and
                              // OP_PUSH_VAR with push flags: the kind of the number stepped
    short conv_level = 0;     // opcodes 84-89: depth of the converted slot, 1 = top
    short push_flags = 0;     // OP_PUSH_VAR: PUSH_* bits
    int jump_call_address = 0;  // see the contract above
    int str_concat_num_items = 0;  // OP_STRCONCAT_N_ITEMS: n >= 3; OP_APPEND_UNDER: n >= 2
    int_64 size = 0;          // slots moved / created; OP_RARRAY_SETSIZE: element slots
    int_64 offset = 0;        // OP_PUSH_VAR_1_*, OP_PUSH_ADDR_*, OP_SET_ST2_PTR_TO_SP_OFFSET
    int_64 ivalue = 0;        // int / bool constants, OP_VPTR_SET_INT, OP_VPTR_REPEAT_1, OP_VPTR_SET_LOC
    int_64 dvalue = 0;        // decimal constants, hundredths
    double nvalue = 0;        // double constants
    char* u32_string_constant_value = nullptr;  // string record owned by the instruction
    int_64 discard_count = 0;   // OP_POP_DISCARD
    int_64 inc_sp_amount = 0;   // OP_INC_SP (may be negative)
    int_64 add_sp_item = 0;     // OP_ADD_CONST_TO_SP_ITEM
    int_64 array_index_size = 0;  // OP_ARRAY_BOUNDS_CHECK
    short this_function_number = 0;          // OP_START_FUNCTION, OP_END_FUNCTION
    short function_being_called_number = 0;  // OP_CALL_SYSTEM_FUNCTION, OP_CALL_USER_FUNCTION
    short input_filenumber = 0;  // index into ginput_filenames / ginput_text
    int line_number = 0;
    char* saved_u32_string_constant_value = nullptr;  // kept constant (embedded interpreter)
    int_64 return_variable_size = 0;  // front-end use
    std::string type1;        // type text; OP_RARRAY_SETSIZE: element type
    std::string type_map;     // OP_PUSH_NEW_ALLOC, OP_PUSH_DEREFERENCE_0, OP_POP_VAR(_UNDER); "" = none
    std::string function_name;  // OP_START_FUNCTION (main is found by it); listings
    std::string error_text;   // OP_ERROR message; OP_ARRAY_BOUNDS_CHECK 1-based index number
    std::string variable_name;  // traces and listings
};

struct t_function_details {
    std::string function_name;
    int version_number = 0;
    std::string parameter_signature;
    bool builtin_function = false;
    int builtin_function_number = 0;
    bool is_member_function = false;  // calls carry the object address as an extra stack-2 entry
    std::string member_of;
    bool function_has_been_defined = false;
    bool has_been_called = false;
    std::string return_variable_type;
    int return_variable_size = 0;  // slots of the result, 0 for none
    int number_of_local_variables = 0;
    int local_variables_stackframe_size = 0;  // slots of all locals incl. the result; built-in: = result size
    int number_of_function_arguments = 0;     // declared parameters, without a member's object
};

struct t_user_defined_types {
    std::string type_name;
    int type_size = 0;  // slots
    bool is_object = false;
    int object_number = -1;  // index into gobject_types, -1 when no object
    std::string underlying_type;
};

struct t_function_table_entry {
    std::string function_name;
    int function_number = 0;
    int function_icode_address = 0;  // index of the function's OP_START_FUNCTION
    std::string parameter_type_map;  // of its one link parameter; empty for a link to general
};

// Object layout: members are contiguous, member k+1 starts item_size[k] slots after member k.
// The vectors hold num_items entries.
struct t_object_types {
    std::vector<std::string> item_type;
    std::vector<std::string> item_name;
    std::vector<int> item_size;
    std::vector<int> item_number_of_indexes;
    std::vector<int> offset;
    int num_items = 0;
    int type_size = 0;
};

// Spellings of the type keywords from the keyword-language file; the front end fills them
// when it reads the file. The machine compares type texts with them (init_data_type).
struct t_type_keywords {
    std::string int_kw = "int", decimal_kw = "decimal", double_kw = "double", string_kw = "string",
                bool_kw = "bool", binary_kw = "binary", date_kw = "date", time_kw = "time",
                datetime_kw = "datetime", void_kw = "void", link_kw = "link", resizable_kw = "resizable",
                array_kw = "array", of_kw = "of", to_kw = "to", object_kw = "object", general_kw = "general";
};

// The run-time record of one program.
//
// Tables are vectors that the front end sizes: gfunction_details is indexed by function
// number and must hold every number an instruction names; the other tables hold at least
// their count of entries. The machine reads entries [0, count) only.
//
// Registers and stacks (valid while a run is in progress; set up by run_icode):
//   stack  : STACK_SIZE slots, allocated (zero-filled) by the first run, sp the first free
//            slot (top = sp[-1]), bp the current frame's local 0 (the result).
//   stack2 : STACK2_SIZE entries (pointers to argument slots); sp2 the first free entry,
//            bp_stack2 just above the current function's last argument: argument k counted
//            from the last (k = 1) is *(bp_stack2 - k).
//   stack3 : STACK3_SIZE slots of call results that a statement goes on to index; sp3 free.
//   Frame of a called function, from bp up: the locals (local_variables_stackframe_size
//   slots), the return address (int slot: index of the call instruction), the caller's bp
//   (pointer slot) and, with run-time checks, STACK_CHECK_VALUE (int slot).
//   Stack 2 around a call, from below: the caller's bp_stack2, the sp at the start of the
//   call sequence, a member function's object address, one entry per argument (first
//   argument lowest).
//   At the start of a run: stack[0] = int dest_argc, stack[1] = array of the dest_argc
//   argument strings, stack2[1] -> stack[0], stack2[2] -> stack[1], sp2 = bp_stack2 =
//   &stack2[3], bp = &stack[2], sp = &stack[initial_stack_offset], ic_ptr =
//   ic_pos_of_main_function.
// Bounds: every push onto stack 1, 2 and 3 is checked in both modes (the numbered
// "Stack N overflow." errors); nothing ever reads or writes outside the three stacks.
struct t_runtime_data {
    int_64 initial_stack_offset = 0;  // main's local_variables_stackframe_size + 2
    std::vector<t_function_details> gfunction_details;
    std::vector<t_user_defined_types> guser_defined_types;
    int gnum_user_defined_types = 0;
    std::vector<t_function_table_entry> gfunction_table;
    int gnum_function_table_items = 0;
    std::vector<t_object_types> gobject_types;
    int gnum_object_types = 0;
    t_large_page_vector<t_ic> ic;  // the code; ic_end instructions are valid
    int_64 ic_end = 0;
    ni_var* global_variable_segment = nullptr;  // zero-filled before the run
    int_64 gglobal_variables_section_size = 0;
    int_64 global_segment_slots = 0;  // slots allocated in global_variable_segment
    // The largest global and where it is declared: a segment that cannot be allocated is
    // reported there.
    int_64 largest_global_slots = 0;
    int largest_global_file = -1;
    int largest_global_line = 0;
    std::vector<std::string> ginput_filenames;  // by file number
    std::vector<int> ginput_filenames_inclusion_count;
    std::vector<std::vector<std::string>> ginput_text;  // source lines by file and line number
    t_type_keywords keywords;
    int ic_pos_of_main_function = 0;
    int ic_array_size = 0;  // front-end bookkeeping
    // The front end's state of this program (keyword texts, tokens, symbol tables,
    // conditional-compilation names), kept per record so that an embedded program never
    // replaces the host's.
    std::shared_ptr<void> front_end;

    // Call-site record, kept only with run-time checks: entries 1..call_level, each the
    // index of the call instruction (whose file and line the report shows) with the called
    // function's number above it (call_site / call_site_instruction / call_site_function).
    int call_level = 0;
    std::vector<int_64> call_sites;

    // Registers and stacks.
    int_64 ic_ptr = 0;
    ni_var* stack = nullptr;
    ni_var* stack3 = nullptr;
    ni_var** stack2 = nullptr;
    ni_var* sp = nullptr;
    ni_var* sp3 = nullptr;
    ni_var** sp2 = nullptr;
    ni_var** bp_stack2 = nullptr;
    ni_var* bp = nullptr;

    // Addresses in storage a call could free or move (an array's elements at any depth, a
    // linked object's block) that running calls hold: a reference argument or an argument
    // passed by address that the front end sees reached through an element or a link, and the
    // object of a member call reached so (OP_HOLD_ADDRESS, OP_RELEASE_HELD after the call).
    // Releasing storage that holds one stops with run-time error 223 or 225. Calls passing only
    // plain variables' addresses add nothing here.
    std::vector<const void*> held;

    t_runtime_data() = default;
    t_runtime_data(const t_runtime_data&) = delete;
    t_runtime_data& operator=(const t_runtime_data&) = delete;
    ~t_runtime_data();
};

inline int_64 call_site(int_64 instruction, int function_number) {
    return static_cast<int_64>(static_cast<uint64_t>(static_cast<uint32_t>(function_number)) << 32 |
                               static_cast<uint32_t>(instruction));
}
inline int_64 call_site_instruction(int_64 site) { return static_cast<uint32_t>(site); }
inline int call_site_function(int_64 site) { return static_cast<int32_t>(static_cast<uint64_t>(site) >> 32); }

// The record in use; every machine operation reaches the program's state through it.
extern t_runtime_data* gruntime_data;

// The heading the code listing and the execution trace write where the source line changes:
// "Line: <line>: ", for a line of an include file (the standard library's among them) its
// file's name and ": ", and the source line without its line end. `shown` is applied to the
// name and the line (the listing escapes them as HTML).
std::string source_line_heading(const t_runtime_data& rd, int file, int line,
                                std::string (*shown)(const std::string&));


// Process-wide settings written by the front end (command line) or the embedded
// interpreter and read by the machine and the built-ins.
extern int is_web_page;
extern std::string ni_get_and_post_filename;
extern std::string ni_redirect_filename;
extern bool gshow_icode;
extern bool gshow_execution_trace;
extern bool ginitialise_variables;
extern bool gdefault_to_by_reference;
extern int ni_norvsys_exit_code;  // the process's exit status after a run without errors
inline constexpr int MAX_PROGRAM_ARGUMENTS = 100;
extern int dest_argc;                     // starts at 1
extern std::string dest_argv[MAX_PROGRAM_ARGUMENTS];  // element 0 is ""

// Services the machine calls but does not own. The built-in library installs them before
// the first run; until then a built-in call prints "Unrecognised builtin function
// number." and exits 1, and the library's exit step does nothing.
struct t_machine_services {
    // Called for OP_CALL_SYSTEM_FUNCTION with the frame's result slot and the number.
    void (*run_builtin_function)(ni_var* result, int number) = nullptr;
    // Called by OP_END_MAIN_FUNCTION (writes a web run's session file).
    void (*stdlib_exit)(const std::string& get_and_post_filename) = nullptr;
    // Called by the front end at the start of every run (norv_run_program), before the
    // program is scanned: seeds the random generator, frees the file slots and, in a web
    // run, reads the get-and-post file.
    void (*stdlib_init)(const std::string& get_and_post_filename) = nullptr;
    // Whether built-in `number` only reads its argument k (counted from the last, 0) during
    // the call, so that a string variable passed there may share its record with the slot.
    bool (*builtin_reads_text)(int number, int k) = nullptr;
};
extern t_machine_services gmachine_services;

}  // namespace norvi
