// File built-ins: the file slot table that gives a Norv program's int file numbers their
// streams.
#include <cstdio>

#include "families.h"

namespace norvi::builtins {

constexpr int MAX_OPEN_FILES = 1000;

// Index = the language's file number; a slot is -1 when free, 1 when taken.
FILE* ni_open_files[MAX_OPEN_FILES];
int ni_fd_in_use[MAX_OPEN_FILES];

void reset_file_slots() {
    for (int k = 0; k < MAX_OPEN_FILES; ++k) {
        ni_open_files[k] = nullptr;
        ni_fd_in_use[k] = -1;
    }
}

}  // namespace norvi::builtins
