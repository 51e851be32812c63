// norv_translate_keywords: rewrites a Norv source from one keyword-language file's spellings into
// another's, so that the library written with English keywords also serves programs in French.
//
//   norv_translate_keywords <from.norvlanguage> <to.norvlanguage> <input> <output>
//
// The source is split as the scanners split it (comments, string and date literals, directives,
// numbers, operators and words); only words that are keywords of the first file change, each to
// the second file's keyword of the same code. Everything else is copied byte for byte, but for a
// blank set before a keyword that the scanners would otherwise read into the number before it. A
// name that is a keyword of the second file would change meaning there, so it stops the
// translation; so does a keyword file that both tools would refuse.
#include "keyword_file.h"
#include "lexical.h"
#include "machine_limits.h"
#include "open_file.h"
#include "whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Keywords {
    std::map<std::string, std::int64_t> code_of;  // keyword text -> code
    std::map<std::int64_t, std::string> text_of;  // code -> keyword text, the later line's of two
};

struct Translation {
    const Keywords &from;
    const Keywords &to;
    std::string to_name;  // the target file's name, for messages
    std::string input_name;
    const std::string &in;
    std::size_t i = 0;
    int line = 1;
    // The last number copied: where it starts and ends in the input.
    std::size_t number_start = 0;
    std::size_t number_end = std::string::npos;
    std::string out{};
    std::string error{};  // the first problem met; the output is not written then
};

const std::string kCommandLine = "norv_translate_keywords <from.norvlanguage> <to.norvlanguage> <input> <output>";
// What a report of a keyword file that cannot be opened ends with: the translator takes its two
// keyword files as its first two arguments.
const std::string kKeywordFilesNaming = "The keyword files are the first two arguments: " + kCommandLine + ".";

// Reads a keyword file as both tools read it, and refuses it as they do (see load_keyword_file):
// a word or code of two meanings, or a word that is no name, would have the translation change
// or drop program text. Gives the report, or "" when the file can be used.
std::string load_keywords(const std::string &path, Keywords &k, norv::files::Kept &files_read) {
    std::vector<norv::KeywordLine> lines;
    struct stat file {};
    std::string problem = norv::load_keyword_file(path, lines, kKeywordFilesNaming, &file);
    files_read.inputs.push_back(norv::files::FileIdentity{file.st_dev, file.st_ino});
    for (const norv::KeywordLine &l : lines) {
        k.code_of[l.keyword] = l.code;
        k.text_of[l.code] = l.keyword;
    }
    return problem;
}

// The characters that end a word: those of both scanners, and "#", where the interpreter reads a
// directive (the compiler refuses a name that holds one, so it is no program there either way).
bool ends_word(char ch) { return norv::lexical::ends_name(static_cast<unsigned char>(ch)) || ch == '#'; }

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool is_ascii_word_char(char ch) {
    return is_digit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

// Copies in[i..end) and counts the line ends in it.
void copy_to(Translation &t, std::size_t end) {
    for (; t.i < end; ++t.i) {
        if (t.in[t.i] == '\n') ++t.line;
        t.out.push_back(t.in[t.i]);
    }
}

// A line comment runs to its line end; a block comment ends where both scanners end it.
void copy_comment(Translation &t) {
    std::size_t k = t.i + 2;
    if (t.in[t.i + 1] == '/') {
        while (k < t.in.size() && t.in[k] != '\n') ++k;
    } else {
        bool closed = false;
        k = norv::lexical::block_comment_end(t.in, t.i, closed);
    }
    copy_to(t, k);
}

// A string literal: backslash escapes only the backslash and the double quote.
void copy_string_literal(Translation &t) {
    std::size_t k = t.i + 1;
    while (k < t.in.size() && t.in[k] != '"') {
        const bool escape = t.in[k] == '\\' && k + 1 < t.in.size() && (t.in[k + 1] == '\\' || t.in[k + 1] == '"');
        k += escape ? 2 : 1;
    }
    copy_to(t, k < t.in.size() ? k + 1 : k);
}

// A run of characters that `keep` accepts, from `start`.
template <typename Pred>
std::size_t run_end(std::string_view in, std::size_t start, Pred keep) {
    while (start < in.size() && keep(in[start])) ++start;
    return start;
}

// Where the number that starts at in[i] ends, as both scanners read it: "0x" and the letters,
// digits and "_" after it (capital hexadecimal digits; any other is refused with the literal),
// "0b" and its binary digits, or the run of digits, ".", "e" and "E".
std::size_t number_end(std::string_view in, std::size_t i) {
    const char next = i + 1 < in.size() ? in[i + 1] : '\0';
    if (in[i] == '0' && next == 'x') return run_end(in, i + 2, is_ascii_word_char);
    if (in[i] == '0' && next == 'b') return run_end(in, i + 2, [](char c) { return c == '0' || c == '1'; });
    return run_end(in, i, [](char c) { return norv::lexical::is_decimal_number_char(static_cast<unsigned char>(c)); });
}

void translate_word(Translation &t) {
    const std::size_t start = t.i;
    const std::size_t end = run_end(t.in, t.i, [](char ch) { return !ends_word(ch); });
    const std::string word = t.in.substr(t.i, end - t.i);
    t.i = end;
    const auto from = t.from.code_of.find(word);
    if (from == t.from.code_of.end()) {
        if (t.to.code_of.count(word) != 0)
            t.error = "the name '" + word + "' is a keyword in " + t.to_name;
        t.out += word;
        return;
    }
    const auto to = t.to.text_of.find(from->second);
    if (to == t.to.text_of.end()) {
        t.error = "the keyword '" + word + "' (code " + std::to_string(from->second) + ") has no spelling in " +
                  t.to_name;
        t.out += word;
        return;
    }
    // A keyword read right after a number ("5and") whose spelling the scanners would read into the
    // number ("5et", "0xor") is set off by a blank, which they read as the same two tokens.
    if (t.number_end == start) {
        const std::string number = t.in.substr(t.number_start, start - t.number_start);
        if (number_end(number + to->second, 0) != number.size()) t.out += ' ';
    }
    t.out += to->second;
}

// One token or gap between tokens, in the order the scanners try them.
void translate_step(Translation &t) {
    const std::string &in = t.in;
    const char ch = in[t.i];
    const char next = t.i + 1 < in.size() ? in[t.i + 1] : '\0';
    if (ch == '/' && (next == '/' || next == '*')) {
        copy_comment(t);
    } else if (ch == '#') {
        // A directive word ("#if", "#end", ...) is not a keyword.
        copy_to(t, run_end(in, t.i + 1, [](char c) { return !ends_word(c); }));
    } else if (ch == '"') {
        copy_string_literal(t);
    } else if (ch == '\'') {
        const std::size_t close = in.find('\'', t.i + 1);
        copy_to(t, close == std::string::npos ? in.size() : close + 1);
    } else if (is_digit(ch)) {
        t.number_start = t.i;
        copy_to(t, number_end(in, t.i));
        t.number_end = t.i;
    } else if (ends_word(ch)) {
        copy_to(t, t.i + 1);
    } else {
        translate_word(t);
    }
}

// The program to translate, read whole from the file it was opened as, which also tells what file
// it was. Only a regular file is read, as both tools read a program: a folder, a FIFO (which
// would wait for a writer) or a device (/dev/zero, which never ends) is refused, and so is a
// read that fails, with the reason, never read as an empty program.
bool read_program(const std::string &path, std::string &text, norv::files::Kept &files_read, std::string &why) {
    std::FILE *f = norv::files::open_regular_file(path.c_str());
    struct stat file {};
    if (f == nullptr || fstat(fileno(f), &file) != 0) {
        why = norv::files::open_failure_reason(errno);
        if (f != nullptr) std::fclose(f);
        return false;
    }
    files_read.inputs.push_back(norv::files::FileIdentity{file.st_dev, file.st_ino});
    text.clear();
    std::vector<char> piece(65536);
    std::size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), f)) > 0) text.append(piece.data(), got);
    const bool failed = std::ferror(f) != 0;
    if (failed) why = std::strerror(errno);
    std::fclose(f);
    return !failed;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "norv_translate_keywords: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    norv::limits::write_past_file_size_limit_fails();
    if (argc != 5)
        return fail("usage: " + kCommandLine);
    Keywords from, to;
    // Every file read is kept from the write, whatever name the output reaches it by.
    norv::files::Kept files_read;
    // Both files are checked before the input is read, and nothing is written for a refused one.
    for (const auto &[path, keywords] : {std::pair<const char *, Keywords *>{argv[1], &from}, {argv[2], &to}}) {
        const std::string problem = load_keywords(path, *keywords, files_read);
        if (!problem.empty()) return fail(problem);
    }
    std::string in, why;
    if (!read_program(argv[3], in, files_read, why)) return fail(std::string("cannot read ") + argv[3] + ": " + why);
    Translation t{from, to, argv[2], argv[3], in};
    while (t.i < in.size()) {
        const int line = t.line;
        translate_step(t);
        if (!t.error.empty()) return fail(t.input_name + ":" + std::to_string(line) + ": " + t.error);
    }
    // Written beside the output and renamed over it once whole: a failed write (a full disk) leaves
    // an older output as it was. An output that is one of the files read is refused.
    if (!norv::files::replace_contents(argv[4], t.out, why, files_read))
        return fail(std::string("cannot write ") + argv[4] + ": " + why);
    return 0;
}
