// The interpreter's value model: the 16-byte slot ni_var, its string, binary and array
// records, the guarded heap, and the setters, copies and releases every other part uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norvi {

typedef int64_t int_64;

// Kinds of a slot; the codes are the compiled runtime's `var` codes.
enum : int8_t {
    VAR_EMPTY = 0,
    VAR_STRING = 1,
    VAR_INT = 2,  // int and bool
    VAR_DECIMAL = 3,
    VAR_DOUBLE = 4,
    VAR_BINARY = 5,
    VAR_RESIZABLE_ARRAY = 6,
    VAR_POINTER = 7,  // link, address of another slot, or an opaque handle
};

inline constexpr int_64 VAR_DECIMAL_SCALE = 100;
inline constexpr int MAX_RARRAY_DIMENSIONS = 14;

// ni_var: one slot of a stack, a frame, the global segment or an array element.
//
// Legal states (var_type, data, is_constant_string):
//   VAR_EMPTY           data 0 (a zero-filled slot is this state; slots have no constructor)
//   VAR_INT             ivalue: int, or bool as 0 / non-zero
//   VAR_DECIMAL         dvalue: hundredths
//   VAR_DOUBLE          nvalue
//   VAR_STRING          svalue: a string record; is_constant_string 1 when the record is
//                       shared (a program constant or one of the four null strings) and must
//                       never be released through this slot; 0 when the slot owns it; 2 on
//                       stack 1 only, for the borrowed record of OP_PUSH_VAR_BORROWED, owned
//                       by another slot, which the OP_APPEND_UNDER that ends the statement gives back
//   VAR_BINARY          bvalue: a binary record owned by the slot, or null (no record)
//   VAR_RESIZABLE_ARRAY pvalue: an rarray descriptor owned by the slot (with its element
//                       block and everything the elements own), or null
//   VAR_POINTER         pvalue: a dyn_block (link; null is the null link), the address of
//                       another slot, or a built-in's opaque handle; never owned
// Invariants:
//   - a heap string, binary record or array is owned by exactly one slot; copying a slot
//     copies what it owns (ni_copy_var), only constants and pointers are shared;
//   - popping a slot releases nothing: a popped slot keeps (and still owns) its content
//     until it is written again, and every write goes through a setter, which releases
//     what the slot owned first;
//   - a record value (object) occupies consecutive slots, one per member slot.
struct ni_var {
    union {
        int_64 ivalue;
        int_64 dvalue;
        double nvalue;
        char* svalue;
        char* bvalue;
        void* pvalue;
    };
    int8_t var_type;
    int8_t is_constant_string;
};
static_assert(sizeof(ni_var) == 16, "a slot is 16 bytes");

// Resizable-array descriptor. The element block holds ni_var slots only; the element at
// (i0, i1, ..., ik) is element number i0 + i1*size0 + i2*size0*size1 + ... (first index
// varies fastest), at byte offset number * sizeof_array_element.
struct rarray {
    ni_var* datap;
    int number_of_dimensions;
    int sizeof_array_element;  // bytes: 16 x the element's slot count
    int_64 total_size;         // bytes of the element block
    int_64 index_size[15];
};

// The block a link points to. The header comes from `new` and is never released: freeing
// the block (OP_DEALLOC) releases data_ptr and sets status 2, so stale links find it freed.
struct dyn_block {
    char status = 1;  // 1 live, 2 freed, anything else corrupt
    bool pooled = false;  // the contents come from the object regions of links.cpp, not _ni_malloc
    // Type map of the contents, interned (ni_intern_type_map): two maps are equal exactly when
    // their pointers are; null means unchecked.
    const std::string* type_map = nullptr;
    int_64 block_size = 0;  // bytes, 16 per slot
    char* data_ptr = nullptr;  // the contents (ni_var slots)
};

// String record: int_64 byte length, then one 4-byte cell per character (the character's
// UTF-8 bytes padded with zero bytes). Binary record: int_64 byte length, then the bytes.
// The one stored copy of a type map text, kept for the life of the process; null for "".
const std::string* ni_intern_type_map(const std::string& map);

inline int_64 ni_rec_len(const char* rec) { return *reinterpret_cast<const int_64*>(rec); }
inline void ni_rec_set_len(char* rec, int_64 n) { *reinterpret_cast<int_64*>(rec) = n; }
inline char* ni_rec_data(char* rec) { return rec + 8; }
inline const char* ni_rec_data(const char* rec) { return rec + 8; }

// Program-wide flag read by the checked copy (warning 1093 above 5,000 bytes).
extern bool show_large_strings_warnings;

// The four shared null strings, filled at the start of every run (200-byte records).
extern char* u32_empty_string;
extern char* u32_null_date;      // "0000-00-00"
extern char* u32_null_time;      // "99:99:99"
extern char* u32_null_datetime;  // "0000-00-00 99:99:99"
void ni_fill_null_strings();


// Guarded heap: every block has a header whose last two bytes, directly in front of the
// block, hold the guard word (5678 live, 6789 freed); blocks stay 16-byte aligned.
// _ni_malloc stops with run-time error 160 when the system has no memory; _ni_free of a
// freed or foreign block prints a bare message and exits with status 1.
void* _ni_malloc(size_t size);
// The same for a block of zero bytes, which the system hands out already zero where it can.
// A block larger than the machine's physical memory is refused like one the system refuses:
// the system may promise it and stop the process once it is filled.
void* _ni_malloc_zeroed(size_t size);
// _ni_malloc_zeroed that returns null instead of stopping, for callers that report elsewhere.
void* ni_try_malloc_zeroed(size_t size);
void _ni_free(void* block);
// The bytes a live block of the guarded heap can hold: its size or more.
size_t ni_block_room(void* block);
// The live block moved to one of `size` bytes, its first bytes and its header kept (the bytes
// past its old room are not cleared), or null, the block untouched, when the system refuses.
void* ni_try_regrow_block(void* block, size_t size);
// Appends the cells of record `part` to the string record `rec` (a block of the guarded
// heap owned by one slot), growing the block by half again when it is full so that a
// text built piece by piece costs linear time. Returns the record, which may have moved.
char* ni_str_append(char* rec, const char* part);

// A string record read in place by a statement until it ends (`x = x & f()` reads x so, and
// appends to it where it lies when x still holds it then): while borrowed, its owner neither
// writes into it nor frees it (a release leaves it to the borrower). Borrows nest.
void ni_borrow_record(char* rec);
// The end of one borrow: ALONE when no other borrow remains and a slot still owns the record,
// SHARED while another remains, ORPHAN when its owner released it meanwhile and the caller now
// owns it.
enum t_borrow_end { BORROW_ALONE, BORROW_SHARED, BORROW_ORPHAN };
t_borrow_end ni_end_borrow(char* rec);

// Releases what the slot owns (string with flag 0, binary, array); other slots unchanged.
void ni_free_curr_mem_1(ni_var* v);

// True when the slot owns a record: a private string, a binary record or an array. This
// and the copies below are always inline: the machine's dispatch loop is one function large
// enough that the compiler would otherwise call them out of line in some handlers.
[[gnu::always_inline]] inline bool ni_var_owns(const ni_var* v) {
    switch (v->var_type) {
        case VAR_STRING: return v->svalue != nullptr && !v->is_constant_string;
        case VAR_BINARY:
        case VAR_RESIZABLE_ARRAY: return v->pvalue != nullptr;
        default: return false;
    }
}

[[gnu::always_inline]] inline void ni_var_release(ni_var* v) {
    if (ni_var_owns(v)) ni_free_curr_mem_1(v);
}

// Setters: each releases what the slot owned before it takes the new value.
inline void ni_var_set_word(ni_var* v, int_64 word, int8_t kind) {
    ni_var_release(v);
    v->ivalue = word;
    v->var_type = kind;
    v->is_constant_string = 0;
}
inline void ni_var_set_i(ni_var* v, int_64 i) { ni_var_set_word(v, i, VAR_INT); }
inline void ni_var_set_d(ni_var* v, int_64 hundredths) { ni_var_set_word(v, hundredths, VAR_DECIMAL); }
inline void ni_var_set_n(ni_var* v, double n) {
    ni_var_release(v);
    v->nvalue = n;
    v->var_type = VAR_DOUBLE;
    v->is_constant_string = 0;
}
inline void ni_var_set_p(ni_var* v, void* p) {
    ni_var_release(v);
    v->pvalue = p;
    v->var_type = VAR_POINTER;
    v->is_constant_string = 0;
}
inline void ni_var_set_as_empty(ni_var* v) { ni_var_set_word(v, 0, VAR_EMPTY); }
// The start of every binary: a binary of no bytes, without a record.
inline void ni_var_set_empty_binary(ni_var* v) { ni_var_set_word(v, 0, VAR_BINARY); }
void ni_var_set_s(ni_var* v, const char* utf8);
void ni_var_set_s_u32(ni_var* v, const char* rec, int is_constant);
void ni_var_set_b(ni_var* dest, const ni_var* src);
void ni_var_set_b_2(ni_var* v, const char* bytes, int count);

// dest := src as a data word, then kind and flag in one 2-byte move. Never a whole-slot
// move: a 16-byte load of a slot whose data word or kind was just written on its own
// cannot take the value from that write and waits until the write reaches the cache.
[[gnu::always_inline]] inline void ni_var_assign(ni_var* dest, const ni_var* src) {
    dest->ivalue = src->ivalue;
    std::memcpy(&dest->var_type, &src->var_type, 2);
}
static_assert(offsetof(ni_var, is_constant_string) == offsetof(ni_var, var_type) + 1, "kind and flag adjoin");

// Copies: strings and binaries are duplicated unless constant, arrays deep-copied,
// everything else (links included) copied as a data word. ni_copy_var also prints
// warning 1093 for strings above 5,000 bytes when show_large_strings_warnings is set.
void ni_copy_var_owned(ni_var* dest, const ni_var* src, bool warn);
[[gnu::always_inline]] inline void ni_copy_var_no_debug(ni_var* dest, const ni_var* src) {
    if (dest == src) return;
    if (ni_var_owns(src)) return ni_copy_var_owned(dest, src, false);
    ni_var_release(dest);
    ni_var_assign(dest, src);
}
[[gnu::always_inline]] inline void ni_copy_var(ni_var* dest, const ni_var* src) {
    if (show_large_strings_warnings && src->var_type == VAR_STRING && dest != src)
        return ni_copy_var_owned(dest, src, true);
    ni_copy_var_no_debug(dest, src);
}
// Moves a slot's content to dest (which releases what it owned); src becomes empty.
inline void ni_move_var(ni_var* dest, ni_var* src) {
    if (dest == src) return;
    ni_var_release(dest);
    ni_var_assign(dest, src);
    src->ivalue = 0;
    src->var_type = VAR_EMPTY;
    src->is_constant_string = 0;
}
void ni_var_copy_rarray_p(ni_var* dest, const ni_var* src, int element_size);

// A slot that is not a string stops with run-time error 161.
void ni_var_check_s(const ni_var* v);

// UTF-8 <-> string records. ni_str_u8_to_u32 writes the record of a NUL-terminated text
// into dest (room for 8 + 4 x bytes) and returns the byte length of the cells.
// ni_str_u32_to_u8 writes NUL-terminated UTF-8 into dest of dest_size bytes; a record of
// more than dest_size - 1 cell bytes stops with run-time error 159.
int_64 ni_str_u8_to_u32(char* dest, const char* utf8);
int_64 ni_str_u8_to_u32_n(char* dest, const char* utf8, size_t nbytes);
void ni_str_u32_to_u8(char* dest, const char* rec, size_t dest_size);
std::string ni_str_u32_to_string(const char* rec);  // no size limit
// The NUL-terminated UTF-8 text of a record of any length: written into `area` (area_size bytes)
// when it fits, else into `spill`, so that the usual short text takes no heap block.
std::string_view ni_str_u32_to_utf8(const char* rec, char* area, size_t area_size, std::string& spill);
int ni_str_u32_cmp(const char* a, const char* b);
bool ni_str_u32_eq(const char* a, const char* b);
char* duplicate_u32(const char* rec);

}  // namespace norvi
