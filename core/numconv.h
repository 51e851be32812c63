// Number <-> text conversions and the numeric conversions of the language, shared by the
// compiled runtime and the interpreter: decimal, double and long double texts, hexadecimal
// texts and bytes, and the rounding and truncating conversions between the numeric types.
// Out-of-range floating values saturate instead of overflowing; NaN becomes 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norv::core {

// printf "%.<decimals>f" and "%.<decimals>e" (long double: "%.<decimals>Lf", "%.<decimals>Le").
std::string fixed_text(double x, int decimals);
std::string fixed_text(long double x, int decimals);
std::string exp_text(double x, int decimals);
std::string exp_text(long double x, int decimals);

// When `s` holds a '.', removes trailing '0's and then a bare '.'.
void trim_trailing_zeros(std::string& s);

// Hundredths written exactly, with two decimals: 12340 -> "123.40", -5 -> "-0.05".
std::string decimal_fixed_text(int64_t hundredths);
// decimal_fixed_text, trimmed: 12340 -> "123.4", 12300 -> "123".
std::string decimal_text(int64_t hundredths);
// "%e" beyond +-1e12 or below 1e-12 in magnitude (zero excepted), else "%.13lf" trimmed.
std::string double_text(double x);
// "%Le" beyond +-1e18 or below 1e-18 in magnitude (zero excepted), else "%.18Lf" trimmed.
std::string long_double_text(long double x);

// '0'-'9', 'A'-'F' for 0-15; NUL for anything else.
char hex_digit(unsigned value);
// 0-15 for '0'-'9', 'A'-'F', 'a'-'f'; 0 for anything else.
unsigned hex_value(char c);
// Two upper-case digits per byte, in order (ascending) or from the last byte to the first;
// unless `pad`, leading '0's are removed and an empty text becomes "0".
std::string bytes_to_hex(const unsigned char* bytes, size_t n, bool ascending, bool pad);
// Each pair of characters becomes one byte, high nibble first; false for an odd length.
bool hex_to_bytes(std::string_view hex, std::string& bytes);
// The value of the hexadecimal digits, the last least significant; earlier digits beyond
// sixteen shift out.
int64_t hex_to_int64(std::string_view hex);

// Truncation toward zero to 64 bits, saturating: beyond the range the nearer limit, NaN 0 (a C
// conversion of such a value is undefined). Every floating to int conversion of both tools goes
// through these; inline, as the interpreter converts with them in its dispatch loop.
inline int64_t trunc_to_i64(double x)
{
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return x < 0 ? INT64_MIN : x > 0 ? INT64_MAX : 0;
}
inline int64_t trunc_to_i64(long double x)
{
    if (x >= -9223372036854775808.0L && x < 9223372036854775808.0L) return static_cast<int64_t>(x);
    return x < 0 ? INT64_MIN : x > 0 ? INT64_MAX : 0;
}
// Integer constant expressions as both tools fold them: a number is the sign and the decimal
// digits at the start of its text ("7.9" is 7, "1e3" is 1), wrapping past 64 bits as sums and
// products do; a quotient is truncated toward zero and a power computed in double and
// truncated, both saturating.
int64_t constant_integer(std::string_view text);
int64_t constant_quotient(int64_t a, int64_t b);
int64_t constant_power(int64_t a, int64_t b);
// Truncation toward zero, saturating at the target's limits.
int32_t trunc_to_i32(long double x);
int16_t trunc_to_i16(long double x);
// Hundredths / 100 rounded half away from zero.
int64_t decimal_to_i64(int64_t hundredths);
// The whole part times 100 (the fraction is dropped), saturating.
int64_t floating_to_decimal(long double x);
// An integer times 100, wrapping like the machine multiply.
int64_t integer_to_decimal(int64_t x);
// True when a decimal holds the integer: -92233720368547758 to 92233720368547758 (the
// explicit conversion built-in stops beyond them instead of wrapping).
inline bool integer_fits_decimal(int64_t x) { return x >= INT64_MIN / 100 && x <= INT64_MAX / 100; }
// 100 times the number at the start of `text` as C's atof finds it (leading white space, a sign,
// digits with an optional '.', an optional exponent), read digit by digit so that no cent is lost
// to a binary fraction, rounded half away from zero at the third decimal; a text that starts
// with no number is 0. Hexadecimal, "inf" and "nan" texts are read through a long double.
// False, with `hundredths` untouched, when the value is beyond a decimal's range.
bool text_to_decimal(std::string_view text, int64_t& hundredths);
// The integer at the start of `text` as C's strtol finds it in base 10 (leading white space, a
// sign, the digits up to the first other character); a text that starts with no number is 0.
// False, with `value` untouched, when the number is beyond a signed integer of `bits` bits (32
// or 64): a number read from text is never saturated or cut.
bool text_to_integer(std::string_view text, int bits, int64_t& value);
// The number at the start of `text` in every decimal form a database server writes (leading white
// space, a sign, digits with an optional '.', an optional exponent: "-12", "12.000", "1e16",
// "1.2345678901234568e17"), read exactly from its digits as a 64-bit integer; a text that starts
// with no number is 0. A fraction is cut toward zero ("12.7" gives 12, "-0.5" and "1e-300" give 0).
// OutOfRange when the whole part is beyond the 64-bit range; `value` is then untouched.
enum class WholeNumber { Read, OutOfRange };
WholeNumber text_to_whole_number(std::string_view text, int64_t& value);

// ---- The language's conversions between numeric types ----
// The rule depends only on the kinds of the two types and the target's width; both tools
// instantiate it so that compiled and interpreted programs convert identically.
enum class NumKind { Integer, Decimal, Floating, LongDouble };

template <NumKind K, int Bits>
struct NumType {
    static constexpr NumKind kind = K;
    static constexpr int bits = Bits;
};
using Num_int = NumType<NumKind::Integer, 64>;
using Num_short_int = NumType<NumKind::Integer, 16>;
using Num_medium_int = NumType<NumKind::Integer, 32>;
using Num_byte = NumType<NumKind::Integer, 8>;
using Num_decimal = NumType<NumKind::Decimal, 64>;
using Num_float = NumType<NumKind::Floating, 32>;
using Num_double = NumType<NumKind::Floating, 64>;
using Num_long_double = NumType<NumKind::LongDouble, 80>;

// `x`, a value of type From held in FromT, converted to type To held in ToT.
template <typename From, typename To, typename ToT, typename FromT>
ToT convert_number(FromT x)
{
    if constexpr (From::kind == NumKind::Integer) {
        // Narrower integers keep the low bits; decimals are hundredths.
        if constexpr (To::kind == NumKind::Decimal) return integer_to_decimal(x);
        else return static_cast<ToT>(x);
    } else if constexpr (From::kind == NumKind::Decimal) {
        if constexpr (To::kind == NumKind::Integer) {
            int64_t whole = decimal_to_i64(x);  // rounded half away from zero
            if constexpr (To::bits == 8) return static_cast<ToT>(static_cast<int16_t>(whole));
            else return static_cast<ToT>(whole);
        } else {
            return static_cast<ToT>(static_cast<long double>(x) / 100);
        }
    } else {
        if constexpr (To::kind == NumKind::Decimal) {
            return floating_to_decimal(x);  // the fraction is dropped
        } else if constexpr (To::kind == NumKind::Integer) {
            // Truncation toward zero to 64 bits, or to 32 bits (16 from long double) and then
            // the target's low bits.
            if constexpr (To::bits == 64) return trunc_to_i64(x);
            else if constexpr (From::kind == NumKind::Floating) return static_cast<ToT>(trunc_to_i32(x));
            else if constexpr (To::bits == 32) return trunc_to_i32(x);
            else return static_cast<ToT>(trunc_to_i16(x));
        } else {
            return static_cast<ToT>(x);
        }
    }
}

}  // namespace norv::core
