// Where the tokens of a Norv text begin and end, as both scanners and the keyword translator cut
// it: the characters that end a name, the characters of a decimal number, and the end of a comment.
// The scanners read the text as characters (the compiler) or bytes (the interpreter, the
// translator); every character named here is ASCII, so both readings cut it alike.
#pragma once

#include <cstddef>

namespace norv::lexical {

// The 25 characters that end a name. The interpreter also ends a name at "#", where a directive
// begins; the compiler takes "#" into the name and then refuses the name, so a name that holds
// "#" is a program of neither tool. The single quote ends no name.
constexpr bool ends_name(char32_t ch) {
    switch (ch) {
    case ' ': case ',': case '\t': case '\n': case '\r': case '(': case ')': case '=': case '<':
    case '>': case '+': case '-': case '*': case '/': case '[': case ']': case '{': case '}':
    case '"': case '!': case '.': case ';': case '&': case '^': case ':':
        return true;
    default:
        return false;
    }
}

// A decimal number is the run of these from its first digit ("2.5e3"; the run is checked after).
constexpr bool is_decimal_number_char(char32_t ch) {
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == 'e' || ch == 'E';
}

// The end of the block comment whose "/*" stands at text[from]: the position after the "*/" that
// closes it, or the text's size with `closed` false when the text ends first. Block comments nest.
// The character after a "/" or after the "*" of a closing "*/" is never read again as the start
// of a pair, so "//*" opens nothing and "*/*" closes one level and opens none; the character after
// a "*" that closes nothing is, so "**/" closes. (In "/* see http://*/" the comment closes.)
template <typename Text>
std::size_t block_comment_end(const Text &text, std::size_t from, bool &closed) {
    const std::size_t size = text.size();
    std::size_t depth = 1;
    std::size_t k = from + 2;
    while (k < size) {
        const auto ch = text[k];
        const bool has_next = k + 1 < size;
        if (ch == '/') {
            if (has_next && text[k + 1] == '*') ++depth;
            k += 2;
        } else if (ch == '*' && has_next && text[k + 1] == '/') {
            k += 2;
            if (--depth == 0) {
                closed = true;
                return k;
            }
        } else {
            ++k;
        }
    }
    closed = false;
    return size;
}

}  // namespace norv::lexical
