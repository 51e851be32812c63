// Database built-ins: the compiled binding's session (db_session.h), with the interpreter's
// 20,000-byte text areas, error numbers 1-28 and report. One session serves the process, so a
// program run inside another sees its connection and query numbers.
#include <cstdlib>
#include <string>

#include "db_session.h"
#include "dbtext.h"
#include "errors.h"
#include "families.h"

namespace norvi::builtins {

namespace {

// A report's extra text (SQL, server message) is cut to this many bytes.
constexpr size_t REPORT_EXTRA_BYTES = 9000;

void fail(const char*, int number, const char* text, const std::string& extra) {
    std::string message = text;
    if (!extra.empty()) {
        message += message.back() == ':' ? " " : ": ";
        message.append(extra, 0, REPORT_EXTRA_BYTES);
    }
    ni_runtime_error(number, message);
}

constexpr norv::db::t_numbers NUMBERS = {
    1,  // login_null
    2,  // login_connect
    2,  // no_connection
    3,  // too_many
    4,  // query_failed
    6,  // has_rows_failed
    7,  // invalid_query
    8,  // null_result
    9,  // no_row_left
    228,  // inner_transaction
};

// Made on first use (also by a program that runs another inside itself): its query table is
// large, and a program that never reaches the database should not pay for writing it at every
// start.
norv::db::t_session& session() {
    static norv::db::t_session the_session(fail, NUMBERS);
    return the_session;
}

// Error numbers of the column functions: a bad row handle, a column that is not there.
constexpr norv::db::t_field_errors IS_NULL = {10, 11}, IN_QUERY = {12, 0}, STRING = {13, 14}, BOOL = {15, 16},
                                   INT = {17, 18, 176}, DECIMAL = {19, 20, 177}, DOUBLE = {21, 22}, DATE = {23, 24},
                                   TIME = {25, 26}, DATETIME = {27, 28};

// The column text of argument 0 (field name) in the row handle of argument 1.
const char* column_text(const t_call& c, norv::db::t_field_errors errors) {
    session().require_init();
    t_utf8_arg name(c, 0);
    return session().column_text(c.i(1), name.text, errors, nullptr);
}

t_word text_result(t_call& c, const char* text) {
    set_utf8(c.result, text);
    return word_none();
}

}  // namespace

void db_enter_inner_program() {
    norv::db::t_session& the_session = session();
    // A run-time error ends the process from inside the inner program: what it leaves on its
    // host's connection that would outlive the process is rolled back on the way out (before the
    // session, made above, is destroyed).
    static const bool abandon_at_exit = std::atexit([] { session().abandon_inner_programs(); }) == 0;
    (void)abandon_at_exit;
    the_session.enter_inner_program();
}

void db_leave_inner_program() { session().leave_inner_program(); }

t_word _ni_norv_norv_mysql_init(t_call&) {
    session().init();
    return word_none();
}

t_word _ni_norv_db_login(t_call& c) {
    session().require_init();
    t_utf8_arg database(c, 0), user(c, 1), password(c, 2);
    return word_p(session().login(database.text, user.text, password.text, nullptr));
}

t_word _ni_norv_db_close_connection(t_call&) {
    session().close();
    return word_none();
}

t_word _ni_norv_db_prep_string_for_sql(t_call& c) {
    session().require_init();
    t_utf8_arg text(c, 0);
    return text_result(c, session().escape(text.text, nullptr).c_str());
}

t_word _ni_norv_db_run_query(t_call& c) {
    session().require_init();
    t_utf8_arg sql(c, 0);
    return word_i(session().run_query(sql.text, nullptr));
}

t_word _ni_norv_db_free_result(t_call& c) {
    session().free_result(c.i(0), nullptr);
    return word_none();
}

t_word _ni_norv_db_query_has_rows(t_call& c) {
    t_utf8_arg sql(c, 0);
    return word_i(session().has_rows(norv::core::sql_with_row_limit(sql.text), nullptr));
}

t_word _ni_norv_db_query_num_rows(t_call& c) { return word_i(session().num_rows(c.i(0), nullptr)); }

t_word _ni_norv_db_get_row(t_call& c) { return word_i(session().get_row(c.i(0), nullptr)); }

t_word _ni_norv_db_field_is_null(t_call& c) { return word_i(column_text(c, IS_NULL) == nullptr); }

t_word _ni_norv_db_field_is_in_query(t_call& c) {
    session().require_init();
    t_utf8_arg name(c, 0);
    return word_i(session().find_column(c.i(1), name.text, IN_QUERY, false, nullptr).found());
}

t_word _ni_norv_db_get_field_string(t_call& c) {
    const char* text = column_text(c, STRING);
    return text_result(c, text != nullptr ? text : "");
}

t_word _ni_norv_db_get_field_int(t_call& c) {
    session().require_init();
    t_utf8_arg name(c, 0);
    return word_i(session().int_column(c.i(1), name.text, INT, nullptr));
}

t_word _ni_norv_db_get_field_decimal(t_call& c) {
    session().require_init();
    t_utf8_arg name(c, 0);
    return word_i(session().decimal_column(c.i(1), name.text, DECIMAL, nullptr));
}

t_word _ni_norv_db_get_field_double(t_call& c) {
    return word_n(norv::core::double_from_column_text(column_text(c, DOUBLE)));
}

t_word _ni_norv_db_get_field_bool(t_call& c) {
    return word_i(norv::core::bool_from_column_text(column_text(c, BOOL)));
}

t_word _ni_norv_db_get_field_date(t_call& c) {
    return text_result(c, norv::core::date_from_column_text(column_text(c, DATE)).c_str());
}

t_word _ni_norv_db_get_field_time(t_call& c) {
    return text_result(c, norv::core::time_from_column_text(column_text(c, TIME)).c_str());
}

t_word _ni_norv_db_get_field_datetime(t_call& c) {
    return text_result(c, norv::core::temporal_from_column_text(column_text(c, DATETIME), "0000-00-00 99:99:99"));
}

}  // namespace norvi::builtins
