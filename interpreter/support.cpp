// Byte-text helpers, number constants, hex digits and whole-file reading, shared by the
// front end, the machine and the built-ins.
#include "support.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "errors.h"
#include "numconv.h"
#include "numtext.h"
#include "whole_file.h"

namespace norvi {

// Cuts, searches and compares texts byte by byte, reads whole files and turns number texts into
// values. Lengths and positions count bytes, not characters, and positions start at 0. The string
// functions answer a bad range with "" and a failed search with -1, whereas the buffer versions
// write into memory the caller provides. Loading a source goes through ni_read_source, which
// leaves the reason for a failure in errno, and constants that cannot be parsed are reported
// through invalid_constant. The comparison here folds only a to z, so it does not depend on the
// locale.
bool ni_scaseieq(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string ni_sreplace(const std::string& text, const std::string& search, const std::string& replacement) {
    // An empty search text would match everywhere without moving p forward, so the text is
    // returned as it is.
    if (search.empty() || search.size() > text.size()) return text;
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p + search.size() <= text.size()) {
        if (text.compare(p, search.size(), search) == 0) {
            out += replacement;
            // Goes on behind the match and never looks into the replacement: "aaa" with "aa"
            // replaced by "b" gives "ba".
            p += search.size();
        } else {
            out += text[p++];
        }
    }
    out.append(text, p, std::string::npos);
    return out;
}

std::string ni_iconvert_to_html(const std::string& text) { return text; }

int ni_ssearch(const std::string& text, const std::string& search) {
    size_t p = text.find(search);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// An empty search text is found at the very end, so the result is then the length of the text,
// where ni_ssearch gives 0.
int ni_srsearch(const std::string& text, const std::string& search) {
    size_t p = text.rfind(search);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// Splits only at a delimiter of one byte; with any other length the whole text is one item. "a,,b"
// gives "a", "" and "b", and "a," ends with an empty item. Items beyond max_items are dropped, and
// an empty text gives 0 items.
int ni_sexplode(const std::string& text, const std::string& delimiter, std::string* items, int max_items) {
    int stored = 0;
    size_t start = 0;
    bool one_char = delimiter.size() == 1;
    for (size_t i = 0; i < text.size(); i++) {
        if (one_char && text[i] == delimiter[0]) {
            if (stored < max_items) items[stored++] = text.substr(start, i - start);
            start = i + 1;
        }
    }
    if (stored < max_items && !text.empty()) items[stored++] = text.substr(start);
    return stored;
}

std::string ni_sleft(const std::string& text, int n) {
    if (n < 0) return "";
    return static_cast<size_t>(n) < text.size() ? text.substr(0, n) : text;
}

std::string ni_sright(const std::string& text, int n) {
    if (n < 0) return "";
    return static_cast<size_t>(n) < text.size() ? text.substr(text.size() - n) : text;
}

std::string ni_smid(const std::string& text, int start, int n) {
    if (n < 0 || start < 0 || static_cast<size_t>(start) >= text.size()) return "";
    // substr shortens n at the end of the text but throws for a start beyond it, hence the check
    // above.
    return text.substr(start, n);
}

std::string ni_sright_from_pos(const std::string& text, int pos) {
    if (pos < 0 || static_cast<size_t>(pos) >= text.size()) return "";
    return text.substr(pos);
}

std::string ni_schar(const std::string& text, int pos) {
    if (pos < 0 || static_cast<size_t>(pos) >= text.size()) return "";
    return std::string(1, text[pos]);
}

// Bytes from 0x80 up come out negative whether or not plain char is signed: 0xC3 gives -61.
int ni_schar_to_int(const std::string& text) { return text.empty() ? 0 : static_cast<signed char>(text[0]); }

bool ni_is_digit_s(const std::string& text) { return text >= "0" && text <= "9"; }

std::string ni_cint_to_string(int64_t n) { return std::to_string(n); }

bool ni_read_source(const std::string& path, std::string& text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // A regular file is read straight into a text of its size; what is left then (a file that
    // grew, or one with no size such as a pipe) is read on in blocks.
    text.clear();
    struct stat status;
    if (fstat(fileno(f), &status) == 0) {
        // What a page writes never replaces the files its program was read from.
        norv::files::note_program_input(status);
        if (S_ISREG(status.st_mode) && status.st_size > 0) text.resize(static_cast<size_t>(status.st_size));
    }
    // Cleared so that a failing read cannot report an older error.
    errno = 0;
    // Cuts the text to the bytes really read, in case the file got shorter after fstat.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // A read that fails (an I/O error, /proc/self/mem) is no end of the file.
    const int error = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    // Set after fclose, which may itself change errno; success leaves 0.
    errno = error;
    return error == 0;
}

std::string ni_ffile_get_contents_text(const std::string& path) {
    std::string text;
    if (!ni_read_source(path, text)) {
        if (errno == ENOENT) ni_fatal("File '" + path + "' not found\n");
        ni_fatal("File '" + path + "' cannot be read: " + std::strerror(errno) + "\n");
    }
    // A NUL byte is kept, so that the lexer refuses it in a string literal at its line instead
    // of the text ending there.
    return text;
}

void ni_sleft2(char* dest, const char* src, int n) {
    if (n <= 0) {
        dest[0] = 0;
        return;
    }
    size_t len = std::strlen(src);
    size_t take = static_cast<size_t>(n) < len ? static_cast<size_t>(n) : len;
    // memmove allows dest and src to overlap, so a text can be cut in place. dest needs room for
    // take + 1 bytes.
    std::memmove(dest, src, take);
    dest[take] = 0;
}

void ni_sright2(char* dest, const char* src, int n) {
    if (n <= 0) {
        dest[0] = 0;
        return;
    }
    size_t len = std::strlen(src);
    size_t take = static_cast<size_t>(n) < len ? static_cast<size_t>(n) : len;
    // The tail starts at len - take: "hello" with n = 3 copies "llo" from offset 2.
    std::memmove(dest, src + len - take, take);
    dest[take] = 0;
}

void ni_smid2(char* dest, const char* src, int start, int n) {
    size_t len = std::strlen(src);
    if (start < 0 || n < 1 || static_cast<size_t>(start) >= len) {
        dest[0] = 0;
        return;
    }
    // Compares against what is left instead of adding start and n, so no sum can overflow. "hello"
    // with start 3 and n 10 takes 2 bytes.
    size_t take = len - start < static_cast<size_t>(n) ? len - start : static_cast<size_t>(n);
    std::memmove(dest, src + start, take);
    dest[take] = 0;
}

namespace {

[[noreturn]] void invalid_constant(int number, const std::string& text) {
    ni_runtime_error(number, "Invalid numerical constant: '" + text + "'");
}

long double parse_extended(int number, const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long double v = std::strtold(s, &end);
    // end == s means that no number was found at the start. A value out of range shows only in
    // errno, which is why it is cleared before the call.
    if (end == s || errno == ERANGE) invalid_constant(number, text);
    return v;
}

}  // namespace

int64_t ni_cstring_to_int(const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    // strtoll returns the nearest limit on overflow, so only ERANGE tells 9223372036854775808 from
    // the valid maximum one below it.
    if (end == s || errno == ERANGE) invalid_constant(176, text);
    return v;
}

double ni_cstring_to_double(const std::string& text) { return static_cast<double>(parse_extended(178, text)); }

int ni_hex_to_dec_1_char(char c) { return static_cast<int>(norv::core::hex_value(c)); }

int64_t ni_hex_to_int(const std::string& text) { return norv::core::hex_to_int64(text); }

double ni_mtrunc(double x) { return std::trunc(x); }

void ni_dec_to_hex(char* dest, const unsigned char* bytes, size_t count, int asc, int pad_with_leading_zeros) {
    std::string hex = norv::core::bytes_to_hex(bytes, count, asc != 0, pad_with_leading_zeros != 0);
    std::memcpy(dest, hex.c_str(), hex.size() + 1);
}

void ni_trim_trailing_zeros(char* text) {
    std::string s = text;
    norv::core::trim_trailing_zeros(s);
    // Written back over the input, which relies on trimming never making the text longer.
    std::memcpy(text, s.c_str(), s.size() + 1);
}

std::string ni_text_is_valid_number(const std::string& text, int options, bool& is_numeric) {
    // Every byte counts here: a blank before or after the number makes the text no number.
    std::string normalised;
    // The empty test must come first, because front and back may not be called on an empty text.
    is_numeric = !text.empty() && !std::isspace(static_cast<unsigned char>(text.front())) &&
                 !std::isspace(static_cast<unsigned char>(text.back())) &&
                 norv::core::text_is_valid_number(text, options, normalised);
    // A rejected text comes back unchanged, so only is_numeric tells the caller whether it was a
    // number.
    return is_numeric ? normalised : text;
}

}  // namespace norvi
