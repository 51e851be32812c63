/* norv_maths.h: the maths built-ins. Every floating built-in comes three times: double (no
 * suffix), float (suffix f) and long double (suffix l). The number formatters take the result
 * var first; every built-in takes the source position text last. Valid C17 and C++. */
#ifndef NORV_MATHS_H
#define NORV_MATHS_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* double */
double _norv_mrand(char *source_file_id_txt);
/* The result is a long for each of the three argument types, so a value beyond long's range has no
   valid result. The position text is a plain char *, so C++ callers cannot pass a string literal
   without a cast. */
long _norv_mtrunc(double arg1, char *source_file_id_txt);
double _norv_msqrt(double arg1, char *source_file_id_txt);
double _norv_mfabs(double arg1, char *source_file_id_txt);
/* Both arguments are converted to double at the call. A long above 2^53 can lose its last digits
   on the way, as 9007199254740993 becomes 9007199254740992; _norv_mimax compares longs without
   that step. */
double _norv_mfmax(double arg1, double arg2, char *source_file_id_txt);
double _norv_mfmin(double arg1, double arg2, char *source_file_id_txt);
double _norv_mlog(double arg1, char *source_file_id_txt);
double _norv_mlog10(double arg1, char *source_file_id_txt);
double _norv_mexp(double arg1, char *source_file_id_txt);
/* The second argument is a long, so a fractional value passed there is cut to a whole number by
   the call itself. */
double _norv_mround(double arg1, long arg2, char *source_file_id_txt);
/* Takes two longs after the value, where _norv_miformat takes one; the two argument lists are not
   interchangeable. */
char *_norv_mformat(var *result, double arg1, long arg2, long arg3, char *source_file_id_txt);
double _norv_msin(double arg1, char *source_file_id_txt);
double _norv_mcos(double arg1, char *source_file_id_txt);
double _norv_mtan(double arg1, char *source_file_id_txt);
double _norv_marcsin(double arg1, char *source_file_id_txt);
double _norv_marccos(double arg1, char *source_file_id_txt);
double _norv_marctan(double arg1, char *source_file_id_txt);

/* float */
float _norv_mrandf(char *source_file_id_txt);
/* The float versions need these prototypes in scope: an undeclared C call would promote the
   argument to double, and the callee would read it wrongly. */
long _norv_mtruncf(float arg1, char *source_file_id_txt);
float _norv_msqrtf(float arg1, char *source_file_id_txt);
float _norv_mfabsf(float arg1, char *source_file_id_txt);
float _norv_mfmaxf(float arg1, float arg2, char *source_file_id_txt);
float _norv_mfminf(float arg1, float arg2, char *source_file_id_txt);
float _norv_mlogf(float arg1, char *source_file_id_txt);
float _norv_mlog10f(float arg1, char *source_file_id_txt);
float _norv_mexpf(float arg1, char *source_file_id_txt);
/* A float holds whole numbers exactly only up to 2^24, so 16777217 already arrives here as
   16777216. */
float _norv_mroundf(float arg1, long arg2, char *source_file_id_txt);
char *_norv_mformatf(var *result, float arg1, long arg2, long arg3, char *source_file_id_txt);
float _norv_msinf(float arg1, char *source_file_id_txt);
float _norv_mcosf(float arg1, char *source_file_id_txt);
float _norv_mtanf(float arg1, char *source_file_id_txt);
float _norv_marcsinf(float arg1, char *source_file_id_txt);
float _norv_marccosf(float arg1, char *source_file_id_txt);
float _norv_marctanf(float arg1, char *source_file_id_txt);

/* long double */
long double _norv_mrandl(char *source_file_id_txt);
/* The argument may be wider than double, but the result is still the same long as in the other two
   versions. */
long _norv_mtruncl(long double arg1, char *source_file_id_txt);
long double _norv_msqrtl(long double arg1, char *source_file_id_txt);
long double _norv_mfabsl(long double arg1, char *source_file_id_txt);
long double _norv_mfmaxl(long double arg1, long double arg2, char *source_file_id_txt);
long double _norv_mfminl(long double arg1, long double arg2, char *source_file_id_txt);
long double _norv_mlogl(long double arg1, char *source_file_id_txt);
long double _norv_mlog10l(long double arg1, char *source_file_id_txt);
long double _norv_mexpl(long double arg1, char *source_file_id_txt);
long double _norv_mroundl(long double arg1, long arg2, char *source_file_id_txt);
char *_norv_mformatl(var *result, long double arg1, long arg2, long arg3, char *source_file_id_txt);
long double _norv_msinl(long double arg1, char *source_file_id_txt);
long double _norv_mcosl(long double arg1, char *source_file_id_txt);
long double _norv_mtanl(long double arg1, char *source_file_id_txt);
long double _norv_marcsinl(long double arg1, char *source_file_id_txt);
long double _norv_marccosl(long double arg1, char *source_file_id_txt);
long double _norv_marctanl(long double arg1, char *source_file_id_txt);

/* The only function here that takes a position text and returns nothing. */
void _norv_mseed_rand(long seed, char *source_file_id_txt);
/* The integer versions exist once, for long, and have no suffix. The most negative long has no
   positive counterpart in that type. */
long _norv_miabs(long arg1, char *source_file_id_txt);
/* A floating argument would be converted to long at the call and lose its fraction, so 2.9 would
   be compared as 2. */
long _norv_mimax(long arg1, long arg2, char *source_file_id_txt);
long _norv_mimin(long arg1, long arg2, char *source_file_id_txt);
char *_norv_miformat(var *result, long arg1, long arg2, char *source_file_id_txt);

/* Copies the number text str1 to str2 with "," between groups of three integer digits;
 * str2 must hold strlen(str1) * 4 / 3 + 2 bytes. */
void commarise(char *str2, const char *str1);

#ifdef __cplusplus
}
#endif

#endif /* NORV_MATHS_H */
