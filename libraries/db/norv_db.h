/* The database binding as generated code calls it: one connection per process to the local
 * server, and up to 10,000 numbered query results. A query number and a row handle are
 * int_64 values (the row handle equals its query number); a connection is a var holding a
 * link. Every function takes the caller's source position text last. Implemented by
 * norv_mysql (over the MariaDB client library); norv_no_db defines the same names for
 * programs linked without a database. */
#ifndef NORV_DB_H
#define NORV_DB_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

void _norv_norv_mysql_init(char *source_file_id_txt);
var *_norv_db_login(var *result, var *database, var *user, var *password, char *source_file_id_txt);
void _norv_db_close_connection(var *connection, char *source_file_id_txt);
var *_norv_db_prep_string_for_sql(var *result, var *text, char *source_file_id_txt);
int_64 *_norv_db_run_query(int_64 *result, var *sql, var *connection, char *source_file_id_txt);
/* As db_run_query, but a statement the server refuses gives -1 and ends nothing; the SQL and the
 * server's message are written to standard error. */
int_64 *_norv_db_try_query(int_64 *result, var *sql, var *connection, char *source_file_id_txt);
/* Keeps the text out of every later report of a failed statement: a mark stands in its place in
 * the SQL, and the server's message is withheld (only its error number is given). */
void _norv_db_hide_in_reports(var *text, var *connection, char *source_file_id_txt);
/* Writes the text to standard error as one line (see one_log_line), as the report of a refused
 * statement is written: a line of the web server's log for a page's author. */
void _norv_db_log_line(var *text, char *source_file_id_txt);
void _norv_db_free_result(int_64 *query, var *connection, char *source_file_id_txt);
int _norv_db_query_has_rows(var *sql, var *connection, char *source_file_id_txt);
int_64 _norv_db_query_num_rows(int_64 *query, var *connection, char *source_file_id_txt);
int_64 *_norv_db_get_row(int_64 *result, int_64 *query, var *connection, char *source_file_id_txt);
int _norv_db_field_is_null(var *field, int_64 *row, char *source_file_id_txt);
int _norv_db_field_is_in_query(var *field, int_64 *row, char *source_file_id_txt);
var *_norv_db_get_field_string(var *result, var *field, int_64 *row, char *source_file_id_txt);
int _norv_db_get_field_bool(var *field, int_64 *row, char *source_file_id_txt);
int_64 _norv_db_get_field_int(var *field, int_64 *row, char *source_file_id_txt);
int_64 _norv_db_get_field_decimal(var *field, int_64 *row, char *source_file_id_txt);
double _norv_db_get_field_double(var *field, int_64 *row, char *source_file_id_txt);
var *_norv_db_get_field_date(var *result, var *field, int_64 *row, char *source_file_id_txt);
var *_norv_db_get_field_time(var *result, var *field, int_64 *row, char *source_file_id_txt);
var *_norv_db_get_field_datetime(var *result, var *field, int_64 *row, char *source_file_id_txt);

#ifdef __cplusplus
}
#endif

#endif
