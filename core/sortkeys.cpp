// Comparisons and keys of the index sorts.
#include "sortkeys.h"

#include <cstring>

namespace norv::core {

int compare_number_keys(double left, double right) {
    if (left < right) return -1;
    if (left > right) return 1;
    return 0;
}

int compare_text_keys(const char* left, const char* right) { return std::strcmp(left, right); }

void text_sort_key(char* key, const char* utf8) {
    size_t kept = strnlen(utf8, TEXT_SORT_KEY_BYTES);
    std::memcpy(key, utf8, kept);
    key[kept] = '\0';
}

}  // namespace norv::core
