// Compile diagnostics: the error and warning report lines, the error flag, and the scanner's
// fatal reports that end the compile at once.
#include <cstdint>
#include <cstdio>
#include <string>

#include "encoding.h"
#include "identifiers.h"
#include "scan_internal.h"

namespace norvc {
namespace {

// Builds the compile's error and warning lines, prints them to one message stream and raises the
// flag that marks the compile as failed. Program-facing text passes through a step that turns C
// spellings back into source names, and literal tokens are swapped for their written form.
// Semantic and scanner errors share a per-line set that drops repeats; syntax errors and warnings
// bypass it. Scanner errors are held, already formatted, until the item they belong to is reached.
// Fatal reports release whatever is still held, print their own line and leave by throwing
// FatalExit.
bool is_identifier_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// The text with every word that is the C spelling of a name written beyond ASCII (x×2 is
// u8_x_C3_972) shown as the program writes the name.
std::string with_source_names(std::string_view text) {
    if (text.find("u8_") == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && is_identifier_char(text[end])) ++end;
        // A byte outside identifiers is copied alone, which also guarantees progress; UTF-8 bytes
        // in the text therefore pass through unchanged.
        if (end == i) {
            out += text[i++];
            continue;
        }
        out += norv::name_as_written(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The token of scan item `item` as a report shows it: a string, date or time literal carries its
// entry in the string-constant table as its text, so the report shows the literal as written
// there instead (never read back as a name), and a name as the program writes it.
std::string reported_token(const Compile &c, std::int64_t tok, const std::string &text, std::int64_t item) {
    if (tok != norv::TOK_STRING_CONSTANT && tok != norv::TOK_DATE_CONSTANT && tok != norv::TOK_TIME_CONSTANT &&
        tok != norv::TOK_DATETIME_CONSTANT)
        return with_source_names(text);
    // At most 18 digits always fit in 64 bits, so stoll cannot throw below. Anything that is not a
    // plain number is shown as it stands.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return text;
    const std::int64_t number = std::stoll(text);
    if (number >= c.scan.gnum_string_constants) return text;
    // The spelling is looked up by scan item, not by constant number; the table's text is the
    // fallback.
    const auto written = c.scan.literals_as_written.find(item);
    return written != c.scan.literals_as_written.end() ? written->second : string_constant_text(c, number);
}

// "<kind> number: <n>: Line <line>: <file>: <text>" and, for syntax reports, ": <token>" (as
// reported_token shows it).
std::string report_line(const char *kind, std::int64_t error_number, std::int64_t line, std::string_view file,
                        std::string_view text, const std::string *token) {
    std::string out = std::string(kind) + " number: " + std::to_string(error_number) + ": Line " +
                      std::to_string(line) + ": ";
    out.append(file);
    out += ": ";
    out += with_source_names(text);
    // The token is appended untouched because callers pass it through reported_token first.
    // Converting it here would read the contents of a string literal back as names.
    if (token != nullptr) {
        out += ": ";
        out += *token;
    }
    return out;
}

void report(const char *kind, std::int64_t error_number, std::int64_t line, std::string_view file,
            std::string_view text, const std::string *token) {
    print_line(report_line(kind, error_number, line, file, text, token));
}

// Whether this semantic error was already reported on the current line of the current file.
bool reported_before(Compile &c, std::int64_t error_number, std::string_view text) {
    ScanState &st = c.scan;
    // The set covers a single line of a single file. Coming back to an earlier line starts with an
    // empty set, and its errors can be printed again.
    if (st.gcurrent_line_number2 != st.reported_line || st.gcurrent_filename2 != st.reported_file) {
        st.reported_line = st.gcurrent_line_number2;
        st.reported_file = st.gcurrent_filename2;
        st.reported_on_line.clear();
    }
    // Number and text together form the key: error 280 with two different texts on one line gives
    // two reports.
    std::string key = std::to_string(error_number) + ":";
    key.append(text);
    return !st.reported_on_line.insert(std::move(key)).second;
}

[[noreturn]] void fatal_report(Compile &c, std::int64_t error_number, std::int64_t line,
                               std::string_view file, std::string_view text) {
    // Held scanner reports belong to earlier source and would be lost once the exception leaves,
    // so they all go out before the fatal one.
    print_held_reports(c.scan, INT64_MAX);
    c.scan.gerror_occured = true;
    report("Error", error_number, line, file, text, nullptr);
    // The scanner's own reports end with an HTML line break whatever the command-line mode.
    print_line("<br>");
    fatal_exit();
}

}  // namespace

namespace {
std::FILE *gmessages = stdout;
}  // namespace

void messages_to_standard_error() { gmessages = stderr; }

void print_line(std::string_view text) {
    // The recursion relies on nul_bytes_shown returning text without NUL bytes.
    if (text.find('\0') != std::string_view::npos) {
        print_line(norv::encoding::nul_bytes_shown(text));
        return;
    }
    std::fwrite(text.data(), 1, text.size(), gmessages);
    std::fputc('\n', gmessages);
}

void print_open_failure(std::string_view message, std::string_view name, std::string_view reason) {
    std::string out(message);
    out += ' ';
    out.append(name);
    out += ": ";
    out.append(reason);
    print_line(out);
}

void fatal_exit() {
    std::fflush(stdout);
    // An exception rather than exit() unwinds the stack, so destructors run on the way to the
    // handler.
    throw FatalExit{};
}

void semantic_error(Compile &c, std::int64_t error_number, std::string_view text) {
    // Set before the early returns: an error whose text is suppressed still fails the compile.
    c.scan.gerror_occured = true;
    // After an undeclared name or an untyped operand, further errors in the statement are mostly
    // consequences, so just the two undeclared-name errors still print. Returning before
    // reported_before keeps the unprinted text out of the set.
    if ((c.scan.undeclared_name_in_statement || c.scan.untyped_operand_in_statement) &&
        error_number != kUndeclaredFunction && error_number != kUndeclaredVariable)
        return;
    if (reported_before(c, error_number, text)) return;
    ++c.scan.errors_reported;
    report("Error", error_number, c.scan.gcurrent_line_number2, c.scan.gcurrent_filename2, text, nullptr);
}

void operand_error(Compile &c, std::int64_t error_number, std::string_view text) {
    // Cleared so that an earlier untyped operand does not silence this report, then set to silence
    // the ones that follow. An undeclared name in the statement still suppresses it.
    c.scan.untyped_operand_in_statement = false;
    semantic_error(c, error_number, text);
    c.scan.untyped_operand_in_statement = true;
}

void semantic_error_at(Compile &c, std::int64_t error_number, const SourcePlace &place, std::string_view text) {
    c.scan.gerror_occured = true;
    report("Error", error_number, place.line, place.file, text, nullptr);
}

void scan_error(Compile &c, std::int64_t error_number, std::string_view text) {
    ScanState &st = c.scan;
    st.gerror_occured = true;
    if (reported_before(c, error_number, text)) return;
    ++st.errors_reported;
    // The list size is the index the next scanned item will take. With 5 items scanned the report
    // is held under 5: printing through item 4 leaves it, through item 5 releases it. The line is
    // formatted now because the current line and file move on before it is printed.
    st.held_reports.push_back(HeldReport{
        static_cast<std::int64_t>(st.gscan_item_list.size()),
        report_line("Error", error_number, st.gcurrent_line_number2, st.gcurrent_filename2, text, nullptr)});
}

void print_held_reports(ScanState &st, std::int64_t through_item) {
    // held_printed is a cursor, so no report is printed twice. The loop stops at the first later
    // item, which relies on reports being held in item order.
    while (st.held_printed < st.held_reports.size() && st.held_reports[st.held_printed].item <= through_item)
        print_line(st.held_reports[st.held_printed++].line);
}

std::string current_token_as_reported(const Compile &c) {
    return reported_token(c, c.scan.gcurr_tok, c.scan.gcurr_token_text, c.scan.gcurrent_item);
}

void semantic_error_and_stop(Compile &c, std::int64_t error_number, std::string_view text) {
    c.scan.gerror_occured = true;
    report("Error", error_number, c.scan.gcurrent_line_number2, c.scan.gcurrent_filename2, text, nullptr);
    fatal_exit();
}

void syntax_error(Compile &c, std::int64_t error_number, std::string_view text) {
    // Reporting comes first because it shows the current token; advancing before it would name the
    // wrong one. Callers that must stay on the token use syntax_error_in_place.
    syntax_error_in_place(c, error_number, text);
    next_token(c);
}

void syntax_error_in_place(Compile &c, std::int64_t error_number, std::string_view text) {
    c.scan.gerror_occured = true;
    ++c.scan.errors_reported;
    const std::string token = reported_token(c, c.scan.gcurr_tok, c.scan.gcurr_token_text, c.scan.gcurrent_item);
    report("Error", error_number, c.scan.gcurrent_line_number2, c.scan.gcurrent_filename2, text, &token);
}

void syntax_warning(Compile &c, std::int64_t error_number, std::string_view text) {
    syntax_warning_at(c, error_number, current_place(c), text);
}

void syntax_warning_at(Compile &c, std::int64_t error_number, const SourcePlace &place, std::string_view text) {
    // The option changes the outcome of the compile, not the wording: the line still says
    // "Warning".
    if (c.scan.gwarnings_as_errors) c.scan.gerror_occured = true;
    report("Warning", error_number, place.line, place.file, text, &place.token);
}

SourcePlace current_place(const Compile &c) {
    // The token is turned into its reported form at once, since a literal's spelling depends on
    // the current scan item. A warning issued later from this place can print it directly.
    return SourcePlace{c.scan.gcurrent_line_number2, c.scan.gcurrent_filename2,
                       reported_token(c, c.scan.gcurr_tok, c.scan.gcurr_token_text, c.scan.gcurrent_item)};
}

void syntax_error_at_item(Compile &c, std::int64_t error_number, std::int64_t item,
                          std::string_view text) {
    const ScanState &st = c.scan;
    // The item must be a valid index into the scan list; it is not checked here.
    const ScanItem &it = st.gscan_item_list[static_cast<std::size_t>(item)];
    c.scan.gerror_occured = true;
    ++c.scan.errors_reported;
    const std::string token = reported_token(c, it.tok, it.token_text, item);
    report("Error", error_number, it.line_number, st.token_filenames[static_cast<std::size_t>(it.filename)],
           text, &token);
}

std::string cleanup_function_error_message(std::string_view function_name) {
    constexpr std::string_view kMemberPrefix = "_norv__norvsys_object_";
    constexpr std::string_view kPrefix = "_norv_";
    // Tested before the shorter prefix, which every such name also begins with.
    if (function_name.starts_with(kMemberPrefix)) {
        const std::string_view rest = function_name.substr(kMemberPrefix.size());
        const std::size_t end = rest.find("__");
        if (!rest.starts_with('0') || end == std::string_view::npos) return std::string(rest);
        // The spelling a member function takes when another type's took its plain name.
        std::string owner;
        // Starts after the leading "0" and undoes "_5F", the escaped underscore: it copies the "_"
        // and skips "5F". For the rest "0my_5Ftype__size" the owner becomes "my_type" and the
        // result "my_type_size". Escaped underscores in the owner are what let the first "__" mark
        // its end.
        for (std::size_t k = 1; k < end; ++k) {
            owner += rest[k];
            if (rest.substr(k, 3) == "_5F") k += 2;
        }
        return norv::name_as_written(owner) + "_" + norv::name_as_written(rest.substr(end + 2));
    }
    if (function_name.starts_with(kPrefix)) return norv::name_as_written(function_name.substr(kPrefix.size()));
    return std::string(function_name);
}

void input_error(Compile &c, std::int64_t error_number, std::int64_t item, std::string_view text) {
    const ScanState &st = c.scan;
    const ScanItem &it = st.gscan_item_list[static_cast<std::size_t>(item)];
    fatal_report(c, error_number, it.line_number, st.token_filenames[static_cast<std::size_t>(it.filename)], text);
}

void input_error2(Compile &c, std::int64_t error_number, std::string_view filename,
                  std::string_view text) {
    // Only the file name is the caller's; the line number is that of the current token.
    fatal_report(c, error_number, c.scan.gcurrent_line_number2, filename, text);
}

}  // namespace norvc
