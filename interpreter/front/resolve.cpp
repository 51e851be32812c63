// Label and call resolution after the parse, and the peephole optimiser that fuses the
// push of a variable's address with the push of its one-slot value.
#include <unordered_map>

#include "front.h"

namespace norvi {

void t_front::post_parse_processing() {
    if (gerror_occured) return;
    // Labels are numbered from 1 as they are made: their positions by number, and a map only
    // for a label outside that range. A label placed twice is at its last place; an unplaced
    // one is at 0.
    std::vector<int> label_at(static_cast<size_t>(glabel_num) + 1, -1);
    std::unordered_map<int, int> other_labels;
    auto numbered = [&](int label) { return label >= 0 && label <= glabel_num; };
    auto place = [&](int label, int i) { (numbered(label) ? label_at[label] : other_labels[label]) = i; };
    auto position = [&](int label) {
        if (numbered(label)) return label_at[label] < 0 ? 0 : label_at[label];
        auto hit = other_labels.find(label);
        return hit == other_labels.end() ? 0 : hit->second;
    };
    std::vector<int> function_index(gnumber_of_user_functions, -1);
    for (int i = 0; i < ic_pos; i++) {
        const t_ic& ic = rd->ic[i];
        if (ic.op == OP_LABEL) place(ic.jump_call_address, i);
        if (ic.op == OP_START_FUNCTION && ic.this_function_number >= 0 && ic.this_function_number < gnumber_of_user_functions)
            function_index[ic.this_function_number] = i;
    }
    for (int f = 0; f < gnumber_of_user_functions; f++) {
        const t_function_details& d = details(f);
        if (d.has_been_called && !d.builtin_function && function_index[f] < 0)
            semantic_error(397, "Function '" + d.function_name + "' has been called but not defined.");
    }
    // A function-table entry must reach code: an entry without a body is reported like a
    // call of a function that has none, so the machine never jumps to an undefined index.
    for (int k = 0; k < rd->gnum_function_table_items; k++) {
        const t_function_table_entry& e = rd->gfunction_table[k];
        if (!details(e.function_number).builtin_function && function_index[e.function_number] < 0)
            semantic_error(397, "Function '" + details(e.function_number).function_name +
                                    "' has been called but not defined.");
    }
    if (gerror_occured) return;
    for (int i = 0; i < ic_pos; i++) {
        t_ic& ic = rd->ic[i];
        if (ic.op == OP_LABEL || is_jump_op(ic.op)) {
            ic.jump_call_address = position(ic.jump_call_address);
        } else if (ic.op == OP_CALL_USER_FUNCTION) {
            ic.jump_call_address = function_index[ic.function_being_called_number];
        }
    }
    for (int k = 0; k < rd->gnum_function_table_items; k++)
        rd->gfunction_table[k].function_icode_address = function_index[rd->gfunction_table[k].function_number];
}

void t_front::optimise_icode() {
    for (int_64 k = 0; k + 1 < rd->ic_end; k++) {
        t_ic& a = rd->ic[k];
        t_ic& b = rd->ic[k + 1];
        if (b.op != OP_PUSH_VAR || b.size != 1 || b.push_flags != 0) continue;
        short fused = a.op == OP_PUSH_ADDR_GLOBAL_VAR           ? OP_PUSH_VAR_1_GLOBAL
                      : a.op == OP_PUSH_ADDR_LOC_VAR            ? OP_PUSH_VAR_1_LOC
                      : a.op == OP_PUSH_ADDR_FUNCTION_PARAMETER ? OP_PUSH_VAR_1_FUNCTION_PARAMETER
                                                                : 0;
        if (fused == 0) continue;
        a.op = fused;
        b.op = OP_NULL_ENTRY;
    }
}

}  // namespace norvi
