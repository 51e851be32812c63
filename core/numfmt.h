// Display formatting of numbers, shared by the compiled runtime and the interpreter:
// thousands separators, the mformat and miformat flag sets, and rounding to decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norv::core {

// mformat flag bits.
enum : int64_t {
    kFmtFixed = 1,      // exactly `decimals` digits after the point
    kFmtShort = 2,      // "%lf" with trailing zeros removed; `decimals` ignored
    kFmtAsNeeded = 4,   // `decimals` digits only when the rounded value has a fraction
    kFmtCurrency = 8,   // "$" (after a minus sign); one decimal digit padded to two unless bit 1
    kFmtExponent = 16,  // "%.<decimals>e", never grouped
    kFmtNoGroup = 32,   // no thousands separators
};
// miformat flag bits.
enum : int64_t {
    kIntFmtCurrency = 1,
    kIntFmtNoGroup = 2,
};

// `number` with "," before every group of three digits of its integer part; a leading '-'
// is kept in front and the point and fraction are copied unchanged.
std::string commarise(std::string_view number);

// `x` under mformat flags with `decimals` digits; a float is formatted as a double. Decimals
// are taken in 0-1100 (a negative count is 0). Flags with none of the bits 1, 2, 4, 8, 16
// give the plain trimmed "%.<decimals>f" text.
std::string mformat(double x, int64_t flags, int64_t decimals);
std::string mformat(long double x, int64_t flags, int64_t decimals);
// "%ld" of `x` under miformat flags.
std::string miformat(int64_t x, int64_t flags);

// `x` rounded to `decimals` places (negative: to tens, hundreds, ...), halves away from zero.
// Values whose scaled form does not fit 64 bits come back unchanged.
double mround(double x, int64_t decimals);
float mround(float x, int64_t decimals);
long double mround(long double x, int64_t decimals);

}  // namespace norv::core
