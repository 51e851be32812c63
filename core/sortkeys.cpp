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

void text_sort_key(char* key, const char* bytes, size_t len, size_t w) {
    size_t kept = 0;
    for (size_t i = 0; i < len && kept < TEXT_SORT_KEY_BYTES; ++i) {
        if (bytes[i] != '\0') {
            key[kept++] = bytes[i];
        } else if (w == 1) {
            break;
        }
    }
    key[kept] = '\0';
}

}  // namespace norv::core
