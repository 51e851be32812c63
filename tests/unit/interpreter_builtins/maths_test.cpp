// Maths built-ins through the dispatch: the three precisions, rounding, roots and formats.
#include <cmath>
#include <limits>

#include "calls.h"

namespace norvi::test {
namespace {

// Only the first name and those with an explicit value are fixed; the others count up from the
// name before, so MSQRT is 41 and MIFORMAT is 53. A name inserted between them shifts the
// following ones, and the tests would then call other built-ins.
enum { MTRUNC = 40, MSQRT, MFABS, MFMIN, MFMAX, MIABS, MIMIN, MIMAX, MLOG, MLOG10, MEXP, MROUND, MFORMAT, MIFORMAT,
       MSQRTF = 62, MEXPF = 68, MFORMATF = 70, MSQRTL = 79, MFMAXL = 82, MROUNDL = 86 };

TEST(MathsBuiltins, FloatingResults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { int number; std::vector<Arg> args; double expected; };
    // The single-precision rows expect the float result widened to double: 1.4142135381698608, not
    // the double root 1.4142135623730951. Halves round up here (2.5 gives 3, not the even 2), but
    // 1.005 gives 1 because its nearest double lies just below 1.005. A negative digit count
    // rounds left of the point, so 1234 with -2 gives 1200.
    const Case cases[] = {
        {MSQRT, {N(4)}, 2},
        {MSQRT, {N(0)}, 0},
        {MSQRTF, {N(0)}, 0},
        {MSQRTL, {N(0)}, 0},
        {MSQRTF, {N(2)}, 1.4142135381698608},
        {MEXP, {N(1)}, 2.71828182845904},
        {MEXPF, {N(1)}, 2.7182817459106445},
        {MFMAXL, {N(2.5), N(3.5)}, 3.5},
        {MFMAX, {N(1), N(nan)}, nan},
        {MFMIN, {N(-0.0), N(0.0)}, -0.0},
        {MFABS, {N(-3.25)}, 3.25},
        {MROUND, {N(2.5), I(0)}, 3},
        {MROUND, {N(2.345), I(2)}, 2.35},
        {MROUND, {N(1.005), I(2)}, 1},
        {MROUND, {N(1234), I(-2)}, 1200},
        {MROUNDL, {N(2.5), I(0)}, 3},
        {MLOG10, {N(1000)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        // The argument list is spelled out for one or two arguments; a row with three would
        // silently lose its last.
        ni_var* r = c.args.size() == 1 ? call(c.number, {c.args[0]}) : call(c.number, {c.args[0], c.args[1]});
        ASSERT_EQ(r->var_type, VAR_DOUBLE);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r->nvalue));
        } else {
            EXPECT_EQ(r->nvalue, c.expected);
            // -0.0 == 0.0 holds, so only the sign bit shows that MFMIN picked the negative zero.
            EXPECT_EQ(std::signbit(r->nvalue), std::signbit(c.expected));
        }
    }
}

TEST(MathsBuiltins, IntegerResults) {
    struct Case { int number; std::vector<Arg> args; int_64 expected; };
    // Truncation goes toward zero, so -2.7 gives -2. The absolute value of the smallest 64-bit
    // integer does not fit in the type, and the expected result is that same negative number.
    const Case cases[] = {
        {MTRUNC, {N(-2.7)}, -2},
        {MTRUNC, {N(2.7)}, 2},
        {MIABS, {I(-5)}, 5},
        {MIABS, {I(std::numeric_limits<int_64>::min())}, std::numeric_limits<int_64>::min()},
        {MIMIN, {I(3), I(-4)}, -4},
        {MIMAX, {I(3), I(-4)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        ni_var* r = c.args.size() == 1 ? call(c.number, {c.args[0]}) : call(c.number, {c.args[0], c.args[1]});
        ASSERT_EQ(r->var_type, VAR_INT);
        EXPECT_EQ(r->ivalue, c.expected);
    }
}

TEST(MathsBuiltins, Formats) {
    struct Case { int number; double x; int_64 flags, decimals; std::string expected; };
    // Flags 1 and 33 differ by 32, and with it the thousands commas go. With flags 10 the decimals
    // argument of 0 has no effect and 1234.5 still shows as $1,234.50. A request for 2000 decimals
    // yields 1100.
    const Case cases[] = {
        {MFORMAT, 1234567.891, 1, 2, "1,234,567.89"},
        {MFORMAT, 1234567.891, 33, 2, "1234567.89"},
        {MFORMAT, 12.5, 4, 2, "12.50"},
        {MFORMAT, -1234.5, 8, 2, "-$1,234.50"},
        {MFORMAT, 1234.5, 10, 0, "$1,234.50"},
        {MFORMAT, 1234.56, 16, 2, "1.23e+03"},
        {MFORMAT, 7, 8, 0, "$7"},
        {MFORMAT, 1, 1, 2000, "1." + std::string(1100, '0')},
        {MFORMATF, 0.1, 2, 0, "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 20));
        EXPECT_EQ(text_of(call(c.number, {N(c.x), I(c.flags), I(c.decimals)})), c.expected);
    }
    EXPECT_EQ(text_of(call(MIFORMAT, {I(-1234567), I(1)})), "-$1,234,567");
    EXPECT_EQ(text_of(call(MIFORMAT, {I(1234), I(3)})), "$1234");
}

TEST(MathsBuiltinsDeathTest, NegativeRootsStop) {
    for (auto [number, report] : {std::pair{MSQRT, "Runtime error: 71: Square root of a negative number"},
                                  std::pair{MSQRTF, "Runtime error: 73: "}, std::pair{MSQRTL, "Runtime error: 75: "}}) {
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                call(number, {N(-1)});
            },
            testing::ExitedWithCode(1), report);
    }
}

}  // namespace
}  // namespace norvi::test
