// The number-text validator the lexer uses.
#include <gtest/gtest.h>

#include "numtext.h"

using norv::core::text_is_valid_number;

TEST(NumberText, Validator)
{
    // Option 1 refuses a negative number, 2 refuses a decimal point and 4 allows an exponent. An
    // exponent needs a point before it, so `15e3` fails even with 4, while `1.5e` passes without
    // digits after the `e`.
    struct {
        const char* text;
        int64_t options;
        bool numeric;
        const char* normalised;
    } cases[] = {
        {" 42 ", 0, true, "42"},
        {"-3", 1, false, ""},
        {"-3", 0, true, "-3"},
        {"1.5", 2, false, ""},
        {".5", 0, true, "0.5"},
        {" -.5 ", 0, true, "-0.5"},
        {"12.", 0, true, "12."},
        {"1.2e5", 0, false, ""},
        {"1.2e5", 4, true, "1.2e5"},
        {"1.5e-3", 4, true, "1.5e-3"},
        {"1.5e", 4, true, "1.5e"},
        {"15e3", 4, false, ""},
        {"+1", 0, false, ""},
        {"-", 0, false, ""},
        {".", 0, false, ""},
        {"", 0, false, ""},
        {"1 2", 0, false, ""},
        {"--1", 0, false, ""},
        {"1.5e--3", 4, false, ""},
        {"١", 0, false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(text_is_valid_number(c.text, c.options, out), c.numeric) << c.text;
        // The output text is compared for accepted numbers only; the empty strings in the refused
        // rows are not checked.
        if (c.numeric) {
            EXPECT_EQ(out, c.normalised) << c.text;
        }
    }
}
