// Slots and their records: the guarded heap, the setters, copies and releases of ni_var,
// string records of 4-byte cells and their comparison.
#include "values.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <malloc.h>

#include "chars.h"
#include "errors.h"
#include "machine.h"

namespace norvi {

bool show_large_strings_warnings = false;

const std::string* ni_intern_type_map(const std::string& map) {
    static std::unordered_set<std::string>* maps = new std::unordered_set<std::string>;
    if (map.empty()) return nullptr;
    return &*maps->insert(map).first;
}

namespace {

constexpr uint16_t GUARD_LIVE = 5678;
constexpr uint16_t GUARD_FREED = 6789;
// A live string record that a statement reads in place (ni_borrow_record): it is neither
// written nor freed until the statement ends. Its owner's release leaves it ORPHANED, to be
// freed by the last borrower.
constexpr uint16_t GUARD_BORROWED = 5679;
constexpr uint16_t GUARD_ORPHANED = 5680;
// 32 bytes keep every block 16-byte aligned and keep the guard word clear of the two
// words the system allocator writes into a block it has taken back, so that a second
// release of a recently freed block still finds 6789.
constexpr size_t HEAP_HEADER = 32;
constexpr size_t LARGE_BLOCK = size_t{8} << 20;  // bytes from which a block asks for huge pages
constexpr int_64 LARGE_STRING_BYTES = 5000;
constexpr size_t NULL_STRING_BYTES = 200;

alignas(16) char null_string_space[4][NULL_STRING_BYTES];

uint16_t* guard_of(void* block) { return reinterpret_cast<uint16_t*>(static_cast<char*>(block) - 2); }
// The number of borrows of a BORROWED or ORPHANED block, in the header before the guard word.
int32_t* borrows_of(void* block) { return reinterpret_cast<int32_t*>(static_cast<char*>(block) - 8); }

bool owns_string(const ni_var* v) {
    return v->var_type == VAR_STRING && v->svalue != nullptr && !v->is_constant_string;
}

// Releases a private string or a binary record, leaving arrays alone.
void release_string_or_binary(ni_var* v) {
    if (owns_string(v) || (v->var_type == VAR_BINARY && v->bvalue != nullptr)) {
        _ni_free(v->svalue);
        v->svalue = nullptr;
        v->var_type = VAR_EMPTY;
    }
}

void copy_var(ni_var* dest, const ni_var* src, bool warn) {
    if (dest == src) return;
    switch (src->var_type) {
        case VAR_STRING:
            if (warn && show_large_strings_warnings && src->svalue && ni_rec_len(src->svalue) > LARGE_STRING_BYTES)
                ni_warning_only(1093, "Large string copy will slow program performance");
            if (src->svalue == nullptr) {
                ni_free_curr_mem_1(dest);
                dest->svalue = nullptr;
                dest->var_type = VAR_STRING;
                dest->is_constant_string = 0;
            } else {
                ni_var_set_s_u32(dest, src->svalue, src->is_constant_string);
            }
            return;
        case VAR_BINARY: ni_var_set_b(dest, src); return;
        case VAR_RESIZABLE_ARRAY: ni_var_copy_rarray_p(dest, src, 16); return;
        default:
            ni_free_curr_mem_1(dest);
            dest->ivalue = src->ivalue;
            dest->var_type = src->var_type;
            dest->is_constant_string = 0;
    }
}

}  // namespace

char* u32_empty_string = null_string_space[0];
char* u32_null_date = null_string_space[1];
char* u32_null_time = null_string_space[2];
char* u32_null_datetime = null_string_space[3];

void ni_fill_null_strings() {
    ni_str_u8_to_u32(u32_empty_string, "");
    ni_str_u8_to_u32(u32_null_date, "0000-00-00");
    ni_str_u8_to_u32(u32_null_time, "99:99:99");
    ni_str_u8_to_u32(u32_null_datetime, "0000-00-00 99:99:99");
}

void* _ni_malloc(size_t size) {
    // No block is larger than a signed size can count: a size past that comes from a length
    // that went wrong, and with the header added it would wrap to a small block.
    if (size > PTRDIFF_MAX - HEAP_HEADER) ni_runtime_error(160, "Out of heap space.");
    // A block of 0 bytes still gets one, so that its address lies inside its allocation.
    char* raw = static_cast<char*>(std::malloc(size + HEAP_HEADER + (size == 0)));
    if (raw == nullptr) ni_runtime_error(160, "Out of heap space.");
    void* block = raw + HEAP_HEADER;
    *guard_of(block) = GUARD_LIVE;
    return block;
}

namespace {

size_t physical_memory_bytes() {
    static const size_t bytes = [] {
        long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        return pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : SIZE_MAX;
    }();
    return bytes;
}

}  // namespace

void* _ni_malloc_zeroed(size_t size) {
    void* block = ni_try_malloc_zeroed(size);
    if (block == nullptr) ni_runtime_error(160, "Out of heap space.");
    return block;
}

void* ni_try_malloc_zeroed(size_t size) {
    if (size > physical_memory_bytes()) return nullptr;
    char* raw = static_cast<char*>(std::calloc(1, size + HEAP_HEADER + (size == 0)));
    if (raw == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
    // A large block (a big array) is first touched page by page; in 2 MB pages that costs a
    // few hundred faults instead of tens of thousands. Where the system refuses, nothing changes.
    if (size >= LARGE_BLOCK) {
        uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        uintptr_t from = (reinterpret_cast<uintptr_t>(raw) + page - 1) & ~(page - 1);
        uintptr_t to = (reinterpret_cast<uintptr_t>(raw) + size + HEAP_HEADER) & ~(page - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#endif
    void* block = raw + HEAP_HEADER;
    *guard_of(block) = GUARD_LIVE;
    return block;
}

void _ni_free(void* block) {
    uint16_t* guard = guard_of(block);
    if (*guard == GUARD_FREED) ni_fatal("Attempted free of already freed block");
    if (*guard != GUARD_LIVE) {
        if (*guard != GUARD_BORROWED) ni_fatal("Attempted free of non malloced block");
        *guard = GUARD_ORPHANED;
        return;
    }
    *guard = GUARD_FREED;
    std::free(static_cast<char*>(block) - HEAP_HEADER);
}

size_t ni_block_room(void* block) {
    return malloc_usable_size(static_cast<char*>(block) - HEAP_HEADER) - HEAP_HEADER;
}

void* ni_try_regrow_block(void* block, size_t size) {
    if (size > PTRDIFF_MAX - HEAP_HEADER || size > physical_memory_bytes()) return nullptr;
    // realloc keeps the header and its guard word with the block.
    char* raw = static_cast<char*>(std::realloc(static_cast<char*>(block) - HEAP_HEADER, size + HEAP_HEADER));
    return raw == nullptr ? nullptr : raw + HEAP_HEADER;
}

void ni_borrow_record(char* rec) {
    uint16_t* guard = guard_of(rec);
    if (*guard == GUARD_LIVE) {
        *guard = GUARD_BORROWED;
        *borrows_of(rec) = 1;
    } else {
        ++*borrows_of(rec);
    }
}

t_borrow_end ni_end_borrow(char* rec) {
    if (--*borrows_of(rec) > 0) return BORROW_SHARED;
    uint16_t* guard = guard_of(rec);
    bool orphan = *guard == GUARD_ORPHANED;
    *guard = GUARD_LIVE;
    return orphan ? BORROW_ORPHAN : BORROW_ALONE;
}

char* ni_str_append(char* rec, const char* part) {
    int_64 len = ni_rec_len(rec), add = ni_rec_len(part);
    size_t need = static_cast<size_t>(len + add) + 8;
    if (*guard_of(rec) != GUARD_LIVE) {
        // Read in place by a statement still running: the text goes on in a record of its own.
        char* grown = static_cast<char*>(_ni_malloc(need + need / 2));
        std::memcpy(grown, rec, static_cast<size_t>(len) + 8);
        std::memcpy(grown + 8 + len, part + 8, static_cast<size_t>(add));
        ni_rec_set_len(grown, len + add);
        _ni_free(rec);
        return grown;
    }
    char* raw = rec - HEAP_HEADER;
    if (need + HEAP_HEADER > malloc_usable_size(raw)) {
        bool self = part == rec;
        // realloc keeps the header and its guard word with the block.
        raw = static_cast<char*>(std::realloc(raw, need + need / 2 + HEAP_HEADER));
        if (raw == nullptr) ni_runtime_error(160, "Out of heap space.");
        rec = raw + HEAP_HEADER;
        if (self) part = rec;
    }
    std::memmove(rec + 8 + len, part + 8, static_cast<size_t>(add));
    ni_rec_set_len(rec, len + add);
    return rec;
}

void ni_free_curr_mem_1(ni_var* v) {
    if (v->var_type == VAR_RESIZABLE_ARRAY && v->pvalue != nullptr) {
        ni_rarray_release(static_cast<rarray*>(v->pvalue));
        v->pvalue = nullptr;
        v->var_type = VAR_EMPTY;
        return;
    }
    release_string_or_binary(v);
}

void ni_var_set_s(ni_var* v, const char* utf8) {
    // Short texts are converted in a fixed buffer; longer ones in a heap buffer.
    constexpr size_t SHORT_TEXT = 10000;
    alignas(16) static char buffer[8 + 4 * SHORT_TEXT];
    size_t n = std::strlen(utf8);
    if (n < SHORT_TEXT) {
        ni_str_u8_to_u32_n(buffer, utf8, n);
        ni_var_set_s_u32(v, buffer, 0);
        return;
    }
    std::unique_ptr<char[]> heap(new char[8 + 4 * n]);
    ni_str_u8_to_u32_n(heap.get(), utf8, n);
    ni_var_set_s_u32(v, heap.get(), 0);
}

void ni_var_set_s_u32(ni_var* v, const char* rec, int is_constant) {
    if (v->var_type == VAR_BINARY || v->var_type == VAR_RESIZABLE_ARRAY) {
        // The record may lie inside what the slot owns (an element of its array): copy it
        // before releasing.
        char* value = is_constant ? const_cast<char*>(rec) : duplicate_u32(rec);
        ni_free_curr_mem_1(v);
        v->svalue = value;
        v->is_constant_string = is_constant ? 1 : 0;
        v->var_type = VAR_STRING;
        return;
    }
    if (is_constant) {
        if (owns_string(v) && v->svalue != rec) _ni_free(v->svalue);
        v->svalue = const_cast<char*>(rec);
    } else if (v->svalue != rec || !owns_string(v)) {
        int_64 len = ni_rec_len(rec);
        if (!(owns_string(v) && ni_rec_len(v->svalue) >= len && *guard_of(v->svalue) == GUARD_LIVE)) {
            if (owns_string(v)) _ni_free(v->svalue);
            v->svalue = static_cast<char*>(_ni_malloc(len + 8));
        }
        std::memcpy(v->svalue, rec, len + 8);
    }
    v->is_constant_string = is_constant ? 1 : 0;
    v->var_type = VAR_STRING;
}

void ni_var_set_b(ni_var* dest, const ni_var* src) {
    if (dest == src) return;
    const char* rec = src->bvalue;
    if (rec == nullptr) {  // a binary without record copies as one
        ni_var_set_as_empty(dest);
        dest->var_type = VAR_BINARY;
        return;
    }
    int_64 len = ni_rec_len(rec);
    if (dest->var_type == VAR_BINARY && dest->bvalue != nullptr) {
        if (len > ni_rec_len(dest->bvalue)) {
            _ni_free(dest->bvalue);
            dest->bvalue = static_cast<char*>(_ni_malloc(len + 8));
        }
    } else {
        ni_free_curr_mem_1(dest);
        dest->bvalue = static_cast<char*>(_ni_malloc(len + 8));
    }
    std::memcpy(dest->bvalue, rec, len + 8);
    dest->var_type = VAR_BINARY;
    dest->is_constant_string = 0;
}

void ni_var_set_b_2(ni_var* v, const char* bytes, int count) {
    ni_var_set_as_empty(v);
    v->var_type = VAR_BINARY;
    if (bytes == nullptr) return;
    if (count < 0) count = 0;
    v->bvalue = static_cast<char*>(_ni_malloc(static_cast<size_t>(count) + 8));
    ni_rec_set_len(v->bvalue, count);
    std::memcpy(v->bvalue + 8, bytes, count);
}

void ni_copy_var_owned(ni_var* dest, const ni_var* src, bool warn) { copy_var(dest, src, warn); }

void ni_var_copy_rarray_p(ni_var* dest, const ni_var* src, int /*element_size*/) {
    if (src->var_type != VAR_RESIZABLE_ARRAY)
        ni_runtime_error(162, "Variable type is not a resizable array. Call 'setsize'.");
    if (dest == src) return;
    const rarray* from = static_cast<const rarray*>(src->pvalue);
    if (from == nullptr) ni_runtime_error(163, "Attempting to copy a NULL resizable array.");
    rarray* to = static_cast<rarray*>(_ni_malloc(sizeof(rarray)));
    *to = *from;
    to->datap = static_cast<ni_var*>(_ni_malloc(static_cast<size_t>(from->total_size)));
    std::memset(static_cast<void*>(to->datap), 0, static_cast<size_t>(from->total_size));
    int_64 slots = from->total_size / 16;
    for (int_64 i = 0; i < slots; i++) ni_copy_var(&to->datap[i], &from->datap[i]);
    // Released only now: the source may be an element of the array the destination held.
    ni_free_curr_mem_1(dest);
    dest->pvalue = to;
    dest->var_type = VAR_RESIZABLE_ARRAY;
    dest->is_constant_string = 0;
}

void ni_var_check_s(const ni_var* v) {
    if (v->var_type != VAR_STRING || v->svalue == nullptr)
        ni_runtime_error(161, "Invalid var_type in var_check_s, not a string. Possible uninitialised variable. Type: " +
                                  std::to_string(v->var_type));
}

int_64 ni_str_u8_to_u32_n(char* dest, const char* utf8, size_t nbytes) {
    int_64 len = static_cast<int_64>(norv::chars::utf8_to_cells(utf8, nbytes, dest + 8));
    ni_rec_set_len(dest, len);
    return len;
}

int_64 ni_str_u8_to_u32(char* dest, const char* utf8) {
    if (utf8 == nullptr) ni_fatal("NULL src in str_u8_to_u32");
    if (dest == nullptr) ni_fatal("NULL dest in str_u8_to_u32");
    return ni_str_u8_to_u32_n(dest, utf8, std::strlen(utf8));
}

void ni_str_u32_to_u8(char* dest, const char* rec, size_t dest_size) {
    if (rec == nullptr) ni_fatal("NULL src in str_u32_to_u8");
    if (dest == nullptr) ni_fatal("NULL dest in str_u32_to_u8");
    int_64 len = ni_rec_len(rec);
    if (len > static_cast<int_64>(dest_size) - 1) ni_runtime_error(159, "Source value too large in str_u32_to_u8().");
    dest[norv::chars::cells_to_utf8(rec + 8, static_cast<size_t>(len), dest)] = 0;
}

std::string_view ni_str_u32_to_utf8(const char* rec, char* area, size_t area_size, std::string& spill) {
    auto len = static_cast<size_t>(ni_rec_len(rec));
    char* dest = area;
    if (len >= area_size) {
        spill.resize(len);  // the text never has more bytes than the record
        dest = spill.data();
    }
    size_t n = norv::chars::cells_to_utf8(rec + 8, len, dest);
    dest[n] = '\0';
    return {dest, n};
}

std::string ni_str_u32_to_string(const char* rec) {
    std::string out(static_cast<size_t>(ni_rec_len(rec)), '\0');
    out.resize(norv::chars::cells_to_utf8(rec + 8, out.size(), out.data()));
    return out;
}

int ni_str_u32_cmp(const char* a, const char* b) {
    int_64 la = ni_rec_len(a), lb = ni_rec_len(b);
    int c = std::memcmp(a + 8, b + 8, static_cast<size_t>(la < lb ? la : lb));
    if (c != 0) return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

bool ni_str_u32_eq(const char* a, const char* b) {
    int_64 la = ni_rec_len(a);
    return la == ni_rec_len(b) && std::memcmp(a + 8, b + 8, static_cast<size_t>(la)) == 0;
}

char* duplicate_u32(const char* rec) {
    int_64 len = ni_rec_len(rec);
    char* copy = static_cast<char*>(_ni_malloc(static_cast<size_t>(len) + 8));
    std::memcpy(copy, rec, static_cast<size_t>(len) + 8);
    return copy;
}

}  // namespace norvi
