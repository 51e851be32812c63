/* norv_strings.h: the string built-ins and the C-text helpers other runtime areas use.
 * Positions and lengths of the built-ins count characters; a result var comes first and is
 * returned; the source position text comes last. Valid C17 and C++. */
#ifndef NORV_STRINGS_H
#define NORV_STRINGS_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

long _norv_slength(var *arg1, char *source_file_id_txt);
char *_norv_sleft(var *result, var *arg1, long arg2, char *source_file_id_txt);
char *_norv_sright(var *result, var *arg1, long arg2, char *source_file_id_txt);
char *_norv_sright_from_pos(var *result, var *arg1, long arg2, char *source_file_id_txt);
char *_norv_smid(var *result, var *arg1, long arg2, long arg3, char *source_file_id_txt);
char *_norv_schar(var *result, var *arg1, long arg2, char *source_file_id_txt);
char *_norv_stoupper(var *result, var *arg1, char *source_file_id_txt);
char *_norv_stolower(var *result, var *arg1, char *source_file_id_txt);
char _norv_scaseieq(var *arg1, var *arg2, char *source_file_id_txt);
long _norv_ssearch(var *arg1, var *arg2, char *source_file_id_txt);
long _norv_srsearch(var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_strim(var *result, var *arg1, char *source_file_id_txt);
char *_norv_sreplace(var *result, var *arg1, var *arg2, var *arg3, char *source_file_id_txt);
long _norv_sexplode(var *arg1, var *arg2, var *arg3, char *source_file_id_txt);
long _norv_sexplode_whitespace(var *arg1, var *arg2, char *source_file_id_txt);
long _norv_sexplode_csv(var *arg1, var *arg2, var *arg3, char *source_file_id_txt);
long _norv_schar_to_int(var *arg1, char *source_file_id_txt);
char *_norv_sint_to_char(var *result, long arg1, char *source_file_id_txt);

/* C-text helpers on NUL-terminated byte strings; `dest` must be large enough. */
char *sleft(char *dest, const char *src, int_64 len);
char *sright(char *dest, const char *src, int_64 len);
char *smid(char *dest, const char *src, int_64 start, int_64 len);
/* Every occurrence of a non-empty `search`, left to right without overlap, replaced. */
char *str_replace(char *dest, const char *src, const char *search, const char *replace);
int_64 str_search(const char *src, const char *search);  /* byte offset or -1 */
int_64 str_rsearch(const char *src, const char *search); /* -1 also for an empty search */

#ifdef __cplusplus
}
#endif

#endif /* NORV_STRINGS_H */
