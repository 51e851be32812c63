// Display formatting of numbers: thousands separators, mformat, miformat and rounding.
#include "numfmt.h"

#include <cmath>

#include "numconv.h"

namespace norv::core {

namespace {

// Appends '0's until `s` has `decimals` digits after its point.
void pad_fraction(std::string& s, size_t decimals)
{
    size_t point = s.find('.');
    // The text must already hold a point: without one npos wraps and the whole length counts as
    // fraction digits, so callers look for the point first.
    size_t have = s.size() - point - 1;
    if (have < decimals) s.append(decimals - have, '0');
}

// `pad_one`: a single decimal digit is padded to two (not when flag 1 asks for exactly
// `decimals` places).
void add_currency(std::string& s, bool pad_one)
{
    size_t point = s.find('.');
    // Matches only a point followed by one last digit: "3.5" becomes "3.50", while "3" and "3.25"
    // stay as they are.
    if (pad_one && point != std::string::npos && point + 2 == s.size() && s[point + 1] >= '0' &&
        s[point + 1] <= '9')
        s += '0';
    if (!s.empty() && s[0] == '-')
        s.insert(1, "$");
    else
        s.insert(0, "$");
}

template <typename T>
std::string format_number(T x, int64_t flags, int64_t decimals)
{
    int d = static_cast<int>(decimals < 0 ? 0 : (decimals > 1100 ? 1100 : decimals));
    bool group = (flags & kFmtNoGroup) == 0;
    std::string base = fixed_text(x, d);
    trim_trailing_zeros(base);
    std::string s;
    bool exact = false;
    // The first matching branch wins when several bits are set, so short beats exponent, which
    // beats as-needed; the currency sign is added after whichever ran.
    if (flags & kFmtShort) {
        s = fixed_text(x, 6);
        if (group) s = commarise(s);
        trim_trailing_zeros(s);
    } else if (flags & kFmtExponent) {
        s = exp_text(x, d);
    } else if (flags & kFmtAsNeeded) {
        s = base;
        if (s.find('.') != std::string::npos) pad_fraction(s, static_cast<size_t>(d));
        if (group) s = commarise(s);
    } else if (flags & (kFmtFixed | kFmtCurrency)) {
        s = base;
        exact = (flags & kFmtFixed) != 0;
        if (s.find('.') != std::string::npos)
            pad_fraction(s, static_cast<size_t>(d));
        else if (d > 0 && std::isfinite(x))  // infinity and NaN have no places
            s.append(".").append(static_cast<size_t>(d), '0');
        if (group) s = commarise(s);
    } else {
        s = base;
    }
    // With one decimal, 2.5 gives "$2.50" under flag 8 alone but "$2.5" under flags 8 and 1, since
    // only the fixed branch sets `exact`.
    if (flags & kFmtCurrency) add_currency(s, !exact);
    return s;
}

template <typename T>
T round_to(T x, int64_t decimals)
{
    T scale = static_cast<T>(std::pow(10.0, static_cast<double>(decimals)));
    // A very negative count underflows the scale to 0, and the division at the end would then be
    // 0/0.
    if (scale == 0) return x * 0;  // rounded to a power of ten far beyond the value
    T scaled = x * scale;
    // Adding the half to the absolute value makes the truncation below round away from zero: -2.5
    // at 0 decimals gives 3.0, then 3, then -3.
    T magnitude = (scaled < 0 ? -scaled : scaled) + static_cast<T>(0.5);
    // Written as a negated "less than" so that NaN also leaves here; the bound lies just under
    // 2^63, which keeps the cast to int64_t defined.
    if (!(magnitude < static_cast<T>(9.2e18))) return x;  // NaN, infinities, beyond 64 bits
    T whole = static_cast<T>(static_cast<int64_t>(magnitude));
    return (scaled < 0 ? -whole : whole) / scale;
}

}  // namespace

std::string commarise(std::string_view number)
{
    std::string out;
    out.reserve(number.size() + number.size() / 3 + 1);
    size_t start = 0;
    if (!number.empty() && number[0] == '-') {
        out += '-';
        start = 1;
    }
    size_t point = number.find('.', start);
    size_t int_end = point == std::string_view::npos ? number.size() : point;
    for (size_t i = start; i < int_end; ++i) {
        // Counts the digits still to come: in "1234567" commas fall before i = 1 (6 left) and i =
        // 4 (3 left), giving "1,234,567".
        if (i > start && (int_end - i) % 3 == 0) out += ',';
        out += number[i];
    }
    out.append(number.substr(int_end));
    return out;
}

std::string mformat(double x, int64_t flags, int64_t decimals)
{
    return format_number(x, flags, decimals);
}

std::string mformat(long double x, int64_t flags, int64_t decimals)
{
    return format_number(x, flags, decimals);
}

std::string miformat(int64_t x, int64_t flags)
{
    std::string s = std::to_string(x);
    // Grouping comes before the "$", which commarise would count as a digit.
    if ((flags & kIntFmtNoGroup) == 0) s = commarise(s);
    if (flags & kIntFmtCurrency) s.insert(s[0] == '-' ? 1 : 0, "$");
    return s;
}

double mround(double x, int64_t decimals) { return round_to(x, decimals); }
float mround(float x, int64_t decimals) { return round_to(x, decimals); }
long double mround(long double x, int64_t decimals) { return round_to(x, decimals); }

}  // namespace norv::core
