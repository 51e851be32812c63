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
// class's list and keeps its freed guard word there. An object from `new` and its link block are
// carved as one piece where they can be. Sanitizer builds, and any program run under valgrind,
// use the C library for every block, so that the checker still sees each one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
// A live block that a statement reads in place (borrow_block): its owner's _free leaves it
// ORPHANED instead, for the last borrower to free (end_borrow).
constexpr std::uint16_t kGuardBorrowed = 5679;
constexpr std::uint16_t kGuardOrphaned = 5680;

std::uint16_t guard_of(const void* block) {
  std::uint16_t g;
  std::memcpy(&g, static_cast<const char*>(block) - 2, sizeof g);
  return g;
}

void set_guard(void* block, std::uint16_t g) {
  std::memcpy(static_cast<char*>(block) - 2, &g, sizeof g);
}

// The number of borrows of a BORROWED or ORPHANED block, in the header's unused bytes.
std::int32_t borrows_of(const void* block) {
  std::int32_t n;
  std::memcpy(&n, static_cast<const char*>(block) - 8, sizeof n);
  return n;
}

void set_borrows(void* block, std::int32_t n) { std::memcpy(static_cast<char*>(block) - 8, &n, sizeof n); }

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
constexpr std::size_t kHugeRegionBytes = norv::core::kHugePage;
constexpr std::size_t kFirstRegionBytes = std::size_t{64} << 10;

struct SmallBlocks {
  void* free_list[kClasses] = {};  // released blocks of each class, linked through their first word
  char* next = nullptr;            // the unused rest of the current region
  char* end = nullptr;
  std::size_t region_bytes = 0;    // size of the current region, 0 before the first
};

SmallBlocks small;

// A new region. The first one is small, of ordinary pages: a short program touches few of
// them, and a huge page can hold up its start while the system assembles one. Every later one
// is aligned to its size so that the system can back it with one huge page: on this kind of
// machine a page fault costs as much as clearing a huge page, so the ordinary pages stop early.
bool new_region() {
  std::size_t bytes = small.region_bytes == 0 ? kFirstRegionBytes : kHugeRegionBytes;
  void* p = bytes < kHugeRegionBytes ? std::calloc(1, bytes) : norv::core::map_huge_region(bytes);
  if (p == nullptr) return false;
  small.next = static_cast<char*>(p);
  small.end = small.next + bytes;
  small.region_bytes = bytes;
  return true;
}

// `bytes` of fresh zero memory from the current region (a new one when it has no room left),
// or nullptr when no region can be had.
char* carve(std::size_t bytes) {
  if (small.next == nullptr || static_cast<std::size_t>(small.end - small.next) < bytes) {
    if (!new_region()) return nullptr;
  }
  char* raw = small.next;
  small.next += bytes;
  return raw;
}

std::size_t class_bytes(int c) { return (static_cast<std::size_t>(c) + 1) * kClassStep; }

// A small block's raw start (header included) of class c for `size` bytes, or nullptr when no
// region can be had. Fresh region memory is zero; of a reused block the `size` bytes asked for
// are cleared when asked to be (by the C library's memset: an inline clear of the whole class
// costs more than the allocation itself).
char* small_raw(int c, int_64 size, bool zeroed) {
  if (void* b = small.free_list[c]) {
    std::memcpy(&small.free_list[c], b, sizeof(void*));
    char* raw = static_cast<char*>(b) - kHeader;
    if (zeroed) std::memset(raw + kHeader, 0, static_cast<std::size_t>(size));
    return raw;
  }
  return carve(class_bytes(c));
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

bool use_small_blocks() {
  static const bool yes = kSmallBlocks && !NORV_UNDER_VALGRIND();
  return yes;
}

// Whether a block of `size` bytes can be recorded in a header at all: a size below 0 comes from
// a computation that went wrong, and one that does not fit with its header is never granted.
bool recordable(int_64 size) { return size >= 0 && static_cast<std::uint64_t>(size) <= SIZE_MAX - kHeader; }

// The bytes of a block of a recordable `size` with its header. An empty block still gets a
// byte, so that its address points into its own allocation.
std::size_t block_bytes(int_64 size) { return static_cast<std::size_t>(size > 0 ? size : 1) + kHeader; }

// The size class of a block of `bytes` (header included), or -1 when it is not a small block.
int small_class(std::size_t bytes) {
  if (!use_small_blocks() || bytes > kSmallMax) return -1;
  return static_cast<int>((bytes + kClassStep - 1) / kClassStep) - 1;
}

// Writes the header of the block at raw (class c, or -1 for a C library block); the block.
char* finish_block(char* raw, int_64 size, int c) {
  std::memcpy(raw, &size, sizeof size);
  char* block = raw + kHeader;
  set_class(block, static_cast<unsigned char>(c + 1));
  set_guard(block, kGuardLive);
  return block;
}

// C library blocks from this size on are zeroed by calloc, so that a large zeroed block (a
// resizable array) is given fresh zero pages by the system instead of being cleared by hand.
// Smaller ones are cleared here: calloc passes by the C library's quick cache of small blocks.
constexpr std::size_t kCallocFrom = std::size_t{64} << 10;

// One allocation with its header, or nullptr when the size cannot be recorded or the system
// refuses it.
char* try_allocate(int_64 size, bool zeroed) {
  if (!recordable(size)) return nullptr;
  std::size_t bytes = block_bytes(size);
  int c = small_class(bytes);
  char* raw = c >= 0 ? small_raw(c, size, zeroed) : nullptr;
  if (raw == nullptr) {
    c = -1;
    bool by_calloc = zeroed && bytes >= kCallocFrom;
    raw = static_cast<char*>(by_calloc ? std::calloc(1, bytes) : std::malloc(bytes));
    if (raw == nullptr) return nullptr;
    if (zeroed && !by_calloc) std::memset(raw + kHeader, 0, static_cast<std::size_t>(size));
  }
  return finish_block(raw, size, c);
}

char* allocate(int_64 size, bool zeroed, const char* source_file_id_txt) {
  char* block = try_allocate(size, zeroed);
  if (block == nullptr) norv::rt::out_of_heap(source_file_id_txt);
  return block;
}

}  // namespace

void norv::rt::out_of_heap(const char* source_file_id_txt) {
  runtime_error(source_file_id_txt, 0, "Out of heap space", "");
}

namespace {

const char* heap_position = nullptr;

void failed_allocation() { norv::rt::out_of_heap(heap_position != nullptr ? heap_position : ""); }

}  // namespace

void norv::rt::report_failed_allocations() { std::set_new_handler(failed_allocation); }

norv::rt::HeapPosition::HeapPosition(const char* source_file_id_txt) : outer_(heap_position) {
  heap_position = source_file_id_txt;
}

norv::rt::HeapPosition::~HeapPosition() { heap_position = outer_; }

extern "C" void* _malloc(int_64 size) { return allocate(size, false, ""); }

extern "C" void* _malloc_initialised(int_64 size) { return allocate(size, true, ""); }

void* norv::rt::heap_block(int_64 size, const char* source_file_id_txt) {
  return allocate(size, false, source_file_id_txt);
}

void* norv::rt::try_malloc(int_64 size, bool zeroed) { return try_allocate(size, zeroed); }

// An object of `size` zero bytes and the link block that points to it. Where a fresh piece of a
// region can take both, they are one piece, the object's block first and the link block right
// after it, so that following a link reads one place and not two. The object's block is a
// guarded block of its size class like any other: _free releases it and its class reuses it.
// The link block is never released (a stale copy of the link must still find it marked freed),
// so it needs no header of its own.
extern "C" char* _norvsys_new_object(int_64 size, const char* type_map) {
  if (!recordable(size)) norv::rt::out_of_heap("");
  std::size_t bytes = block_bytes(size);
  int c = small_class(bytes);
  char* data = nullptr;
  dyn_block* link = nullptr;
  if (c >= 0 && small.free_list[c] == nullptr) {
    if (char* raw = carve(class_bytes(c) + sizeof(dyn_block))) {
      data = finish_block(raw, size, c);
      link = reinterpret_cast<dyn_block*>(raw + class_bytes(c));
    }
  }
  if (data == nullptr) data = allocate(size, true, "");
  if (link == nullptr && use_small_blocks()) link = reinterpret_cast<dyn_block*>(carve(sizeof(dyn_block)));
  if (link == nullptr) link = static_cast<dyn_block*>(_malloc_initialised(sizeof(dyn_block)));
  link->data_ptr = data;
  link->status = 1;
  link->type_map = const_cast<char*>(type_map);
  link->block_size = size;
  return reinterpret_cast<char*>(link);
}

extern "C" void _free(void* ptr) {
  if (ptr == nullptr) return;
  std::uint16_t g = guard_of(ptr);
  if (g != kGuardLive) [[unlikely]] {
    if (g == kGuardBorrowed) {
      set_guard(ptr, kGuardOrphaned);
      return;
    }
    heap_fatal(g == kGuardFreed ? "Attempted free of already freed block" : "Attempted free of non malloced block");
  }
  set_guard(ptr, kGuardFreed);
  quarantine.add(ptr);
}

void norv::rt::borrow_block(void* block) {
  if (guard_of(block) == kGuardLive) {
    set_guard(block, kGuardBorrowed);
    set_borrows(block, 1);
  } else {
    set_borrows(block, borrows_of(block) + 1);
  }
}

norv::rt::BorrowEnd norv::rt::end_borrow(void* block) {
  std::int32_t n = borrows_of(block) - 1;
  set_borrows(block, n);
  if (n > 0) return BorrowEnd::shared;
  bool orphan = guard_of(block) == kGuardOrphaned;
  set_guard(block, kGuardLive);
  return orphan ? BorrowEnd::orphan : BorrowEnd::alone;
}

int_64 norv::rt::block_size(const void* block) { return size_of(block); }

void* norv::rt::grow_block(void* block, int_64 size, const char* source_file_id_txt) {
  std::uint16_t g = guard_of(block);
  if (g != kGuardLive && g != kGuardBorrowed) heap_fatal("Attempted free of non malloced block");
  int_64 old = size_of(block);
  // A borrowed block stays where it is, as it is, for its borrower, whatever room it has: the
  // bytes move to a new one.
  if (size <= old && g != kGuardBorrowed) return block;
  if (g == kGuardBorrowed || class_of(block) != 0 || size <= static_cast<int_64>(kSmallMax - kHeader)) {
    void* bigger = allocate(size, false, source_file_id_txt);
    std::memcpy(bigger, block, static_cast<std::size_t>(old < size ? old : size));
    _free(block);
    return bigger;
  }
  // A C library block: the library may extend it where it lies, or remap its pages, instead
  // of copying them. The old address is given up at once, not passed through the quarantine:
  // the caller held the only reference.
  if (!recordable(size)) norv::rt::out_of_heap(source_file_id_txt);
  void* raw = std::realloc(static_cast<char*>(block) - kHeader, static_cast<std::size_t>(size) + kHeader);
  if (raw == nullptr) norv::rt::out_of_heap(source_file_id_txt);
  std::memcpy(raw, &size, sizeof size);
  return static_cast<char*>(raw) + kHeader;
}
