// Conversion and bit built-ins through the dispatch: narrowing, decimal rounding, number
// texts both ways, binary round trips and shifts.
#include <cstring>
#include <limits>

#include "calls.h"

namespace norvi::test {
namespace {

// Runs conversion and bit built-ins by dispatch number, mostly from tables, and compares the kind
// and value left in the result slot. A name without a value is one more than the name before it,
// so inserting a name shifts those after it up to the next explicit value. Each result lives in a
// slot that the next call empties, so a test reads it or copies it before calling again. Round
// trips make that copy in a Binary and pass it back with R().
enum {
    CINT_TO_SHORT_INT = 159, CINT_TO_MEDIUM_INT, CINT_TO_BYTE, CINT_TO_DECIMAL, CINT_TO_FLOAT,
    CSHORT_INT_TO_INT = 166, CBYTE_TO_INT = 180, CBYTE_TO_DECIMAL = 183,
    CDECIMAL_TO_INT = 187, CDECIMAL_TO_SHORT_INT, CDECIMAL_TO_MEDIUM_INT, CDECIMAL_TO_BYTE, CDECIMAL_TO_FLOAT,
    CDECIMAL_TO_DOUBLE, CFLOAT_TO_INT = 194, CFLOAT_TO_DECIMAL = 198, CFLOAT_TO_DOUBLE = 199,
    CDOUBLE_TO_INT = 201, CDOUBLE_TO_BYTE = 204, CDOUBLE_TO_DECIMAL, CDOUBLE_TO_FLOAT, CLONG_DOUBLE_TO_INT = 208,
    CLONG_DOUBLE_TO_DOUBLE = 214,
    CSHORT_INT_TO_STRING = 216, CMEDIUM_INT_TO_STRING, CBYTE_TO_STRING, CDECIMAL_TO_STRING, CFLOAT_TO_STRING,
    CDOUBLE_TO_STRING, CLONG_DOUBLE_TO_STRING, CBOOL_TO_STRING,
    CSTRING_TO_INT = 227, CSTRING_TO_SHORT_INT, CSTRING_TO_MEDIUM_INT, CSTRING_TO_BYTE, CSTRING_TO_DECIMAL,
    CSTRING_TO_FLOAT, CSTRING_TO_DOUBLE, CSTRING_TO_LONG_DOUBLE, CSTRING_TO_BOOL,
    CDATE_TO_STRING = 224, CTIME_TO_STRING, CDATETIME_TO_STRING, CSTRING_TO_DATE = 236, CSTRING_TO_TIME,
    CSTRING_TO_DATETIME, CDATE_TO_DATETIME = 253,
    CBINARY_TO_STRING = 239, CBINARY_TO_INT, CBINARY_TO_DECIMAL, CBINARY_TO_DOUBLE, CBINARY_TO_DATE,
    CBINARY_TO_TIME, CBINARY_TO_DATETIME, CSTRING_TO_BINARY, CINT_TO_BINARY, CDECIMAL_TO_BINARY,
    CDOUBLE_TO_BINARY, CDATE_TO_BINARY,
    BIT_AND = 254, BIT_OR, BIT_XOR, BIT_NOT, BIT_SHIFT_LEFT, BIT_SHIFT_RIGHT, BIT_IS_SET,
};

constexpr int_64 kMin = std::numeric_limits<int_64>::min();

// An int, bool or decimal result: its slot kind and value.
struct IntCase {
    int number;
    Arg arg;
    int8_t kind;
    // Raw integer result; a decimal is given in hundredths, so 12 is written 1200.
    int_64 expected;
};

void check_ints(std::initializer_list<IntCase> cases) {
    for (const IntCase& c : cases) {
        // A builder fills just the field for its kind, so the trace prints all three: I(200) shows
        // as 200/0/''.
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " of " << c.arg.i << "/" << c.arg.n << "/'"
                                        << c.arg.s << "' -> " << c.expected);
        ni_var* r = call(c.number, {c.arg});
        EXPECT_EQ(r->var_type, c.kind);
        EXPECT_EQ(r->ivalue, c.expected);
    }
}

// Narrowing wraps by the size of the type: 200 - 256 = -56 for a byte, 70000 - 65536 = 4464 for a
// short. Decimals are rounded to whole units first, so 7000000 is 70000 and then 4464. Doubles are
// truncated first: 300.7 becomes 300, then 300 - 256 = 44. 16777217 is 2^24 + 1, which a float
// cannot hold, so 16777216 is expected.
TEST(ConversionBuiltins, IntegerAndDecimalResults) {
    // Text to decimal keeps the fraction, unlike double to decimal: "12.34" gives 1234, while
    // N(12.34) gives 1200. "-0.125" is -12.5 hundredths and rounds away from zero to -13.
    check_ints({
        // Narrowing keeps the low bits, read as signed.
        {CINT_TO_BYTE, I(200), VAR_INT, -56},
        {CINT_TO_SHORT_INT, I(70000), VAR_INT, 4464},
        {CINT_TO_MEDIUM_INT, I((int_64{1} << 32) + 5), VAR_INT, 5},
        {CBYTE_TO_INT, I(-1), VAR_INT, -1},
        // An argument is taken at its own width.
        {CBYTE_TO_INT, I(255), VAR_INT, -1},
        {CSHORT_INT_TO_INT, I(70000), VAR_INT, 4464},
        {CINT_TO_DECIMAL, I(12), VAR_DECIMAL, 1200},
        {CBYTE_TO_DECIMAL, I(-3), VAR_DECIMAL, -300},
        // Decimals round half away from zero.
        {CDECIMAL_TO_INT, I(250), VAR_INT, 3},
        {CDECIMAL_TO_INT, I(-250), VAR_INT, -3},
        {CDECIMAL_TO_INT, I(249), VAR_INT, 2},
        {CDECIMAL_TO_SHORT_INT, I(7000000), VAR_INT, 4464},
        {CDECIMAL_TO_MEDIUM_INT, I(-150), VAR_INT, -2},
        {CDECIMAL_TO_BYTE, I(20000), VAR_INT, -56},
        // Floating values truncate toward zero; to decimal the fraction is lost.
        {CDOUBLE_TO_INT, N(-2.9), VAR_INT, -2},
        {CDOUBLE_TO_INT, N(2.9), VAR_INT, 2},
        {CDOUBLE_TO_BYTE, N(300.7), VAR_INT, 44},
        {CFLOAT_TO_INT, N(16777217.0), VAR_INT, 16777216},
        {CLONG_DOUBLE_TO_INT, N(-7.99), VAR_INT, -7},
        {CDOUBLE_TO_DECIMAL, N(12.34), VAR_DECIMAL, 1200},
        {CDOUBLE_TO_DECIMAL, N(-0.5), VAR_DECIMAL, 0},
        {CFLOAT_TO_DECIMAL, N(-3.75), VAR_DECIMAL, -300},
        // Texts: a leading number, 0 when there is none.
        {CSTRING_TO_INT, S("42abc"), VAR_INT, 42},
        {CSTRING_TO_INT, S("abc"), VAR_INT, 0},
        {CSTRING_TO_INT, S(""), VAR_INT, 0},
        {CSTRING_TO_INT, S("  -17 apples"), VAR_INT, -17},
        {CSTRING_TO_INT, S("9000000000"), VAR_INT, 9000000000},
        // Texts of any length are read.
        {CSTRING_TO_INT, S(std::string(47, '0') + "42"), VAR_INT, 42},
        {CSTRING_TO_INT, S(std::string(5000, '0') + "42"), VAR_INT, 42},
        {CSTRING_TO_INT, S("9223372036854775807"), VAR_INT, std::numeric_limits<int_64>::max()},
        {CSTRING_TO_INT, S(std::string(50, 'x') + "7"), VAR_INT, 0},
        {CSTRING_TO_SHORT_INT, S("70000"), VAR_INT, 4464},
        {CSTRING_TO_MEDIUM_INT, S("-2147483648"), VAR_INT, -2147483648},
        {CSTRING_TO_BYTE, S("200"), VAR_INT, -56},
        {CSTRING_TO_DECIMAL, S("12.34"), VAR_DECIMAL, 1234},
        {CSTRING_TO_DECIMAL, S("-0.125"), VAR_DECIMAL, -13},
        {CSTRING_TO_DECIMAL, S("1e2"), VAR_DECIMAL, 10000},
        {CSTRING_TO_DECIMAL, S("x1"), VAR_DECIMAL, 0},
        // Only the two exact spellings are true.
        {CSTRING_TO_BOOL, S("true"), VAR_INT, 1},
        {CSTRING_TO_BOOL, S("TRUE"), VAR_INT, 1},
        {CSTRING_TO_BOOL, S("True"), VAR_INT, 0},
        {CSTRING_TO_BOOL, S("1"), VAR_INT, 0},
        {CSTRING_TO_BOOL, S("true "), VAR_INT, 0},
        {CSTRING_TO_BOOL, S(std::string(50, 'x')), VAR_INT, 0},
    });
}

// Float, double and long double targets are all read back as VAR_DOUBLE. For a float target the
// expected value is the float constant widened to double, about 0.10000000149 for 0.1f, so a
// conversion that skipped the narrowing would fail.
TEST(ConversionBuiltins, FloatingResults) {
    struct Case {
        int number;
        Arg arg;
        double expected;
    };
    const Case cases[] = {
        {CINT_TO_FLOAT, I(16777217), 16777216.0},
        {CFLOAT_TO_DOUBLE, N(0.1), static_cast<double>(0.1f)},
        {CDOUBLE_TO_FLOAT, N(0.1), static_cast<double>(0.1f)},
        {CLONG_DOUBLE_TO_DOUBLE, N(0.1), 0.1},
        {CDECIMAL_TO_DOUBLE, I(1), 0.01},
        {CDECIMAL_TO_DOUBLE, I(-1234), -12.34},
        {CDECIMAL_TO_FLOAT, I(1), static_cast<double>(0.01f)},
        {CSTRING_TO_DOUBLE, S("1e3x"), 1000},
        {CSTRING_TO_DOUBLE, S(" -2.5"), -2.5},
        {CSTRING_TO_DOUBLE, S("none"), 0},
        {CSTRING_TO_FLOAT, S("0.1"), static_cast<double>(0.1f)},
        {CSTRING_TO_LONG_DOUBLE, S("0.1"), 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        ni_var* r = call(c.number, {c.arg});
        ASSERT_EQ(r->var_type, VAR_DOUBLE);
        // Exact equality, with no tolerance: 1 hundredth must give the double nearest 0.01, not a
        // neighbour of it.
        EXPECT_EQ(r->nvalue, c.expected);
    }
}

// Rows sit on both sides of the switch to exponent form: 1e12 is written out, 1e13 and 1e-13 are
// not. The float 0.1 is shown to 13 decimals, which reveals its rounding error, and the long
// double to 18. Trailing zeros and a bare point are dropped, so 1200 hundredths is "12".
TEST(ConversionBuiltins, NumberTexts) {
    struct Case {
        int number;
        Arg arg;
        const char* expected;
    };
    const Case cases[] = {
        {CDOUBLE_TO_STRING, N(2.5), "2.5"},
        {CDOUBLE_TO_STRING, N(1e12), "1000000000000"},
        {CDOUBLE_TO_STRING, N(1e13), "1.000000e+13"},
        {CDOUBLE_TO_STRING, N(-1e13), "-1.000000e+13"},
        {CDOUBLE_TO_STRING, N(1e-13), "1.000000e-13"},
        {CDOUBLE_TO_STRING, N(0), "0"},
        {CDOUBLE_TO_STRING, N(-0.25), "-0.25"},
        {CFLOAT_TO_STRING, N(0.1), "0.1000000014901"},
        {CLONG_DOUBLE_TO_STRING, N(0.1), "0.100000000000000006"},
        {CLONG_DOUBLE_TO_STRING, N(1e20), "1.000000e+20"},
        {CDECIMAL_TO_STRING, I(1200), "12"},
        {CDECIMAL_TO_STRING, I(1250), "12.5"},
        {CDECIMAL_TO_STRING, I(5), "0.05"},
        {CDECIMAL_TO_STRING, I(-5), "-0.05"},
        {CSHORT_INT_TO_STRING, I(70000), "4464"},
        {CMEDIUM_INT_TO_STRING, I(-2147483648), "-2147483648"},
        {CBYTE_TO_STRING, I(200), "-56"},
        {CBOOL_TO_STRING, I(1), "true"},
        {CBOOL_TO_STRING, I(0), "false"},
        {CBOOL_TO_STRING, I(256), "false"},  // a bool is its low byte
        {CSTRING_TO_TIME, S("not checked"), "not checked"},
        {CSTRING_TO_DATETIME, S("2024-13-45 99:99:99"), "2024-13-45 99:99:99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        EXPECT_EQ(text_of(call(c.number, {c.arg})), c.expected);
    }
}

// With the slash layouts the text may use another separator: "12-31-99" is read by mm/dd/yyyy.
// Short groups are padded and a two-digit year is completed, 24 to 2024 and 99 to 1999. A date
// turned into a datetime gets 99:99:99 as its time part.
TEST(ConversionBuiltins, DateTexts) {
    struct Case {
        int number;
        std::vector<Arg> args;
        const char* expected;
    };
    const Case cases[] = {
        {CSTRING_TO_DATE, {S("31/12/2024"), S("dd/mm/yyyy")}, "2024-12-31"},
        {CSTRING_TO_DATE, {S("12-31-99"), S("mm/dd/yyyy")}, "1999-12-31"},
        {CSTRING_TO_DATE, {S("5/3/24"), S("dd/mm/yyyy")}, "2024-03-05"},
        {CSTRING_TO_DATE, {S("2024/2/29"), S("yyyy/mm/dd")}, "2024-02-29"},
        {CSTRING_TO_DATE, {S("2024-02-29"), S("yyyy-mm-dd")}, "2024-02-29"},
        // An unknown layout gives the null date, even for a text that would fail.
        {CSTRING_TO_DATE, {S("31/12/2024"), S("d/m/y")}, "0000-00-00"},
        {CSTRING_TO_DATE, {S(""), S("")}, "0000-00-00"},
        {CDATE_TO_DATETIME, {S("2024-12-31")}, "2024-12-31 99:99:99"},
        {CDATE_TO_DATETIME, {S("0000-00-00")}, "0000-00-00 99:99:99"},
        {CDATE_TO_STRING, {S("2024-03-01"), S("%A %f%i %B %Y")}, "Friday 1st March 2024"},
        {CTIME_TO_STRING, {S("13:05:09"), S("%H.%M")}, "13.05"},
        {CDATETIME_TO_STRING, {S("2024-03-22 07:08:09"), S("%d/%m/%Y %H:%M:%S")}, "22/03/2024 07:08:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        // call() takes an initializer_list, whose length is fixed in the source, so a branch has
        // to choose the number of arguments.
        ni_var* r = c.args.size() == 1 ? call(c.number, {c.args[0]}) : call(c.number, {c.args[0], c.args[1]});
        EXPECT_EQ(text_of(r), c.expected);
    }
}

// ---- Binary values ----

std::string bytes_of(const ni_var* v) {
    EXPECT_EQ(v->var_type, VAR_BINARY);
    // A failed EXPECT does not return, so the kind is tested again before bvalue is used. A null
    // record reads the same as zero bytes.
    if (v->var_type != VAR_BINARY || v->bvalue == nullptr) return {};
    return std::string(ni_rec_data(v->bvalue), static_cast<size_t>(ni_rec_len(v->bvalue)));
}

// A slot holding a binary of the bytes.
struct Binary : Slot {
    // The length is passed, so zero bytes inside are kept. Tests build this from temporaries, so
    // the slot must not depend on the string after this call.
    explicit Binary(const std::string& bytes) { ni_var_set_b_2(&v, bytes.data(), static_cast<int>(bytes.size())); }
};

// Ints are laid out with the highest byte first, so 1 is seven zero bytes and then \1. The s
// suffix keeps embedded zeros in the expected values; a plain literal would stop at its first \0.
TEST(ConversionBuiltins, BinaryLayouts) {
    using namespace std::string_literals;
    EXPECT_EQ(bytes_of(call(CINT_TO_BINARY, {I(1)})), "\0\0\0\0\0\0\0\1"s);
    EXPECT_EQ(bytes_of(call(CINT_TO_BINARY, {I(0x0102030405060708)})), "\1\2\3\4\5\6\7\10"s);
    // Decimals and doubles keep the machine's byte order: the opposite of an int's here.
    int_64 one = 1;
    // The expected bytes are copied from a local in memory, so the check follows the byte order of
    // the machine running it.
    EXPECT_EQ(bytes_of(call(CDECIMAL_TO_BINARY, {I(1)})), std::string(reinterpret_cast<char*>(&one), 8));
    double d = 2.5;
    EXPECT_EQ(bytes_of(call(CDOUBLE_TO_BINARY, {N(2.5)})), std::string(reinterpret_cast<char*>(&d), 8));

    Binary ten("\0\x0A"s), mixed("\xAB\0\x0f"s), empty(""s);
    // Leading zeros of the whole value are dropped, not those of each byte: 00 0A gives "A", but
    // AB 00 0F keeps its inner zeros.
    EXPECT_EQ(text_of(call(CBINARY_TO_STRING, {R(&ten.v), I(1)})), "A");
    EXPECT_EQ(text_of(call(CBINARY_TO_STRING, {R(&mixed.v), I(1)})), "AB000F");
    EXPECT_EQ(text_of(call(CBINARY_TO_STRING, {R(&empty.v), I(1)})), "0");
    EXPECT_EQ(bytes_of(call(CSTRING_TO_BINARY, {S("0a1B"), I(1)})), "\x0A\x1B"s);
    // Characters that are not hexadecimal digits do not stop the conversion; this pair becomes one
    // zero byte.
    EXPECT_EQ(bytes_of(call(CSTRING_TO_BINARY, {S("zZ"), I(1)})), "\0"s);
    // Only exactly 1 reads hexadecimal; any other flag takes the cells (4 bytes a character).
    EXPECT_EQ(bytes_of(call(CSTRING_TO_BINARY, {S("0a"), I(2)})), "0\0\0\0a\0\0\0"s);
    // Characters beyond ASCII: the binary holds one byte per two UTF-8 bytes.
    EXPECT_EQ(bytes_of(call(CSTRING_TO_BINARY, {S("\xC3\xA9\xC3\xA9"), I(1)})).size(), 2u);
    // Ten characters at 4 bytes each: a date is stored as its text.
    EXPECT_EQ(bytes_of(call(CDATE_TO_BINARY, {S("2024-12-31")})).size(), 40u);
}

// Each value goes out through one built-in and back through its partner. The copy into a Binary is
// needed because the second call empties the result slot before it runs the built-in.
TEST(ConversionBuiltins, BinaryRoundTrips) {
    // Includes a negative number, the lone sign bit, and a mix of ff and 00 bytes, where sign
    // extension of one byte would spoil its neighbours.
    for (int_64 v : {int_64{1}, int_64{-2}, kMin, int_64{0x7f00ff00ff00ff01}}) {
        SCOPED_TRACE(v);
        Binary as_int(bytes_of(call(CINT_TO_BINARY, {I(v)})));
        EXPECT_EQ(call(CBINARY_TO_INT, {R(&as_int.v)})->ivalue, v);
        Binary as_decimal(bytes_of(call(CDECIMAL_TO_BINARY, {I(v)})));
        ni_var* r = call(CBINARY_TO_DECIMAL, {R(&as_decimal.v)});
        EXPECT_EQ(r->var_type, VAR_DECIMAL);
        EXPECT_EQ(r->dvalue, v);
    }
    Binary as_double(bytes_of(call(CDOUBLE_TO_BINARY, {N(-0.1)})));
    EXPECT_EQ(call(CBINARY_TO_DOUBLE, {R(&as_double.v)})->nvalue, -0.1);

    Binary date(bytes_of(call(CDATE_TO_BINARY, {S("2024-12-31")})));
    EXPECT_EQ(text_of(call(CBINARY_TO_DATE, {R(&date.v)})), "2024-12-31");
    // The bytes are decoded as text and not checked as a time, so a date comes back unchanged.
    EXPECT_EQ(text_of(call(CBINARY_TO_TIME, {R(&date.v)})), "2024-12-31");
    Binary text(bytes_of(call(CSTRING_TO_BINARY, {S("h\xC3\xA9llo"), I(0)})));
    EXPECT_EQ(text_of(call(CBINARY_TO_DATETIME, {R(&text.v)})), "h\xC3\xA9llo");
    EXPECT_EQ(text_of(call(CBINARY_TO_STRING, {R(&text.v), I(0)})), "h\xC3\xA9llo");

    // A longer binary gives its first 8 bytes.
    using namespace std::string_literals;
    Binary nine("\0\0\0\0\0\0\1\2\3"s);
    // The first eight bytes end in 01 02, which is 0x102; the ninth byte, 3, plays no part.
    EXPECT_EQ(call(CBINARY_TO_INT, {R(&nine.v)})->ivalue, 0x102);
}

// 12 is 1100 and 10 is 1010 in binary, which gives 8, 14 and 6. By the modulo rule a shift count
// of -1 acts as 63, and 72 as 8, so 256 shifted right is 1. BIT_IS_SET answers 0 or 1 and not the
// masked value.
TEST(ConversionBuiltins, BitOperations) {
    struct Case {
        int number;
        int_64 a, b, expected;
    };
    const Case cases[] = {
        {BIT_AND, 12, 10, 8},
        {BIT_OR, 12, 10, 14},
        {BIT_XOR, 12, 10, 6},
        {BIT_SHIFT_LEFT, 1, 3, 8},
        {BIT_SHIFT_LEFT, 1, 63, kMin},
        {BIT_SHIFT_LEFT, 1, 64, 1},  // counts are modulo 64
        {BIT_SHIFT_LEFT, 1, 65, 2},
        {BIT_SHIFT_LEFT, 1, -1, kMin},
        {BIT_SHIFT_RIGHT, -8, 1, -4},  // the sign bit is copied in
        {BIT_SHIFT_RIGHT, kMin, 63, -1},
        {BIT_SHIFT_RIGHT, 256, 72, 1},
        {BIT_IS_SET, 5, 4, 1},  // a mask, not a bit number
        {BIT_IS_SET, 5, 2, 0},
        {BIT_IS_SET, kMin, kMin, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " of " << c.a << ", " << c.b);
        EXPECT_EQ(call(c.number, {I(c.a), I(c.b)})->ivalue, c.expected);
    }
    EXPECT_EQ(call(BIT_NOT, {I(0)})->ivalue, -1);
    EXPECT_EQ(call(BIT_NOT, {I(kMin)})->ivalue, std::numeric_limits<int_64>::max());
}

// Report numbers depend on the path taken, not just on the fault: an impossible date gives 113
// with the yyyy-mm-dd layout but 152 with dd/mm/yyyy, and a blank one gives 113 or 150.
TEST(ConversionBuiltinsDeathTest, ErrorsStop) {
    struct Case {
        int number;
        std::vector<Arg> args;
        const char* report;
    };
    // Declared ahead of the table because its rows hold raw pointers to these slots, which must
    // outlive it.
    Slot number, no_record;
    ni_var_set_i(&number.v, 7);
    // Made from a null pointer and length 0; reading a number from it must end in the same report
    // as a binary that is too short.
    ni_var_set_b_2(&no_record.v, nullptr, 0);
    Binary seven(std::string(7, '\1'));
    const Case cases[] = {
        {CSTRING_TO_INT, {R(&number.v)}, "Runtime error: 161: "},
        // A number beyond its reader's range is never saturated.
        {CSTRING_TO_INT, {S(std::string(50, '1'))}, "Runtime error: 176: Invalid numerical constant: '1111"},
        {CSTRING_TO_MEDIUM_INT, {S("2147483648")}, "Runtime error: 176: "},
        {CSTRING_TO_DECIMAL, {S("1e30")}, "Runtime error: 177: Invalid numerical constant: '1e30'"},
        {CSTRING_TO_DATE, {S("2024-02-30"), S("yyyy-mm-dd")}, "Runtime error: 113: Invalid date input"},
        {CSTRING_TO_DATE, {S(""), S("yyyy-mm-dd")}, "Runtime error: 113: "},
        {CSTRING_TO_DATE, {S("31/02/2024"), S("dd/mm/yyyy")}, "Runtime error: 152: Invalid date."},
        {CSTRING_TO_DATE, {S(""), S("dd/mm/yyyy")}, "Runtime error: 150: Blank date."},
        {CSTRING_TO_DATE, {S(std::string(30000, '1')), S("dd/mm/yyyy")}, "Runtime error: 152: Invalid date."},
        {CSTRING_TO_DATE, {S("1/1/2024"), R(&number.v)}, "Runtime error: 161: "},
        {CSTRING_TO_BINARY, {S("abc"), I(1)}, "Runtime error: 149: Text string must be a multiple of 2 in length"},
        {CBINARY_TO_STRING, {R(&number.v), I(1)}, "Runtime error: 112: Variable is not a binary variable"},
        {CBINARY_TO_DATE, {R(&number.v)}, "Runtime error: 118: Variable is not a binary variable"},
        {CBINARY_TO_TIME, {R(&number.v)}, "Runtime error: 119: "},
        {CBINARY_TO_DATETIME, {R(&number.v)}, "Runtime error: 120: "},
        {CBINARY_TO_INT, {R(&number.v)}, "Runtime error: 121: "},
        {CBINARY_TO_DECIMAL, {R(&number.v)}, "Runtime error: 122: "},
        {CBINARY_TO_DOUBLE, {R(&number.v)}, "Runtime error: 123: "},
        {CBINARY_TO_INT, {R(&seven.v)}, "Runtime error: 224: Binary variable holds fewer than 8 bytes"},
        {CBINARY_TO_DECIMAL, {R(&seven.v)}, "Runtime error: 224: "},
        {CBINARY_TO_DOUBLE, {R(&seven.v)}, "Runtime error: 224: "},
        {CBINARY_TO_INT, {R(&no_record.v)}, "Runtime error: 224: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // The statement runs in a child process, so its exit does not end the test run. The report
        // is a pattern searched for in the child's standard error, which is why standard output is
        // redirected there first.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                if (c.args.size() == 1) call(c.number, {c.args[0]});
                else call(c.number, {c.args[0], c.args[1]});
            },
            testing::ExitedWithCode(1), c.report);
    }
}

}  // namespace
}  // namespace norvi::test
