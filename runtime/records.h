// Helpers for the hand-written runtime (C++ only): reading and writing string and binary
// records, where a temporary record is built, and run-time errors with formatted texts.
#pragma once

#include <alloca.h>

#include <cstring>

#include "norv.h"

namespace norv::rt {

// Bytes in front of the characters of a string or binary record: the int_64 length.
constexpr int_64 kRecordHeader = 8;

// Temporaries up to this many bytes are built on the stack, larger ones on the guarded heap.
constexpr int_64 kStackTempMax = 99999;

inline int_64 record_length(const char* rec) {
  int_64 n;
  std::memcpy(&n, rec, sizeof n);
  return n;
}

inline void set_record_length(char* rec, int_64 n) { std::memcpy(rec, &n, sizeof n); }

inline char* record_bytes(char* rec) { return rec + kRecordHeader; }
inline const char* record_bytes(const char* rec) { return rec + kRecordHeader; }

// Characters in a string record, in the character mode of the run.
inline int_64 record_chars(const char* rec) { return record_length(rec) / _norvsys_bytes_per_char; }

// Makes v a string that owns room for a record of `size` bytes, by the storage rules of
// _norvsys_var_set_s_u32 (inline below 128 bytes, else a heap block, reused while large
// enough), and returns that room for the caller to fill. What v held before is released,
// so the new record must not be built from v's own old record.
char* string_storage(var* v, int_64 size, const char* source_file_id_txt);

// Writes the UTF-8 text of string record `rec` to dest, which has room for the record's byte
// length plus its end, NUL-terminated, and returns the bytes written before the NUL.
std::size_t record_to_utf8(char* dest, const char* rec);

// A live guarded heap block of at least `size` bytes holding the block's bytes: the same block
// when it is large enough and not borrowed, else another one (possibly at the same place); the
// old address is then no longer valid. Blocks only the caller refers to, such as a var's own
// string record. A size that cannot be had stops the program at source_file_id_txt.
void* grow_block(void* block, int_64 size, const char* source_file_id_txt);

// A guarded block read in place by a statement until it ends (`t = t & f()` reads the text of
// t so, to append to it where it lies when t still holds it then): while borrowed, _free
// leaves the block to the borrower and grow_block moves the bytes to a new block. Borrows nest.
// end_borrow ends one: `alone` when no other remains and its owner still holds it, `shared`
// while another remains, `orphan` when its owner released it meanwhile and the caller now
// owns it.
enum class BorrowEnd { alone, shared, orphan };
void borrow_block(void* block);
BorrowEnd end_borrow(void* block);
// The bytes a live guarded block was given.
int_64 block_size(const void* block);

// A guarded block of `size` bytes (zero-filled when asked), or nullptr when the size cannot be
// recorded or the system refuses it: for callers that report the failure at their own statement.
void* try_malloc(int_64 size, bool zeroed);

// The run-time error of a size that cannot be had, at the statement that asked for it.
[[noreturn]] void out_of_heap(const char* source_file_id_txt);

// _malloc for a caller that knows its statement: a size that cannot be had stops there.
void* heap_block(int_64 size, const char* source_file_id_txt);

// A C++ allocation that fails (a whole file read into a string, a text converted for the
// system) is the out-of-heap run-time error, not an abort: at the statement of the innermost
// HeapPosition alive, else with an empty position as _malloc's. norv_stdlib_init sets this up.
void report_failed_allocations();
class HeapPosition {
public:
  explicit HeapPosition(const char* source_file_id_txt);
  ~HeapPosition();
  HeapPosition(const HeapPosition&) = delete;
  HeapPosition& operator=(const HeapPosition&) = delete;

private:
  const char* outer_;
};

// A new string or binary record with room for `length` bytes (zero-filled when asked) and its
// length word set to `length`. A length whose record cannot be had (its size overflows, or the
// system refuses it) stops the program at source_file_id_txt before anything is written.
char* new_record(int_64 length, bool zeroed, const char* source_file_id_txt);

// runtime_error with a printf-formatted text of any length.
[[noreturn]] void runtime_error_f(const char* source_file_id_txt, int error_number,
                                  const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace norv::rt

// A string record under construction: on the stack up to kStackTempMax bytes, else on the
// guarded heap. The stack part must come from the caller's own frame, hence a macro; pair
// it with NORV_TEMP_RECORD_DONE before the function returns.
#define NORV_TEMP_RECORD(name, size, source_file_id_txt)                                  \
  bool name##_on_stack = (size) <= norv::rt::kStackTempMax;                                \
  char* name = static_cast<char*>(name##_on_stack ? alloca(static_cast<std::size_t>(size)) \
                                                  : norv::rt::heap_block(size, source_file_id_txt))
#define NORV_TEMP_RECORD_DONE(name) \
  if (!name##_on_stack) _free(name)
