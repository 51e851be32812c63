// The number-text validator: decides whether a text is a number literal of the language and
// gives its normalised form. The compiler's lexer checks number literals with it; the
// standard library's text_is_valid_number is the same rule written in the language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norv::core {

// Option bits.
enum : int64_t {
    kNumNoMinus = 1,   // a leading minus sign is not allowed
    kNumNoPoint = 2,   // a decimal point is not allowed
    kNumExponent = 4,  // an exponent ("e" or "E" after the fraction) is allowed
};

// True when `text`, without leading and trailing blanks, tabs, line feeds and carriage
// returns, is a number under `options`; `normalised` then holds it with a "0" before a leading
// point (" -.5 " gives "-0.5"). An exponent only follows a point; "+" is never accepted.
bool text_is_valid_number(std::string_view text, int64_t options, std::string& normalised);

// True when the digits of an integer literal (no sign, no point), negated when `negative`, lie
// within the 64-bit integer range: 9223372036854775808 fits only after a minus.
bool integer_literal_fits(std::string_view digits, bool negative);

}  // namespace norv::core
