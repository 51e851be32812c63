// Names that must become C identifiers: the C spelling of a Norv name with non-ASCII
// characters in letters, digits and "_", and back.
#pragma once

#include <string>
#include <string_view>

namespace norv {

// The C spelling of a name. A name of ASCII letters, digits and "_" only is its own spelling,
// unless it starts with "u8_". Any other name with a byte beyond ASCII, or one that starts with
// "u8_", is spelled "u8_" followed by its bytes, each ASCII letter and digit kept and every other
// byte (also "_") written "_" and two upper-case hexadecimal digits ("été" -> "u8__C3_A9t_C3_A9",
// "u8_x" -> "u8_u8_5Fx"). No two names share a spelling, whatever modules they are in, and every
// spelling starts with a letter. An ASCII name with other marks ("a#b") comes back unchanged.
std::string c_spelling(std::string_view name);

// The name whose C spelling the word is, or the empty text when it is the spelling of none.
std::string name_of_c_spelling(std::string_view word);

// The name as the program writes it: the name whose C spelling the word is, or else the word.
std::string name_as_written(std::string_view word);

// True when the text is a usable C identifier body: non-empty and made only of ASCII letters,
// digits and "_".
bool is_identifier_text(std::string_view text);

}  // namespace norv
