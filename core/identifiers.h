// Names that must become C identifiers: the transliteration of a Norv name with non-ASCII
// characters into letters, digits and "_". Shared by the compiler's lexer and the runtime.
#pragma once

#include <string>
#include <string_view>

namespace norv {

// A text with no byte above 0x7F comes back unchanged. Otherwise every byte that is an ASCII
// letter, digit or "_" is kept and every other byte becomes two upper-case hexadecimal digits,
// high nibble first; a text that starts with a digit gets a "v" in front ("été" -> "C3A9tC3A9",
// "1é" -> "v1C3A9").
std::string latin_identifier(std::string_view utf8);

// True when the text is a usable C identifier body: non-empty and made only of ASCII letters,
// digits and "_".
bool is_identifier_text(std::string_view text);

}  // namespace norv
