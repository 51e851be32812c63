// The compiled program's layout, as far as both tools hold a program to it: the bytes generated C
// gives a value of each type keyword, and the bytes the global variables may take together.
#pragma once

#include <cstdint>

#include "tokens.h"

namespace norv::layout {

// One `var`, the runtime's value record: strings, dates, times, binaries and resizable
// arrays each take one.
inline constexpr std::int64_t kVarBytes = 152;

// A program's code and static data must lie within the 2 GiB that x86-64's default code model
// addresses, or its link fails ("relocation truncated to fit"). The global variables of a program
// may take all of that but 128 MiB, which is left to its code, the runtime and the libraries.
inline constexpr std::int64_t kMaxGlobalBytes = (std::int64_t{2} << 30) - (std::int64_t{128} << 20);

// Sums and products of sizes in bytes stop at INT64_MAX rather than wrap: past every limit.
constexpr std::int64_t saturated_sum(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? INT64_MAX : r;
}
constexpr std::int64_t saturated_product(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}

// Where an object member of `size` bytes starts after members that end at `end`: a member that
// does not fit the room left in the current 8-byte word starts the next word (the room before it
// is padding); others follow with no alignment.
constexpr std::int64_t member_start(std::int64_t end, std::int64_t size) {
    const std::int64_t room = 8 - end % 8;
    return end % 8 != 0 && size > room ? saturated_sum(end, room) : end;
}

// The bytes of a value of a type keyword in generated C; 0 for a code that names no such type.
constexpr std::int64_t keyword_bytes(TokenCode code) {
    switch (code) {
        case TOK_BYTE:
        case TOK_BOOL: return 1;
        case TOK_SHORT_INT: return 2;
        case TOK_MEDIUM_INT:
        case TOK_FLOAT: return 4;
        case TOK_INT:
        case TOK_DECIMAL:
        case TOK_DOUBLE: return 8;
        case TOK_LONG_DOUBLE: return 16;
        case TOK_STRING:
        case TOK_DATE:
        case TOK_TIME:
        case TOK_DATETIME:
        case TOK_BINARY: return kVarBytes;
        default: return 0;
    }
}

}  // namespace norv::layout
