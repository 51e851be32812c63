// The interpreter's lexer: one token at a time from the text of the file being scanned.
// White space and nested comments, line counting and line texts, the '#' words, operators,
// string / date / time / datetime literals, decimal, hexadecimal and binary numbers, names
// and keywords; malformed literals end the process with an input error.
#include <cstring>
#include <string_view>

#include "dates.h"
#include "errors.h"
#include "front.h"
#include "lexical.h"
#include "numtext.h"

namespace norvi {

using namespace norv;

namespace {

// The characters that end a name or a '#' word, as a table: the lexer asks for every
// character of every name. A '#' ends a name here, where it starts a directive.
struct t_separations {
    bool is[256] = {};
    constexpr t_separations() {
        for (int c = 0; c < 128; c++) is[c] = lexical::ends_name(static_cast<char32_t>(c)) || c == '#';
    }
};
constexpr t_separations separations;

bool is_separation(char c) { return separations.is[static_cast<unsigned char>(c)]; }

// The bytes a name goes on with: all but the separations and '\0', which ends the text (a
// std::string's text is followed by one), so that the name loop needs no length test.
struct t_name_bytes {
    bool in[256] = {};
    constexpr t_name_bytes() {
        for (int c = 1; c < 256; c++) in[c] = !t_separations().is[c];
    }
};
constexpr t_name_bytes name_bytes;

// Blanks between tokens: space, tab and carriage return.
struct t_blanks {
    bool in[256] = {};
    constexpr t_blanks() { in[int{' '}] = in[int{'\t'}] = in[int{'\r'}] = true; }
};
constexpr t_blanks blanks;

// The bytes that start a name and nothing else.
struct t_name_starts {
    bool in[256] = {};
    constexpr t_name_starts() {
        for (int c = 0; c < 256; c++) in[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
};
constexpr t_name_starts name_starts;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

void t_front::record_line(int file, int line, std::string text) {
    if (!keep_source_lines) return;
    auto& files = rd->ginput_text;
    if (static_cast<int>(files.size()) <= file) files.resize(file + 1);
    auto& lines = files[file];
    if (static_cast<int>(lines.size()) <= line) lines.resize(line + 1);
    lines[line] = std::move(text);
}

// Called for every newline the lexer passes (lv.pos on the newline); moves past it.
void t_front::process_newline(t_scan_level& lv) {
    if (keep_source_lines)
        record_line(lv.file, lv.line,
                    lv.pos == lv.start_of_line_pos
                        ? std::string()
                        : lv.text->substr(lv.start_of_line_pos, lv.pos + 1 - lv.start_of_line_pos));
    lv.pos++;
    lv.start_of_line_pos = lv.pos;
    lv.line++;
}

// White space, line comments and nested block comments; stops on the first token character.
void t_front::skip_whitespace(t_scan_level& lv) {
    const std::string& s = *lv.text;
    size_t pos = lv.pos;
    while (pos < s.size()) {
        char c = s[pos];
        if (c == ' ' || c == '\t' || c == '\r') {
            pos++;
            continue;
        }
        if (c != '\n' && c != '/') break;
        lv.pos = pos;
        if (c == '\n')
            process_newline(lv);
        else if (!skip_comment(lv))
            return;
        pos = lv.pos;
    }
    lv.pos = pos;
}

// From the '/' at lv.pos: a line comment, to after its newline, or a block comment, in which
// "/*" opens and "*/" closes one more level, to after its last "*/". False, with lv.pos
// unchanged, when the '/' starts a token. A '/' that ends the text is skipped.
bool t_front::skip_comment(t_scan_level& lv) {
    const std::string& s = *lv.text;
    auto advance = [&] {
        if (s[lv.pos] == '\n')
            process_newline(lv);
        else if (s[lv.pos] == '\0')
            refuse_nul_byte(lv);
        else
            lv.pos++;
    };
    if (lv.pos + 1 >= s.size()) {
        lv.pos = s.size();
        return true;
    }
    char next = s[lv.pos + 1];
    if (next != '/' && next != '*') return false;
    lv.pos += 2;
    if (next == '/') {
        while (lv.pos < s.size()) {
            bool end = s[lv.pos] == '\n';
            advance();
            if (end) break;
        }
        return true;
    }
    bool closed = false;
    const size_t end = lexical::block_comment_end(s, lv.pos - 2, closed);
    while (lv.pos < end) advance();
    if (!closed) input_error(435, gcurrent_filename2, lv.line, "Block comment not closed at the end of the file.");
    return true;
}

// A NUL byte outside a string literal: the text is read as a C string further on, which would end
// there and drop the rest of the file.
void t_front::refuse_nul_byte(const t_scan_level& lv) {
    input_error(437, gcurrent_filename2, lv.line, "A source file cannot hold a NUL byte.");
}

void t_front::input_error(int error_number, const std::string& file, int line, const std::string& text) {
    gerror_occured = true;
    ni_print("Error number: " + std::to_string(error_number) + ": Line " + std::to_string(line) + ": " + file + ": " +
             text);
    ni_print("<br>");
    glast_error_line = line;
    fe_fatal("");
}

// The scan trace, the spellings that stand for another type keyword, and the check of a number.
void t_front::finish_token(t_scan_level& lv) {
    if (lex_tok == TOK_DOUBLE && lex_text == "number") lex_text = "double";
    if (gshow_scan_trace) ni_print("Scan: " + std::to_string(lex_tok) + ": '" + std::string(lex_text) + "'          <br>");
    if (lex_tok == TOK_FLOAT || lex_tok == TOK_LONG_DOUBLE || lex_tok == TOK_BYTE || lex_tok == TOK_SHORT_INT ||
        lex_tok == TOK_MEDIUM_INT)
        lex_c_bytes = static_cast<unsigned char>(layout::keyword_bytes(lex_tok));
    if (lex_tok == TOK_FLOAT || lex_tok == TOK_LONG_DOUBLE) {
        lex_tok = TOK_DOUBLE;
        lex_text = token_text_double;
    } else if (lex_tok == TOK_BYTE || lex_tok == TOK_SHORT_INT || lex_tok == TOK_MEDIUM_INT) {
        lex_tok = TOK_INT;
        lex_text = token_text_int;
    }
    if (lex_tok == TOK_NUMBER) {
        if (!core::number_literal_is_valid(lex_text))
            input_error(102, gcurrent_filename2, lv.line, "Invalid numeric literal: '" + std::string(lex_text) + "'");
    }
}

namespace {

struct t_op {
    int tok;
    size_t length;
};

// The operator that starts with c (n is the character after it): its token and its length,
// or a length of 0. A two-character form wins over its one-character prefix.
t_op operator_at(char c, char n) {
    switch (c) {
        case '!': return n == '=' ? t_op{2, 2} : t_op{0, 0};
        case '=': return n == '=' ? t_op{1, 2} : t_op{18, 1};
        case '&': return n == '=' ? t_op{59, 2} : t_op{30, 1};
        case '<': return n == '=' ? t_op{4, 2} : n == '<' ? t_op{81, 2} : t_op{3, 1};
        case '>': return n == '=' ? t_op{6, 2} : n == '>' ? t_op{82, 2} : t_op{5, 1};
        case '+': return n == '+' ? t_op{54, 2} : n == '=' ? t_op{57, 2} : t_op{7, 1};
        case '-': return n == '-' ? t_op{55, 2} : n == '=' ? t_op{58, 2} : t_op{8, 1};
        case '*': return n == '=' ? t_op{63, 2} : t_op{9, 1};
        case '/': return n == '=' ? t_op{64, 2} : t_op{10, 1};
        default: return {0, 0};
    }
}

// The token of a one-character punctuation mark, or 0.
int single_at(char c) {
    switch (c) {
        case ',': return 17;
        case '(': return 13;
        case ')': return 14;
        case '{': return 15;
        case '}': return 16;
        case '[': return 32;
        case ']': return 33;
        case ';': return 27;
        case '.': return 62;
        case ':': return 80;
        case '^': return 29;
        default: return 0;
    }
}

}  // namespace

void t_front::lex_token(t_scan_level& lv) {
    const char* p = lv.text->data();
    const size_t n = lv.text->size();
    lex_tok = TOK_EOF;
    lex_text = {};
    // Blanks in a tight loop; a newline only counts when no line text is kept. Comments and
    // kept lines go the long way.
    // The '\0' after the text stops the blank loop; no other stop is past the end.
    size_t i = lv.pos;
    for (;;) {
        while (blanks.in[static_cast<unsigned char>(p[i])]) i++;
        char c = p[i];
        if (c == '\n' && !keep_source_lines) {
            lv.line++;
            lv.start_of_line_pos = ++i;
            continue;
        }
        if ((c == '\n' || c == '/') && i < n) {
            lv.pos = i;
            skip_whitespace(lv);
            i = lv.pos;
        }
        break;
    }
    lv.pos = i;
    if (i < n && p[i] == '\0') refuse_nul_byte(lv);
    if (i >= n) return;
    // Most tokens are names: a letter or '_' starts nothing else.
    if (name_starts.in[static_cast<unsigned char>(p[i])])
        lex_name(lv, i);
    else
        lex_other(lv, i);
}

// A token that starts with other than a letter or '_' at s[i].
void t_front::lex_other(t_scan_level& lv, size_t i) {
    const std::string& s = *lv.text;
    char c = s[i];
    auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };

    if (c == '#') {
        struct t_word {
            const char* word;
            int tok;
            const char* code;
        };
        static const t_word words[] = {{"#if", TOK_HASH_IF, "2"}, {"#end", TOK_HASH_END, "3"},
                                       {"#else", TOK_HASH_ELSE, "5"}, {"#set", TOK_HASH_SET, "3"}};
        for (const t_word& w : words) {
            size_t n = std::strlen(w.word);
            if (s.compare(i, n, w.word) != 0) continue;
            if (i + n < s.size() && !is_separation(s[i + n]))
                fe_fatal(std::string("'#' command not recognised (") + w.code + ")." + s.substr(i, n + 1));
            lex_tok = w.tok;
            lex_text = w.word;
            lv.pos = i + n;
            return;
        }
        fe_fatal("'#' command not recognised (4): " + s.substr(i, 10));
    }
    if (int single = single_at(c); single != 0) {
        lex_tok = single;
        lex_text = std::string_view(s).substr(i, 1);
        lv.pos = i + 1;
        return;
    }
    if (t_op op = operator_at(c, at(i + 1)); op.length != 0) {
        lex_tok = op.tok;
        lex_text = std::string_view(s).substr(i, op.length);
        lv.pos = i + op.length;
        return;
    }
    if (c == '"') {
        size_t k = i + 1;
        while (k < s.size() && s[k] != '"') {
            if (s[k] == '\\' && (at(k + 1) == '\\' || at(k + 1) == '"')) {
                k += 2;
                continue;
            }
            if (s[k] == '\n') {
                lv.pos = k;
                process_newline(lv);
                k = lv.pos;
                continue;
            }
            // A text ends at a NUL byte wherever it is handed on as a C string.
            if (s[k] == '\0' && k < s.size())
                input_error(437, gcurrent_filename2, lv.line, "A string literal cannot hold a NUL byte.");
            k++;
        }
        if (k >= s.size()) input_error(434, gcurrent_filename2, lv.line, "String literal not closed at the end of the file.");
        std::string_view raw = std::string_view(s).substr(i + 1, k - i - 1);
        lv.pos = k + 1;
        lex_tok = TOK_STRING_CONSTANT;
        lex_text = raw;
        size_t escape = raw.find('\\');
        if (escape == std::string_view::npos) return;
        // Escapes: \n \r \t \" \\; any other backslash stays as written.
        lex_buffer.assign(raw, 0, escape);
        for (size_t p = escape; p < raw.size(); p++) {
            if (raw[p] == '\\' && p + 1 < raw.size()) {
                char e = raw[p + 1];
                const char* from = "nrt\"\\";
                const char* to = "\n\r\t\"\\";
                if (const char* q = std::strchr(from, e); q != nullptr && e != '\0') {
                    lex_buffer += to[q - from];
                    p++;
                    continue;
                }
            }
            lex_buffer += raw[p];
        }
        lex_text = lex_buffer;
        return;
    }
    if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'b')) {
        bool hex = at(i + 1) == 'x';
        size_t k = i + 2;
        uint64_t value = 0;
        bool too_large = false;
        while (k < s.size() && (hex ? is_hex_digit(s[k]) : (s[k] == '0' || s[k] == '1'))) {
            unsigned digit = hex ? (s[k] <= '9' ? s[k] - '0' : s[k] - 'A' + 10) : s[k] - '0';
            unsigned bits = hex ? 4 : 1;
            if (value >> (64 - bits) != 0) too_large = true;
            value = (value << bits) | digit;
            k++;
        }
        lv.pos = k;
        // Hexadecimal digits are capitals only: a letter straight after the run ("0x1f", "0xff")
        // would otherwise be read as a type suffix and silently give another number.
        size_t end = k;
        if (hex)
            while (end < s.size() && (name_starts.in[static_cast<unsigned char>(s[end])] || (s[end] >= '0' && s[end] <= '9')))
                end++;
        if (too_large || end > k)
            input_error(102, gcurrent_filename2, lv.line, "Invalid numeric literal: '" + s.substr(i, end - i) + "'");
        lex_tok = TOK_NUMBER;
        lex_buffer = std::to_string(static_cast<int64_t>(value));
        lex_text = lex_buffer;
        return;
    }
    if (c == '\'') {
        size_t k = i + 1;
        while (k < s.size() && s[k] != '\'') k++;
        // A NUL byte between the quotes is one in the source file, whatever the literal's length.
        if (std::memchr(s.data() + i + 1, '\0', k - i - 1) != nullptr) refuse_nul_byte(lv);
        std::string text = s.substr(i + 1, k - i - 1);
        std::string stop = k < s.size() ? std::string(1, s[k]) : std::string();
        lv.pos = k < s.size() ? k + 1 : s.size();
        lex_text = std::string_view(s).substr(i + 1, k - i - 1);
        if (text.size() == 10) {
            if (!core::date_valid(text, core::DateLayout::YmdDash))
                input_error(142, gcurrent_filename2, lv.line, "Invalid date format: " + text);
            lex_tok = TOK_DATE_CONSTANT;
        } else if (text.size() == 8) {
            if (!core::time_valid(text)) input_error(143, gcurrent_filename2, lv.line, "Invalid time format: " + text);
            lex_tok = TOK_TIME_CONSTANT;
        } else if (text.size() == 19) {
            if (!core::datetime_valid(text))
                input_error(144, gcurrent_filename2, lv.line, "Invalid datetime format: " + text);
            lex_tok = TOK_DATETIME_CONSTANT;
        } else {
            input_error(101, gcurrent_filename2, lv.line,
                        "Single quotes should only be used for date and time constants, Expected a date "
                        "'YYYY-MM-DD', time 'HH:MM:SS' or datetime 'YYYY-MM-DD HH:MM:SS': " + stop);
        }
        return;
    }
    if (c >= '0' && c <= '9') {
        size_t k = i;
        while (k < s.size() && lexical::is_decimal_number_char(static_cast<unsigned char>(s[k]))) k++;
        lex_tok = TOK_NUMBER;
        lex_text = std::string_view(s).substr(i, k - i);
        lv.pos = k;
        return;
    }
    lex_name(lv, i);
}

// A name or keyword from s[i] to the next separation (one character when s[i] is one).
void t_front::lex_name(t_scan_level& lv, size_t i) {
    const std::string& s = *lv.text;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t k = i;
    // A NUL byte ends the name, and the text with it.
    while (name_bytes.in[p[k]]) k++;
    if (k == i) {
        ni_print(std::string("Illegal character: ") + s[i]);
        k = i + 1;
    }
    lex_text = std::string_view(s.data() + i, k - i);
    lv.pos = k;
    // Every spelling of true and false is a keyword of the language file, so a name that is
    // no keyword is neither.
    const int* keyword = may_be_keyword(lex_text) ? keyword_tokens.find(lex_text) : nullptr;
    if (keyword == nullptr) {
        lex_tok = TOK_NAME;
        return;
    }
    if (same_text(lex_text, token_text_true) || same_text(lex_text, token_text_true_uppercase) ||
        same_text(lex_text, token_text_false) || same_text(lex_text, token_text_false_uppercase)) {
        lex_tok = TOK_BOOLEAN_CONSTANT;
        return;
    }
    lex_tok = *keyword;
}

}  // namespace norvi
