/* norv_maths.h: the maths built-ins. Every floating built-in comes three times: double (no
 * suffix), float (suffix f) and long double (suffix l). The number formatters take the result
 * var first; every built-in takes the source position text last. Valid C17 and C++. */
#ifndef NORV_MATHS_H
#define NORV_MATHS_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NORV_MATHS_FLOATING(T, S)                                                       \
  T _norv_mrand##S(char *source_file_id_txt);                                           \
  long _norv_mtrunc##S(T arg1, char *source_file_id_txt);                               \
  T _norv_msqrt##S(T arg1, char *source_file_id_txt);                                   \
  T _norv_mfabs##S(T arg1, char *source_file_id_txt);                                   \
  T _norv_mfmax##S(T arg1, T arg2, char *source_file_id_txt);                           \
  T _norv_mfmin##S(T arg1, T arg2, char *source_file_id_txt);                           \
  T _norv_mlog##S(T arg1, char *source_file_id_txt);                                    \
  T _norv_mlog10##S(T arg1, char *source_file_id_txt);                                  \
  T _norv_mexp##S(T arg1, char *source_file_id_txt);                                    \
  T _norv_mround##S(T arg1, long arg2, char *source_file_id_txt);                       \
  char *_norv_mformat##S(var *result, T arg1, long arg2, long arg3, char *source_file_id_txt); \
  T _norv_msin##S(T arg1, char *source_file_id_txt);                                    \
  T _norv_mcos##S(T arg1, char *source_file_id_txt);                                    \
  T _norv_mtan##S(T arg1, char *source_file_id_txt);                                    \
  T _norv_marcsin##S(T arg1, char *source_file_id_txt);                                 \
  T _norv_marccos##S(T arg1, char *source_file_id_txt);                                 \
  T _norv_marctan##S(T arg1, char *source_file_id_txt);

NORV_MATHS_FLOATING(double, )
NORV_MATHS_FLOATING(float, f)
NORV_MATHS_FLOATING(long double, l)

void _norv_mseed_rand(long seed, char *source_file_id_txt);
long _norv_miabs(long arg1, char *source_file_id_txt);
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
