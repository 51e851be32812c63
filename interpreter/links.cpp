// Linked blocks (links.h): the objects `new` makes, following a link, freeing an object, and
// the checked store of a link.
//
// An object's header (its dyn_block) and its contents are carved as one piece, header first,
// from large regions of fresh zero memory, so that following a link touches one place and a
// `new` costs no C library call. A header is never released: a stale copy of a link must
// still find it marked freed. Freed contents wait in a list by slot count until a `new` of
// that size takes them again, with a header carved on its own.
#include "links.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "errors.h"
#include "huge_pages.h"
#include "machine.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define NI_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NI_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NI_POISON(p, n) ((void)(p), (void)(n))
#define NI_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace norvi {

namespace {

// Objects of up to this many slots share the regions; larger ones are blocks of the guarded heap.
constexpr int_64 POOLED_SLOTS = 16;
constexpr size_t FIRST_REGION_BYTES = size_t{64} << 10;

struct t_object_heap {
    char* next = nullptr;  // the unused rest of the current region
    char* end = nullptr;
    // The newest region; each region's first word holds the one before. Regions live as long as
    // the process, and the chain (a plain pointer, never destroyed) lets a leak checker at exit
    // still see what the objects hold.
    char* last_region = nullptr;
    // Freed contents by slot count, linked through their first word.
    void* free_contents[POOLED_SLOTS + 1] = {};
};

t_object_heap heap;

// A new region. The first is small, of ordinary pages, so that a short program stays small;
// later ones are huge pages. Under the address checker every region is an ordinary heap block
// (the checker does not look for pointers in memory mapped by hand).
bool new_region() {
    size_t bytes = heap.last_region == nullptr ? FIRST_REGION_BYTES : norv::core::kHugePage;
    void* p = nullptr;
#if !defined(__SANITIZE_ADDRESS__)
    if (bytes == norv::core::kHugePage) p = norv::core::map_huge_region(bytes);
#endif
    if (p == nullptr) p = std::calloc(1, bytes);
    if (p == nullptr) return false;
    char* region = static_cast<char*>(p);
    std::memcpy(region, &heap.last_region, sizeof heap.last_region);
    heap.last_region = region;
    heap.next = region + 16;  // objects stay 16-byte aligned
    heap.end = region + bytes;
    return true;
}

// `bytes` (a multiple of 16) of fresh zero memory; error 160 when the system has none.
char* carve(size_t bytes) {
    if (heap.next == nullptr || static_cast<size_t>(heap.end - heap.next) < bytes) {
        if (!new_region()) ni_runtime_error(160, "Out of heap space.");
    }
    char* piece = heap.next;
    heap.next += bytes;
    return piece;
}

// Zeroed contents of `slots` slots from the freed ones of that size, or null when there are none.
char* pooled_contents(int_64 slots) {
    void*& first = heap.free_contents[slots];
    if (first == nullptr) return nullptr;
    char* contents = static_cast<char*>(first);
    NI_UNPOISON(contents, static_cast<size_t>(slots) * 16);
    std::memcpy(&first, contents, sizeof first);
    std::memset(contents, 0, static_cast<size_t>(slots) * 16);
    return contents;
}

}  // namespace

void ni_op_push_new_alloc(ni_var* slot, int_64 slots, const std::string* type_map) {
    // An object of no slots still gets one, so that its contents' address is its own.
    int_64 pooled = slots < 1 ? 1 : slots;
    dyn_block* block;
    char* contents = nullptr;
    if (pooled <= POOLED_SLOTS && (contents = pooled_contents(pooled)) == nullptr) {
        char* piece = carve(sizeof(dyn_block) + static_cast<size_t>(pooled) * 16);
        block = new (piece) dyn_block;
        contents = piece + sizeof(dyn_block);
    } else {
        block = new (carve(sizeof(dyn_block))) dyn_block;
        if (contents == nullptr) contents = static_cast<char*>(_ni_malloc_zeroed(static_cast<size_t>(slots) * 16));
    }
    block->pooled = pooled <= POOLED_SLOTS;
    block->type_map = type_map;
    block->block_size = slots * 16;
    block->data_ptr = contents;
    ni_var_set_p(slot, block);
}

void ni_op_dereference_link(ni_var* top, const std::string* type_map) {
    const ni_var* link = static_cast<const ni_var*>(top->pvalue);
    dyn_block* block = static_cast<dyn_block*>(link->pvalue);
    // One signed compare finds both a null link and a tree node's handle (no block: refused unread).
    if (reinterpret_cast<intptr_t>(block) <= 0) [[unlikely]] {
        if (block == nullptr) ni_runtime_error(187, "Attempt to access a link destination on a null link ");
        ni_runtime_error(205, "Link type does not match the required type.");
    }
    if (block->status == 2) ni_runtime_error(1140, "Attempt to access a data item that has been freed.");
    if (block->status != 1) ni_runtime_error(1141, "Corrupt memory.");
    if (type_map != nullptr && block->type_map != nullptr && type_map != block->type_map)
        ni_runtime_error(205, "Link type does not match the required type.");
    ni_var_set_p(top, block->data_ptr);
}

void ni_op_dealloc(ni_var* link) {
    dyn_block* block = static_cast<dyn_block*>(link->pvalue);
    if (block == nullptr) ni_runtime_error(1, "Attempt to deallocate a NULL_LINK link.");
    if (ni_is_handle(block)) ni_runtime_error(1141, "Corrupt memory.");  // a tree node's value: no block
    if (block->status == 2) ni_runtime_error(1140, "Attempt to free a data item that has already been freed.");
    if (block->status != 1) ni_runtime_error(1141, "Corrupt memory.");
    if (ni_holds_address_in(block->data_ptr, block->block_size))
        ni_runtime_error(225, "A linked data item cannot be freed while a member of it is passed by reference to a "
                              "function that has not returned, or while a member function of it is running.");
    // The link may lie inside the block it names (`free n..next` with n..next == n): it is
    // cleared while that storage is still live.
    link->pvalue = nullptr;
    block->status = 2;
    ni_var* contents = reinterpret_cast<ni_var*>(block->data_ptr);
    int_64 slots = block->block_size / 16;
    for (int_64 i = 0; i < slots; i++) ni_free_curr_mem_1(&contents[i]);
    if (block->pooled) {
        int_64 pooled = slots < 1 ? 1 : slots;
        void*& first = heap.free_contents[pooled];
        std::memcpy(static_cast<void*>(contents), &first, sizeof first);
        first = contents;
        NI_POISON(contents, static_cast<size_t>(pooled) * 16);
    } else {
        _ni_free(block->data_ptr);
    }
    block->data_ptr = nullptr;
}

dyn_block* ni_new_link_header() { return new (carve(sizeof(dyn_block))) dyn_block; }

[[noreturn]] void ni_link_store_mismatch() {
    ni_runtime_error(205, "Link type on the left of the '=' operator does not match the type on the right side.");
}

}  // namespace norvi
