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
// Writes the key of a text into `key` (room for TEXT_SORT_KEY_BYTES + 1 bytes): the first
// TEXT_SORT_KEY_BYTES bytes of its UTF-8, zero-terminated. The text is the `len` character bytes
// of a string record in cells of `w` bytes (4, or 1 when ASCII-only); only as much of it is read
// as the key needs, so a text of any length sorts. As the conversion to UTF-8 does, cells drop
// their zero bytes; a one-byte text ends at a zero byte.
void text_sort_key(char* key, const char* bytes, size_t len, size_t w);

}  // namespace norv::core
