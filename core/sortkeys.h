// The order of the index sorts of numbers and texts, shared by the compiled runtime and the
// interpreter so that a program sorts the same whichever tool runs it. Both sort work records
// of the same layout with the C library's qsort and these comparisons.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norv::core {

// A text sorts by its first TEXT_SORT_KEY_BYTES bytes of UTF-8.
inline constexpr size_t TEXT_SORT_KEY_BYTES = 99;

// -1, 0 or 1; a NaN compares equal to everything.
int compare_number_keys(double left, double right);
// Byte-wise as unsigned bytes, a prefix first: negative, zero or positive.
int compare_text_keys(const char* left, const char* right);
// Writes the key of a UTF-8 text into `key` (room for TEXT_SORT_KEY_BYTES + 1 bytes): its
// first TEXT_SORT_KEY_BYTES bytes, zero-terminated.
void text_sort_key(char* key, const char* utf8);

}  // namespace norv::core
