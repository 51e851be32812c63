// Comparisons and keys of the index sorts.
#include "sortkeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norv::core {

int compare_number_keys(double left, double right) {
    if (left < right) return -1;
    if (left > right) return 1;
    if (left == right) return 0;
    return static_cast<int>(std::isnan(left)) - static_cast<int>(std::isnan(right));
}

namespace {

// The bytes of UTF-8 that a four-byte cell holds, told by its first byte; 0 when the cell holds
// no character that sorts by its key bytes (a NUL, or other bytes behind the character's).
size_t cell_character_bytes(const unsigned char* cell) {
    unsigned char lead = cell[0];
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead == 0) return 0;
    for (size_t i = 1; i < 4; ++i) {
        if ((cell[i] != 0) != (i < n)) return 0;
    }
    return n;
}

}  // namespace

int compare_whole_texts(const SortText& left, const SortText& right) {
    size_t common = std::min(left.len, right.len);
    int by_bytes = common != 0 ? std::memcmp(left.bytes, right.bytes, common) : 0;
    if (by_bytes != 0) return by_bytes < 0 ? -1 : 1;
    return left.len < right.len ? -1 : (left.len > right.len ? 1 : 0);
}

int64_t text_sort_key(char* key, const char* bytes, size_t len, size_t w) {
    size_t kept = 0, read = 0;
    if (w == 1) {
        while (read < len && kept < TEXT_SORT_KEY_BYTES && bytes[read] != '\0') key[kept++] = bytes[read++];
    } else {
        for (; read + 4 <= len && kept < TEXT_SORT_KEY_BYTES; read += 4) {
            size_t n = cell_character_bytes(reinterpret_cast<const unsigned char*>(bytes + read));
            if (n == 0) break;
            n = std::min(n, TEXT_SORT_KEY_BYTES - kept);
            std::memcpy(key + kept, bytes + read, n);
            kept += n;
        }
    }
    std::memset(key + kept, 0, TEXT_SORT_KEY_BYTES + 1 - kept);
    return kept < TEXT_SORT_KEY_BYTES && read == len ? WHOLE_TEXT_MARK : 0;
}

}  // namespace norv::core
