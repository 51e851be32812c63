// The database functions of a program linked without the database binding: every name of
// norv_db.h resolves without the client library, and any call ends the program.
#include <cstdio>
#include <cstdlib>

#include "norv_db.h"

namespace {

// The noreturn attribute lets the stubs below that declare a result go without a return statement.
// If this function could return, they would run off their end, which is undefined behaviour.
[[noreturn]] void no_database()
{
    std::fputs("This program was linked without the Norv MySQL library (norv_no_db) and cannot use the database.",
               stdout);
    // exit flushes stdout, which matters because the message has no line end and may still be
    // buffered; _Exit or abort could lose it.
    std::exit(1);
}

} // namespace

extern "C" {

// Initialisation ends the program as well, so a program that makes this call first never reaches a
// login or query.
void _norv_norv_mysql_init(char *) { no_database(); }
var *_norv_db_login(var *, var *, var *, var *, char *) { no_database(); }
void _norv_db_close_connection(var *, char *) { no_database(); }
var *_norv_db_prep_string_for_sql(var *, var *, char *) { no_database(); }
int_64 *_norv_db_run_query(int_64 *, var *, var *, char *) { no_database(); }
// Ends the program too: there is no -1 here for the caller to handle.
int_64 *_norv_db_try_query(int_64 *, var *, var *, char *) { no_database(); }
void _norv_db_hide_in_reports(var *, var *, char *) { no_database(); }
// Stops the program as well, although the norv_mysql version needs no connection to write its
// line.
void _norv_db_log_line(var *, char *) { no_database(); }
void _norv_db_free_result(int_64 *, var *, char *) { no_database(); }
int _norv_db_query_has_rows(var *, var *, char *) { no_database(); }
int_64 _norv_db_query_num_rows(int_64 *, var *, char *) { no_database(); }
int_64 *_norv_db_get_row(int_64 *, int_64 *, var *, char *) { no_database(); }
int _norv_db_field_is_null(var *, int_64 *, char *) { no_database(); }
int _norv_db_field_is_in_query(var *, int_64 *, char *) { no_database(); }
var *_norv_db_get_field_string(var *, var *, int_64 *, char *) { no_database(); }
int _norv_db_get_field_bool(var *, int_64 *, char *) { no_database(); }
int_64 _norv_db_get_field_int(var *, int_64 *, char *) { no_database(); }
int_64 _norv_db_get_field_decimal(var *, int_64 *, char *) { no_database(); }
double _norv_db_get_field_double(var *, int_64 *, char *) { no_database(); }
var *_norv_db_get_field_date(var *, var *, int_64 *, char *) { no_database(); }
var *_norv_db_get_field_time(var *, var *, int_64 *, char *) { no_database(); }
var *_norv_db_get_field_datetime(var *, var *, int_64 *, char *) { no_database(); }

} // extern "C"
