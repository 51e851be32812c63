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

constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();

TEST(DecimalFromColumnText, RoundsTheTextsOwnDigits)
{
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
        int64_t hundredths = -7;
        EXPECT_TRUE(norv::core::decimal_from_column_text(c.text, hundredths)) << '"' << c.text << '"';
        EXPECT_EQ(hundredths, c.hundredths) << '"' << c.text << '"';
    }
}

TEST(ColumnTexts, NumbersBeyondTheRangeAreRefused)
{
    int64_t value = 0;
    for (const char *text : {"92233720368547758.08", "-92233720368547758.09", "123456789012345678901.23", "1e30",
                             "-1e300"})
        EXPECT_FALSE(norv::core::decimal_from_column_text(text, value)) << '"' << text << '"';
    for (const char *text : {"9223372036854775808", "-9223372036854775809", "18446744073709551615"})
        EXPECT_FALSE(norv::core::int_from_column_text(text, value)) << '"' << text << '"';
}

TEST(IntFromColumnText, ReadsTheLeadingInteger)
{
    const struct {
        const char *text;
        int64_t value;
    } cases[] = {{" 42", 42}, {"12.7", 12}, {"abc", 0}, {"-0.5", 0}, {"9223372036854775807", kMax},
                 {"-9223372036854775808", kMin}};
    for (const auto &c : cases) {
        int64_t value = -7;
        EXPECT_TRUE(norv::core::int_from_column_text(c.text, value)) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

// SQL NULL reads as 0.
TEST(ColumnTexts, NullIsZero)
{
    int64_t value = -7, hundredths = -7;
    EXPECT_TRUE(norv::core::int_from_column_text(nullptr, value));
    EXPECT_TRUE(norv::core::decimal_from_column_text(nullptr, hundredths));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(hundredths, 0);
}

TEST(OneLogLine, EscapesEveryControlCharacterAndTheBackslash)
{
    EXPECT_EQ(norv::core::one_log_line("a\nb\r\nc\td\x1b[0m\x7f\x01 \\n 'x' \xc3\xa9"),
              "a\\nb\\r\\nc\\td\\x1b[0m\\x7f\\x01 \\\\n 'x' \xc3\xa9");
    EXPECT_EQ(norv::core::one_log_line(std::string("nul\0end", 7)), "nul\\x00end");
}

TEST(HiddenTexts, NoPartOfAHiddenTextIsLeftInAReport)
{
    const std::vector<std::string> hidden = {"it's a pw", "2001-02-03"};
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
    EXPECT_EQ(norv::core::statement_without("SET @v = 'it''s a pw', @w = 'it's a pw'", hidden),
              "SET @v = '[hidden]', @w = '[hidden]'");
    // A report of a page that hides nothing is the text itself.
    EXPECT_EQ(norv::core::statement_without("SELECT 'it''s...'", {}), "SELECT 'it''s...'");
    EXPECT_EQ(norv::core::server_message_without("Duplicate entry 'it's a...'", {""}), "Duplicate entry 'it's a...'");
}

} // namespace
