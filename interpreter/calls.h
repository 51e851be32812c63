// The stack-2 opcodes of the call sequence and the calls through the function table.
#pragma once

#include "runtime_data.h"

namespace norvi {

void ni_op_push_sp_onto_st2();                          // 73: bp_stack2 and sp (error 202)
void ni_op_prep_for_member_func_call();                 // 72: object address popped (error 201)
void ni_op_push_st2(ni_var* address, int number);       // 76, 77, 179: one argument pointer
void ni_op_call_table_function(bool runtime_checks);    // 126: by name (popped string)
void ni_op_call_table_function_by_number(bool runtime_checks);  // 127: by entry number (popped int)

}  // namespace norvi
