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

// True when `run`, a run of digits, points and exponent marks read from source text, is a
// number literal: a number under kNumExponent whose exponent mark, if any, has digits after it
// (the minus of "1.5e-3" is an operator, so that text would read as 1.5e minus 3).
bool number_literal_is_valid(std::string_view run);

// True when the digits of an integer literal (no sign, no point), negated when `negative`, lie
// within the 64-bit integer range: 9223372036854775808 fits only after a minus.
bool integer_literal_fits(std::string_view digits, bool negative);

}  // namespace norv::core
