// Number <-> text conversions and the numeric conversions of the language.
#include "numconv.h"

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

std::string decimal_text(int64_t hundredths)
{
    std::string s = fixed_text(static_cast<double>(hundredths) / 100, 2);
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

int64_t trunc_to_i64(long double x) { return saturate<int64_t>(x, INT64_MIN, INT64_MAX); }
int32_t trunc_to_i32(long double x) { return saturate<int32_t>(x, INT32_MIN, INT32_MAX); }
int16_t trunc_to_i16(long double x) { return saturate<int16_t>(x, INT16_MIN, INT16_MAX); }

int64_t decimal_to_i64(int64_t hundredths)
{
    return static_cast<int64_t>(std::roundl(static_cast<long double>(hundredths) / 100));
}

int64_t floating_to_decimal(long double x) { return trunc_to_i64(std::truncl(x) * 100); }

int64_t integer_to_decimal(int64_t x)
{
    return static_cast<int64_t>(static_cast<uint64_t>(x) * 100u);
}

int64_t text_to_decimal(const char* text)
{
    return trunc_to_i64(std::round(100 * std::atof(text)));
}

}  // namespace norv::core
