// String constants of a record's compiled code replaced and put back by the embedded
// interpreter (set_str_constant, clear_string_constant_saves, restore_string_constants).
#include "front.h"
#include "front_end.h"

namespace norvi {

namespace {

// The front is created on first use and kept in the record, so later calls add to the same
// retired_constants list.
t_front& front_of(t_runtime_data* record) {
    if (!record->front_end) record->front_end = std::make_shared<t_front>(record);
    return *static_cast<t_front*>(record->front_end.get());
}

// Every instruction but the last, which ends the code.
template <typename F>
void for_each_instruction(t_runtime_data* record, F visit) {
    int_64 last = record->ic_end < static_cast<int_64>(record->ic.size()) ? record->ic_end
                                                                           : static_cast<int_64>(record->ic.size());
    // With 8 instructions and ic_end 5, indexes 0 to 3 are visited; with a limit of 0 or 1, none.
    for (int_64 i = 0; i + 1 < last; i++) visit(record->ic[i]);
}

}  // namespace

// The pointer is kept in the list, not freed here, and the caller's field becomes null through the
// reference.
void t_front::retire_constant(char*& rec) {
    if (rec != nullptr) retired_constants.push_back(rec);
    rec = nullptr;
}

void replace_string_constant(t_runtime_data* record, const char* old_value, const char* new_value) {
    t_front& f = front_of(record);
    for_each_instruction(record, [&](t_ic& ic) {
        if (ic.u32_string_constant_value == nullptr || !ni_str_u32_eq(ic.u32_string_constant_value, old_value)) return;
        // Only one step can be undone: after A becomes B and then C, the saved A is retired and a
        // restore brings back B.
        f.retire_constant(ic.saved_u32_string_constant_value);
        ic.saved_u32_string_constant_value = ic.u32_string_constant_value;
        ic.u32_string_constant_value = duplicate_u32(new_value);
    });
}

// Makes the replacements final: a restore after this finds no saved value.
void forget_string_constant_saves(t_runtime_data* record) {
    t_front& f = front_of(record);
    for_each_instruction(record, [&](t_ic& ic) { f.retire_constant(ic.saved_u32_string_constant_value); });
}

void restore_saved_string_constants(t_runtime_data* record) {
    t_front& f = front_of(record);
    for_each_instruction(record, [&](t_ic& ic) {
        if (ic.saved_u32_string_constant_value == nullptr) return;
        f.retire_constant(ic.u32_string_constant_value);
        // The saved pointer moves back without a copy, so it must be nulled next or two fields
        // would hold the same text.
        ic.u32_string_constant_value = ic.saved_u32_string_constant_value;
        ic.saved_u32_string_constant_value = nullptr;
    });
}

}  // namespace norvi
