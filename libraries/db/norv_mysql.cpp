// The database binding of compiled programs: the functions generated code calls to log in, run
// queries, fetch rows and read columns by name, over the shared session (db_session.h) with the
// runtime's error numbers and report.
#include <cstdint>
#include <cstdio>
#include <string>

#include "builtin_support.h"
#include "db_session.h"
#include "dbtext.h"
#include "norv_db.h"

namespace {

void fail(const char *src, int number, const char *text, const std::string &extra)
{
    runtime_error(src, number, text, extra.c_str());
}

// The entries match the fields of t_numbers by position, so a change of order there must be made
// here too. Some cases share a number: 1036 stands for a failed login and for a missing
// connection, so the number alone does not tell them apart.
constexpr norv::db::t_numbers kNumbers = {
    1035, // login_null
    1036, // login_connect
    1036, // no_connection
    1075, // too_many
    1037, // query_failed
    1037, // has_rows_failed
    1050, // invalid_query
    1051, // null_result
    1051, // no_row_left
};

// The one session of the process. The functions below leave their connection parameter unnamed and
// work on this object, so passing another connection var changes nothing.
norv::db::t_session session(fail, kNumbers);

// A number column beyond its getter's range: the runtime's out-of-range error, as for a text.
constexpr int kOutOfRange = 1166;

// Shared path of the getters that convert from text. The result is null for an SQL NULL, so
// callers must accept that. The pair of error numbers depends on the type asked for: a bool read
// passes 1059 and 1040, a date read 1063 and 1044.
const char *column_text(var *field, int_64 *row, norv::db::t_field_errors errors, const char *src)
{
    session.require_init();
    norv::rt::Utf8Arg name(field, src);
    return session.column_text(*row, name.c_str(), errors, src);
}

var *set_text(var *result, const char *text, const char *src)
{
    _norvsys_var_set_s(result, text, src);
    return result;
}

} // namespace

extern "C" {

void _norv_norv_mysql_init(char *)
{
    session.init();
}

var *_norv_db_login(var *result, var *database, var *user, var *password, char *src)
{
    session.require_init();
    var_check_s(database, src);
    var_check_s(user, src);
    var_check_s(password, src);
    norv::rt::Utf8Arg db(database, src), u(user, src), pw(password, src);
    var_set_p(result, session.login(db.c_str(), u.c_str(), pw.c_str(), src), src);
    return result;
}

void _norv_db_close_connection(var *, char *)
{
    session.close();
}

var *_norv_db_prep_string_for_sql(var *result, var *text, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg t(text, src);
    return set_text(result, session.escape(t.view(), src).c_str(), src);
}

int_64 *_norv_db_run_query(int_64 *result, var *sql, var *, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg text(sql, src);
    *result = session.run_query(std::string(text.view()), src);
    return result;
}

// Differs from db_run_query only in the session call. The caller has to test for -1 before using
// the result as a query number.
int_64 *_norv_db_try_query(int_64 *result, var *sql, var *, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg text(sql, src);
    *result = session.try_query(std::string(text.view()), src);
    return result;
}

// Has to be called before the statement holding the text is run, since a report already written
// cannot be changed.
void _norv_db_hide_in_reports(var *text, var *, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg t(text, src);
    session.hide_in_reports(std::string(t.view()));
}

// Touches no session state, so it works before init and login.
void _norv_db_log_line(var *text, char *src)
{
    norv::rt::Utf8Arg t(text, src);
    std::fprintf(stderr, "%s\n", norv::core::one_log_line(t.view()).c_str());
}

void _norv_db_free_result(int_64 *query, var *, char *src)
{
    session.free_result(*query, src);
}

int _norv_db_query_has_rows(var *sql, var *, char *src)
{
    norv::rt::Utf8Arg text(sql, src);
    return session.has_rows(norv::core::sql_with_row_limit(text.view()), src);
}

int_64 _norv_db_query_num_rows(int_64 *query, var *, char *src)
{
    return session.num_rows(*query, src);
}

// Because the handle equals the query number, one kept from an earlier call does not hold on to
// that row: after another fetch it names the newer one. Read the needed columns before fetching
// again.
int_64 *_norv_db_get_row(int_64 *result, int_64 *query, var *, char *src)
{
    *result = session.get_row(*query, src);
    return result;
}

int _norv_db_field_is_null(var *field, int_64 *row, char *src)
{
    return column_text(field, row, {1058, 1039}, src) == nullptr;
}

// A missing column is an answer here, not an error, so find_column gets false and 0 in place of a
// second error number, and found() supplies the result.
int _norv_db_field_is_in_query(var *field, int_64 *row, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg name(field, src);
    return session.find_column(*row, name.c_str(), {1058, 0}, false, src).found();
}

// An SQL NULL comes back as an empty string; db_field_is_null is the way to tell the two apart.
var *_norv_db_get_field_string(var *result, var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1058, 1039}, src);
    return set_text(result, text ? text : "", src);
}

int _norv_db_get_field_bool(var *field, int_64 *row, char *src)
{
    return norv::core::bool_from_column_text(column_text(field, row, {1059, 1040}, src));
}

// Uses the session's own conversion instead of column_text, since a value can fail on range and
// that needs a third error number.
int_64 _norv_db_get_field_int(var *field, int_64 *row, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg name(field, src);
    return session.int_column(*row, name.c_str(), {1060, 1041, kOutOfRange}, src);
}

int_64 _norv_db_get_field_decimal(var *field, int_64 *row, char *src)
{
    session.require_init();
    norv::rt::Utf8Arg name(field, src);
    return session.decimal_column(*row, name.c_str(), {1061, 1042, kOutOfRange}, src);
}

double _norv_db_get_field_double(var *field, int_64 *row, char *src)
{
    return norv::core::double_from_column_text(column_text(field, row, {1062, 1043}, src));
}

var *_norv_db_get_field_date(var *result, var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1063, 1044}, src);
    // The converted date is a temporary string that lives until set_text has returned, so its
    // pointer stays valid throughout the call.
    return set_text(result, norv::core::date_from_column_text(text).c_str(), src);
}

var *_norv_db_get_field_time(var *result, var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1064, 1045}, src);
    return set_text(result, norv::core::time_from_column_text(text).c_str(), src);
}

var *_norv_db_get_field_datetime(var *result, var *field, int_64 *row, char *src)
{
    const char *text = column_text(field, row, {1065, 1046}, src);
    return set_text(result, norv::core::temporal_from_column_text(text, "0000-00-00 99:99:99"), src);
}

} // extern "C"
