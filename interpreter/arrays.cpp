// Resizable arrays (sizing, resizing, element addresses) and initialisation by type.
#include <cstdint>
#include <cstring>
#include <vector>

#include "errors.h"
#include "machine.h"
#include "type_texts.h"

namespace norvi {

namespace {

// Storage an address held by a running call points into (t_runtime_data::held) must outlive
// the call: releasing it (resizing, replacing or freeing the array) would leave the callee
// writing into freed memory, so it stops with run-time error 223 instead.
void check_not_referenced(const ni_var* block, int_64 bytes) {
    if (gni_releasing_returned_frames || !ni_holds_address_in(block, bytes)) return;
    ni_runtime_error(223, "A resizable array cannot be resized, replaced or freed while an element of it is "
                          "passed by reference to a function that has not returned.");
}

int_64 element_count(const rarray* a) {
    return a->sizeof_array_element > 0 ? a->total_size / a->sizeof_array_element : 0;
}

// Element number of the old array for new element e, or -1 when e lies outside the box
// common to both arrays (equal dimension counts).
int_64 common_box_element(const rarray* now, const rarray* old, int_64 e) {
    int_64 old_number = 0, old_stride = 1;
    for (int d = 0; d < now->number_of_dimensions; d++) {
        int_64 index = e % now->index_size[d];
        e /= now->index_size[d];
        if (index >= old->index_size[d]) return -1;
        old_number += index * old_stride;
        old_stride *= old->index_size[d];
    }
    return old_number;
}

// The slots move with what they own, into a zero-filled element; the old element is left
// empty, so that releasing the old array releases nothing of it.
void move_element(rarray* to, int_64 to_number, rarray* from, int_64 from_number) {
    size_t bytes = static_cast<size_t>(to->sizeof_array_element);
    char* src = reinterpret_cast<char*>(from->datap) + from_number * to->sizeof_array_element;
    std::memcpy(reinterpret_cast<char*>(to->datap) + to_number * to->sizeof_array_element, src, bytes);
    std::memset(src, 0, bytes);
}

// Moves the old array's contents into the new one where the shapes allow, releases the old
// array, and reports which new elements received something (prefix length or per element).
// The elements kept move whole: what they own (an inner array's elements) stays where it is.
void carry_over(rarray* now, rarray* old, std::vector<bool>& filled) {
    check_not_referenced(old->datap, old->total_size);
    int_64 count = element_count(now);
    if (now->number_of_dimensions == 1 && old->number_of_dimensions == 1) {
        // One block copy: the slots move with what they own; the rest of the old block is released.
        int_64 bytes = now->total_size < old->total_size ? now->total_size : old->total_size;
        std::memcpy(static_cast<void*>(now->datap), old->datap, static_cast<size_t>(bytes));
        for (int_64 i = bytes / 16; i < old->total_size / 16; i++) ni_free_curr_mem_1(&old->datap[i]);
        _ni_free(old->datap);
        _ni_free(old);
        int_64 moved = bytes / now->sizeof_array_element;
        for (int_64 e = 0; e < moved && e < count; e++) filled[e] = true;
        return;
    }
    if (now->number_of_dimensions == old->number_of_dimensions && now->sizeof_array_element == old->sizeof_array_element) {
        for (int_64 e = 0; e < count; e++) {
            int_64 from = common_box_element(now, old, e);
            if (from < 0) continue;
            move_element(now, e, old, from);
            filled[e] = true;
        }
    }
    ni_rarray_release(old);
}

// New elements, on a first sizing and when an array grows, are initialised by type; an element
// of one slot that owns nothing is initialised once and copied. Elements [first, end) of a,
// skipping those `filled` marks (when given).
void init_elements(rarray* a, int_64 first, int_64 end, int element_slots, const std::string& element_type,
                   const std::vector<bool>* filled) {
    ni_var first_value{};
    bool copy_first = false;
    for (int_64 e = first; e < end; e++) {
        if (filled != nullptr && (*filled)[static_cast<size_t>(e)]) continue;
        ni_var* element = a->datap + e * element_slots;
        if (copy_first) {
            ni_var_assign(element, &first_value);
            continue;
        }
        init_data_type(element, element_type);
        if (element_slots == 1 && !ni_var_owns(element)) {
            ni_var_assign(&first_value, element);
            copy_first = true;
        }
    }
}

// A list (one dimension) resized to `bytes` where it lies: its cut elements released, or its
// block grown to twice what it held where it has no room, so that growing one element at a
// time moves each element a bounded number of times. The bytes past the size belong to no
// element. False, the array untouched, where a list is cut to under a quarter of its block (it
// gets a block of its size) or the shapes differ.
bool resize_in_place(rarray* a, const rarray& shape, int element_slots, const std::string& element_type) {
    int_64 bytes = shape.total_size;
    if (shape.number_of_dimensions != 1 || a->number_of_dimensions != 1 ||
        a->sizeof_array_element != shape.sizeof_array_element)
        return false;
    size_t room = ni_block_room(a->datap);
    if (static_cast<uint64_t>(bytes) < room / 4) return false;
    check_not_referenced(a->datap, a->total_size);
    int_64 old_bytes = a->total_size;
    if (bytes < old_bytes) {
        for (int_64 i = bytes / 16; i < old_bytes / 16; i++) ni_free_curr_mem_1(&a->datap[i]);
    } else if (static_cast<uint64_t>(bytes) > room) {
        void* grown = nullptr;
        int_64 twice = 0;
        if (!__builtin_mul_overflow(old_bytes, int_64{2}, &twice) && twice > bytes)
            grown = ni_try_regrow_block(a->datap, static_cast<size_t>(twice));
        if (grown == nullptr) grown = ni_try_regrow_block(a->datap, static_cast<size_t>(bytes));
        if (grown == nullptr) ni_runtime_error(160, "Out of heap space.");
        a->datap = static_cast<ni_var*>(grown);
    }
    if (bytes > old_bytes)
        std::memset(reinterpret_cast<char*>(a->datap) + old_bytes, 0, static_cast<size_t>(bytes - old_bytes));
    a->total_size = bytes;
    a->index_size[0] = shape.index_size[0];
    if (shape.sizeof_array_element > 0)
        init_elements(a, old_bytes / shape.sizeof_array_element, bytes / shape.sizeof_array_element, element_slots,
                      element_type, nullptr);
    return true;
}

}  // namespace

bool gni_releasing_returned_frames = false;

bool ni_holds_address_in(const void* block, int_64 bytes) {
    const t_runtime_data* rd = gruntime_data;
    if (rd == nullptr) return false;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    for (const void* address : rd->held)
        if (reinterpret_cast<std::uintptr_t>(address) - start < static_cast<std::uintptr_t>(bytes)) return true;
    return false;
}

void ni_rarray_release(rarray* a) {
    check_not_referenced(a->datap, a->total_size);
    int_64 slots = a->total_size / 16;
    for (int_64 i = 0; i < slots; i++) ni_free_curr_mem_1(&a->datap[i]);
    _ni_free(a->datap);
    _ni_free(a);
}

void ni_op_setsize(int element_slots, const std::string& element_type) {
    t_runtime_data& rd = *gruntime_data;
    int_64 n = rd.sp[-1].ivalue;
    if (n > MAX_RARRAY_DIMENSIONS || n < 0) ni_runtime_error(157, "Too many dimensions in array resize.");
    if (rd.sp - rd.stack < n + 2) ni_runtime_error(1, "Stack 1 underflow.");
    rd.sp--;
    rarray header{};
    header.number_of_dimensions = static_cast<int>(n);
    bool empty = false;
    for (int d = 0; d < n; d++) {
        int_64 size = (--rd.sp)->ivalue;
        if (size < 0) ni_runtime_error(158, "Negative array size in 'setsize'.");
        header.index_size[d] = size;
        empty = empty || size == 0;
    }
    // A shape whose bytes overflow, or an element the descriptor cannot record, is more than
    // the heap can give; a shape with an empty dimension holds nothing, however large the rest.
    if (element_slots > INT32_MAX / 16) ni_runtime_error(160, "Out of heap space.");
    header.sizeof_array_element = 16 * element_slots;
    int_64 elements = empty ? 0 : 1;
    for (int d = 0; d < n && !empty; d++) {
        if (__builtin_mul_overflow(elements, header.index_size[d], &elements))
            ni_runtime_error(160, "Out of heap space.");
    }
    if (__builtin_mul_overflow(elements, static_cast<int_64>(header.sizeof_array_element), &header.total_size))
        ni_runtime_error(160, "Out of heap space.");
    ni_var* target = static_cast<ni_var*>((--rd.sp)->pvalue);
    if (target->var_type == VAR_RESIZABLE_ARRAY && target->pvalue != nullptr &&
        resize_in_place(static_cast<rarray*>(target->pvalue), header, element_slots, element_type))
        return;

    rarray* now = static_cast<rarray*>(_ni_malloc(sizeof(rarray)));
    *now = header;
    now->datap = static_cast<ni_var*>(_ni_malloc_zeroed(static_cast<size_t>(header.total_size)));

    std::vector<bool> filled(static_cast<size_t>(elements), false);
    if (target->var_type == VAR_RESIZABLE_ARRAY && target->pvalue != nullptr)
        carry_over(now, static_cast<rarray*>(target->pvalue), filled);
    else
        ni_free_curr_mem_1(target);
    init_elements(now, 0, elements, element_slots, element_type, &filled);
    target->pvalue = now;
    target->var_type = VAR_RESIZABLE_ARRAY;
    target->is_constant_string = 0;
}

// Index checks are made in both modes: an index outside the array never reaches memory.
void ni_op_array_dereference(bool /*runtime_checks*/) {
    t_runtime_data& rd = *gruntime_data;
    int_64 n = (--rd.sp)->ivalue;
    if (n < 1 || rd.sp - rd.stack < n + 1) ni_runtime_error(171, "Mismatch in the number of array dimensions.");
    ni_var* first_index = rd.sp - 1;
    ni_var* address_slot = first_index - n;
    ni_var* var = static_cast<ni_var*>(address_slot->pvalue);
    bool one = n == 1;
    if (var->var_type != VAR_RESIZABLE_ARRAY)
        ni_runtime_error(one ? 164 : 169, "Variable type is not a resizable array. Call 'setsize'.");
    const rarray* a = static_cast<const rarray*>(var->pvalue);
    if (a == nullptr) ni_runtime_error(one ? 165 : 170, "NULL resizable array value.");
    if (a->number_of_dimensions != n) ni_runtime_error(one ? 166 : 171, "Mismatch in the number of array dimensions.");
    // Unsigned: beside a dimension of size 0 the others may be so large that the strides pass
    // what an int_64 holds before that dimension's index is found outside it. Inside the array
    // the number is below its element count, which fits.
    uint64_t number = 0, stride = 1;
    for (int k = 0; k < n; k++) {
        int_64 index = first_index[-k].ivalue;
        if (index < 0) ni_runtime_error(one ? 167 : (k == 0 ? 172 : 174), "Array negative index.");
        if (index >= a->index_size[k]) ni_runtime_error(one ? 168 : (k == 0 ? 173 : 175), "Array bounds overflow.");
        number += static_cast<uint64_t>(index) * stride;
        stride *= static_cast<uint64_t>(a->index_size[k]);
    }
    ni_var_set_p(address_slot,
                 reinterpret_cast<char*>(a->datap) + static_cast<int_64>(number) * a->sizeof_array_element);
    rd.sp = address_slot + 1;
}

void init_data_type(ni_var* p, const std::string& type1) {
    const t_runtime_data& rd = *gruntime_data;
    const t_type_keywords& k = rd.keywords;
    if (type1 == k.void_kw) return;
    if (type1 == k.int_kw || type1 == k.bool_kw) return ni_var_set_i(p, 0);
    if (type1 == k.double_kw) return ni_var_set_n(p, 0.0);
    if (type1 == k.decimal_kw) return ni_var_set_d(p, 0);
    if (type1 == k.string_kw) return ni_var_set_s_u32(p, u32_empty_string, 1);
    if (type1 == k.date_kw) return ni_var_set_s_u32(p, u32_null_date, 1);
    if (type1 == k.time_kw) return ni_var_set_s_u32(p, u32_null_time, 1);
    if (type1 == k.datetime_kw) return ni_var_set_s_u32(p, u32_null_datetime, 1);
    if (is_link_type(rd, type1)) return ni_var_set_p(p, nullptr);
    if (type1 == k.binary_kw) return ni_var_set_empty_binary(p);
    if (is_resizable_array_type(rd, type1)) return ni_var_set_as_empty(p);
    if (is_array_type(rd, type1)) {
        int indexes;
        long long elements, sizes[15];
        get_array_details(type1, &indexes, &elements, sizes);
        std::string element = array_element_type(rd, type1);
        long long step = get_type_total_size(rd, element);
        if (step < 0) ni_fatal("Type '" + element + "' not found in 'init_data()'.");
        for (long long e = 0; e < elements; e++) init_data_type(p + e * step, element);
        return;
    }
    int object = object_number_of_type(rd, type1);
    if (object < 0 || object >= static_cast<int>(rd.gobject_types.size())) {
        // A user type that names another type text (no object of its own) is that type. A chain
        // of such names is followed here, not by recursion: the front end bounds how deep types
        // nest, not how long such a chain is.
        std::string underlying = user_type_underlying(rd, type1);
        for (int steps = 0; steps < rd.gnum_user_defined_types && !underlying.empty(); steps++) {
            // A text of several words is no name; an object's name is opened below.
            if (underlying.find(' ') != std::string::npos || object_number_of_type(rd, underlying) >= 0) break;
            std::string next = user_type_underlying(rd, underlying);
            if (next.empty() || next == underlying) break;
            underlying = std::move(next);
        }
        if (underlying.empty() || underlying == type1) ni_fatal("Type '" + type1 + "' not found in 'init_data()'.");
        return init_data_type(p, underlying);
    }
    const t_object_types& o = rd.gobject_types[object];
    ni_var* member = p;
    for (int m = 0; m < o.num_items; m++) {
        init_data_type(member, o.item_type[m]);
        member += o.item_size[m];
    }
}

}  // namespace norvi
