// The guarded heap: every block of the runtime and of generated code comes from _malloc.
//
// A block sits behind a 16-byte header so that it stays 16-byte aligned; the header holds the
// block's size and, in its last two bytes, the guard word: 5678 while the block is live, 6789
// once _free has released it. Released blocks wait in a short quarantine before going back to
// the C library, so that a second _free of a recently released block still finds its guard
// word (the C library reuses the first bytes of a freed block for its own lists).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "norv.h"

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

int_64 size_of(const void* block) {
  int_64 n;
  std::memcpy(&n, static_cast<const char*>(block) - kHeader, sizeof n);
  return n;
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
    std::free(static_cast<char*>(b) - kHeader);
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
  char* raw = static_cast<char*>(zeroed ? std::calloc(1, bytes) : std::malloc(bytes));
  if (raw == nullptr) runtime_error("", 0, "Out of heap space", "");
  std::memcpy(raw, &size, sizeof size);
  char* block = raw + kHeader;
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
