// Reader of keyword-language files, shared by the compiler, the interpreter and the translator.
#include "keyword_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "tokens.h"
#include "open_file.h"

namespace norv {

namespace {

// The number of bytes of the well-formed UTF-8 character at text[i] (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0.
std::size_t utf8_character_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_character_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A word as a report quotes it: a control character or a byte that is no UTF-8 as \xNN, and a
// long word cut after 40 characters.
std::string quoted(std::string_view word) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "'";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < word.size(); ++characters) {
        if (characters == 40) {
            out += "...";
            break;
        }
        const auto b = static_cast<unsigned char>(word[i]);
        const std::size_t n = utf8_character_length(word, i);
        if (n == 0 || b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
        } else {
            out.append(word.substr(i, n));
            i += n;
        }
    }
    return out + "'";
}

std::string code_range() {
    return std::to_string(kFirstKeywordCode) + " to " + std::to_string(kLastKeywordCode);
}

// What is wrong with one keyword line met after the lines in `read` (`words`: each word's first
// line there), or "" when nothing is; `repeat` turns true for a word given again with its code.
std::string line_problem(const KeywordLine &k, const std::vector<KeywordLine> &read,
                         const std::map<std::string, std::size_t> &words, bool &repeat) {
    repeat = false;
    if (!keyword_code_can_be_used(k.code))
        return "the code " + quoted(k.code_text) + " is not a keyword code: keyword codes are " + code_range();
    std::string problem = keyword_word_problem(k.keyword);
    if (!problem.empty()) return problem;
    const auto word = words.find(k.keyword);
    if (word == words.end()) return "";
    const KeywordLine &first = read[word->second];
    if (first.code == k.code) {
        repeat = true;
        return "";
    }
    return "the keyword " + quoted(k.keyword) + " is given the code " + std::to_string(k.code) + ", and line " +
           std::to_string(first.line) + " gives it the code " + std::to_string(first.code) +
           ": a word may have one meaning only";
}

// The integer at the start of `text` as C's atol reads it: leading white space, an optional sign,
// then digits up to the first other character; no digits reads 0. `fits` turns false for a number
// beyond the signed 64-bit range, whose value is then wrapped.
std::int64_t leading_integer(std::string_view text, bool &fits) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as unsigned so that an over-long run wraps instead of overflowing a signed value.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    std::uint64_t value = 0;
    fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (kLargest - digit) / 10) fits = false;
        value = value * 10 + digit;
    }
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

// What a line of the file is: no keyword line, a keyword line, or a line that begins as one but
// has more than three fields (a "," after its code, a note holding one among them), which is
// passed over as every line but a keyword line is; the report of a missing code names it.
enum class LineKind { Other, Keyword, MoreFields };

LineKind split_keyword_line(std::string_view line, KeywordLine &out) {
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos || line.substr(0, first) != "token_text") return LineKind::Other;
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return LineKind::Other;
    out.keyword.assign(line.substr(first + 1, second - first - 1));
    std::string_view code = line.substr(second + 1);
    if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
    if (!code.empty() && code.back() == '\r') code.remove_suffix(1);
    out.code_text.assign(code);
    out.code = keyword_code(code);
    return code.find(',') == std::string_view::npos ? LineKind::Keyword : LineKind::MoreFields;
}

}  // namespace

std::int64_t read_leading_integer(std::string_view text) {
    bool fits = true;
    return leading_integer(text, fits);
}

std::int64_t read_leading_integer(std::string_view text, bool &fits) {
    fits = true;
    return leading_integer(text, fits);
}

std::string predefined_name_note(std::string_view word, std::string_view name) {
    for (std::string_view predefined : {"compiler", "interpreter", "embedded"})
        if (name == predefined)
            return "Option '" + std::string(word) + "' changes nothing: '" + std::string(name) +
                   "' is set by the tool itself.";
    return "";
}

bool parse_keyword_line(std::string_view line, KeywordLine &out) {
    KeywordLine read;
    if (split_keyword_line(line, read) != LineKind::Keyword) return false;
    read.line = out.line;
    out = std::move(read);
    return true;
}

std::int64_t keyword_code(std::string_view text) {
    bool fits = true;
    const std::int64_t code = leading_integer(text, fits);
    return fits ? code : -1;
}

bool keyword_code_can_be_used(std::int64_t code) {
    if (code >= kFirstKeywordCode && code <= kLastKeywordCode) return true;
    // Below the keywords, the table's codes are the operators but for these: the end of input, and
    // names and literals, whose token text a word could not stand for.
    switch (code) {
        case TOK_EOF:
        case TOK_NAME:
        case TOK_STRING_CONSTANT:
        case TOK_DATE_CONSTANT:
        case TOK_TIME_CONSTANT:
        case TOK_DATETIME_CONSTANT:
        case TOK_BOOLEAN_CONSTANT:
        case TOK_NUMBER: return false;
        default: return code > 0 && code < kFirstKeywordCode && !token_name(code).empty();
    }
}

std::string keyword_word_problem(std::string_view word) {
    if (word.empty()) return "the keyword is empty";
    bool name = !(word[0] >= '0' && word[0] <= '9');
    for (char ch : word) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 && !std::isalnum(b) && ch != '_') name = false;
    }
    if (!is_utf8(word)) return "the keyword " + quoted(word) + " is not UTF-8 text";
    if (!name)
        return "the keyword " + quoted(word) +
               " cannot be scanned as a name: a keyword is made of letters, digits and '_' (and characters "
               "beyond ASCII), and does not begin with a digit";
    return "";
}

std::string load_keyword_file(const std::string &path, std::vector<KeywordLine> &out, std::string_view naming,
                              struct stat *read) {
    out.clear();
    // A folder would read as a file of no keywords, a FIFO without a writer never.
    std::FILE *fp = files::open_regular_file(path.c_str());
    if (fp == nullptr) return keyword_file_open_failure(path, errno, naming);
    if (read != nullptr && fstat(fileno(fp), read) != 0) *read = {};
    const std::string report = "Can't use source code language file: " + path + ": ";
    std::map<std::string, std::size_t> words;
    std::set<std::int64_t> codes;
    std::map<std::int64_t, std::int64_t> passed_over;  // code -> first line of more than three fields giving it
    std::string line, problem;
    KeywordLine entry;
    std::int64_t number = 0;
    int ch;
    do {
        ch = std::fgetc(fp);
        if (ch != EOF) line.push_back(static_cast<char>(ch));
        if ((ch == '\n' || ch == EOF) && !line.empty()) {
            ++number;
            if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            bool repeat = false;
            const LineKind kind = split_keyword_line(line, entry);
            if (kind == LineKind::MoreFields) passed_over.emplace(entry.code, number);
            if (kind == LineKind::Keyword) {
                entry.line = number;
                problem = line_problem(entry, out, words, repeat);
                if (problem.empty()) {
                    // A repeated line is kept too: the later line's word is its code's text.
                    if (!repeat) words.emplace(entry.keyword, out.size());
                    codes.insert(entry.code);
                    out.push_back(entry);
                }
            }
            line.clear();
        }
    } while (ch != EOF && problem.empty());
    const bool read_error = std::ferror(fp) != 0;
    const int read_errno = errno;
    std::fclose(fp);
    if (read_error) return keyword_file_open_failure(path, read_errno, naming);
    if (!problem.empty()) {
        out.clear();
        return report + "line " + std::to_string(number) + ": " + problem + ".";
    }
    if (out.empty()) {
        return report + "it has no keyword line (token_text,<keyword>,<code>, one to a line, in UTF-8 with line "
                        "ends of LF or CR LF).";
    }
    for (TokenCode code = kFirstKeywordCode; code <= kLastKeywordCode; ++code) {
        if (codes.count(code) == 0) {
            out.clear();
            const auto near = passed_over.find(code);
            const std::string hint =
                near == passed_over.end()
                    ? ""
                    : " (line " + std::to_string(near->second) +
                          " gives it, but has more than three fields, and such a line is passed over: a note "
                          "after the code may not hold a ',')";
            return report + "no line gives a keyword the code " + std::to_string(code) + " (" +
                   std::string(token_name(code)) + "): each of the codes " + code_range() + " needs one" + hint + ".";
        }
    }
    return "";
}

std::string keyword_file_open_failure(const std::string &path, int error_number, std::string_view naming) {
    return "Can't open source code language file: " + path + ": " + files::open_failure_reason(error_number) + ". " +
           std::string(naming);
}

}  // namespace norv
