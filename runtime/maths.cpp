// The maths built-ins: random numbers, truncation, square roots, absolute values, maximum and
// minimum, logarithms and powers of e, rounding, trigonometry and the number formatters. The
// formatting and rounding rules live in core/numfmt, shared with the interpreter.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builtin_support.h"
#include "norv_maths.h"
#include "numconv.h"
#include "numfmt.h"

namespace {

template <typename T>
T square_root(T x, const char* id)
{
    // The root of zero is zero; only a negative argument is an error (NaN passes through).
    if (x < 0) runtime_error(id, 1026, "Square root of a negative number", "");
    return std::sqrt(x);
}

template <typename T>
T larger(T a, T b) { return a >= b ? a : b; }

template <typename T>
T smaller(T a, T b) { return a <= b ? a : b; }

char* store_number_text(var* result, const std::string& text, const char* id)
{
    norv::rt::store_text(result, text, id);
    return reinterpret_cast<char*>(result);
}

}  // namespace

extern "C" {

// The double and long double variants divide rand() by 2^31 - 1 (0 to 1 inclusive); the float
// one divides by 2^31 in float arithmetic.
double _norv_mrand(char*) { return std::rand() / 2147483647.0; }
float _norv_mrandf(char*) { return static_cast<float>(std::rand()) / 2147483648.0f; }
long double _norv_mrandl(char*) { return std::rand() / 2147483647.0L; }

// Powers of e go through pow with e written to 15 digits for double and float (so mexp(1)
// prints 2.71828182845904), and to full precision for long double.
double _norv_mexp(double x, char*) { return std::pow(2.71828182845904, x); }
float _norv_mexpf(float x, char*) { return std::pow(2.71828182845904f, x); }
long double _norv_mexpl(long double x, char*) { return std::pow(2.718281828459045235360287471352662498L, x); }

float _norv_marctanf(float x, char*) { return static_cast<float>(std::atan(static_cast<long double>(x))); }
double _norv_marctan(double x, char*) { return std::atan(x); }
long double _norv_marctanl(long double x, char*) { return std::atan(x); }

#define NORV_MATHS_DEFINE(T, S)                                                                  \
    long _norv_mtrunc##S(T x, char*) { return norv::core::trunc_to_i64(x); }                    \
    T _norv_msqrt##S(T x, char* id) { return square_root(x, id); }                              \
    T _norv_mfabs##S(T x, char*) { return x >= 0 ? x : -x; }                                    \
    T _norv_mfmax##S(T a, T b, char*) { return larger(a, b); }                                  \
    T _norv_mfmin##S(T a, T b, char*) { return smaller(a, b); }                                 \
    T _norv_mlog##S(T x, char*) { return std::log(x); }                                         \
    T _norv_mlog10##S(T x, char*) { return std::log10(x); }                                     \
    T _norv_mround##S(T x, long n, char*) { return norv::core::mround(x, n); }                  \
    T _norv_msin##S(T x, char*) { return std::sin(x); }                                         \
    T _norv_mcos##S(T x, char*) { return std::cos(x); }                                         \
    T _norv_mtan##S(T x, char*) { return std::tan(x); }                                         \
    T _norv_marcsin##S(T x, char*) { return std::asin(x); }                                     \
    T _norv_marccos##S(T x, char*) { return std::acos(x); }

NORV_MATHS_DEFINE(double, )
NORV_MATHS_DEFINE(float, f)
NORV_MATHS_DEFINE(long double, l)

char* _norv_mformat(var* result, double x, long flags, long decimals, char* id)
{
    return store_number_text(result, norv::core::mformat(x, flags, decimals), id);
}

char* _norv_mformatf(var* result, float x, long flags, long decimals, char* id)
{
    return store_number_text(result, norv::core::mformat(static_cast<double>(x), flags, decimals), id);
}

char* _norv_mformatl(var* result, long double x, long flags, long decimals, char* id)
{
    return store_number_text(result, norv::core::mformat(x, flags, decimals), id);
}

void _norv_mseed_rand(long seed, char*) { std::srand(static_cast<unsigned>(seed)); }

// The most negative int has no positive counterpart; it comes back unchanged, as the machine
// negation gives it.
long _norv_miabs(long x, char*) { return x >= 0 ? x : static_cast<long>(0UL - static_cast<unsigned long>(x)); }
long _norv_mimax(long a, long b, char*) { return larger(a, b); }
long _norv_mimin(long a, long b, char*) { return smaller(a, b); }

char* _norv_miformat(var* result, long x, long flags, char* id)
{
    return store_number_text(result, norv::core::miformat(x, flags), id);
}

void commarise(char* str2, const char* str1)
{
    std::string s = norv::core::commarise(str1);
    std::memcpy(str2, s.c_str(), s.size() + 1);
}

}  // extern "C"
