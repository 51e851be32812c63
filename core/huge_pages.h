// Large regions of fresh zero memory that the system may back with huge pages: one page fault
// and one TLB entry per 2 MB instead of 512, for stores of many small pieces (the guarded
// heap's small blocks, the bit-keyed tree's nodes and index).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace norv::core {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A zeroed region of `bytes` (a multiple of kHugePage) aligned to kHugePage, or nullptr.
inline void* map_huge_region(std::size_t bytes) {
  std::size_t want = bytes + kHugePage;
  void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  std::uintptr_t tail = aligned + bytes;
  if (start + want > tail) munmap(reinterpret_cast<void*>(tail), start + want - tail);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

inline void unmap_huge_region(void* region, std::size_t bytes) { munmap(region, bytes); }

}  // namespace norv::core
