// The C spelling of names.
#include "identifiers.h"

namespace norv {
namespace {

bool is_identifier_byte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

constexpr std::string_view kSpelledPrefix = "u8_";

}  // namespace

std::string c_spelling(std::string_view name) {
    bool has_high_byte = false;
    for (unsigned char b : name) has_high_byte |= b >= 0x80;
    // A plain name that starts with the prefix must be spelled out too: left alone, the name
    // "u8__C3_A9" would equal the spelling of "é".
    if (!has_high_byte && (name.substr(0, kSpelledPrefix.size()) != kSpelledPrefix || !is_identifier_text(name)))
        return std::string(name);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(kSpelledPrefix);
    out.reserve(name.size() * 3 + kSpelledPrefix.size());
    for (unsigned char b : name) {
        // Since '_' is itself escaped, every '_' after the prefix starts an escape of three
        // characters, and reading back is unambiguous.
        if (b != '_' && is_identifier_byte(b)) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('_');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string name_of_c_spelling(std::string_view word) {
    if (word.substr(0, kSpelledPrefix.size()) != kSpelledPrefix) return {};
    const auto digit = [](char ch) { return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1; };
    std::string name;
    for (std::size_t k = kSpelledPrefix.size(); k < word.size(); ++k) {
        if (word[k] != '_') {
            name.push_back(word[k]);
            continue;
        }
        // An escape cut short by the end, or with lower-case digits, makes the whole word no
        // spelling.
        if (k + 2 >= word.size() || digit(word[k + 1]) < 0 || digit(word[k + 2]) < 0) return {};
        name.push_back(static_cast<char>(digit(word[k + 1]) * 16 + digit(word[k + 2])));
        k += 2;
    }
    // Spelling the name again rejects words that decode but that c_spelling never produces:
    // "u8_abc" gives "abc", whose spelling is "abc" itself.
    return c_spelling(name) == word ? name : std::string();
}

// An empty result can stand for "no such name" because the empty name's spelling lacks the prefix.
std::string name_as_written(std::string_view word) {
    std::string name = name_of_c_spelling(word);
    return name.empty() ? std::string(word) : name;
}

// A leading digit is accepted, so "1a" passes.
bool is_identifier_text(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char b : text)
        if (!is_identifier_byte(b)) return false;
    return true;
}

}  // namespace norv
