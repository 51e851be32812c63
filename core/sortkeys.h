// The order of the index sorts of numbers and texts, shared by the compiled runtime and the
// interpreter so that a program sorts the same whichever tool runs it. Both sort work records
// of the same layout with the C library's qsort and these comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// at a byte both hold, and where the one that ends holds its whole text; otherwise (the keys of
// texts that share a long beginning or hold a NUL) the whole texts decide, so such texts still
// sort apart and equal texts stand together.
inline constexpr int TEXTS_DECIDE = 2;

// A text work record keeps, in this bit of its input position, that its key holds the whole text:
// the position is read with the key, so a comparison needs no further memory.
inline constexpr int64_t WHOLE_TEXT_MARK = int64_t(1) << 62;
inline int64_t sort_position(int64_t marked) { return marked & ~WHOLE_TEXT_MARK; }

namespace detail {
// Where the keys agree until one of them (or both) ends: -1, 0, 1 or TEXTS_DECIDE. A key that
// ended and holds its whole text begins the other text, or is it.
inline int compare_ended_keys(int64_t left_mark, bool left_ended, int64_t right_mark, bool right_ended) {
    bool left_whole = (left_mark & WHOLE_TEXT_MARK) != 0, right_whole = (right_mark & WHOLE_TEXT_MARK) != 0;
    if (left_ended && right_ended) return left_whole && right_whole ? 0 : TEXTS_DECIDE;
    if (left_ended) return left_whole ? -1 : TEXTS_DECIDE;
    return right_whole ? 1 : TEXTS_DECIDE;
}
// Eight key bytes as one number, the first byte the most significant.
inline uint64_t key_word(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return __builtin_bswap64(word);
}
inline bool has_zero_byte(uint64_t word) {
    return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0;
}
// Where the first differing bytes of two keys are `l` and `r`.
inline int compare_differing_bytes(int64_t left_mark, unsigned l, int64_t right_mark, unsigned r) {
    if (l != 0 && r != 0) return l < r ? -1 : 1;
    return compare_ended_keys(left_mark, l == 0, right_mark, r == 0);
}
}  // namespace detail

// -1, 0 or 1 as the keys decide, or TEXTS_DECIDE; each key with its record's marked position. The
// keys are zero after their end, so they are compared eight bytes at a time.
inline int compare_text_keys(const char* left_key, int64_t left_mark, const char* right_key, int64_t right_mark) {
    size_t at = 0;
    for (; at + 8 <= TEXT_SORT_KEY_BYTES; at += 8) {
        uint64_t l = detail::key_word(left_key + at), r = detail::key_word(right_key + at);
        if (l != r) {
            int shift = 56 - (__builtin_clzll(l ^ r) & ~7);
            return detail::compare_differing_bytes(left_mark, (l >> shift) & 0xFF, right_mark, (r >> shift) & 0xFF);
        }
        if (detail::has_zero_byte(l)) return detail::compare_ended_keys(left_mark, true, right_mark, true);
    }
    for (; at < TEXT_SORT_KEY_BYTES; ++at) {
        auto l = static_cast<unsigned char>(left_key[at]), r = static_cast<unsigned char>(right_key[at]);
        if (l != r) return detail::compare_differing_bytes(left_mark, l, right_mark, r);
        if (l == 0) break;
    }
    return detail::compare_ended_keys(left_mark, true, right_mark, true);
}

// The order of two whole texts: -1, 0 or 1.
int compare_whole_texts(const SortText& left, const SortText& right);

// Writes the key of a text into `key` (room for TEXT_SORT_KEY_BYTES + 1 bytes), zero after its end,
// and returns the mark of its record: WHOLE_TEXT_MARK when the key holds the whole text, else 0.
// The text is `len` character bytes in cells of `w` bytes (4, or 1 when ASCII-only); only as much
// is read as the key needs, so a text of any length sorts. A four-byte cell gives its UTF-8 bytes;
// the key ends before a NUL character and before a cell that holds no well-formed character, where
// its bytes would no longer sort as the cells do.
int64_t text_sort_key(char* key, const char* bytes, size_t len, size_t w);

}  // namespace norv::core
