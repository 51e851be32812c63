// Decimal products and quotients, shared by the compiled runtime and the interpreter. A decimal
// is a signed 64-bit count of hundredths; the exact result is rounded to the nearest hundredth,
// a tie going up (the floor of the exact value plus one half), computed in integers so that no
// cent is lost to a binary fraction at any magnitude.
// Inline: both tools call these on every decimal `*` and `/`.
#pragma once

#include <cstdint>

namespace norv::core {

// What a product or quotient beyond the range of hundredths gives: the most negative value, as
// both tools always gave there (the processor's "indefinite integer").
inline constexpr int64_t kDecimalOutOfRange = INT64_MIN;

// floor(n / d + 1/2), d not 0; kDecimalOutOfRange when that leaves 64 bits. The truncated
// quotient moves away from zero when the remainder is more than half of d, or exactly half and
// the exact value is positive. |d| is at most 2^63, so twice the remainder still fits.
inline int64_t decimal_round_quotient(__int128 n, __int128 d) {
    __int128 q = n / d, r = n % d;
    bool below_zero = (n < 0) != (d < 0);
    __int128 twice_r = r < 0 ? -2 * r : 2 * r;
    if (twice_r >= (d < 0 ? -d : d) + below_zero) q += below_zero ? -1 : 1;
    if (q < INT64_MIN || q > INT64_MAX) return kDecimalOutOfRange;
    return static_cast<int64_t>(q);
}

// (l x r) / 100 in hundredths: 1.25 x 0.50 = 0.63, -1.25 x 0.50 = -0.62, -0.51 x 1.33 = -0.68.
// A product that fits 64 bits is rounded on its magnitude, unsigned, so that the division is a
// multiplication: a positive magnitude m gives (m + 50) / 100, a negative one -((m + 49) / 100),
// which is floor(-m / 100 + 1/2).
inline int64_t decimal_mult(int64_t l, int64_t r) {
    int64_t p;
    if (__builtin_mul_overflow(l, r, &p)) [[unlikely]]
        return decimal_round_quotient(static_cast<__int128>(l) * r, 100);
    uint64_t magnitude = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
    uint64_t q = (magnitude + 50 - (p < 0)) / 100;
    return p < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// 100 x l / r in hundredths, r not 0: 0.53 / 2.00 = 0.27, -0.53 / 2.00 = -0.26,
// -2.00 / 3.00 = -0.67.
inline int64_t decimal_div(int64_t l, int64_t r) {
    int64_t n;
    if (__builtin_mul_overflow(l, int64_t{100}, &n)) [[unlikely]]
        return decimal_round_quotient(static_cast<__int128>(l) * 100, r);
    // n is a multiple of 100, so never INT64_MIN: n / -1 cannot trap, and with |r| >= 2 the
    // quotient has room for the rounding step.
    int64_t q = n / r, rem = n % r;
    bool below_zero = (n < 0) != (r < 0);
    uint64_t twice_rem = 2 * (rem < 0 ? 0 - static_cast<uint64_t>(rem) : static_cast<uint64_t>(rem));
    uint64_t magnitude_r = r < 0 ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
    if (twice_rem >= magnitude_r + below_zero) q += below_zero ? -1 : 1;
    return q;
}

}  // namespace norv::core
