// The guarded heap: every block of the runtime and of generated code comes from _malloc.
//
// A block sits behind a 16-byte header so that it stays 16-byte aligned; the header holds the
// block's size and, in its last two bytes, the guard word: 5678 while the block is live, 6789
// once _free has released it. Released blocks wait in a short quarantine before going back to
// the C library, so that a second _free of a recently released block still finds its guard
// word (the C library reuses the first bytes of a freed block for its own lists).
//
// Small blocks come from size-class lists carved out of large regions of their own: the same
// header and guard words, no C library call, and a region is asked for as huge pages, so that
// many small blocks cost few page faults. A block that leaves the quarantine goes back to its
// class's list and keeps its freed guard word there. Sanitizer builds, and any program run
// under valgrind, use the C library for every block, so that the checker still sees each one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huge_pages.h"
#include "norv.h"
#include "records.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define NORV_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define NORV_UNDER_VALGRIND() false
#endif

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::uint16_t kGuardLive = 5678;
constexpr std::uint16_t kGuardFreed = 6789;

std::uint16_t guard_of(const void* block) {
  std::uint16_t g;
  std::memcpy(&g, static_cast<const char*>(block) - 2, sizeof g);
  return g;
}

void set_guard(void* block, std::uint16_t g) {
  std::memcpy(static_cast<char*>(block) - 2, &g, sizeof g);
}

// The byte before the guard word: the block's size class plus one, or 0 for a C library block.
unsigned char class_of(const void* block) { return static_cast<const unsigned char*>(block)[-3]; }

void set_class(void* block, unsigned char c) { static_cast<unsigned char*>(block)[-3] = c; }

int_64 size_of(const void* block) {
  int_64 n;
  std::memcpy(&n, static_cast<const char*>(block) - kHeader, sizeof n);
  return n;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSmallBlocks = false;
#else
constexpr bool kSmallBlocks = true;
#endif

// Size classes by the whole block (header included), in steps of 16 bytes up to kSmallMax.
constexpr std::size_t kClassStep = 16;
constexpr std::size_t kSmallMax = 256;
constexpr int kClasses = kSmallMax / kClassStep;
constexpr std::size_t kRegionBytes = norv::core::kHugePage;

struct SmallBlocks {
  void* free_list[kClasses] = {};  // released blocks of each class, linked through their first word
  char* next = nullptr;            // the unused rest of the current region
  char* end = nullptr;
};

SmallBlocks small;

// A new region, aligned to its size so that the system can back it with one huge page.
bool new_region() {
  void* p = norv::core::map_huge_region(kRegionBytes);
  if (p == nullptr) return false;
  small.next = static_cast<char*>(p);
  small.end = small.next + kRegionBytes;
  return true;
}

// A small block's raw start (header included) of class c, or nullptr when no region can be had.
// Fresh region memory is zero; a reused block is cleared when asked to be.
char* small_raw(int c, bool zeroed) {
  std::size_t bytes = (static_cast<std::size_t>(c) + 1) * kClassStep;
  if (void* b = small.free_list[c]) {
    std::memcpy(&small.free_list[c], b, sizeof(void*));
    char* raw = static_cast<char*>(b) - kHeader;
    if (zeroed) std::memset(raw + kHeader, 0, bytes - kHeader);
    return raw;
  }
  if (small.next == nullptr || static_cast<std::size_t>(small.end - small.next) < bytes) {
    if (!new_region()) return nullptr;
  }
  char* raw = small.next;
  small.next += bytes;
  return raw;
}

// Released blocks, oldest first; the newest one always stays. Bounded in count and bytes.
constexpr int kQuarantineBlocks = 256;
constexpr int_64 kQuarantineBytes = 4 << 20;

struct Quarantine {
  void* blocks[kQuarantineBlocks];
  int first = 0;
  int count = 0;
  int_64 bytes = 0;

  void release_oldest() {
    void* b = blocks[first];
    bytes -= size_of(b);
    first = (first + 1) % kQuarantineBlocks;
    --count;
    unsigned char c = class_of(b);
    if (c != 0) {
      // Back to its class's list; the freed guard word stays.
      std::memcpy(b, &small.free_list[c - 1], sizeof(void*));
      small.free_list[c - 1] = b;
    } else {
      std::free(static_cast<char*>(b) - kHeader);
    }
  }

  void add(void* block) {
    if (count == kQuarantineBlocks) release_oldest();
    blocks[(first + count) % kQuarantineBlocks] = block;
    ++count;
    bytes += size_of(block);
    while (count > 1 && bytes > kQuarantineBytes) release_oldest();
  }
};

Quarantine quarantine;

[[noreturn]] void heap_fatal(const char* text) {
  std::fputs(text, stdout);
  std::exit(1);
}

}  // namespace

namespace {

// One allocation with its header: calloc for a zeroed block, so that a large zeroed block
// (a resizable array) is given fresh zero pages by the system instead of being cleared by hand.
char* allocate(int_64 size, bool zeroed) {
  if (size < 0 || static_cast<std::uint64_t>(size) > SIZE_MAX - kHeader) {
    runtime_error("", 0, "Out of heap space", "");
  }
  // An empty block still gets a byte, so that its address points into its own allocation.
  std::size_t bytes = static_cast<std::size_t>(size > 0 ? size : 1) + kHeader;
  char* raw = nullptr;
  unsigned char c = 0;
  static const bool small_blocks = kSmallBlocks && !NORV_UNDER_VALGRIND();
  if (small_blocks && bytes <= kSmallMax) {
    int k = static_cast<int>((bytes + kClassStep - 1) / kClassStep) - 1;
    raw = small_raw(k, zeroed);
    if (raw != nullptr) c = static_cast<unsigned char>(k + 1);
  }
  if (raw == nullptr) raw = static_cast<char*>(zeroed ? std::calloc(1, bytes) : std::malloc(bytes));
  if (raw == nullptr) runtime_error("", 0, "Out of heap space", "");
  std::memcpy(raw, &size, sizeof size);
  char* block = raw + kHeader;
  set_class(block, c);
  set_guard(block, kGuardLive);
  return block;
}

}  // namespace

extern "C" void* _malloc(int_64 size) { return allocate(size, false); }

extern "C" void* _malloc_initialised(int_64 size) { return allocate(size, true); }

extern "C" void _free(void* ptr) {
  if (ptr == nullptr) return;
  std::uint16_t g = guard_of(ptr);
  if (g == kGuardFreed) heap_fatal("Attempted free of already freed block");
  if (g != kGuardLive) heap_fatal("Attempted free of non malloced block");
  set_guard(ptr, kGuardFreed);
  quarantine.add(ptr);
}

void* norv::rt::grow_block(void* block, int_64 size) {
  if (guard_of(block) != kGuardLive) heap_fatal("Attempted free of non malloced block");
  int_64 old = size_of(block);
  if (size <= old) return block;
  if (class_of(block) != 0 || size + static_cast<int_64>(kHeader) <= static_cast<int_64>(kSmallMax)) {
    void* bigger = allocate(size, false);
    std::memcpy(bigger, block, static_cast<std::size_t>(old));
    _free(block);
    return bigger;
  }
  // A C library block: the library may extend it where it lies, or remap its pages, instead
  // of copying them. The old address is given up at once, not passed through the quarantine:
  // the caller held the only reference.
  if (static_cast<std::uint64_t>(size) > SIZE_MAX - kHeader) runtime_error("", 0, "Out of heap space", "");
  void* raw = std::realloc(static_cast<char*>(block) - kHeader, static_cast<std::size_t>(size) + kHeader);
  if (raw == nullptr) runtime_error("", 0, "Out of heap space", "");
  std::memcpy(raw, &size, sizeof size);
  return static_cast<char*>(raw) + kHeader;
}
