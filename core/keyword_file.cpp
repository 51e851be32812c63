// Reader of keyword-language files, shared by the compiler and the interpreter.
#include "keyword_file.h"

#include <cctype>
#include <cstdio>

#include "open_file.h"

namespace norv {

std::int64_t read_leading_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as unsigned so that an over-long run wraps instead of overflowing a signed value.
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

bool parse_keyword_line(std::string_view line, KeywordLine &out) {
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos || line.substr(0, first) != "token_text") return false;
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos || line.find(',', second + 1) != std::string_view::npos)
        return false;
    out.keyword.assign(line.substr(first + 1, second - first - 1));
    out.code = read_leading_integer(line.substr(second + 1));
    return true;
}

bool read_keyword_file(const std::string &path, std::vector<KeywordLine> &out) {
    // A folder would read as a file of no keywords, a FIFO without a writer never.
    std::FILE *fp = files::open_regular_file(path.c_str());
    if (fp == nullptr) return false;
    std::string line;
    KeywordLine entry;
    int ch;
    do {
        ch = std::fgetc(fp);
        if (ch != EOF) line.push_back(static_cast<char>(ch));
        if ((ch == '\n' || ch == EOF) && !line.empty()) {
            if (parse_keyword_line(line, entry)) out.push_back(entry);
            line.clear();
        }
    } while (ch != EOF);
    std::fclose(fp);
    return true;
}

std::string keyword_file_open_failure(const std::string &path, int error_number) {
    return "Can't open source code language file: " + path + ": " + files::open_failure_reason(error_number) +
           ". Give the keyword file's path with :source_code_language_file=<file>.";
}

}  // namespace norv
