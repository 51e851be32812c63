// The stack machine's entry point and the operations its opcodes delegate: calls and
// returns, resizable arrays, concatenation and initialisation by type.
#pragma once

#include <string>

#include "runtime_data.h"

namespace norvi {

// Runs the current record (gruntime_data) from ic_pos_of_main_function until the main
// function ends, a built-in ends the run, or an error ends the process.
// initialise_variables has no effect here (the emitted code decides); runtime_checks
// selects the checked behaviour (call-site record, frame check value, checked copies,
// dereference and concatenation); is_web_page the HTML form of the execution trace.
void run_icode(bool initialise_variables, bool runtime_checks, bool is_web_page, bool show_large_strings_warnings);

// Of a record that is not running: release_stack_values releases what the slots of stack 1
// and stack 3 still own (the stacks stay for the next run); release_run_stacks also frees
// the three stacks (the next run allocates them again).
void release_stack_values(t_runtime_data& rd);
void release_run_stacks(t_runtime_data& rd);

// Gives a record that has none its global segment, zero-filled, before its first run (or
// before an embedding program first reaches one of its globals). A segment the machine cannot
// hold stops with run-time error 160 at the declaration of the largest global.
void allocate_global_segment(t_runtime_data& rd);
// Releases a record's global segment and what its slots own.
void release_global_segment(t_runtime_data& rd);

// Calls (calls.cpp). call_function_code builds the frame of function_number on stack 1
// and returns its base (the result slot); end_function_code returns from the frame on top.
ni_var* call_function_code(bool runtime_checks, int function_number, int stackframe_size);
void end_function_code(bool runtime_checks, bool builtin_function);

// Resizable arrays (arrays.cpp). Operands on stack 1 as the opcodes leave them.
void ni_op_setsize(int element_slots, const std::string& element_type);
void ni_op_array_dereference(bool runtime_checks);
void ni_rarray_release(rarray* a);  // releases the elements, the block and the descriptor
// True while the machine releases what the slots of frames that have returned still own: no
// running call can hold an address in those arrays (every argument of theirs was pushed before
// the arrays existed or popped when the callee returned), so they are released without the
// look through the held addresses that an explicit resize, copy or free makes.
extern bool gni_releasing_returned_frames;
// True when an address a running call holds (t_runtime_data::held) lies in the `bytes` bytes
// from block.
bool ni_holds_address_in(const void* block, int_64 bytes);

// Initialises the value of type type1 at p by its type (ints 0, strings the shared empty
// string, links null, fixed arrays and objects member by member). An unknown type prints
// "Type '<t>' not found in 'init_data()'." and exits with status 1.
void init_data_type(ni_var* p, const std::string& type1);

// Concatenation (conversions.cpp): the right operand on top, the left below it.
void _ni_op_strconcat(bool runtime_checks);
void _ni_op_strconcat_n_items(int n);
void _ni_op_strconcat_n_items_no_debug(int n);

}  // namespace norvi
