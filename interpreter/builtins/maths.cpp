// Maths built-ins: random numbers, truncation, roots, minimum and maximum, logarithms,
// rounding, trigonometry and the number formatters, in three working precisions. The
// floating families share one template each; the formatting and rounding are the shared
// core algorithms.
#include <cmath>
#include <cstdlib>

#include "errors.h"
#include "families.h"
#include "numconv.h"
#include "numfmt.h"

namespace norvi::builtins {

namespace {

// The working precision's constants.
template <typename T> struct t_precision;
template <> struct t_precision<double> {
    // Matches RAND_MAX of glibc; on a platform with another RAND_MAX the quotient in rand_of would
    // no longer span 0 to 1.
    static constexpr double rand_divisor = 2147483647.0;
    // Serves as the base of a power in exp_of, so mexp(1) gives this 15-digit literal; std::exp
    // there would change the last digits of results.
    static constexpr double e = 2.71828182845904;
    static constexpr int sqrt_error = 71;
};
template <> struct t_precision<float> {
    static constexpr float rand_divisor = 2147483647.0f;  // 2147483648 in single precision
    static constexpr float e = 2.71828182845904f;
    static constexpr int sqrt_error = 73;
};
template <> struct t_precision<long double> {
    static constexpr long double rand_divisor = 2147483647.0L;
    // The L suffix matters: without it the literal would be rounded to double before it reached
    // the long double.
    static constexpr long double e = 2.7182818284590452354L;
    static constexpr int sqrt_error = 75;
};

// Narrowing comes before any calculation: in the float family 0.1 is already 0.100000001490116
// when the function sees it.
template <typename T> T arg(const t_call& c, int k) { return static_cast<T>(c.n(k)); }
// Results leave as double in each precision, so the extra digits of long double last only inside
// the calculation.
template <typename T> t_word result(T v) { return word_n(static_cast<double>(v)); }

// The cast comes before the division, which is therefore not an integer one. Both 0 and 1 can come
// out; in float, draws from 2147483584 up round to 2147483648 and give exactly 1.
template <typename T> t_word rand_of() { return result<T>(static_cast<T>(std::rand()) / t_precision<T>::rand_divisor); }
// Saturating, as every floating to int conversion: 1e19 gives the largest int, NaN 0.
template <typename T> t_word trunc_of(t_call& c) { return word_i(norv::core::trunc_to_i64(arg<T>(c, 0))); }
template <typename T> t_word fabs_of(t_call& c) { T x = arg<T>(c, 0); return result<T>(x >= 0 ? x : -x); }
// A comparison with NaN is false, so the second argument is then the answer: (NaN, 3) gives 3, (3,
// NaN) gives NaN. fmin_of behaves alike.
template <typename T> t_word fmax_of(t_call& c) { T a = arg<T>(c, 0), b = arg<T>(c, 1); return result<T>(a >= b ? a : b); }
template <typename T> t_word fmin_of(t_call& c) { T a = arg<T>(c, 0), b = arg<T>(c, 1); return result<T>(a <= b ? a : b); }
template <typename T> t_word exp_of(t_call& c) { return result<T>(std::pow(t_precision<T>::e, arg<T>(c, 0))); }
template <typename T> t_word round_of(t_call& c) { return result<T>(norv::core::mround(arg<T>(c, 0), c.i(1))); }

// The square root of 0 is 0, as in the compiled runtime; only a negative value stops.
template <typename T> t_word sqrt_of(t_call& c) {
    // The sign is tested after narrowing: -1e-60 becomes a negative zero in float and passes,
    // while the double family stops on it.
    T x = arg<T>(c, 0);
    // NaN is not below 0, so it passes and comes back as NaN. The error number tells which
    // precision stopped.
    if (x < 0) ni_runtime_error(t_precision<T>::sqrt_error, "Square root of a negative number");
    return result<T>(std::sqrt(x));
}

// No domain check is made here: the logarithm of 0 gives minus infinity and the arcsine of 2 gives
// NaN, without a run-time error.
template <typename T, typename F> t_word apply(t_call& c, F f) { return result<T>(f(arg<T>(c, 0))); }

// The text travels in c.result; the returned word carries nothing.
t_word format_text(t_call& c, const std::string& text) {
    set_utf8(c.result, text);
    return word_none();
}

}  // namespace

// The suffix is pasted onto each name, so a function added here appears in all three precisions.
// The lambdas are needed because std::log and its like are overloaded, and a bare name would not
// let apply deduce F.
#define NORV_FLOATING(suffix, T)                                                                                    \
    t_word _ni_norv_mrand##suffix(t_call&) { return rand_of<T>(); }                                                \
    t_word _ni_norv_mtrunc##suffix(t_call& c) { return trunc_of<T>(c); }                                           \
    t_word _ni_norv_msqrt##suffix(t_call& c) { return sqrt_of<T>(c); }                                             \
    t_word _ni_norv_mfabs##suffix(t_call& c) { return fabs_of<T>(c); }                                             \
    t_word _ni_norv_mfmin##suffix(t_call& c) { return fmin_of<T>(c); }                                             \
    t_word _ni_norv_mfmax##suffix(t_call& c) { return fmax_of<T>(c); }                                             \
    t_word _ni_norv_mlog##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::log(x); }); }               \
    t_word _ni_norv_mlog10##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::log10(x); }); }           \
    t_word _ni_norv_mexp##suffix(t_call& c) { return exp_of<T>(c); }                                               \
    t_word _ni_norv_mround##suffix(t_call& c) { return round_of<T>(c); }                                           \
    t_word _ni_norv_msin##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::sin(x); }); }               \
    t_word _ni_norv_mcos##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::cos(x); }); }               \
    t_word _ni_norv_mtan##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::tan(x); }); }               \
    t_word _ni_norv_marcsin##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::asin(x); }); }           \
    t_word _ni_norv_marccos##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::acos(x); }); }           \
    t_word _ni_norv_marctan##suffix(t_call& c) { return apply<T>(c, [](T x) { return std::atan(x); }); }

// The empty suffix gives the plain names, such as _ni_norv_msin.
NORV_FLOATING(, double)
NORV_FLOATING(f, float)
NORV_FLOATING(l, long double)
#undef NORV_FLOATING

t_word _ni_norv_mformat(t_call& c) { return format_text(c, norv::core::mformat(c.n(0), c.i(1), c.i(2))); }
// The trip through float drops the digits a float cannot hold, so 0.1 is formatted from
// 0.100000001490116.
t_word _ni_norv_mformatf(t_call& c) {
    return format_text(c, norv::core::mformat(static_cast<double>(static_cast<float>(c.n(0))), c.i(1), c.i(2)));
}
t_word _ni_norv_mformatl(t_call& c) {
    return format_text(c, norv::core::mformat(static_cast<long double>(c.n(0)), c.i(1), c.i(2)));
}
// Read as an int, not through c.n, so values above 2^53 keep their last digits.
t_word _ni_norv_miformat(t_call& c) { return format_text(c, norv::core::miformat(c.i(0), c.i(1))); }

// Negated in unsigned arithmetic, so the most negative int comes back unchanged instead of
// overflowing.
t_word _ni_norv_miabs(t_call& c) {
    // For -5 the unsigned word is 2^64 - 5, and 0 minus that wraps round to 5.
    return word_i(c.i(0) >= 0 ? c.i(0) : static_cast<int_64>(0 - static_cast<uint64_t>(c.i(0))));
}
// Compared as ints, so neighbours above 2^53, which a double cannot tell apart, are still ordered
// correctly.
t_word _ni_norv_mimax(t_call& c) { return word_i(c.i(0) < c.i(1) ? c.i(1) : c.i(0)); }
t_word _ni_norv_mimin(t_call& c) { return word_i(c.i(0) > c.i(1) ? c.i(1) : c.i(0)); }

t_word _ni_norv_mseed_rand(t_call& c) {
    // Only the low 32 bits count: 1 and 4294967297 start the same sequence. The generator's state
    // belongs to the process, so one seed governs mrand in all three precisions.
    std::srand(static_cast<unsigned>(c.i(0)));
    return word_none();
}

}  // namespace norvi::builtins
