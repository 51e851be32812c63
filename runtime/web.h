/* web.h: the web bridge of a compiled web program.
 *
 * The web server's front script runs the program as
 *   <program> <get-and-post file> <redirect file>
 * The request is read once at start-up into the GET, POST and session tables; the session
 * table is written back to "<get-and-post path cut to 200>.output" at the end, and
 * ijump_to_page writes the redirect file and exits with status 2.
 * Strings come as var*; a string result goes into the result var passed first, which is
 * returned. The source position text comes last. Valid C17 and C++. */
#ifndef NORV_WEB_H
#define NORV_WEB_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the get-and-post file into the request tables; norv_stdlib_init calls it in a web
 * program. An unreadable file ends the program with status 1. */
void setup_get_and_post_arrays(char *get_and_post_filename);

/* Writes the session file of a web program holding session items; norv_stdlib_exit calls it.
 * Does nothing in a console program, without session items or without a path. */
void _norvsys_write_session_file(char *get_and_post_filename);

char *_norv_syget_get_parameter(var *result, var *name, char *_norvsys_source_file_id_txt);
long int _norv_syget_get_parameter_count(char *_norvsys_source_file_id_txt);
char *_norv_syget_get_parameter_key(var *result, long int n, char *_norvsys_source_file_id_txt);
char *_norv_syget_get_parameter_value(var *result, long int n, char *_norvsys_source_file_id_txt);
char *_norv_syget_post_parameter(var *result, var *name, char *_norvsys_source_file_id_txt);
long int _norv_syget_post_parameter_count(char *_norvsys_source_file_id_txt);
char *_norv_syget_post_parameter_key(var *result, long int n, char *_norvsys_source_file_id_txt);
char *_norv_syget_post_parameter_value(var *result, long int n, char *_norvsys_source_file_id_txt);
char *_norv_syget_session_variable(var *result, var *name, var *unused,
                                   char *_norvsys_source_file_id_txt);
void _norv_syset_session_variable(var *name, var *value, var *unused,
                                  char *_norvsys_source_file_id_txt);
char *_norv_syget_ip_address(var *result, char *_norvsys_source_file_id_txt);
char _norv_sylow_res_screen(char *_norvsys_source_file_id_txt);
void _norv_syset_process_background_priority(char *_norvsys_source_file_id_txt);
NORV_NORETURN void _norv_ijump_to_page(var *url, char *_norvsys_source_file_id_txt);
char *_norv_iconvert_to_html(var *result, var *text, char *_norvsys_source_file_id_txt);
char *_norv_iurlencode(var *result, var *text, char *_norvsys_source_file_id_txt);
char *_norv_iurldecode(var *result, var *text, char *_norvsys_source_file_id_txt);
char *_norv_iexit_if_search_bot(var *result, char *_norvsys_source_file_id_txt);
char *_norv_iread_web_page(var *result, var *url, var *options,
                           char *_norvsys_source_file_id_txt);

#ifdef __cplusplus
}
#endif

#endif /* NORV_WEB_H */
