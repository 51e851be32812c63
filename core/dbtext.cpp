// Text rules of the database binding: SQL quoting, the log line of a statement, the row-limit
// rule, the column readings.
#include "dbtext.h"

#include "numconv.h"

#include <cstdlib>

namespace norv::core {

std::string sql_escape_quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        out += c;
        if (c == '\'' || c == '\\')
            out += c;
    }
    return out;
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

bool int_from_column_text(const char* text, int64_t& value)
{
    value = 0;
    return text == nullptr || text_to_integer(text, 64, value);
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

const char* temporal_from_column_text(const char* text, const char* null_text)
{
    return text != nullptr && *text != '\0' ? text : null_text;
}

}  // namespace norv::core
