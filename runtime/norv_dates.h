/* norv_dates.h: the date and time built-ins and the C date functions the conversions use.
 * Dates are "YYYY-MM-DD", times "HH:MM:SS", datetimes "YYYY-MM-DD HH:MM:SS" string values.
 * A result var comes first and is returned; the source position text comes last.
 * Valid C17 and C++. */
#ifndef NORV_DATES_H
#define NORV_DATES_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clock, in the process's time zone. */
char *_norv_dtoday(var *result, char *source_file_id_txt);
char *_norv_tnow(var *result, char *source_file_id_txt);
char *_norv_dtnow(var *result, char *source_file_id_txt);

/* Formatting with strftime codes and "%i" (ordinal suffix), "%e" (12-hour hour), "%f" (day). */
char *_norv_dformat(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_tformat(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_dtformat(var *result, var *arg1, var *arg2, char *source_file_id_txt);

/* Arithmetic by unit word; arg3 is the amount. */
char *_norv_dadd(var *result, var *arg1, var *arg2, long arg3, char *source_file_id_txt);
char *_norv_dsub(var *result, var *arg1, var *arg2, long arg3, char *source_file_id_txt);
char *_norv_dtadd(var *result, var *arg1, var *arg2, long arg3, char *source_file_id_txt);
char *_norv_dtsub(var *result, var *arg1, var *arg2, long arg3, char *source_file_id_txt);
char *_norv_ddtadd(var *result, var *arg1, var *arg2, long arg3, char *source_file_id_txt);
char *_norv_ddtsub(var *result, var *arg1, var *arg2, long arg3, char *source_file_id_txt);
long _norv_ddiff(var *arg1, var *arg2, char *source_file_id_txt);

/* Unix time under a named time zone; TZ is restored exactly afterwards. */
long _norv_ddt_to_utime(var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_dutime_to_dt(var *result, long arg1, var *arg2, char *source_file_id_txt);

/* Checks and calendar facts. */
char _norv_ddatestr_is_valid(var *arg1, var *arg2, char *source_file_id_txt);
char _norv_dtimestr_is_valid(var *arg1, char *source_file_id_txt);
char _norv_ddatetimestr_is_valid(var *arg1, char *source_file_id_txt);
long _norv_dleap_year(long arg1, char *source_file_id_txt);
char _norv_dlast_day_of_the_month(long arg1, long arg2, char *source_file_id_txt);
long _norv_dis_last_day_of_the_month(var *arg1, char *source_file_id_txt);

/* Parts. */
long _norv_dday(var *arg1, char *source_file_id_txt);
long _norv_dmonth(var *arg1, char *source_file_id_txt);
long _norv_dyear(var *arg1, char *source_file_id_txt);
long _norv_dhour(var *arg1, char *source_file_id_txt);
long _norv_dminute(var *arg1, char *source_file_id_txt);
long _norv_dsecond(var *arg1, char *source_file_id_txt);
char *_norv_ddate_part(var *result, var *arg1, char *source_file_id_txt);
char *_norv_dtime_part(var *result, var *arg1, char *source_file_id_txt);
long _norv_dweekday(var *arg1, char *source_file_id_txt);
long _norv_ddate_to_julian(var *arg1, char *source_file_id_txt);
char *_norv_djulian_to_date(var *result, long arg1, char *source_file_id_txt);

/* Building. */
char *_norv_ddate_from_parts(var *result, long arg1, long arg2, long arg3, char *source_file_id_txt);
char *_norv_dtime_from_parts(var *result, long arg1, long arg2, long arg3, char *source_file_id_txt);
char *_norv_ddatetime_from_parts(var *result, long arg1, long arg2, long arg3, long arg4, long arg5,
                                 long arg6, char *source_file_id_txt);
char *_norv_ddatetime_from_vars(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_lnull(var *result, var *arg1, var *arg2, char *source_file_id_txt);

/* C functions on NUL-terminated UTF-8 texts. */
int check_date_valid(const char *date_text2, const char *format, const char *source_file_id_txt);
int check_time_valid(const char *time_text);
int check_datetime_valid(const char *datetime_text, const char *source_file_id_txt);
int is_digit(char ch);
int is_leap_year(int year);
int last_day_of_the_month(int year, int month);
long convert_date_to_julian(char *this_date, char *source_file_id_txt);
/* Writes "%04d-%02d-%02d"; `str` must hold 64 bytes for any J. */
void convert_julian_to_date(char *str, long J);
int jweekday(long julian_date);
double jtrunc(double num);
/* `text` must hold 64 bytes; an invalid result is run-time error 1050 (1051). */
void date_from_parts(char *text, int day, int month, int year, char *source_file_id_txt);
void time_from_parts(char *text, int hour, int minute, int second, char *source_file_id_txt);
/* `dt` receives the 10-character date (11 bytes); errors 1088 blank, 1087 invalid. */
void convert_date_to_yyyymmdd(char *dt, char *this_date, char *date_format, char *source_file_id_txt);

#ifdef __cplusplus
}
#endif

#endif /* NORV_DATES_H */
