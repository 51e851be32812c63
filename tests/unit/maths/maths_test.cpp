// The maths built-ins and the number formatters.
#include <gtest/gtest.h>

#include <cmath>

#include "../strings/test_values.h"
#include "norv_maths.h"
#include "numfmt.h"

using namespace norv_test;

namespace {

// The built-ins take this last argument as a plain char*, so the const of the shared text is cast
// away here, in one place.
char* id() { return const_cast<char*>(kId); }

class Maths : public ::testing::Test {
protected:
    // Sets the mode again before each test, so that no test depends on what another one left
    // behind.
    void SetUp() override { set_mode(false); }
};

TEST_F(Maths, Mformat)
{
    // Flags combine as sums: 33 is 32 + 1 and its row loses the commas that 1 alone prints, and 10
    // is 8 + 2. With 4, a whole number prints without decimals, 3 as "3" but 2.5 as "2.50".
    // Rounding comes before grouping, so 999.999 gives "1,000.00", and the minus sign goes before
    // the "$".
    struct {
        double x;
        long flags, decimals;
        const char* want;
    } cases[] = {
        {1234567.891, 1, 2, "1,234,567.89"},
        {1234567.891, 33, 2, "1234567.89"},
        {3, 1, 2, "3.00"},
        {3, 1, 0, "3"},
        {3, 4, 2, "3"},
        {2.5, 4, 2, "2.50"},
        {1.23456, 4, 6, "1.234560"},
        {1234.5, 2, 0, "1,234.5"},
        {1234.5, 16, 2, "1.23e+03"},
        {1234.5, 48, 2, "1.23e+03"},
        {-1234.5, 8, 2, "-$1,234.50"},
        {1234.5, 10, 0, "$1,234.50"},
        {-0.5, 9, 2, "-$0.50"},
        {999.999, 1, 2, "1,000.00"},
        {-123, 1, 0, "-123"},
        {1234.5, 0, 2, "1234.5"},
        {1e20, 1, 0, "100,000,000,000,000,000,000"},
    };
    for (const auto& c : cases) {
        Value r;
        _norv_mformat(&r, c.x, c.flags, c.decimals, id());
        EXPECT_EQ(r.text(), c.want) << c.x << " " << c.flags << " " << c.decimals;
        // The long double version has to give the same text as the double one for every row.
        _norv_mformatl(&r, c.x, c.flags, c.decimals, id());
        EXPECT_EQ(r.text(), c.want) << "long double " << c.x << " " << c.flags << " " << c.decimals;
    }
    Value r;
    _norv_mformatf(&r, 2.5f, 1, 2, id());
    EXPECT_EQ(r.text(), "2.50");
    // A double of 1e300 prints every one of its 301 integer digits, grouped.
    _norv_mformat(&r, 1e300, 1, 2, id());
    // 301 digits take (301 - 1) / 3 = 100 commas, and ".00" adds 3 characters.
    EXPECT_EQ(r.text().size(), 301u + 100 + 3);
}

TEST_F(Maths, MiformatAndCommarise)
{
    // INT64_MIN has no positive counterpart in 64 bits, so a formatter that simply negated its
    // argument would overflow on the last row.
    struct {
        long x, flags;
        const char* want;
    } cases[] = {
        {-1234567, 1, "-$1,234,567"}, {1234567, 2, "1234567"}, {1234567, 0, "1,234,567"},
        {123, 3, "$123"},             {0, 1, "$0"},            {INT64_MIN, 0, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        Value r;
        _norv_miformat(&r, c.x, c.flags, id());
        EXPECT_EQ(r.text(), c.want) << c.x;
    }
    char buf[64];
    // The sign does not count as a digit, otherwise "-123" would become "-,123", and the digits
    // after the point are left ungrouped.
    for (auto [in, want] : {std::pair{"-123", "-123"}, {"1234", "1,234"}, {"-1234567.891", "-1,234,567.891"},
                            {"123456", "123,456"}, {"", ""}}) {
        commarise(buf, in);
        EXPECT_STREQ(buf, want) << in;
    }
}

// Halves go away from zero: 2.5 gives 3 and 3000000000.5 gives 3000000001, where rounding halves
// to even would give 2 and 3000000000. The latter is also too large for 32 bits.
TEST_F(Maths, Rounding)
{
    EXPECT_DOUBLE_EQ(_norv_mround(2.345, 2, id()), 2.35);
    EXPECT_DOUBLE_EQ(_norv_mround(-2.345, 2, id()), -2.35);
    EXPECT_DOUBLE_EQ(_norv_mround(-2.346, 2, id()), -2.35);
    EXPECT_DOUBLE_EQ(_norv_mround(3000000000.5, 0, id()), 3000000001.0);
    // Negative decimals round to the left of the point, here to hundreds.
    EXPECT_DOUBLE_EQ(_norv_mround(1234.5, -2, id()), 1200.0);
    EXPECT_DOUBLE_EQ(_norv_mround(1e300, 2, id()), 1e300);  // beyond 64 bits: unchanged
    // Ten to the power of -400 is too small for a double, and the result must still be 0, not NaN
    // or infinity.
    EXPECT_DOUBLE_EQ(_norv_mround(5.0, -400, id()), 0.0);
    EXPECT_FLOAT_EQ(_norv_mroundf(2.5f, 0, id()), 3.0f);
    EXPECT_EQ(_norv_mroundl(2.345L, 2, id()), std::round(2.345L * 100) / 100);
    EXPECT_TRUE(std::isnan(_norv_mround(NAN, 2, id())));
}

TEST_F(Maths, OtherBuiltins)
{
    EXPECT_EQ(_norv_msqrt(0.0, id()), 0.0);
    EXPECT_EQ(_norv_msqrtf(0.0f, id()), 0.0f);
    EXPECT_EQ(_norv_msqrtl(0.0L, id()), 0.0L);
    EXPECT_EQ(_norv_msqrt(4.0, id()), 2.0);
    EXPECT_TRUE(std::isnan(_norv_msqrt(NAN, id())));
    // Only numbers below zero are an error; zero and NaN go through, as the lines above show.
    EXPECT_RUNTIME_ERROR(_norv_msqrt(-1.0, id()), 1026);
    EXPECT_RUNTIME_ERROR(_norv_msqrtf(-1.0f, id()), 1026);
    EXPECT_RUNTIME_ERROR(_norv_msqrtl(-1.0L, id()), 1026);
    EXPECT_EQ(_norv_mtrunc(-2.7, id()), -2);
    // Converting a double that does not fit into an integer is undefined in C++, so the result is
    // held at the nearest limit, and NaN gives 0.
    EXPECT_EQ(_norv_mtrunc(1e300, id()), INT64_MAX);
    EXPECT_EQ(_norv_mtruncl(-1e300L, id()), INT64_MIN);
    EXPECT_EQ(_norv_mtrunc(NAN, id()), 0);
    EXPECT_EQ(_norv_mimax(3, 3, id()), 3);
    EXPECT_EQ(_norv_mimin(-3, 3, id()), -3);
    EXPECT_EQ(_norv_miabs(-7, id()), 7);
    // The positive value would be one more than INT64_MAX, so the argument comes back unchanged.
    EXPECT_EQ(_norv_miabs(INT64_MIN, id()), INT64_MIN);
    // An exact comparison: the expected result ends after 14 decimals and is a different double
    // from the nearest one to e, 2.718281828459045.
    EXPECT_EQ(_norv_mexp(1, id()), 2.71828182845904);
    EXPECT_EQ(_norv_mfmax(1.5, 2.5, id()), 2.5);
    EXPECT_EQ(_norv_mfminl(1.5L, 2.5L, id()), 1.5L);
    EXPECT_EQ(_norv_mfabsf(-1.5f, id()), 1.5f);
    EXPECT_NEAR(_norv_marctanf(1.0f, id()), 0.7853982f, 1e-7);
    _norv_mseed_rand(7, id());
    double first = _norv_mrand(id());
    // Seeding again with the same number must start the same sequence over.
    _norv_mseed_rand(7, id());
    EXPECT_EQ(_norv_mrand(id()), first);
    EXPECT_TRUE(first >= 0 && first <= 1);
    // The float version is held to stay below 1, while the double above may reach it.
    EXPECT_LT(_norv_mrandf(id()), 1.0f);
}

}  // namespace
