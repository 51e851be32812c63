// Transliteration of names into C identifiers.
#include "identifiers.h"

namespace norv {
namespace {

bool is_identifier_byte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

}  // namespace

std::string latin_identifier(std::string_view utf8) {
    bool has_high_byte = false;
    for (unsigned char b : utf8) has_high_byte |= b >= 0x80;
    if (!has_high_byte) return std::string(utf8);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 2 + 1);
    if (utf8.front() >= '0' && utf8.front() <= '9') out.push_back('v');
    for (unsigned char b : utf8) {
        if (is_identifier_byte(b)) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

bool is_identifier_text(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char b : text)
        if (!is_identifier_byte(b)) return false;
    return true;
}

}  // namespace norv
