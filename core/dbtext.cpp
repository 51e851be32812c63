// Text rules of the database binding: SQL quoting, the log line of a statement, texts kept out
// of a report, the row-limit rule, the column readings.
#include "dbtext.h"

#include "numconv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace norv::core {

std::string sql_escape_quoted(std::string_view text, bool backslash_escapes)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        out += c;
        if (c == '\'' || (c == '\\' && backslash_escapes))
            out += c;
    }
    return out;
}

std::string sql_escape_quoted(std::string_view text, const t_multibyte_length& multibyte)
{
    std::string out;
    size_t plain = 0; // the first byte not written yet
    for (size_t at = 0; at < text.size(); ++at) {
        if (static_cast<unsigned char>(text[at]) < 0x80)
            continue;
        const size_t length = std::min(multibyte(text.data() + at, text.data() + text.size()), text.size() - at);
        if (length < 2)
            continue;
        out += sql_escape_quoted(text.substr(plain, at - plain));
        out.append(text.substr(at, length));
        at += length - 1;
        plain = at + 1;
    }
    return out + sql_escape_quoted(text.substr(plain));
}

bool high_byte_before_backslash(std::string_view text)
{
    for (size_t at = text.find('\\', 1); at != std::string_view::npos; at = text.find('\\', at + 1))
        if (static_cast<unsigned char>(text[at - 1]) >= 0x80)
            return true;
    return false;
}

std::string one_log_line(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else
            out += c;
    }
    return out;
}

namespace {

// Marks the bytes of every occurrence of each hidden text, as it stands and as SQL quotes it.
void cover_occurrences(std::string_view text, const std::vector<std::string>& hidden, std::vector<bool>& covered)
{
    for (const std::string& h : hidden) {
        if (h.empty())
            continue;
        for (const std::string& form : {h, sql_escape_quoted(h), sql_escape_quoted(h, false)})
            for (size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1))
                std::fill(covered.begin() + at, covered.begin() + at + form.size(), true);
    }
}

// Marks each part of a server's message that quotes the start of a hidden text: the longest start
// that ends right before a "..." (the server cuts a long value so), and the longest that stands
// right after a quote and before another (a value cut to a key on the column's first characters).
// Messages are short: each place is tried with every length.
void cover_starts(std::string_view message, const std::vector<std::string>& hidden, std::vector<bool>& covered)
{
    auto starts = [](std::string_view part, const std::string& h) { return h.compare(0, part.size(), part) == 0; };
    for (const std::string& h : hidden) {
        if (h.empty())
            continue;
        for (size_t at = message.find("..."); at != std::string_view::npos; at = message.find("...", at + 1)) {
            size_t k = std::min(at, h.size());
            while (k > 0 && !starts(message.substr(at - k, k), h))
                --k;
            if (k > 0)
                std::fill(covered.begin() + (at - k), covered.begin() + at + 3, true);
        }
        for (size_t open = message.find('\''); open != std::string_view::npos; open = message.find('\'', open + 1)) {
            size_t k = std::min(message.size() - open - 1, h.size());
            while (k > 0 && !(open + 1 + k < message.size() && message[open + 1 + k] == '\'' &&
                              starts(message.substr(open + 1, k), h)))
                --k;
            if (k > 0)
                std::fill(covered.begin() + (open + 1), covered.begin() + (open + 1 + k), true);
        }
    }
}

// The text with each run of covered bytes written as HIDDEN_MARK.
std::string with_marks(std::string_view text, const std::vector<bool>& covered)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (!covered[i])
            out += text[i];
        else if (i == 0 || !covered[i - 1])
            out += HIDDEN_MARK;
    }
    return out;
}

} // namespace

std::string statement_without(std::string_view sql, const std::vector<std::string>& hidden)
{
    if (hidden.empty())
        return std::string(sql);
    std::vector<bool> covered(sql.size());
    cover_occurrences(sql, hidden, covered);
    return with_marks(sql, covered);
}

std::string server_message_without(std::string_view message, const std::vector<std::string>& hidden)
{
    if (hidden.empty())
        return std::string(message);
    std::vector<bool> covered(message.size());
    cover_occurrences(message, hidden, covered);
    cover_starts(message, hidden, covered);
    return with_marks(message, covered);
}

std::string sql_with_row_limit(std::string_view sql)
{
    std::string out(sql);
    if (sql.find("limit") == std::string_view::npos && sql.find("LIMIT") == std::string_view::npos)
        out += " LIMIT 1";
    return out;
}

bool bool_from_column_text(const char* text)
{
    return text != nullptr && text[0] == '1' && text[1] == '\0';
}

WholeNumber int_from_column_text(const char* text, bool binary_floating, int64_t& value)
{
    value = 0;
    if (text == nullptr)
        return WholeNumber::Read;
    if (!binary_floating)
        return text_to_whole_number(text, value);
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    if (end == text || std::isnan(x))
        return WholeNumber::Read;
    if (!(x >= -0x1p63 && x < 0x1p63))
        return WholeNumber::OutOfRange;
    value = static_cast<int64_t>(std::trunc(x));
    return WholeNumber::Read;
}

double double_from_column_text(const char* text)
{
    return text != nullptr ? std::strtod(text, nullptr) : 0.0;
}

bool decimal_from_column_text(const char* text, int64_t& hundredths)
{
    hundredths = 0;
    return text == nullptr || text_to_decimal(text, hundredths);
}

std::string bit_column_digits(const char* bytes, size_t n)
{
    uint64_t value = 0;
    for (size_t k = 0; k < n; ++k)
        value = value << 8 | static_cast<unsigned char>(bytes[k]);
    return std::to_string(value);
}

const char* temporal_from_column_text(const char* text, const char* null_text)
{
    return text != nullptr && *text != '\0' ? text : null_text;
}

namespace {

// The server writes a DATETIME as "yyyy-mm-dd hh:mm:ss" (and a fraction): the date part is the
// first 10 bytes, the time part follows the blank.
constexpr size_t DATE_PART_BYTES = 10;

bool is_datetime_text(std::string_view t)
{
    return t.size() > DATE_PART_BYTES + 1 && t[4] == '-' && t[7] == '-' && t[DATE_PART_BYTES] == ' ';
}

}  // namespace

std::string date_from_column_text(const char* text)
{
    std::string_view t = temporal_from_column_text(text, "0000-00-00");
    return std::string(is_datetime_text(t) ? t.substr(0, DATE_PART_BYTES) : t);
}

std::string time_from_column_text(const char* text)
{
    std::string_view t = temporal_from_column_text(text, "99:99:99");
    return std::string(is_datetime_text(t) ? t.substr(DATE_PART_BYTES + 1) : t);
}

}  // namespace norv::core
