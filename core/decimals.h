// Decimal products and quotients, shared by the compiled runtime and the interpreter. A decimal
// is a signed 64-bit count of hundredths; the exact result is rounded half away from zero,
// computed in integers so that no cent is lost to a binary fraction at any magnitude.
// Inline: both tools call these on every decimal `*` and `/`.
#pragma once

#include <cstdint>

namespace norv::core {

// What a product or quotient beyond the range of hundredths gives: the most negative value, as
// both tools always gave there (the processor's "indefinite integer").
inline constexpr int64_t kDecimalOutOfRange = INT64_MIN;

// n / d rounded half away from zero, d not 0; kDecimalOutOfRange when that leaves 64 bits.
// |d| is at most 2^63, so twice the remainder still fits.
inline int64_t decimal_round_quotient(__int128 n, __int128 d) {
    __int128 q = n / d, r = n % d;
    __int128 twice_r = r < 0 ? -2 * r : 2 * r;
    if (twice_r >= (d < 0 ? -d : d)) q += (n < 0) != (d < 0) ? -1 : 1;
    if (q < INT64_MIN || q > INT64_MAX) return kDecimalOutOfRange;
    return static_cast<int64_t>(q);
}

// (l x r) / 100 in hundredths: 1.25 x 0.50 = 0.63, -1.25 x 0.50 = -0.63. A product that fits
// 64 bits is rounded on its magnitude, unsigned, so that the division is a multiplication.
inline int64_t decimal_mult(int64_t l, int64_t r) {
    int64_t p;
    if (__builtin_mul_overflow(l, r, &p)) [[unlikely]]
        return decimal_round_quotient(static_cast<__int128>(l) * r, 100);
    uint64_t magnitude = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
    uint64_t q = (magnitude + 50) / 100;
    return p < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// 100 x l / r in hundredths, r not 0: 0.53 / 2.00 = 0.27, -2.00 / 3.00 = -0.67.
inline int64_t decimal_div(int64_t l, int64_t r) {
    int64_t n;
    if (__builtin_mul_overflow(l, int64_t{100}, &n)) [[unlikely]]
        return decimal_round_quotient(static_cast<__int128>(l) * 100, r);
    // n is a multiple of 100, so never INT64_MIN: n / -1 cannot trap, and with |r| >= 2 the
    // quotient has room for the rounding step.
    int64_t q = n / r, rem = n % r;
    uint64_t twice_rem = 2 * (rem < 0 ? 0 - static_cast<uint64_t>(rem) : static_cast<uint64_t>(rem));
    uint64_t magnitude_r = r < 0 ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
    if (twice_rem >= magnitude_r) q += (n < 0) != (r < 0) ? -1 : 1;
    return q;
}

}  // namespace norv::core
