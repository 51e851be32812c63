// Column texts read by the int and decimal getters (exact hundredths, and numbers beyond the
// range refused rather than saturated), statements written as one log line, and hidden texts kept
// out of reports.
#include "dbtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Tables of texts are run through the functions that read column values, escape text for
// statements and logs, and take hidden values out of reports. The number readers tell by their
// return value whether the number fits and write it through a reference, so the tests look at the
// return value first and at the number where one was read. The text functions return a new string,
// which is compared whole. The two limits here give the edge rows of the number tables.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();

TEST(DecimalFromColumnText, RoundsTheTextsOwnDigits)
{
    // Halves are rounded away from zero on the decimal digits themselves: 1.005 gives 101, where
    // the nearest double lies just under 1.005 and would give 100. Reading stops at the first
    // character that does not fit, so "42x" counts as 42 and "2e" as 2. The last value that fits
    // is 92233720368547758.07, which is kMax hundredths.
    const struct {
        const char *text;
        int64_t hundredths;
    } cases[] = {
        {"12.345", 1235},  {"1.005", 101},     {"-0.5", -50},     {"-1.005", -101},   {"0.004", 0},
        {"0.005", 1},      {"-0.005", -1},     {"0.0049999", 0},  {"12", 1200},       {"007.10", 710},
        {".5", 50},        {"5.", 500},        {"+3", 300},       {" \t42x", 4200},   {"1e2", 10000},
        {"1.5E-1", 15},    {"2e", 200},        {"abc", 0},        {"", 0},            {"-", 0},
        {".", 0},          {"0.00", 0},        {"92233720368547758.07", kMax},        {"1e-300", 0},
        {"-92233720368547758.08", kMin},       {"123456789.125", 12345678913},
    };
    for (const auto &c : cases) {
        // No row expects -7, so a row that expects 0 also proves that the function wrote its
        // result.
        int64_t hundredths = -7;
        EXPECT_TRUE(norv::core::decimal_from_column_text(c.text, hundredths)) << '"' << c.text << '"';
        EXPECT_EQ(hundredths, c.hundredths) << '"' << c.text << '"';
    }
}

TEST(ColumnTexts, NumbersBeyondTheRangeAreRefused)
{
    int64_t value = 0;
    // The first two texts are one hundredth past either limit, the nearest values that have to be
    // refused.
    for (const char *text : {"92233720368547758.08", "-92233720368547758.09", "123456789012345678901.23", "1e30",
                             "-1e300"})
        EXPECT_FALSE(norv::core::decimal_from_column_text(text, value)) << '"' << text << '"';
}

// Every form the server writes a number in gives its whole part, cut toward zero; a whole part
// beyond 64 bits is refused. The text of a DOUBLE or FLOAT column gives the double it reads back as.
TEST(IntFromColumnText, ReadsTheWholePartAndRefusesItBeyondTheRange)
{
    using norv::core::WholeNumber;
    constexpr WholeNumber R = WholeNumber::Read, Range = WholeNumber::OutOfRange;
    // The floating flag changes the result for the same text: 1.152921504606847e18 gives
    // 1152921504606847000 from its digits, but 1152921504606846976 as the double it reads back as.
    // The exponent is applied before the range is judged, so 92233720368547758070e-1 still fits.
    // For doubles, -9.223372036854776e18 is exactly the lowest value, while the same number
    // without the sign is one too large.
    const struct {
        const char *text;
        bool floating;
        WholeNumber read;
        int64_t value;
    } cases[] = {
        {" 42", false, R, 42},
        {"+7x", false, R, 7},
        {"abc", false, R, 0},
        {"", false, R, 0},
        {"-", false, R, 0},
        {".", false, R, 0},
        {"9223372036854775807", false, R, kMax},
        {"-9223372036854775808", false, R, kMin},
        {"12.000", false, R, 12},
        {"-12.", false, R, -12},
        {"0.0e400", false, R, 0},
        {"1e16", false, R, 10000000000000000},
        {"1.2345678901234568e17", false, R, 123456789012345680},
        {"1.152921504606847e18", false, R, 1152921504606847000},
        {"92233720368547758070e-1", false, R, kMax},
        {"000000000000000000000000012", false, R, 12},
        {"2e", false, R, 2},
        {"9223372036854775808", false, Range, 0},
        {"-9223372036854775809", false, Range, 0},
        {"18446744073709551615", false, Range, 0},
        {"1.7976931348623157e308", false, Range, 0},
        {"3.40282e38", false, Range, 0},
        {"123456789012345678901.5", false, Range, 0},
        {"12.7", false, R, 12},
        {"-12.7", false, R, -12},
        {"2.5000", false, R, 2},
        {"-0.5", false, R, 0},
        {".5", false, R, 0},
        {"1e-300", false, R, 0},
        {"1.5e1", false, R, 15},
        {"-1.5e-1", false, R, 0},
        {"12345678901234567890e-5", false, R, 123456789012345},
        {"-9223372036854775808.9", false, R, kMin},
        {"9223372036854775807.99e0", false, R, kMax},
        {"9223372036854775808.5", false, Range, 0},
        {"1.152921504606847e18", true, R, 1152921504606846976},
        {"-9.223372036854776e18", true, R, kMin},
        {"9.223372036854776e18", true, Range, 0},
        {"1e-300", true, R, 0},
        {"12.7", true, R, 12},
        {"-12.7", true, R, -12},
        {"-0.5", true, R, 0},
        {"1.5e1", true, R, 15},
        {"-2500", true, R, -2500},
    };
    for (const auto &c : cases) {
        int64_t value = -7;
        EXPECT_EQ(norv::core::int_from_column_text(c.text, c.floating, value), c.read) << '"' << c.text << '"';
        // The number is compared only when one was read; the 0 in the OutOfRange rows is a filler.
        if (c.read == R) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(BitColumnDigits, TheUnsignedNumberOfTheBytes)
{
    EXPECT_EQ(norv::core::bit_column_digits("\x01", 1), "1");
    EXPECT_EQ(norv::core::bit_column_digits("\x00", 1), "0");
    // The highest byte comes first, so 01 00 at the end is 256. The string is built with its
    // length because the bytes include NULs.
    EXPECT_EQ(norv::core::bit_column_digits(std::string("\0\0\0\0\0\0\x01\0", 8).data(), 8), "256");
    // Eight full bytes exceed a signed 64-bit integer, which is why the result is text.
    EXPECT_EQ(norv::core::bit_column_digits("\xff\xff\xff\xff\xff\xff\xff\xff", 8), "18446744073709551615");
}

// SQL NULL reads as 0.
TEST(ColumnTexts, NullIsZero)
{
    int64_t value = -7, hundredths = -7;
    EXPECT_EQ(norv::core::int_from_column_text(nullptr, false, value), norv::core::WholeNumber::Read);
    EXPECT_TRUE(norv::core::decimal_from_column_text(nullptr, hundredths));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(hundredths, 0);
}

// Within quotes the server reads a character of two bytes whole: its second byte, a backslash in
// gbk, big5 or sjis, is no escape, and a lone lead byte is a byte of its own.
TEST(SqlEscapeQuoted, KeepsCharactersOfMoreThanOneByteWhole)
{
    // Plays the part of a character set's length function: 2 for a valid pair, 0 otherwise, also
    // when the lead byte is the last one. A backslash (0x5c) can be a second byte, a quote (0x27)
    // cannot.
    const norv::core::t_multibyte_length two_bytes = [](const char *from, const char *end) -> size_t {
        const auto lead = static_cast<unsigned char>(from[0]);
        const auto trail = end - from > 1 ? static_cast<unsigned char>(from[1]) : 0;
        return lead >= 0x81 && lead <= 0xfe && trail >= 0x40 && trail != 0x7f && trail != 0xff ? 2 : 0;
    };
    // In the first row the backslash belongs to the character begun by 0xbf, so doubling it would
    // add a stray backslash before the doubled quote. In the second, 0x81 0xbf is already a whole
    // character and the backslash stands alone, so both readings agree. The depends flag is still
    // true there, as it looks only for a high byte right before a backslash.
    const struct {
        std::string text, plain, multibyte;
        bool depends;
    } cases[] = {
        {"\xbf\\'), (666, 1) -- ", "\xbf\\\\''), (666, 1) -- ", "\xbf\\''), (666, 1) -- ", true},
        {"\x81\xbf\\'", "\x81\xbf\\\\''", "\x81\xbf\\\\''", true},
        {"\xbf'\\", "\xbf''\\\\", "\xbf''\\\\", false},
        {"O'Brien \\ end\xbf", "O''Brien \\\\ end\xbf", "O''Brien \\\\ end\xbf", false},
        {"\\", "\\\\", "\\\\", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(norv::core::sql_escape_quoted(c.text), c.plain) << c.text;
        EXPECT_EQ(norv::core::sql_escape_quoted(c.text, two_bytes), c.multibyte) << c.text;
        EXPECT_EQ(norv::core::high_byte_before_backslash(c.text), c.depends) << c.text;
    }
}

TEST(OneLogLine, EscapesEveryControlCharacterAndTheBackslash)
{
    // The backslash is doubled so that a typed \n stays distinct from an escaped line break. Bytes
    // from 0x80 up, as in the UTF-8 pair at the end, pass unchanged.
    EXPECT_EQ(norv::core::one_log_line("a\nb\r\nc\td\x1b[0m\x7f\x01 \\n 'x' \xc3\xa9"),
              "a\\nb\\r\\nc\\td\\x1b[0m\\x7f\\x01 \\\\n 'x' \xc3\xa9");
    // The length is given because a plain literal would end at the NUL.
    EXPECT_EQ(norv::core::one_log_line(std::string("nul\0end", 7)), "nul\\x00end");
}

TEST(HiddenTexts, NoPartOfAHiddenTextIsLeftInAReport)
{
    // The first text holds a quote, so it can appear with the quote doubled or as it is, and both
    // spellings have to be found.
    const std::vector<std::string> hidden = {"it's a pw", "2001-02-03"};
    // A value may be shortened with dots or without them, so a quoted beginning such as 'it's' is
    // hidden as well. The last row shows that a message with none of the texts comes back
    // unchanged.
    const struct {
        const char *message, *reported;
    } messages[] = {
        {"Duplicate entry 'it's a pw' for key 'p'", "Duplicate entry '[hidden]' for key 'p'"},
        // cut by the server, also after another key part, and cut to a key on the column's start
        {"Duplicate entry 'it's a...' for key 'p'", "Duplicate entry '[hidden]' for key 'p'"},
        {"Duplicate entry 'Kim-it's...' for key 'p'", "Duplicate entry 'Kim-[hidden]' for key 'p'"},
        {"Duplicate entry 'it's' for key 'p'", "Duplicate entry '[hidden]' for key 'p'"},
        {"Incorrect date value: '2001-02-03' for `memorable`", "Incorrect date value: '[hidden]' for `memorable`"},
        {"CONSTRAINT `x` failed for `db`.`t`", "CONSTRAINT `x` failed for `db`.`t`"},
    };
    for (const auto &c : messages)
        EXPECT_EQ(norv::core::server_message_without(c.message, hidden), c.reported) << c.message;
    // The first value is spelt with a doubled quote and the second with a bare one; the closing
    // quote of each has to survive.
    EXPECT_EQ(norv::core::statement_without("SET @v = 'it''s a pw', @w = 'it's a pw'", hidden),
              "SET @v = '[hidden]', @w = '[hidden]'");
    // A report of a page that hides nothing is the text itself.
    EXPECT_EQ(norv::core::statement_without("SELECT 'it''s...'", {}), "SELECT 'it''s...'");
    EXPECT_EQ(norv::core::server_message_without("Duplicate entry 'it's a...'", {""}), "Duplicate entry 'it's a...'");
}

} // namespace
