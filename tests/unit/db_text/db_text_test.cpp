// Column texts read as exact decimals (hundredths), statements written as one log line, and hidden
// texts kept out of reports.
#include "dbtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(DecimalFromText, RoundsTheTextsOwnDigits)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
    const struct {
        const char *text;
        int64_t hundredths;
    } cases[] = {
        {"12.345", 1235},  {"1.005", 101},     {"-0.5", -50},     {"-1.005", -101},   {"0.004", 0},
        {"0.005", 1},      {"-0.005", -1},     {"0.0049999", 0},  {"12", 1200},       {"007.10", 710},
        {".5", 50},        {"5.", 500},        {"+3", 300},       {" \t42x", 4200},   {"1e2", 10000},
        {"1.5E-1", 15},    {"2e", 200},        {"abc", 0},        {"", 0},            {"-", 0},
        {".", 0},          {"0.00", 0},        {"92233720368547758.07", max},         {"1e30", max},
        {"-92233720368547758.08", min},        {"-1e300", min},   {"1e-300", 0},      {"123456789.125", 12345678913},
    };
    for (const auto &c : cases)
        EXPECT_EQ(norv::core::decimal_hundredths_from_text(c.text), c.hundredths) << '"' << c.text << '"';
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
