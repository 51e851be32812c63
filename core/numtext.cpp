// The number-text validator: a small state machine over the trimmed text.
#include "numtext.h"

namespace norv::core {

namespace {

// A number moves from Start, through AfterMinus if signed, to IntDigits or straight to Fraction,
// and from there to the exponent states. AfterMinus shares the cases of Start but refuses a second
// minus.
enum State { Start = 1, IntDigits, Fraction, ExpLetter, ExpDigits, AfterMinus };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One transition: appends what the state table appends, returns false when the character
// cannot continue a number.
bool step(State& state, char c, int64_t options, std::string& out)
{
    switch (state) {
    case Start:
    case AfterMinus:
        if (c == '-' && state == Start) {
            state = AfterMinus;
            out += c;
            return (options & kNumNoMinus) == 0;
        }
        if (c == '.') {
            state = Fraction;
            out += "0.";
            return true;
        }
        if (is_digit(c)) {
            state = IntDigits;
            out += c;
            return true;
        }
        return false;
    // No exponent letter is taken here, so "1e5" is refused while "1.0e5" can pass.
    case IntDigits:
        if (c == '.') state = Fraction;
        else if (!is_digit(c)) return false;
        out += c;
        return true;
    case Fraction:
        if (c == 'e' || c == 'E') {
            state = ExpLetter;
            out += c;
            return (options & kNumExponent) != 0;
        }
        if (!is_digit(c)) return false;
        out += c;
        return true;
    case ExpLetter:
    case ExpDigits:
        // A minus is accepted only directly after the letter; moving to ExpDigits at once is what
        // refuses a second one.
        if (!is_digit(c) && !(c == '-' && state == ExpLetter)) return false;
        state = ExpDigits;
        out += c;
        return true;
    }
    return false;
}

}  // namespace

bool text_is_valid_number(std::string_view text, int64_t options, std::string& normalised)
{
    size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    normalised.clear();
    State state = Start;
    bool has_digit = false;
    for (size_t i = b; i < e; ++i) {
        char c = text[i];
        // Only a digit of the number itself counts: ".e5" has none.
        if (is_digit(c) && state != ExpLetter && state != ExpDigits) has_digit = true;
        if (c == '.' && (options & kNumNoPoint)) return false;
        // On a refusal `normalised` keeps the part built so far, so it is meaningful only when the
        // result is true.
        if (!step(state, c, options, normalised)) return false;
    }
    // Texts such as "-" or "." pass every step and are refused only here, as is an empty or
    // all-blank text.
    return has_digit;
}

bool number_literal_is_valid(std::string_view run)
{
    std::string normalised;
    if (!text_is_valid_number(run, kNumExponent, normalised)) return false;
    // The state machine may stop right after the exponent letter, so "1.5e" gets this far and is
    // refused here.
    return run.empty() || (run.back() != 'e' && run.back() != 'E');
}

bool integer_literal_fits(std::string_view digits, bool negative) {
    const std::size_t first = digits.find_first_not_of('0');
    // Nothing but zeros, or no digits at all.
    if (first == std::string_view::npos) return true;
    const std::string_view significant = digits.substr(first);
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    // Without leading zeros the longer text is the larger number, and at equal length (19 digits)
    // text order is numeric order. This holds only if the caller passes digits alone.
    if (significant.size() != limit.size()) return significant.size() < limit.size();
    return significant <= limit;
}

}  // namespace norv::core
