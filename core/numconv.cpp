// Number <-> text conversions and the numeric conversions of the language.
#include "numconv.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace norv::core {

namespace {

// printf into a string of exactly the needed size, however long the text (a double of 1e300
// prints 301 integer digits).
std::string print(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string print(const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    va_start(args, format);
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

template <typename T>
T saturate(long double x, T lo, T hi)
{
    if (std::isnan(x)) return 0;
    if (x >= static_cast<long double>(hi)) return hi;
    if (x <= static_cast<long double>(lo)) return lo;
    return static_cast<T>(x);
}

}  // namespace

std::string fixed_text(double x, int decimals) { return print("%.*f", decimals, x); }
std::string fixed_text(long double x, int decimals) { return print("%.*Lf", decimals, x); }
std::string exp_text(double x, int decimals) { return print("%.*e", decimals, x); }
std::string exp_text(long double x, int decimals) { return print("%.*Le", decimals, x); }

void trim_trailing_zeros(std::string& s)
{
    if (s.find('.') == std::string::npos) return;
    size_t end = s.find_last_not_of('0');
    s.erase(end + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
}

// Digit by digit: a double holds only 53 bits, and a decimal's cents need 63.
std::string decimal_fixed_text(int64_t hundredths)
{
    const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    const unsigned cents = static_cast<unsigned>(magnitude % 100);
    return (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

std::string decimal_text(int64_t hundredths)
{
    std::string s = decimal_fixed_text(hundredths);
    trim_trailing_zeros(s);
    return s;
}

std::string double_text(double x)
{
    if (x != 0 && (x > 1e12 || x < -1e12 || std::fabs(x) < 1e-12)) return exp_text(x, 6);
    std::string s = fixed_text(x, 13);
    trim_trailing_zeros(s);
    return s;
}

std::string long_double_text(long double x)
{
    if (x != 0 && (x > 1e18L || x < -1e18L || std::fabs(x) < 1e-18L)) return exp_text(x, 6);
    std::string s = fixed_text(x, 18);
    trim_trailing_zeros(s);
    return s;
}

char hex_digit(unsigned value)
{
    if (value < 10) return static_cast<char>('0' + value);
    if (value < 16) return static_cast<char>('A' + value - 10);
    return '\0';
}

unsigned hex_value(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return 0;
}

std::string bytes_to_hex(const unsigned char* bytes, size_t n, bool ascending, bool pad)
{
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = ascending ? bytes[i] : bytes[n - 1 - i];
        out += hex_digit(b >> 4);
        out += hex_digit(b & 15);
    }
    if (!pad) {
        size_t first = out.find_first_not_of('0');
        out.erase(0, first == std::string::npos ? out.size() : first);
        if (out.empty()) out.push_back('0');
    }
    return out;
}

bool hex_to_bytes(std::string_view hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) return false;
    bytes.resize(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
    return true;
}

int64_t hex_to_int64(std::string_view hex)
{
    uint64_t v = 0;
    for (char c : hex) v = v << 4 | hex_value(c);
    return static_cast<int64_t>(v);
}

int32_t trunc_to_i32(long double x) { return saturate<int32_t>(x, INT32_MIN, INT32_MAX); }
int16_t trunc_to_i16(long double x) { return saturate<int16_t>(x, INT16_MIN, INT16_MAX); }

int64_t decimal_to_i64(int64_t hundredths)
{
    return static_cast<int64_t>(std::roundl(static_cast<long double>(hundredths) / 100));
}

int64_t floating_to_decimal(long double x) { return trunc_to_i64(std::truncl(x) * 100); }

int64_t constant_integer(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) v = v * 10 + uint64_t(text[i] - '0');
    return static_cast<int64_t>(negative ? 0 - v : v);
}

// Through long double, whose 64-bit mantissa leaves every quotient of two int64 values its
// whole part; only the smallest over -1 saturates.
int64_t constant_quotient(int64_t a, int64_t b)
{
    return trunc_to_i64(static_cast<long double>(a) / static_cast<long double>(b));
}

int64_t constant_power(int64_t a, int64_t b)
{
    return trunc_to_i64(static_cast<long double>(std::pow(static_cast<double>(a), static_cast<double>(b))));
}

int64_t integer_to_decimal(int64_t x)
{
    return static_cast<int64_t>(static_cast<uint64_t>(x) * 100u);
}

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The forms strtold reads beyond plain digits: "0x...", "inf...", "nan...".
bool is_special_number(std::string_view s)
{
    auto lower = [&](size_t k) { return k < s.size() ? static_cast<char>(s[k] | 0x20) : '\0'; };
    if (lower(0) == '0' && lower(1) == 'x') return true;
    return (lower(0) == 'i' && lower(1) == 'n' && lower(2) == 'f') || (lower(0) == 'n' && lower(1) == 'a' && lower(2) == 'n');
}

bool decimal_through_long_double(std::string_view text, int64_t& hundredths)
{
    long double v = std::strtold(std::string(text).c_str(), nullptr);
    if (std::isnan(v)) v = 0;
    long double h = std::roundl(v * 100);
    if (!(h >= -9223372036854775808.0L && h < 9223372036854775808.0L)) return false;
    hundredths = static_cast<int64_t>(h);
    return true;
}

// The digits after the first non-zero one, and the power of ten they are scaled by.
struct DigitText {
    std::string digits;
    int64_t scale = 0;
    bool any = false;
};

size_t read_digits(std::string_view s, size_t i, DigitText& d, bool fraction)
{
    for (; i < s.size() && is_digit(s[i]); i++) {
        d.any = true;
        if (!d.digits.empty() || s[i] != '0') d.digits += s[i];
        if (fraction) d.scale--;
    }
    return i;
}

// An exponent "e[+-]digits" adds to the scale; one without digits is not part of the number.
// Its size is capped well beyond any decimal so that the scale cannot overflow.
void read_exponent(std::string_view s, size_t i, DigitText& d)
{
    if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return;
    i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t e = 0;
    for (; i < s.size() && is_digit(s[i]); i++) e = std::min<int64_t>(e * 10 + (s[i] - '0'), 1000000);
    d.scale += negative ? -e : e;
}

}  // namespace

bool text_to_decimal(std::string_view text, int64_t& hundredths)
{
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) i++;
    const size_t start = i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (is_special_number(text.substr(i))) return decimal_through_long_double(text.substr(start), hundredths);
    DigitText d;
    i = read_digits(text, i, d, false);
    if (i < text.size() && text[i] == '.') i = read_digits(text, i + 1, d, true);
    if (!d.any || d.digits.empty()) {
        hundredths = 0;
        return true;
    }
    read_exponent(text, i, d);
    // Digits left of the hundredths' point; the first one dropped decides the rounding.
    const int64_t keep = static_cast<int64_t>(d.digits.size()) + d.scale + 2;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (keep > 19) return false;
    uint64_t magnitude = 0;
    for (int64_t k = 0; k < keep; k++) {
        unsigned digit = k < static_cast<int64_t>(d.digits.size()) ? static_cast<unsigned>(d.digits[k] - '0') : 0;
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (keep >= 0 && keep < static_cast<int64_t>(d.digits.size()) && d.digits[keep] >= '5') {
        if (magnitude == limit) return false;
        magnitude++;
    }
    hundredths = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool text_to_integer(std::string_view text, int bits, int64_t& value)
{
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    uint64_t magnitude = 0;
    for (; i < text.size() && is_digit(text[i]); i++) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

namespace {

// text_to_whole_number past plain integer text: the number from its first digit (or '.') at
// `first_digit`, its sign already read.
WholeNumber whole_number_from_digits(std::string_view text, size_t first_digit, bool negative, int64_t& value)
{
    DigitText d;
    size_t i = read_digits(text, first_digit, d, false);
    if (i < text.size() && text[i] == '.') i = read_digits(text, i + 1, d, true);
    if (!d.any) {  // "." or "e5": no number
        value = 0;
        return WholeNumber::Read;
    }
    read_exponent(text, i, d);
    // The value is digits x 10^scale, its whole part the digits left of the point, cut toward
    // zero. Trailing zeros move into the scale, so that "0.0e400" is 0 rather than out of range.
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        d.scale++;
    }
    if (d.digits.empty()) {
        value = 0;
        return WholeNumber::Read;
    }
    const int64_t whole_digits = static_cast<int64_t>(d.digits.size()) + d.scale;
    if (whole_digits > 19) return WholeNumber::OutOfRange;
    const uint64_t limit = (uint64_t{1} << 63) - (negative ? 0 : 1);
    uint64_t magnitude = 0;
    for (int64_t k = 0; k < whole_digits; k++) {
        const unsigned digit = k < static_cast<int64_t>(d.digits.size()) ? static_cast<unsigned>(d.digits[k] - '0') : 0;
        if (magnitude > (limit - digit) / 10) return WholeNumber::OutOfRange;
        magnitude = magnitude * 10 + digit;
    }
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return WholeNumber::Read;
}

}  // namespace

WholeNumber text_to_whole_number(std::string_view text, int64_t& value)
{
    // Plain integer text, the common case, is read in one pass; a fraction, an exponent or more
    // digits than 64 bits hold (which an exponent may still bring back into range) take the
    // digit-by-digit reading.
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const uint64_t limit = (uint64_t{1} << 63) - (negative ? 0 : 1);
    const size_t first_digit = i;
    uint64_t magnitude = 0;
    for (; i < text.size() && is_digit(text[i]); i++) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) return whole_number_from_digits(text, first_digit, negative, value);
        magnitude = magnitude * 10 + digit;
    }
    if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E'))
        return whole_number_from_digits(text, first_digit, negative, value);
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return WholeNumber::Read;
}

}  // namespace norv::core
