// Helpers for the hand-written runtime (C++ only): reading and writing string and binary
// records, and the rule for where a temporary record is built.
#pragma once

#include <cstring>

#include "norv.h"

namespace norv::rt {

// Bytes in front of the characters of a string or binary record: the int_64 length.
constexpr int_64 kRecordHeader = 8;

// Temporaries up to this many bytes are built on the stack, larger ones on the guarded heap.
constexpr int_64 kStackTempMax = 99999;

// Built-ins convert text arguments to UTF-8 in a buffer of this size.
constexpr int kUtf8BufferSize = 100000;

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

}  // namespace norv::rt
