// The lexer: reads one token at a time from the text of one file (white space and nested
// comments, line counting, directives, operators, literals, numbers, keywords and names), and
// enters every string, date, time and datetime literal in the module's string-constant table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dates.h"
#include "identifiers.h"
#include "lexical.h"
#include "numtext.h"
#include "whole_file.h"
#include "scan_internal.h"

namespace norvc {
namespace {

using norv::TokenCode;

// Bytes that are not valid UTF-8 are kept as one character each in this private range and
// written back unchanged.
constexpr char32_t kRawByteBase = 0xDC00;

bool is_white_space(char32_t ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; }
bool is_digit(char32_t ch) { return ch >= '0' && ch <= '9'; }
bool is_hex_digit(char32_t ch) { return is_digit(ch) || (ch >= 'A' && ch <= 'F'); }
bool is_word_char(char32_t ch) {
    return is_digit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

using norv::lexical::ends_name;

void append_utf8(std::string &out, char32_t ch) {
    if (ch >= kRawByteBase + 0x80 && ch <= kRawByteBase + 0xFF) {
        out.push_back(static_cast<char>(ch - kRawByteBase));
    } else if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

// Counts a line end met by the lexer.
void process_newline(Compile &c) {
    ++c.scan.gcurrent_line_number2;
    update_source_file_id_text(c);
}

// Past the block comment whose "/*" stands at s[i], counting its line ends. A NUL byte in it
// stops the compile at its line; a comment that the text ends in is a compile error.
void skip_block_comment(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    bool closed = false;
    const auto end = static_cast<std::int64_t>(norv::lexical::block_comment_end(
        std::u32string_view(s.data(), static_cast<std::size_t>(slen)), static_cast<std::size_t>(i), closed));
    for (; i < end; ++i) {
        if (s[i] == 0) input_error2(c, 437, c.scan.gcurrent_filename2, "A source file cannot hold a NUL byte.");
        if (s[i] == '\n') process_newline(c);
    }
    if (!closed) {
        c.scan.text_left_open = true;
        scan_error(c, 435, "Block comment not closed at the end of the file.");
    }
}

// Skips white space and comments. A NUL byte outside a string literal stops the compile at its
// line, wherever it stands: text handed on as a C string would end there.
void skip_whitespace(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    enum { kBetween = 1, kSlash, kLineComment } state = kBetween;
    while (i < slen) {
        const char32_t ch = s[i];
        if (ch == 0 && state != kSlash)
            input_error2(c, 437, c.scan.gcurrent_filename2, "A source file cannot hold a NUL byte.");
        switch (state) {
        case kBetween:
            if (ch == '/') state = kSlash;
            else if (!is_white_space(ch)) return;
            break;
        case kSlash:
            if (ch == '/') {
                state = kLineComment;
            } else if (ch == '*') {
                --i;
                skip_block_comment(c, s, slen, i);
                state = kBetween;
                continue;
            } else {
                --i;  // the "/" is an operator; the character after it is read again
                return;
            }
            break;
        case kLineComment:
            if (ch == '\n') state = kBetween;
            break;
        }
        if (ch == '\n') process_newline(c);
        ++i;
    }
}

void set_token(Compile &c, TokenCode tok, const std::u32string &s, std::int64_t from,
               std::int64_t to) {
    c.scan.gcurr_tok = tok;
    c.scan.gcurr_token_text = utf8_of(s, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

bool text_at(const std::u32string &s, std::int64_t slen, std::int64_t i, std::string_view word) {
    if (i + static_cast<std::int64_t>(word.size()) > slen) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (s[i + k] != static_cast<unsigned char>(word[k])) return false;
    return true;
}

// "#if", "#else", "#end", "#set": each must be followed by a separator or the end of the text.
void read_directive(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    struct Directive {
        std::string_view text;
        TokenCode tok;
        const char *message;
    };
    static constexpr Directive kDirectives[] = {
        {"#if", norv::TOK_HASH_IF, "'#' command not recognised (2)."},
        {"#else", norv::TOK_HASH_ELSE, "'#' command not recognised (5)."},
        {"#end", norv::TOK_HASH_END, "'#' command not recognised (3)."},
        {"#set", norv::TOK_HASH_SET, "'#' command not recognised (3)."},
    };
    const char *message = "'#' command not recognised (4).";
    std::int64_t shown = 6;
    for (const Directive &d : kDirectives) {
        if (!text_at(s, slen, i, d.text)) continue;
        const std::int64_t end = i + static_cast<std::int64_t>(d.text.size());
        if (end == slen || ends_name(s[end])) {
            set_token(c, d.tok, s, i, end);
            i = end;
            return;
        }
        message = d.message;
        shown = static_cast<std::int64_t>(d.text.size()) + 1;
        break;
    }
    print_held_reports(c.scan, INT64_MAX);
    print_line(std::string(message) + utf8_of(s, i, std::min(slen, i + shown)));
    print_line("<br>");
    c.scan.gerror_occured = true;
    fatal_exit();
}

// The operators, preferring the two-character forms; false when c starts none.
bool read_operator(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    TokenCode tok = -1;
    switch (s[i]) {
    case ',': tok = norv::TOK_COMMA; break;
    case '(': tok = norv::TOK_LPARENTHESIS; break;
    case ')': tok = norv::TOK_RPARENTHESIS; break;
    case '{': tok = norv::TOK_LBRACE; break;
    case '}': tok = norv::TOK_RBRACE; break;
    case '[': tok = norv::TOK_LBRACKET; break;
    case ']': tok = norv::TOK_RBRACKET; break;
    case ';': tok = norv::TOK_SEMICOLON; break;
    case '.': tok = norv::TOK_DOT; break;
    case ':': tok = norv::TOK_COLON; break;
    case '^': tok = norv::TOK_POW; break;
    default: break;
    }
    if (tok >= 0) {
        set_token(c, tok, s, i, i + 1);
        ++i;
        return true;
    }
    struct Pair {
        char first, second;
        TokenCode tok;
    };
    // Two-character forms first, then the one-character fallbacks (second == 0).
    static constexpr Pair kPairs[] = {
        {'!', '=', norv::TOK_NE},          {'=', '=', norv::TOK_EQ},
        {'=', 0, norv::TOK_ASSIGN},        {'&', '=', norv::TOK_ASSIGN_STRCONCAT},
        {'&', 0, norv::TOK_ADDR_STRCONCAT}, {'<', '=', norv::TOK_LE},
        {'<', '<', norv::TOK_OPEN_HASH},   {'<', 0, norv::TOK_LT},
        {'>', '=', norv::TOK_GE},          {'>', '>', norv::TOK_CLOSE_HASH},
        {'>', 0, norv::TOK_GT},            {'+', '+', norv::TOK_INC},
        {'+', '=', norv::TOK_ASSIGN_INC},  {'+', 0, norv::TOK_PLUS},
        {'-', '-', norv::TOK_DEC},         {'-', '=', norv::TOK_ASSIGN_DEC},
        {'-', 0, norv::TOK_SUBTRACT_MINUS}, {'*', '=', norv::TOK_ASSIGN_MULT},
        {'*', 0, norv::TOK_MULT},          {'/', '=', norv::TOK_ASSIGN_DIV},
        {'/', 0, norv::TOK_DIV},
    };
    const char32_t next = i + 1 < slen ? s[i + 1] : 0;
    for (const Pair &p : kPairs) {
        if (s[i] != static_cast<char32_t>(p.first)) continue;
        if (p.second != 0 && next != static_cast<char32_t>(p.second)) continue;
        const std::int64_t len = p.second != 0 ? 2 : 1;
        set_token(c, p.tok, s, i, i + len);
        i += len;
        return true;
    }
    return false;
}

int hex_value(char32_t ch) {
    if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
    if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
    return -1;
}

// The backslash escape at s[k] of a string literal, copied into the C text `out` so that C reads
// what it means; returns the position after it. The escapes both tools read alike (\\ \" \n \r
// \t) stay, and so do C's other escapes where C can hold what they give (\x41 is "A" compiled and
// four characters interpreted). A backslash before anything else is itself, as interpreted, and
// the character after it is read as usual. An escape that gives a NUL byte would end the C text
// there, and one that C cannot read would fail the build: both are refused at their line.
std::int64_t copy_escape(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t k, std::string &out) {
    const char32_t e = s[k + 1];
    const auto refuse = [&](std::int64_t end) {
        scan_error(c, 439, "The escape '" + utf8_of(s, k, end) + "' in a string literal means nothing in C.");
        return end;
    };
    if (e == '0' || (e >= '1' && e <= '7')) {
        std::int64_t end = k + 1;
        unsigned value = 0;
        while (end < slen && end < k + 4 && s[end] >= '0' && s[end] <= '7') value = value * 8 + (s[end++] - '0');
        if (value == 0) scan_error(c, 437, "A string literal cannot hold a NUL byte.");
        else if (value > 0xFF) return refuse(end);
        out += utf8_of(s, k, end);
        return end;
    }
    if (e == 'x' || e == 'u' || e == 'U') {
        // C reads every hexadecimal digit after \x, and exactly 4 or 8 after \u and \U.
        const std::int64_t most = e == 'x' ? slen : e == 'u' ? 4 : 8;
        std::int64_t end = k + 2;
        std::uint32_t value = 0;
        bool too_large = false;
        while (end < slen && end - (k + 2) < most && hex_value(s[end]) >= 0) {
            too_large |= value > 0xFFFFFF;
            value = value * 16 + static_cast<std::uint32_t>(hex_value(s[end++]));
        }
        const std::int64_t digits = end - (k + 2);
        if (e == 'x') {
            if (digits == 0 || too_large || value > 0xFF) return refuse(end);
            if (value == 0) scan_error(c, 437, "A string literal cannot hold a NUL byte.");
        } else {
            // A character C takes by its number: not one of the basic set, nor a surrogate, nor beyond Unicode.
            const bool basic = value < 0xA0 && value != '$' && value != '@' && value != '`';
            if (digits < most || basic || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return refuse(end);
        }
        out += utf8_of(s, k, end);
        return end;
    }
    switch (e) {
    case '\\': case '"': case '\'': case '?': case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v':
        out += '\\';
        append_utf8(out, e);
        return k + 2;
    default:
        out += "\\\\";
        return k + 1;
    }
}

// The literal's text, between the quotes, as the body of a C string literal: a line end, carriage
// return or tab becomes its two-character escape, so that a literal written over several lines
// keeps its line ends inside one C string, and each escape is copied as C must read it.
void read_string_literal(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    std::string text;
    const std::int64_t start = i + 1;
    std::int64_t k = start;
    while (k < slen && s[k] != '"') {
        if (s[k] == '\\' && k + 1 < slen) {
            k = copy_escape(c, s, slen, k, text);
            continue;
        }
        switch (s[k]) {
        case '\n': process_newline(c); text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        // The generated C string would end at it, cutting the text.
        case 0: scan_error(c, 437, "A string literal cannot hold a NUL byte."); [[fallthrough]];
        default: append_utf8(text, s[k]);
        }
        ++k;
    }
    if (k >= slen) {
        c.scan.text_left_open = true;
        scan_error(c, 434, "String literal not closed at the end of the file.");
        i = slen;
    } else {
        i = k + 1;
    }
    const std::int64_t number = add_string_constant(c, text);
    // Reports take the literal as written, where a lone backslash is doubled for C.
    std::string written;
    for (std::int64_t w = start; w < k; ++w) {
        if (s[w] == '\n') written += "\\n";
        else if (s[w] == '\r') written += "\\r";
        else if (s[w] == '\t') written += "\\t";
        else append_utf8(written, s[w]);
    }
    c.scan.last_literal_written = written != text ? std::move(written) : std::string();
    c.scan.last_literal_start = start;
    c.scan.last_literal_end = k;
    c.scan.gcurr_tok = norv::TOK_STRING_CONSTANT;
    c.scan.gcurr_token_text = std::to_string(number);
}

// "0x" with hexadecimal digits (capitals only) or "0b" with binary digits: the value in decimal.
void read_prefixed_number(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i,
                          unsigned base) {
    std::uint64_t value = 0;
    bool too_large = false;  // more than 64 bits
    const std::int64_t start = i;
    i += 2;
    for (; i < slen; ++i) {
        const char32_t ch = s[i];
        const bool ok = base == 16 ? is_hex_digit(ch) : (ch == '0' || ch == '1');
        if (!ok) break;
        if (value > (UINT64_MAX - (base - 1)) / base) too_large = true;
        value = value * base + (ch <= '9' ? ch - '0' : ch - 'A' + 10);
    }
    // Hexadecimal digits are capitals only: a letter straight after the run ("0x1f", "0xff")
    // would otherwise be read as a type suffix and silently give another number.
    std::int64_t end = i;
    if (base == 16)
        while (end < slen && is_word_char(s[end])) ++end;
    if (too_large || end > i)
        input_error2(c, 102, c.scan.gcurrent_filename2, "Invalid numeric literal: '" + utf8_of(s, start, end) + "'");
    c.scan.gcurr_tok = norv::TOK_NUMBER;
    c.scan.gcurr_token_text = std::to_string(static_cast<std::int64_t>(value));
}

void read_date_time_literal(Compile &c, const std::u32string &s, std::int64_t slen,
                            std::int64_t &i) {
    const std::int64_t start = i + 1;
    std::int64_t end = start;
    while (end < slen && s[end] != '\'') ++end;
    // A NUL byte between the quotes is one in the source file, whatever the literal's length.
    if (std::find(s.begin() + start, s.begin() + end, char32_t{0}) != s.begin() + end)
        input_error2(c, 437, c.scan.gcurrent_filename2, "A source file cannot hold a NUL byte.");
    const std::string text = utf8_of(s, start, end);
    const std::int64_t n = end - start;
    TokenCode tok = 0;
    if (n == 10 && norv::core::check_date(text, "yyyy-mm-dd") == norv::core::DateCheck::Valid)
        tok = norv::TOK_DATE_CONSTANT;
    else if (n == 8 && norv::core::time_valid(text))
        tok = norv::TOK_TIME_CONSTANT;
    else if (n == 19 && norv::core::datetime_valid(text))
        tok = norv::TOK_DATETIME_CONSTANT;
    else if (n == 10)
        input_error2(c, 142, c.scan.gcurrent_filename2, "Invalid date format: " + text);
    else if (n == 8)
        input_error2(c, 143, c.scan.gcurrent_filename2, "Invalid time format: " + text);
    else if (n == 19)
        input_error2(c, 144, c.scan.gcurrent_filename2, "Invalid datetime format: " + text);
    else
        input_error2(c, 101, c.scan.gcurrent_filename2,
                     "Single quotes should only be used for date and time constants, Expected a "
                     "date 'YYYY-MM-DD', time 'HH:MM:SS' or datetime 'YYYY-MM-DD HH:MM:SS': " +
                         text);
    i = end < slen ? end + 1 : slen;
    c.scan.gcurr_tok = tok;
    c.scan.gcurr_token_text = std::to_string(add_string_constant(c, text));
}

// A word: a boolean constant, a keyword, or a name transliterated into a C identifier.
void read_word(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    std::int64_t end = i;
    // A NUL byte ends the word; it is refused as the next token is sought.
    while (end < slen && !ends_name(s[end]) && s[end] != 0) ++end;
    bool illegal = false;
    if (end == i) {
        // A separator that no operator claims ("!" without "="): reported, then passed on alone.
        print_line("Illegal character: " + utf8_of(s, i, i + 1));
        c.scan.gerror_occured = true;
        illegal = true;
        end = i + 1;
    }
    std::string word = utf8_of(s, i, end);
    i = end;
    ScanState &st = c.scan;
    if (word == st.token_text_true || word == st.token_text_false ||
        word == st.token_text_true_uppercase || word == st.token_text_false_uppercase) {
        st.gcurr_tok = norv::TOK_BOOLEAN_CONSTANT;
        st.gcurr_token_text = std::move(word);
        return;
    }
    if (auto kw = st.gbst_keywords.find(word); kw != st.gbst_keywords.end()) {
        st.gcurr_tok = kw->second;
        st.gcurr_token_text = std::move(word);
        return;
    }
    st.gcurr_tok = norv::TOK_NAME;
    // The spelling keeps every two names apart in C, across modules too.
    st.gcurr_token_text = norv::c_spelling(word);
    // Every name becomes part of a C identifier; ASCII marks such as "#", "'", "$" or "@" would
    // make the generated C invalid.
    if (!illegal && !norv::is_identifier_text(st.gcurr_token_text))
        scan_error(c, 436, "The name '" + word + "' cannot be used: names are made of letters, digits and '_'.");
}

void read_decimal_number(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    std::int64_t end = i;
    while (end < slen && norv::lexical::is_decimal_number_char(s[end])) ++end;
    std::string run = utf8_of(s, i, end);
    if (!norv::core::number_literal_is_valid(run))
        input_error2(c, 102, c.scan.gcurrent_filename2, "Invalid numeric literal: '" + run + "'");
    c.scan.gcurr_tok = norv::TOK_NUMBER;
    c.scan.gcurr_token_text = std::move(run);
    i = end;
}

}  // namespace

void next_token3(Compile &c, const std::u32string &s, std::int64_t slen, std::int64_t &i) {
    if (i >= slen) {
        c.scan.gcurr_tok = norv::TOK_EOF;
        return;
    }
    skip_whitespace(c, s, slen, i);
    c.scan.gcurr_token_text.clear();
    if (i >= slen) {
        c.scan.gcurr_tok = norv::TOK_EOF;
        return;
    }
    const char32_t ch = s[i];
    if (ch == '#') read_directive(c, s, slen, i);
    else if (read_operator(c, s, slen, i)) return;
    else if (ch == '"') read_string_literal(c, s, slen, i);
    else if (ch == '0' && i + 1 < slen && s[i + 1] == 'x') read_prefixed_number(c, s, slen, i, 16);
    else if (ch == '0' && i + 1 < slen && s[i + 1] == 'b') read_prefixed_number(c, s, slen, i, 2);
    else if (ch == '\'') read_date_time_literal(c, s, slen, i);
    else if (!is_digit(ch)) read_word(c, s, slen, i);
    else read_decimal_number(c, s, slen, i);
}

std::string utf8_of(const std::u32string &text, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve(to - from);
    for (std::size_t k = from; k < to; ++k) append_utf8(out, text[k]);
    return out;
}

bool load_source_text(const std::string &path, std::u32string &text) {
    std::string bytes;
    if (!norv::files::read_contents(path.c_str(), bytes)) return false;
    text.clear();
    text.reserve(bytes.size());
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t k = 0; k < n;) {
        const unsigned char lead = b[k];
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool ok = extra >= 0 && k + extra < n;
        for (int e = 1; ok && e <= extra; ++e) {
            ok = (b[k + e] & 0xC0) == 0x80;
            cp = (cp << 6) | (b[k + e] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are kept as raw bytes too, so
        // that every file round-trips byte for byte.
        if (ok && extra > 0) {
            static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (!ok) {
            text.push_back(kRawByteBase + lead);
            ++k;
        } else {
            text.push_back(cp);
            k += static_cast<std::size_t>(extra) + 1;
        }
    }
    return true;
}

void update_source_file_id_text(Compile &c) {
    c.scan.gsource_file_id_txt = "File: " + c.scan.gcurrent_filename2 +
                                 ": Line number: " + std::to_string(c.scan.gcurrent_line_number2);
}

std::int64_t add_string_constant(Compile &c, std::string_view text) {
    ScanState &st = c.scan;
    // The table grows by 30% whenever a literal is read while it is full, known or not.
    if (st.gnum_string_constants >= st.max_string_constants) {
        st.max_string_constants = std::max(st.max_string_constants + 1, st.max_string_constants * 13 / 10);
        st.gstring_constants.resize(static_cast<std::size_t>(st.max_string_constants));
    }
    if (text.empty()) return 0;
    auto [it, inserted] = st.gbst_string_constants.try_emplace(std::string(text), st.gnum_string_constants);
    if (inserted) {
        StringConstant &entry = st.gstring_constants[static_cast<std::size_t>(st.gnum_string_constants)];
        entry.str_value = it->first;
        entry.string_number = st.gnum_string_constants++;
    }
    return it->second;
}

// An octal or hexadecimal escape at the end of the first text would take the digits that start
// the second ("\\x4" and "1" are not "\\x41"): it is written as three octal digits instead,
// which nothing after them extends.
std::string join_string_constant_texts(std::string left, std::string_view right) {
    std::size_t start = std::string::npos, k = 0;
    bool open_ended = false;  // the escape that ends at k could take more digits
    const auto octal = [](char ch) { return ch >= '0' && ch <= '7'; };
    while (k < left.size()) {
        if (left[k] != '\\' || k + 1 == left.size()) {
            ++k;
            continue;
        }
        start = k;
        if (octal(left[k + 1])) {
            ++k;
            while (k < left.size() && k < start + 4 && octal(left[k])) ++k;
            open_ended = k < start + 4;
        } else if (left[k + 1] == 'x') {
            k += 2;
            while (k < left.size() && hex_value(static_cast<unsigned char>(left[k])) >= 0) ++k;
            open_ended = true;
        } else {
            k += 2;
            open_ended = false;
        }
        if (k == left.size()) break;
        start = std::string::npos;
    }
    const bool extended = start != std::string::npos && open_ended && !right.empty() &&
                          (left[start + 1] == 'x' ? hex_value(static_cast<unsigned char>(right[0])) >= 0 : octal(right[0]));
    if (extended) {
        const bool hex = left[start + 1] == 'x';
        unsigned value = 0;
        for (std::size_t d = start + (hex ? 2 : 1); d < left.size(); ++d)
            value = value * (hex ? 16 : 8) + static_cast<unsigned>(hex_value(static_cast<unsigned char>(left[d])));
        if (value <= 0xFF) {
            char three[5];
            std::snprintf(three, sizeof three, "\\%03o", value);
            left.replace(start, std::string::npos, three);
        }
    }
    left.append(right);
    return left;
}

std::string last_literal_as_read(const Compile &c) {
    const ScanState &st = c.scan;
    const std::u32string &s = st.input_files[static_cast<std::size_t>(st.curr_filenumber)].text;
    std::string out;
    for (std::int64_t k = st.last_literal_start; k < st.last_literal_end; ++k) {
        const char32_t next = k + 1 < st.last_literal_end ? s[k + 1] : 0;
        if (s[k] == '\\' && (next == '\\' || next == '"' || next == 'n' || next == 'r' || next == 't')) {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : static_cast<char>(next);
            ++k;
        } else {
            append_utf8(out, s[k]);
        }
    }
    return out;
}

const std::string &string_constant_text(const Compile &c, std::int64_t number) {
    return c.scan.gstring_constants.at(static_cast<std::size_t>(number)).str_value;
}

}  // namespace norvc
