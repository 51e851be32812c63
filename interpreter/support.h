// Text and number helpers shared by the front end, the machine and the built-ins: byte
// texts, number constants, the number-text validator, hex digits and whole-file reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvi {

bool ni_scaseieq(const std::string& a, const std::string& b);
std::string ni_sreplace(const std::string& text, const std::string& search, const std::string& replacement);
std::string ni_iconvert_to_html(const std::string& text);
int ni_ssearch(const std::string& text, const std::string& search);
int ni_srsearch(const std::string& text, const std::string& search);
int ni_sexplode(const std::string& text, const std::string& delimiter, std::string* items, int max_items);
std::string ni_sleft(const std::string& text, int n);
std::string ni_sright(const std::string& text, int n);
std::string ni_smid(const std::string& text, int start, int n);
std::string ni_sright_from_pos(const std::string& text, int pos);
std::string ni_schar(const std::string& text, int pos);
int ni_schar_to_int(const std::string& text);
bool ni_is_digit_s(const std::string& text);
std::string ni_cint_to_string(int64_t n);
// The whole text of a source file; false with the reason in errno when it cannot be opened or read.
bool ni_read_source(const std::string& path, std::string& text);
std::string ni_ffile_get_contents_text(const std::string& path);

// Plain-byte helpers over NUL-terminated texts; the caller provides the destination.
void ni_sleft2(char* dest, const char* src, int n);
void ni_sright2(char* dest, const char* src, int n);
void ni_smid2(char* dest, const char* src, int start, int n);

// Number constants of the program text: errors 176, 178 "Invalid numerical constant: '<t>'".
int64_t ni_cstring_to_int(const std::string& text);
double ni_cstring_to_double(const std::string& text);

int64_t ni_hex_to_int(const std::string& text);
int ni_hex_to_dec_1_char(char c);
double ni_mtrunc(double x);

// Two upper-case hex digits a byte (asc: storage order, else last byte first); leading "0"
// removed unless pad_with_leading_zeros ("0" when nothing is left). dest: 2 x count + 1.
void ni_dec_to_hex(char* dest, const unsigned char* bytes, size_t count, int asc, int pad_with_leading_zeros);

// "12.500" -> "12.5", "12.000" -> "12"; a text without "." is unchanged. In place.
void ni_trim_trailing_zeros(char* text);

// Number-text validation. Option bits: 1 no minus sign, 2 no decimal point, 4 exponent
// allowed. Returns the normalised text (".5" -> "0.5") or the input when not numeric.
inline constexpr int NUMBER_NO_MINUS = 1, NUMBER_NO_POINT = 2, NUMBER_EXPONENT = 4;
std::string ni_text_is_valid_number(const std::string& text, int options, bool& is_numeric);

}  // namespace norvi
