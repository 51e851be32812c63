// The output writer: indented lines of generated C, the source-line comment at the start of each
// statement, and the execution-profile counting lines.
#include <cerrno>
#include <cstdio>
#include <string>

#include "scan_internal.h"

namespace norvc {
namespace {

// The text of line `line` (from 1) of input file `file_number`, without its line end.
std::string source_line_text(Compile &c, std::int32_t file_number, std::int64_t line) {
    if (file_number < 0 || static_cast<std::size_t>(file_number) >= c.scan.input_files.size()) return {};
    InputFile &file = c.scan.input_files[static_cast<std::size_t>(file_number)];
    if (file.line_starts.empty()) {
        file.line_starts.push_back(0);
        for (std::size_t k = 0; k < file.text.size(); ++k)
            if (file.text[k] == '\n') file.line_starts.push_back(k + 1);
    }
    if (line < 1 || static_cast<std::size_t>(line) > file.line_starts.size()) return {};
    const std::size_t from = file.line_starts[static_cast<std::size_t>(line) - 1];
    std::size_t to = from;
    while (to < file.text.size() && file.text[to] != '\n') ++to;
    std::string text = utf8_of(file.text, from, to);
    std::erase(text, '\r');
    return text;
}

// Text inside a C line comment: a control byte is written as an escape, as in a C string, so
// that no byte of a file name ends the comment (a line end) or leaves it open.
std::string comment_text(std::string_view text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7F) out += c_string_escape(std::string_view(reinterpret_cast<const char *>(&ch), 1));
        else out.push_back(static_cast<char>(ch));
    }
    return out;
}

}  // namespace

std::string c_string_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '?': out += !out.empty() && out.back() == '?' ? "\\?" : "?"; break;
        default:
            if (ch < 0x20 || ch == 0x7F) {
                char octal[5];
                std::snprintf(octal, sizeof octal, "\\%03o", ch);
                out += octal;
            } else {
                out.push_back(static_cast<char>(ch));
            }
        }
    }
    return out;
}

std::string without_trigraphs(std::string_view body) {
    if (body.find("??") == std::string_view::npos) return std::string(body);
    std::string out;
    for (char ch : body) out += ch == '?' && !out.empty() && out.back() == '?' ? "\\?" : std::string(1, ch);
    return out;
}

std::string quoted_source_position(const Compile &c) {
    return "\"" + c_string_escape(c.scan.gsource_file_id_txt) + "\"";
}

// A failed write is remembered with its reason; the file is judged when it is closed.
void write_output_raw(Compile &c, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), c.scan.fp_output_program) != text.size() &&
        c.scan.output_write_errno == 0)
        c.scan.output_write_errno = errno != 0 ? errno : EIO;
}

void write_output_text(Compile &c, std::string_view text) {
    const std::int64_t tabs = c.scan.indent_level + 1;
    write_output_raw(c, std::string(static_cast<std::size_t>(tabs), '\t') + std::string(text) + "\n");
}

void write_output_source_file_comment(Compile &c) {
    ScanState &st = c.scan;
    const bool repeated = st.gcurrent_file_number == st.gcommented_file_number &&
                          st.gcurrent_line_number2 == st.gcommented_line_number;
    st.gcommented_file_number = st.gcurrent_file_number;
    st.gcommented_line_number = st.gcurrent_line_number2;
    std::string line_text = st.ginclude_output_comments && !repeated
        ? source_line_text(c, st.gcurrent_file_number, st.gcurrent_line_number2)
        : std::string();
    // A line comment that ends in a backslash (or "??/") would take in the line after it.
    const std::size_t last = line_text.find_last_not_of(" \t\f\v");
    if (last != std::string::npos &&
        (line_text[last] == '\\' || (last >= 2 && line_text.compare(last - 2, 3, "?\?/") == 0)))
        line_text += "//";
    write_output_raw(c, "\n\n// " + comment_text(st.gcurrent_filename2) + ":  Line: " + std::to_string(st.gcurrent_line_number2) +
                     "\t\t" + line_text + "\n\n");
}

void write_exec_profile(Compile &c) {
    const std::string &numbers = c.stat.functions_called;
    std::size_t from = 0;
    while (from <= numbers.size() && !numbers.empty()) {
        std::size_t to = numbers.find(' ', from);
        if (to == std::string::npos) to = numbers.size();
        write_output_text(c, "_norvsys_" + c.scan.gsmodule_name + "_function_times_called[" +
                                 numbers.substr(from, to - from) + "]++;");
        from = to + 1;
    }
}

}  // namespace norvc
