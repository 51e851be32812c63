// Calls and returns: frames on stack 1, argument pointers on stack 2, the call-site
// record of checked runs, and calls through the function table by name and by number.
#include "calls.h"

#include <cstdio>

#include "errors.h"
#include "links.h"
#include "machine.h"

namespace norvi {

namespace {

// Level 0 is never written here, because the level rises before it is used. It climbs by one per
// call, so a single growth always makes enough room: 0 records become 64, and 64 become 192.
void record_call_site(t_runtime_data& rd, int function_number) {
    int level = ++rd.call_level;
    if (static_cast<size_t>(level) >= rd.call_sites.size()) rd.call_sites.resize(rd.call_sites.size() * 2 + 64);
    rd.call_sites[level] = call_site(rd.ic_ptr, function_number);
}

// Room for `entries` more stack-2 entries below entry STACK2_SIZE - 1.
void check_stack2(const t_runtime_data& rd, int entries, int number) {
    if (rd.sp2 - rd.stack2 > STACK2_SIZE - 1 - entries) ni_runtime_error(number, "Stack 2 overflow.");
}

void call_table_entry(bool runtime_checks, const t_function_table_entry& entry, const std::string& not_found) {
    t_runtime_data& rd = *gruntime_data;
    // The range tests come first so that the opcode is read only from a valid index.
    if (entry.function_icode_address < 0 || entry.function_icode_address >= rd.ic_end ||
        rd.ic[entry.function_icode_address].op != OP_START_FUNCTION)
        ni_runtime_error(1, not_found);
    // The link passed (under the popped name or number) must be one the function can read.
    const dyn_block* block = static_cast<const dyn_block*>(rd.sp[-1].pvalue);
    // An entry with an empty type map takes any link, and a null link passes whatever the map.
    if (!entry.parameter_type_map.empty() && block != nullptr &&
        (ni_is_handle(block) || (block->status == 1 && block->type_map != nullptr &&
                                 *block->type_map != entry.parameter_type_map)))
        ni_runtime_error(205, "Link type does not match the required type.");
    // This must run before ic_ptr changes, since it saves ic_ptr as the return address.
    call_function_code(runtime_checks, entry.function_number, 0);
    rd.ic_ptr = entry.function_icode_address;
}

}  // namespace

// From base upwards the frame holds the locals, the return address, the caller's bp and, in
// checked runs, STACK_CHECK_VALUE. end_function_code pops these in reverse, so both must change
// together and get the same runtime_checks.
ni_var* call_function_code(bool runtime_checks, int function_number, int /*stackframe_size*/) {
    t_runtime_data& rd = *gruntime_data;
    if (runtime_checks) record_call_site(rd, function_number);
    const t_function_details& f = rd.gfunction_details[function_number];
    if (gshow_execution_trace) std::printf(": %d: %s", function_number, f.function_name.c_str());
    ni_var* base = rd.sp;
    int_64 needed = f.local_variables_stackframe_size + (runtime_checks ? 3 : 2);
    if (rd.sp - rd.stack > STACK_SIZE - needed) ni_runtime_error(1, "Stack 1 overflow.");
    rd.sp += f.local_variables_stackframe_size;
    ni_var_set_i(rd.sp++, rd.ic_ptr);
    ni_var_set_p(rd.sp++, rd.bp);
    if (runtime_checks) ni_var_set_i(rd.sp++, STACK_CHECK_VALUE);
    rd.bp = base;
    rd.bp_stack2 = rd.sp2;
    return base;
}

void end_function_code(bool runtime_checks, bool builtin_function) {
    t_runtime_data& rd = *gruntime_data;
    const t_ic& here = rd.ic[rd.ic_ptr];
    const t_function_details& f =
        rd.gfunction_details[builtin_function ? here.function_being_called_number : here.this_function_number];
    if (runtime_checks) {
        // A body that left an extra slot on stack 1, or took one too many, puts something other
        // than the marker here.
        --rd.sp;
        if (rd.sp->var_type != VAR_INT || rd.sp->ivalue != STACK_CHECK_VALUE)
            ni_runtime_error(1, "Stack not empty on return from function.");
    }
    rd.bp = static_cast<ni_var*>((--rd.sp)->pvalue);
    int_64 return_address = (--rd.sp)->ivalue;
    int result_size = f.return_variable_size;
    // A built-in leaves its result just under the saved return address; other functions keep it in
    // the first slots of their frame.
    ni_var* result = builtin_function ? rd.sp - result_size : rd.sp - f.local_variables_stackframe_size;

    // Lands on the saved sp. With two arguments the entries are bp_stack2, sp, a, b, so sp2 goes
    // from 4 to 1; a member function's object adds one entry and one step.
    rd.sp2 -= f.number_of_function_arguments + (f.is_member_function ? 2 : 1);
    rd.sp = *rd.sp2;
    rd.sp2--;
    rd.bp_stack2 = reinterpret_cast<ni_var**>(*rd.sp2);

    // The result moves down to where the call sequence began; the frame above is dead.
    for (int i = 0; i < result_size; i++) ni_move_var(rd.sp++, result + i);
    if (runtime_checks) rd.call_level--;
    rd.ic_ptr = return_address;
}

// Opens a call sequence. sp goes on last because end_function_code takes it back first.
void ni_op_push_sp_onto_st2() {
    t_runtime_data& rd = *gruntime_data;
    check_stack2(rd, 2, 202);
    *rd.sp2++ = reinterpret_cast<ni_var*>(rd.bp_stack2);
    *rd.sp2++ = rd.sp;
}

void ni_op_prep_for_member_func_call() {
    t_runtime_data& rd = *gruntime_data;
    // Popped before sp is saved, so the call's result later replaces the object address.
    ni_var* object = static_cast<ni_var*>((--rd.sp)->pvalue);
    check_stack2(rd, 3, 201);
    *rd.sp2++ = reinterpret_cast<ni_var*>(rd.bp_stack2);
    *rd.sp2++ = rd.sp;
    *rd.sp2++ = object;
}

// The pushes must match the callee's argument count, which end_function_code uses to find the
// saved sp. `number` is the error raised on overflow.
void ni_op_push_st2(ni_var* address, int number) {
    t_runtime_data& rd = *gruntime_data;
    check_stack2(rd, 1, number);
    *rd.sp2++ = address;
}

void ni_op_call_table_function(bool runtime_checks) {
    t_runtime_data& rd = *gruntime_data;
    const ni_var* name_slot = --rd.sp;
    static char name[20000];
    ni_str_u32_to_u8(name, name_slot->var_type == VAR_STRING && name_slot->svalue ? name_slot->svalue : u32_empty_string,
                     sizeof name);
    const std::string not_found = std::string("Function name '") + name + "' not found in function table.";
    // With duplicate names the first entry wins.
    for (int i = 0; i < rd.gnum_function_table_items; i++)
        if (rd.gfunction_table[i].function_name == name) return call_table_entry(runtime_checks, rd.gfunction_table[i], not_found);
    ni_runtime_error(1, not_found);
}

void ni_op_call_table_function_by_number(bool runtime_checks) {
    t_runtime_data& rd = *gruntime_data;
    // Only the low 32 bits count: 4294967297 selects entry 1, while 4294967295 becomes -1 and is
    // refused below.
    int n = static_cast<int>(static_cast<uint32_t>((--rd.sp)->ivalue));
    const std::string not_found = "Function table entry " + std::to_string(n) + " not found in function table.";
    if (n < 0 || n >= rd.gnum_function_table_items) ni_runtime_error(1, not_found);
    call_table_entry(runtime_checks, rd.gfunction_table[n], not_found);
}

}  // namespace norvi
