// Conversions, binary values, bit operations and array information.
#include <gtest/gtest.h>

#include <cmath>

#include "../strings/test_values.h"
#include "norv_conversions.h"

using namespace norv_test;

namespace {

// Checks the _norv_ conversion, binary, bit and array functions, and the bare hex helpers, against
// literal results. Decimals are plain integers holding hundredths, so 250 stands for 2.50.
// Strings, dates and binaries travel as Value objects passed by address, and bad input is expected
// to raise a specific numbered runtime error. Several tests reuse one output Value from call to
// call, so their statements depend on the order in which they run.
char* id() { return const_cast<char*>(kId); }

class Conversions : public ::testing::Test {
protected:
    // GoogleTest calls this before each test body, so a mode set during an earlier test does not
    // carry over.
    void SetUp() override { set_mode(false); }
};

// Built from an iterator range rather than a C string, so zero bytes are kept and count towards
// the length.
std::string binary_of(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Conversions, Numeric)
{
    // Halves round away from zero: 2.50 gives 3 and -2.50 gives -3, while 2.49 gives 2.
    EXPECT_EQ(_norv_cdecimal_to_int(250, id()), 3);
    EXPECT_EQ(_norv_cdecimal_to_int(-250, id()), -3);
    EXPECT_EQ(_norv_cdecimal_to_medium_int(249, id()), 2);
    EXPECT_EQ(_norv_cdecimal_to_byte(30000, id()), 44);  // 300, then its low 8 bits
    EXPECT_DOUBLE_EQ(_norv_cdecimal_to_double(12345, id()), 123.45);
    // Unlike the decimal-to-integer direction, the fraction is dropped here: 2.75 becomes 2,
    // stored as 200 and not 275.
    EXPECT_EQ(_norv_cdouble_to_decimal(2.75, id()), 200);
    EXPECT_EQ(_norv_cdouble_to_decimal(-2.75, id()), -200);
    EXPECT_EQ(_norv_cdouble_to_decimal(-2.0, id()), -200);
    // A value too large for 64 bits is clamped to the maximum instead of wrapping.
    EXPECT_EQ(_norv_clong_double_to_decimal(1e30L, id()), INT64_MAX);
    EXPECT_EQ(_norv_cint_to_byte(300, id()), 44);
    // Narrowing keeps the low bits: 70000 - 65536 = 4464.
    EXPECT_EQ(_norv_cint_to_short_int(70000, id()), 4464);
    EXPECT_EQ(_norv_cbyte_to_int(-1, id()), -1);
    EXPECT_EQ(_norv_cint_to_decimal(7, id()), 700);
    EXPECT_EQ(_norv_cdouble_to_int(-2.9, id()), -2);
    // The fraction goes first, then the low 16 bits are kept: 70000.5 to 70000 to 4464.
    EXPECT_EQ(_norv_cdouble_to_short_int(70000.5, id()), 4464);
    EXPECT_EQ(_norv_cdouble_to_int(1e300, id()), INT64_MAX);
    EXPECT_EQ(_norv_cdouble_to_medium_int(NAN, id()), 0);
    EXPECT_EQ(_norv_clong_double_to_byte(300.7L, id()), 44);
    EXPECT_EQ(_norv_cfloat_to_double(0.5f, id()), 0.5);
    EXPECT_EQ(_norv_cmedium_int_to_long_double(-5, id()), -5.0L);
}

TEST_F(Conversions, ToStrings)
{
    Value r;
    struct {
        // Held as a std::string because all rows share r: a row must copy its text before the next
        // conversion replaces it. Braced initialisers run left to right, which makes the comma
        // expressions below work.
        std::string got, want;
    } cases[] = {
        {(_norv_cdecimal_to_string(&r, 12340, id()), r.text()), "123.4"},
        {(_norv_cdecimal_to_string(&r, 12300, id()), r.text()), "123"},
        {(_norv_cdecimal_to_string(&r, -5, id()), r.text()), "-0.05"},
        {(_norv_cdouble_to_string(&r, 0, id()), r.text()), "0"},
        {(_norv_cdouble_to_string(&r, 0.1, id()), r.text()), "0.1"},
        {(_norv_cdouble_to_string(&r, 1e12, id()), r.text()), "1000000000000"},
        {(_norv_cdouble_to_string(&r, 1e13, id()), r.text()), "1.000000e+13"},
        {(_norv_cdouble_to_string(&r, 1e20, id()), r.text()), "1.000000e+20"},
        {(_norv_cdouble_to_string(&r, 2.5e-13, id()), r.text()), "2.500000e-13"},
        {(_norv_clong_double_to_string(&r, 0.25L, id()), r.text()), "0.25"},
        {(_norv_clong_double_to_string(&r, 1e19L, id()), r.text()), "1.000000e+19"},
        {(_norv_cint_to_string(&r, -42, id()), r.text()), "-42"},
        {(_norv_cbool_to_string(&r, 2, id()), r.text()), "true"},
        {(_norv_cbool_to_string(&r, 0, id()), r.text()), "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(Conversions, FromStrings)
{
    Value n42("  42abc"), abc("abc"), neg("-0.125"), big("70000"), True("True"), TRUE("TRUE"), ld("1.5e3");
    EXPECT_EQ(_norv_cstring_to_int(&n42, id()), 42);
    EXPECT_EQ(_norv_cstring_to_int(&abc, id()), 0);
    // -0.125 is -12.5 hundredths, and the half rounds away from zero to -13.
    EXPECT_EQ(_norv_cstring_to_decimal(&neg, id()), -13);
    // Decimal texts are read digit by digit: no cent is lost to a binary fraction.
    struct {
        // Reading stops at the first character that does not fit, so "12abc" is 12.00 and an
        // unfinished exponent as in "1e" is ignored. Hexadecimal is accepted: "0x10" is 16, hence
        // 1600. The exponent applies before rounding: "0.0012345e3" is 1.2345, hence 123.
        const char* text;
        int64_t want;
    } decimals[] = {
        {"1.005", 101},          {"922337203685477.07", 92233720368547707}, {"-0.005", -1},
        {"1.00499999", 100},     {"  2.5e2x", 25000},     {".5", 50},       {"5.", 500},
        {"0.0049", 0},           {"1e-9", 0},             {"12abc", 1200},  {"-", 0},
        {"1e", 100},             {"0x10", 1600},          {"nan", 0},       {"0.0012345e3", 123},
        {"92233720368547758.07", INT64_MAX},              {"-92233720368547758.08", INT64_MIN},
        {"123456789012345.675", 12345678901234568},
    };
    for (const auto& c : decimals) {
        Value text(c.text);
        EXPECT_EQ(_norv_cstring_to_decimal(&text, id()), c.want) << c.text;
    }
    // The first two lie half a hundredth beyond the 64-bit limits and only leave the range once
    // rounded. "inf" is an error too, although "nan" above gives 0.
    for (const char* out_of_range : {"92233720368547758.075", "-92233720368547758.085", "1e30", "inf"}) {
        Value text(out_of_range);
        EXPECT_RUNTIME_ERROR(_norv_cstring_to_decimal(&text, id()), 1166);
    }
    EXPECT_EQ(_norv_cstring_to_short_int(&big, id()), 4464);
    // Matching depends on case: "TRUE" is true but "True" is not.
    EXPECT_EQ(_norv_cstring_to_bool(&True, id()), 0);
    EXPECT_EQ(_norv_cstring_to_bool(&TRUE, id()), 1);
    EXPECT_EQ(_norv_cstring_to_long_double(&ld, id()), 1500.0L);
    EXPECT_FLOAT_EQ(_norv_cstring_to_float(&neg, id()), -0.125f);
    // Texts of any length are read: the heap holds only a long run of ASCII.
    Value twenty_four(std::string(24, '1')), zeros(std::string(100000, '0') + "1000"), no_number("<script>x</script>");
    EXPECT_EQ(_norv_cstring_to_double(&twenty_four, id()), 111111111111111111111111.0);
    // The 100000 leading zeros must not use up any digit limit before the 1000 is reached.
    EXPECT_EQ(_norv_cstring_to_int(&zeros, id()), 1000);
    EXPECT_EQ(_norv_cstring_to_decimal(&zeros, id()), 100000);
    EXPECT_EQ(_norv_cstring_to_double(&no_number, id()), 0.0);

    // Two-digit years are completed, 24 to 2024 and 75 to 1975. An unknown layout such as "iso"
    // yields the null date and raises no error.
    struct {
        const char* text;
        const char* layout;
        const char* want;
    } dates[] = {
        {"15/01/2024", "dd/mm/yyyy", "2024-01-15"}, {"1/2/24", "dd/mm/yyyy", "2024-02-01"},
        {"1/2/75", "mm/dd/yyyy", "1975-01-02"},     {"2024/3/9", "yyyy/mm/dd", "2024-03-09"},
        {"2024-03-09", "yyyy-mm-dd", "2024-03-09"}, {"2024-03-09", "iso", "0000-00-00"},
    };
    for (const auto& c : dates) {
        Value text(c.text), layout(c.layout), r;
        _norv_cstring_to_date(&r, &text, &layout, id());
        EXPECT_EQ(r.text(), c.want) << c.text << " " << c.layout;
    }
    Value null_date("0000-00-00"), feb31("31/02/2024"), iso("yyyy-mm-dd"), dmy("dd/mm/yyyy"), empty(""), r;
    // A null date, an impossible date and an empty text have separate error numbers.
    EXPECT_RUNTIME_ERROR(_norv_cstring_to_date(&r, &null_date, &iso, id()), 1059);
    EXPECT_RUNTIME_ERROR(_norv_cstring_to_date(&r, &feb31, &dmy, id()), 1087);
    EXPECT_RUNTIME_ERROR(_norv_cstring_to_date(&r, &empty, &dmy, id()), 1088);
}

TEST_F(Conversions, Binaries)
{
    Value r, r2;
    _norv_cint_to_binary(&r, 1, id());
    // Integers are stored with the most significant byte first, whereas the decimal below has its
    // least significant byte first, so the two forms are not interchangeable.
    EXPECT_EQ(r.bytes(), binary_of({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(_norv_cbinary_to_int(&r, id()), 1);
    _norv_cint_to_binary(&r, -2, id());
    EXPECT_EQ(_norv_cbinary_to_int(&r, id()), -2);
    _norv_cdecimal_to_binary(&r, 1, id());
    EXPECT_EQ(r.bytes(), binary_of({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(_norv_cbinary_to_decimal(&r, id()), 1);
    _norv_cdouble_to_binary(&r, 2.5, id());
    EXPECT_EQ(_norv_cbinary_to_double(&r, id()), 2.5);

    Value hex("0aff"), odd("abc");
    _norv_cstring_to_binary(&r, &hex, 1, id());
    EXPECT_EQ(r.bytes(), binary_of({0x0a, 0xff}));
    _norv_cbinary_to_string(&r2, &r, 1, id());
    // The leading zero digit is dropped and letters become upper case, so hex text does not
    // survive the round trip: "0aff" returns as "AFF", whose odd length would be refused as input.
    EXPECT_EQ(r2.text(), "AFF");
    EXPECT_RUNTIME_ERROR(_norv_cstring_to_binary(&r, &odd, 1, id()), 1085);
    // A binary shorter than the value it decodes is an error, never a read past its end.
    Value short_bin;
    _norv_cstring_to_binary(&short_bin, &hex, 1, id());
    // short_bin holds 2 bytes, but an integer or a double needs 8.
    EXPECT_RUNTIME_ERROR(_norv_cbinary_to_int(&short_bin, id()), 1064);
    EXPECT_RUNTIME_ERROR(_norv_cbinary_to_double(&short_bin, id()), 1064);

    Value date("2024-01-15");
    _norv_cdate_to_binary(&r, &date, id());
    // Ten characters at four bytes apiece.
    EXPECT_EQ(r.bytes().size(), 40u);
    _norv_cbinary_to_date(&r2, &r, id());
    EXPECT_EQ(r2.text(), "2024-01-15");
    // With 0 as the third argument the bytes are read back as text; with 1 they are written as hex
    // digits.
    _norv_cbinary_to_string(&r2, &r, 0, id());
    EXPECT_EQ(r2.text(), "2024-01-15");
    // date holds a date and not a binary, which is refused with 1058 here and 1064 below.
    EXPECT_RUNTIME_ERROR(_norv_cbinary_to_string(&r2, &date, 1, id()), 1058);
    EXPECT_RUNTIME_ERROR(_norv_cbinary_to_int(&date, id()), 1064);
    // Non-ASCII hexadecimal text takes as many bytes as its UTF-8 form needs, never more
    // than the binary built holds.
    Value wide("é0"), wide2("éé");
    // "é0" is 3 bytes in UTF-8, an odd count, so it fails like "abc". "éé" is 4 bytes and gives 2.
    EXPECT_RUNTIME_ERROR(_norv_cstring_to_binary(&r, &wide, 1, id()), 1085);
    _norv_cstring_to_binary(&r, &wide2, 1, id());
    EXPECT_EQ(r.bytes().size(), 2u);

    Value dt;
    _norv_cdate_to_datetime(&dt, &date, id());
    // A date has no time of day, so the null time 99:99:99 is filled in. An invalid date turns
    // into the null date without an error.
    EXPECT_EQ(dt.text(), "2024-01-15 99:99:99");
    Value bad("2024-13-01");
    _norv_cdate_to_datetime(&dt, &bad, id());
    EXPECT_EQ(dt.text(), "0000-00-00 99:99:99");
}

TEST_F(Conversions, BinaryBuiltins)
{
    Value b;
    // The steps below build on the same b: growing adds zero bytes and keeps the old ones,
    // shrinking cuts the tail, and clearing fills the current size.
    _norv_bset_size(&b, 3, id());
    EXPECT_EQ(_norv_bsize(&b, id()), 3);
    EXPECT_EQ(b.bytes(), binary_of({0, 0, 0}));
    // Only the low 8 bits of 0x1ff are stored, and they read back unsigned as 255.
    _norv_bset_byte(&b, 1, 0x1ff, id());
    EXPECT_EQ(_norv_bget_byte(&b, 1, id()), 255);
    _norv_bset_size(&b, 5, id());
    EXPECT_EQ(b.bytes(), binary_of({0, 0xff, 0, 0, 0}));
    _norv_bset_size(&b, 2, id());
    EXPECT_EQ(b.bytes(), binary_of({0, 0xff}));
    _norv_bclear(&b, 7, id());
    EXPECT_EQ(b.bytes(), binary_of({7, 7}));
    // b now has 2 bytes, so positions 0 and 1 are the valid ones.
    EXPECT_RUNTIME_ERROR(_norv_bget_byte(&b, 2, id()), 1052);
    EXPECT_RUNTIME_ERROR(_norv_bget_byte(&b, -1, id()), 1052);
    EXPECT_RUNTIME_ERROR(_norv_bset_byte(&b, 2, 0, id()), 1052);
    EXPECT_RUNTIME_ERROR(_norv_bset_size(&b, -1, id()), 1056);
    Value s("x");
    EXPECT_RUNTIME_ERROR(_norv_bsize(&s, id()), 1052);
    // A value of the wrong type gives 1053 here, while a bad position in a real binary gives 1052.
    EXPECT_RUNTIME_ERROR(_norv_bset_byte(&s, 0, 0, id()), 1053);
    EXPECT_RUNTIME_ERROR(_norv_bset_size(&s, 1, id()), 1056);
    EXPECT_RUNTIME_ERROR(_norv_bclear(&s, 1, id()), 1057);

    Value r;
    struct {
        long x;
        char pad;
        // A pad of 1 fills up to 16 digits. Negative numbers show their two's complement bits.
        const char* want;
    } hex[] = {{255, 0, "FF"}, {255, 1, "00000000000000FF"}, {0, 0, "0"}, {-1, 0, "FFFFFFFFFFFFFFFF"}};
    for (const auto& c : hex) {
        _norv_bint_to_hex(&r, c.x, c.pad, id());
        EXPECT_EQ(r.text(), c.want);
    }
    Value ff("ff"), oneg("1G"), long_hex("123456789ABCDEF01");
    EXPECT_EQ(_norv_bhex_to_int(&ff, id()), 255);
    // G counts as a zero digit but still takes a place: 1 * 16 + 0 = 16.
    EXPECT_EQ(_norv_bhex_to_int(&oneg, id()), 16);
    // Of 17 digits the first is shifted out, leaving the low 64 bits.
    EXPECT_EQ(_norv_bhex_to_int(&long_hex, id()), static_cast<long>(0x23456789ABCDEF01));
}

TEST_F(Conversions, BitsAndArrays)
{
    EXPECT_EQ(_norv_bit_shift_right(-8, 1, id()), -4);
    // The shift count is taken modulo 64, so 64 shifts by nothing.
    EXPECT_EQ(_norv_bit_shift_left(1, 64, id()), 1);
    EXPECT_EQ(_norv_bit_shift_left(1, 63, id()), INT64_MIN);
    EXPECT_EQ(_norv_bit_xor(6, 3, id()), 5);
    EXPECT_EQ(_norv_bit_not(0, id()), -1);
    // The second argument is a mask, not a bit position: 6 is binary 110 and 4 is 100.
    EXPECT_EQ(_norv_bit_is_set(6, 4, id()), 1);
    EXPECT_EQ(_norv_bit_is_set(6, 1, id()), 0);

    StringArray arr(4);
    rarray* r = static_cast<rarray*>(arr.v.data.pvalue);
    // The header is edited directly to look like a 2 by 3 array, which is enough for functions
    // that read only the shape.
    r->number_of_dimensions = 2;
    r->index_size[0] = 2;
    r->index_size[1] = 3;
    EXPECT_EQ(_norv_array_number_of_dimensions(&arr, id()), 2);
    // Dimensions are numbered from 1 and stored in reverse: dimension 1 of two reads
    // index_size[1], dimension 2 reads index_size[0].
    EXPECT_EQ(_norv_array_index_size(&arr, 1, id()), 3);
    EXPECT_EQ(_norv_array_index_size(&arr, 2, id()), 2);
    EXPECT_RUNTIME_ERROR(_norv_array_index_size(&arr, 0, id()), 1067);
    EXPECT_RUNTIME_ERROR(_norv_array_index_size(&arr, 3, id()), 1068);
    // Back to one dimension of 4, the size arr was built with, since 2 by 3 would describe six
    // elements.
    r->index_size[0] = 4;
    r->number_of_dimensions = 1;
    Value s("x");
    EXPECT_RUNTIME_ERROR(_norv_array_index_size(&s, 1, id()), 1065);
    EXPECT_RUNTIME_ERROR(_norv_array_number_of_dimensions(&s, id()), 1069);
    var unsized{};
    unsized.var_type = VAR_RESIZABLE_ARRAY;
    // An array type with no storage behind it counts as having no dimensions, so index 1 is
    // already too high.
    EXPECT_EQ(_norv_array_number_of_dimensions(&unsized, id()), 0);
    EXPECT_RUNTIME_ERROR(_norv_array_index_size(&unsized, 1, id()), 1068);
}

TEST_F(Conversions, HexFunctions)
{
    unsigned char bytes[] = {0x00, 0x0a, 0xff};
    char buf[16];
    // With 1, 0 the leading zero digits are dropped; with 0, 1 they stay and the bytes come out
    // last first.
    dec_to_hex(buf, bytes, 3, 1, 0);
    EXPECT_STREQ(buf, "AFF");
    dec_to_hex(buf, bytes, 3, 0, 1);
    EXPECT_STREQ(buf, "FF0A00");
    unsigned char out[2];
    // No output size is passed, so the caller must provide one byte for every two digits.
    hex_to_binary(out, const_cast<char*>("0aFf"), id());
    EXPECT_EQ(out[0], 0x0a);
    EXPECT_EQ(out[1], 0xff);
    EXPECT_EQ(dec_to_hex_1_nibble(11), 'B');
    // The result is the character with value 0, not the digit '0'.
    EXPECT_EQ(dec_to_hex_1_nibble(16), 0);
    EXPECT_EQ(hex_to_dec_1_char('f'), 15);
    EXPECT_EQ(hex_to_dec_1_char('x'), 0);
    EXPECT_EQ(max(1.0, 2.0), 2.0);
}

}  // namespace
