// Arrays that one run fills front to back (the code, its tokens, its decoded form) in 2 MB
// pages where the system maps them on request: t_large_page_allocator and its reservation.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace norvi
