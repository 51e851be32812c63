// Number rules of the machine's arithmetic and conversions, shared with the compiled
// runtime's results: decimals are hundredths; products and quotients of decimals are exact,
// rounded to the nearest hundredth with a tie going up (core/decimals.h); powers truncate; a
// double becomes an int by saturating truncation (core/numconv.h).
#pragma once

#include <cmath>
#include <cstdint>

#include "decimals.h"
#include "numconv.h"

namespace norvi {

// Double to int truncated toward zero; beyond the int range the nearer limit, NaN 0.
inline int64_t ni_double_to_int(double x) { return norv::core::trunc_to_i64(x); }

inline int64_t ni_decimal_mult(int64_t l, int64_t r) { return norv::core::decimal_mult(l, r); }

// r not 0: the machine reports division by zero before it gets here.
inline int64_t ni_decimal_div(int64_t l, int64_t r) { return norv::core::decimal_div(l, r); }

// trunc(100 x pow(l / 100, r / 100)) in double: 1.50 ^ 2.00 = 2.25.
inline int64_t ni_decimal_pow(int64_t l, int64_t r) {
    return ni_double_to_int(100.0 * std::pow(static_cast<double>(l) / 100.0, static_cast<double>(r) / 100.0));
}

// The double power truncated to an int (2 ^ -1 = 0).
inline int64_t ni_int_pow(int64_t l, int64_t r) {
    return ni_double_to_int(std::pow(static_cast<double>(l), static_cast<double>(r)));
}

// Remainder with the sign of l; the caller rejects r = 0. INT64_MIN mod -1 is 0, not a trap.
inline int64_t ni_int_mod(int64_t l, int64_t r) { return r == -1 ? 0 : l % r; }

// Integer quotient truncated toward zero; the caller rejects r = 0. Wraps like the rest.
inline int64_t ni_int_div(int64_t l, int64_t r) {
    return r == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(l)) : l / r;
}

// The compiled runtime's implicit double -> decimal rule: 100x nudged 0.005 away from zero,
// then truncated, so 0.29 stays 29 hundredths and 0.296 gives 29.
inline int64_t ni_conv_double_to_decimal(double x) {
    return ni_double_to_int(x > 0 ? 100.0 * x + 0.005 : 100.0 * x - 0.005);
}

// The implicit decimal -> int rule of compiled code: the fraction is dropped (2.50 -> 2,
// -2.50 -> -2), as the compiler's warning 5 says; cdecimal_to_int rounds instead.
inline int64_t ni_conv_decimal_to_int(int64_t hundredths) { return hundredths / 100; }

}  // namespace norvi
