// Linked blocks: what OP_PUSH_NEW_ALLOC, OP_PUSH_DEREFERENCE_0, OP_DEALLOC and the link-type
// check of OP_POP_VAR do. Errors 187, 1140, 1141, 205 and 1 as the machine reports them.
#pragma once

#include <cstdint>
#include <string>

#include "values.h"

namespace norvi {

// Type maps here are interned (ni_intern_type_map); null means none.
// slot := a link to a new zero-filled block of `slots` slots carrying type_map.
void ni_op_push_new_alloc(ni_var* slot, int_64 slots, const std::string* type_map);
// top holds the address of a link variable; it becomes the address of the block's contents.
void ni_op_dereference_link(ni_var* top, const std::string* type_map);
// Frees the block of the link variable; the link becomes null, the header stays (status 2).
void ni_op_dealloc(ni_var* link);
// A new live header (status 1, nothing else set) that, like an object's, is never released.
dyn_block* ni_new_link_header();
// Reports error 205 of a store of a link to a block of another type.
[[noreturn]] void ni_link_store_mismatch();

// The checked store of a link value into a variable whose type map is type_map. Inline: it
// runs on every store of a link, and its one pointer compare costs less than a call.
// A tree node's value is a handle (bitkey_tree.h), no address: its top bit is set, and it is
// refused as no object's link before it is read.
inline bool ni_is_handle(const void* link) { return reinterpret_cast<uintptr_t>(link) >> 63 != 0; }

inline void ni_check_link_store(const ni_var* value, const std::string* type_map) {
    const dyn_block* block = static_cast<const dyn_block*>(value->pvalue);
    if (type_map == nullptr || block == nullptr) return;
    if (ni_is_handle(block) || (block->type_map != nullptr && block->type_map != type_map)) [[unlikely]]
        ni_link_store_mismatch();
}

}  // namespace norvi
