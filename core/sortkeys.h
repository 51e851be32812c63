// The order of the index sorts of numbers and texts, shared by the compiled runtime and the
// interpreter so that a program sorts the same whichever tool runs it. Both sort work records
// of the same layout with the C library's qsort and these comparisons.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norv::core {

// A work record keeps the first TEXT_SORT_KEY_BYTES bytes of a text's UTF-8 as its key.
inline constexpr size_t TEXT_SORT_KEY_BYTES = 99;

// -1, 0 or 1. A NaN sorts after every number and equal to another NaN, so that the NaNs of a
// sort stand together at its end and never part a run of equal numbers.
int compare_number_keys(double left, double right);

// The character bytes of a text being sorted (a string record's cells, as they are stored).
struct SortText {
    const char* bytes;
    size_t len;
};

// Texts sort as the keyed list orders its keys: by the bytes of their character cells, a NUL
// character before every other, a text before its extensions. The keys decide where they differ
// at a byte both hold; where one is the other or begins it, the whole texts decide, so texts
// that share a long beginning or hold a NUL still sort apart and equal texts stand together.
int compare_sort_texts(const char* left_key, const SortText& left, const char* right_key, const SortText& right);

// Writes the key of a text into `key` (room for TEXT_SORT_KEY_BYTES + 1 bytes), zero-terminated.
// The text is `len` character bytes in cells of `w` bytes (4, or 1 when ASCII-only); only as much
// is read as the key needs, so a text of any length sorts. A four-byte cell gives its UTF-8 bytes;
// the key ends before a NUL character and before a cell that holds no well-formed character, where
// its bytes would no longer sort as the cells do.
void text_sort_key(char* key, const char* bytes, size_t len, size_t w);

}  // namespace norv::core
