// Arrays that one run fills front to back (the code, its tokens, its decoded form) in 2 MB
// pages where the system maps them on request: t_large_page_allocator and its reservation;
// and malloc's heap grown and mapped ahead of the front end's records.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace norvi {

// Mapping a page costs a fault whatever its size, and on a virtual machine a fault is dear
// (about 10 us): filling a megabyte of code in 4 KB pages would take milliseconds of faults.
// An array of 2 MB or more gets a mapping of its own on a 2 MB boundary, asked for 2 MB pages
// before anything is written to it (one small page written first, such as an allocator's
// header, would keep its whole 2 MB range in small pages). Pages never written cost nothing.
// Under AddressSanitizer every array stays with the ordinary allocator, which it checks.
inline constexpr size_t kLargePage = size_t{2} << 20;

template <class T>
struct t_large_page_allocator {
    using value_type = T;

    t_large_page_allocator() = default;
    template <class U>
    t_large_page_allocator(const t_large_page_allocator<U>&) {}

    static bool is_large(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
        (void)n;
        return false;
#else
        return (n + 1) * sizeof(T) > kLargePage;  // no room for one more in less than 2 MB
#endif
    }
    static size_t mapped_bytes(size_t n) { return (n * sizeof(T) + kLargePage - 1) / kLargePage * kLargePage; }

    T* allocate(size_t n) {
        if (!is_large(n)) return std::allocator<T>().allocate(n);
        size_t bytes = mapped_bytes(n);
        void* p;
        // As operator new does: the new handler (the interpreter's ends the run) or bad_alloc.
        while ((p = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) ==
               MAP_FAILED) {
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr) throw std::bad_alloc();
            handler();
        }
        // Mapped 2 MB more than needed; the ends outside the aligned range go back.
        uintptr_t start = reinterpret_cast<uintptr_t>(p);
        uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
        if (aligned > start) munmap(p, aligned - start);
        uintptr_t tail = aligned + bytes, end = start + bytes + kLargePage;
        if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, size_t n) {
        if (!is_large(n)) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        munmap(p, mapped_bytes(n));
    }

    template <class U>
    bool operator==(const t_large_page_allocator<U>&) const {
        return true;
    }
};

template <class T>
using t_large_page_vector = std::vector<T, t_large_page_allocator<T>>;

// Room for at least count elements, in whole 2 MB pages: one fault maps the first 2 MB however
// little of it a small program uses.
template <class T>
void reserve_in_large_pages(t_large_page_vector<T>& v, size_t count) {
    if (v.capacity() >= count) return;
    count = std::max(count, kLargePage / sizeof(T));
    if (t_large_page_allocator<T>::is_large(count)) count = t_large_page_allocator<T>::mapped_bytes(count) / sizeof(T);
    v.reserve(count);
}

// Maps the whole pages of [start, start + bytes) that are not mapped yet in one request,
// where the system offers it; their contents do not change.
inline void map_pages(const void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kPage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

// Maps the pages of the next `count` elements after the end of v (within its room, at most
// 4 MB) in one request. The counts are estimates: a program far off them should not cost much
// more memory.
template <class T>
void map_ahead(t_large_page_vector<T>& v, size_t count) {
    constexpr size_t kMostAhead = size_t{4} << 20;
    map_pages(v.data() + v.size(), std::min({count, v.capacity() - v.size(), kMostAhead / sizeof(T)}) * sizeof(T));
}

// The front end's records come from malloc's heap, which grows a page at a time as they are
// written, one fault each (10-20 us on a virtual machine; pages mapped in one request cost
// well under 1 us each, though the first write to each still costs a few). Ahead of work that
// will write about `bytes` of new records (at most 640 KB), this grows the heap that far and
// maps its free top in one request. It relies on what glibc documents of its thresholds: a
// block freed from a mapping of its own raises the mapping threshold to its size (and the trim
// threshold to twice that), so a block of that size then comes from the heap, and freeing it
// leaves the heap grown. A large table allocated next takes the mapped pages too, so the
// driver takes the function table's room before.
inline void map_heap_ahead(size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && !defined(__SANITIZE_ADDRESS__)
    constexpr size_t kStep = size_t{512} << 10;
    bytes = std::min(bytes, kStep + (size_t{128} << 10));
    if (mallinfo2().keepcost < bytes) {
        // Kept in a volatile so that the compiler does not drop the pairs as unused.
        void* volatile block = std::malloc(kStep);
        std::free(block);
        block = std::malloc(std::min(bytes, kStep));
        std::free(block);
    }
    // The top chunk, the heap's free end, lies just below the program break; blocks are
    // carved from its start.
    const size_t top = mallinfo2().keepcost;
    map_pages(static_cast<const char*>(sbrk(0)) - top, std::min(top, bytes));
#else
    (void)bytes;
#endif
}

}  // namespace norvi
