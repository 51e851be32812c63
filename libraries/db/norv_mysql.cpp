// The database binding over the MariaDB client library: the process's one connection, the
// table of numbered query results, and the functions generated code calls to log in, run
// queries, fetch rows and read columns by name.
#include <mysql.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtin_support.h"
#include "dbtext.h"
#include "norv_db.h"

namespace {

constexpr int kInitialised = 123456;
constexpr int kMaxQueries = 10000;
constexpr size_t kQuotedSqlBytes = 5000; // of the SQL text in a failed-query report
constexpr const char *kHost = "localhost";
constexpr const char *kSocket = "/var/lib/mysql/mysql.sock";

// One numbered query. The saved SQL text is a guarded-heap block quoted by error reports.
struct QuerySlot {
    int in_use;
    char *str_query;
    MYSQL_RES *result1;
    MYSQL_ROW current_row;
};

int init_check;
MYSQL *cxn2;
int num_query_items; // slots handed out so far, 0 .. kMaxQueries
int lowest_maybe_free; // no slot below this one is free
QuerySlot slots[kMaxQueries];

void require_init()
{
    if (init_check != kInitialised) {
        std::fputs("Please call norv_mysql_init() at the start of main() to use the Norv MySQL library.", stdout);
        std::exit(1);
    }
}

MYSQL *connection(const char *src)
{
    if (!cxn2)
        runtime_error(src, 1036, "No database connection, call db_login() first", "");
    return cxn2;
}

const char *saved_sql(const QuerySlot &s)
{
    return s.str_query ? s.str_query : "";
}

// Gives the slot back: its stored result, its current row and its saved text.
void release(QuerySlot &s, int number)
{
    if (s.result1)
        mysql_free_result(s.result1);
    s.result1 = nullptr;
    s.current_row = nullptr;
    s.in_use = 0;
    if (s.str_query)
        _free(s.str_query);
    s.str_query = nullptr;
    if (number < lowest_maybe_free)
        lowest_maybe_free = number;
}

void release_all()
{
    for (int i = 0; i < num_query_items; ++i)
        if (slots[i].in_use || slots[i].str_query)
            release(slots[i], i);
}

// Query numbers travel as int_64; only the low 32 bits name the slot.
int slot_number(const int_64 *q)
{
    return static_cast<int32_t>(static_cast<uint32_t>(*q));
}

// The slot of a query that is in use; any other number ends with the given error.
QuerySlot &live_slot(const int_64 *q, int error_number, const char *text, const char *src)
{
    int n = slot_number(q);
    if (n < 0 || n >= num_query_items || !slots[n].in_use)
        runtime_error(src, error_number, text, "");
    return slots[n];
}

[[noreturn]] void query_failed(const std::string &sql, const char *src)
{
    std::string extra = sql.substr(0, kQuotedSqlBytes);
    extra += " : ";
    extra += mysql_error(cxn2);
    runtime_error(src, 1037, "MySQL query returned fail:", extra.c_str());
}

// Runs the SQL and returns its stored result, NULL for a statement without a result set.
MYSQL_RES *run(const std::string &sql, const char *src)
{
    MYSQL *c = connection(src);
    if (mysql_query(c, sql.c_str()) != 0)
        query_failed(sql, src);
    MYSQL_RES *res = mysql_store_result(c);
    if (!res && mysql_field_count(c) != 0)
        query_failed(sql, src); // the rows could not be read
    return res;
}

int take_slot(const char *src)
{
    for (int i = lowest_maybe_free; i < num_query_items; ++i)
        if (!slots[i].in_use) {
            lowest_maybe_free = i + 1;
            return i;
        }
    lowest_maybe_free = num_query_items;
    if (num_query_items >= kMaxQueries)
        runtime_error(src, 1075, "Too many active queries, call db_free_result() on finished queries.", "");
    ++lowest_maybe_free;
    return num_query_items++;
}

void save_sql(QuerySlot &s, const std::string &sql)
{
    if (!s.str_query || std::strlen(s.str_query) < sql.size()) {
        if (s.str_query)
            _free(s.str_query);
        s.str_query = static_cast<char *>(_malloc(static_cast<int_64>(sql.size()) + 1));
    }
    std::memcpy(s.str_query, sql.c_str(), sql.size() + 1);
}

// Error numbers of one column function: a bad row handle, and a column that is not there
// (0: the function answers "not there" instead).
struct FieldErrors {
    int invalid;
    int not_found;
};

struct Column {
    bool found;
    const char *text; // NULL for SQL NULL (or when the row was not read)
};

// Finds the named column of the row handle's query (first match, case-sensitive) and, when
// read_row is set, its text in the current row.
Column find_column(var *field, int_64 *row, FieldErrors errors, bool read_row, const char *src)
{
    require_init();
    QuerySlot &s = live_slot(row, errors.invalid, "Invalid query number", src);
    norv::rt::Utf8Arg name(field, src);
    if (!s.result1)
        runtime_error(src, errors.invalid, "No result set for this query", saved_sql(s));
    unsigned columns = mysql_num_fields(s.result1);
    unsigned i = 0;
    while (i < columns && std::strcmp(mysql_fetch_field_direct(s.result1, i)->name, name.c_str()) != 0)
        ++i;
    if (i == columns) {
        if (errors.not_found == 0)
            return {false, nullptr};
        std::string extra = std::string(name.view()) + ": " + saved_sql(s);
        runtime_error(src, errors.not_found, "Field not found", extra.c_str());
    }
    if (!read_row)
        return {true, nullptr};
    if (!s.current_row)
        runtime_error(src, errors.invalid, "No current row, call db_get_row() first", saved_sql(s));
    return {true, s.current_row[i]};
}

const char *column_text(var *field, int_64 *row, FieldErrors errors, const char *src)
{
    return find_column(field, row, errors, true, src).text;
}

// A date, time or datetime column: SQL NULL and the empty text both give the null text.
var *set_temporal(var *result, const char *text, const char *null_text, const char *src)
{
    _norvsys_var_set_s(result, text && *text ? text : null_text, src);
    return result;
}

} // namespace

extern "C" {

void _norv_norv_mysql_init(char *)
{
    // Starting over releases what an earlier start left open.
    release_all();
    if (cxn2)
        mysql_close(cxn2);
    cxn2 = nullptr;
    std::memset(slots, 0, sizeof slots);
    num_query_items = 0;
    lowest_maybe_free = 0;
    init_check = kInitialised;
}

var *_norv_db_login(var *result, var *database, var *user, var *password, char *src)
{
    require_init();
    var_check_s(database, src);
    var_check_s(user, src);
    var_check_s(password, src);
    if (!cxn2) {
        cxn2 = mysql_init(nullptr);
        if (!cxn2)
            runtime_error(src, 1035, "NULL on db_login()", "");
        norv::rt::Utf8Arg db(database, src), u(user, src), pw(password, src);
        mysql_options(cxn2, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(cxn2, kHost, u.c_str(), pw.c_str(), db.c_str(), 0, kSocket, 0)) {
            mysql_close(cxn2);
            cxn2 = nullptr;
            runtime_error(src, 1036, "fail on db_connect()", "");
        }
    }
    var_set_p(result, cxn2, src);
    return result;
}

void _norv_db_close_connection(var *, char *)
{
    // Stored results belong to the connection: they go with it, and their numbers become
    // invalid rather than dangling.
    release_all();
    if (cxn2)
        mysql_close(cxn2);
    cxn2 = nullptr;
}

var *_norv_db_prep_string_for_sql(var *result, var *text, char *src)
{
    require_init();
    norv::rt::Utf8Arg t(text, src);
    std::string escaped = norv::core::sql_escape_quoted(t.view());
    _norvsys_var_set_s(result, escaped.c_str(), src);
    return result;
}

int_64 *_norv_db_run_query(int_64 *result, var *sql, var *, char *src)
{
    require_init();
    int n = take_slot(src);
    QuerySlot &s = slots[n];
    s.in_use = 1;
    norv::rt::Utf8Arg text(sql, src);
    std::string statement(text.view());
    s.result1 = run(statement, src);
    s.current_row = nullptr;
    save_sql(s, statement);
    *result = n;
    return result;
}

void _norv_db_free_result(int_64 *query, var *, char *src)
{
    require_init();
    QuerySlot &s = live_slot(query, 1050, "Invalid query number in db_free_result()", src);
    release(s, slot_number(query));
}

int _norv_db_query_has_rows(var *sql, var *, char *src)
{
    norv::rt::Utf8Arg text(sql, src);
    std::string statement = norv::core::sql_with_row_limit(text.view());
    MYSQL_RES *res = run(statement, src);
    if (!res)
        runtime_error(src, 1051, "NULL result in db_query_has_rows()", statement.c_str());
    int answer = mysql_num_rows(res) != 0;
    mysql_free_result(res);
    return answer;
}

int_64 _norv_db_query_num_rows(int_64 *query, var *, char *src)
{
    require_init();
    QuerySlot &s = live_slot(query, 1050, "Invalid query number in db_query_num_rows()", src);
    if (!s.result1)
        runtime_error(src, 1051, "NULL result in db_query_num_rows()", "");
    return static_cast<int32_t>(mysql_num_rows(s.result1));
}

int_64 *_norv_db_get_row(int_64 *result, int_64 *query, var *, char *src)
{
    require_init();
    QuerySlot &s = live_slot(query, 1050, "Invalid query number in db_get_row()", src);
    if (!s.result1)
        runtime_error(src, 1051, "NULL result in db_get_row()", saved_sql(s));
    s.current_row = mysql_fetch_row(s.result1);
    if (!s.current_row)
        runtime_error(src, 1051,
                      "NULL value in db_get_row(), no rows returned or db_get_row() called beyond the number of "
                      "returned rows",
                      saved_sql(s));
    *result = slot_number(query);
    return result;
}

int _norv_db_field_is_null(var *field, int_64 *row, char *src)
{
    return column_text(field, row, {1058, 1039}, src) == nullptr;
}

int _norv_db_field_is_in_query(var *field, int_64 *row, char *src)
{
    return find_column(field, row, {1058, 0}, false, src).found;
}

var *_norv_db_get_field_string(var *result, var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1058, 1039}, src);
    _norvsys_var_set_s(result, text ? text : "", src);
    return result;
}

int _norv_db_get_field_bool(var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1059, 1040}, src);
    return text && std::strcmp(text, "1") == 0;
}

int_64 _norv_db_get_field_int(var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1060, 1041}, src);
    return text ? std::strtol(text, nullptr, 10) : 0;
}

int_64 _norv_db_get_field_decimal(var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1061, 1042}, src);
    return text ? norv::core::decimal_hundredths_from_text(text) : 0;
}

double _norv_db_get_field_double(var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1062, 1043}, src);
    return text ? std::strtod(text, nullptr) : 0.0;
}

var *_norv_db_get_field_date(var *result, var *field, int_64 *row, char *src)
{
    return set_temporal(result, column_text(field, row, {1063, 1044}, src), "0000-00-00", src);
}

var *_norv_db_get_field_time(var *result, var *field, int_64 *row, char *src)
{
    return set_temporal(result, column_text(field, row, {1064, 1045}, src), "99:99:99", src);
}

var *_norv_db_get_field_datetime(var *result, var *field, int_64 *row, char *src)
{
    return set_temporal(result, column_text(field, row, {1065, 1046}, src), "0000-00-00 99:99:99", src);
}

} // extern "C"
