// Number rules of the machine's arithmetic and conversions, shared with the compiled
// runtime's results: decimals are hundredths; products and quotients of decimals round
// half away from zero in extended precision; powers truncate.
#pragma once

#include <cmath>
#include <cstdint>

namespace norvi {

// y truncated toward zero, y in the int range. On x87 a plain conversion switches the
// rounding mode twice (fldcw, slow); this stores the nearest integer under the default
// rounding instead and steps it back toward zero when it went past y.
inline int64_t ni_truncate_long_double(long double y) {
#if defined(__x86_64__) || defined(__i386__)
    if (y >= 9223372036854775807.0L) return INT64_MAX;  // the nearest may be 2^63, out of range
    int64_t r;
    asm("fistpll %0" : "=m"(r) : "t"(y) : "st");
    long double back = static_cast<long double>(r);
    if (y >= 0 ? back > y : back < y) r += y >= 0 ? -1 : 1;
    return r;
#else
    return static_cast<int64_t>(y);
#endif
}

inline int64_t ni_round_half_away(long double x) {
    long double y = x < 0 ? x - 0.5L : x + 0.5L;
    if (!(y > -9223372036854775808.0L && y < 9223372036854775808.0L)) return INT64_MIN;
    return ni_truncate_long_double(y);
}

// Double to int truncated toward zero; NaN and values outside the int range give the
// processor's "indefinite integer" (INT64_MIN), as its truncating conversion does.
inline int64_t ni_double_to_int(double x) {
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// (l x r) / 100, l and r in hundredths: 1.25 x 0.50 = 0.63, -1.25 x 0.50 = -0.63.
inline int64_t ni_decimal_mult(int64_t l, int64_t r) {
    return ni_round_half_away(static_cast<long double>(l) * static_cast<long double>(r) / 100.0L);
}

// 100 x (l / r), r not 0: -2.00 / 3.00 = -0.67.
inline int64_t ni_decimal_div(int64_t l, int64_t r) {
    return ni_round_half_away(100.0L * static_cast<long double>(l) / static_cast<long double>(r));
}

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
