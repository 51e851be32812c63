/* norv_conversions.h: the conversion built-ins (numeric types, strings, binary values), the
 * binary-value and bit built-ins, array information, and the hexadecimal text functions.
 * A string or binary result var comes first and is returned; the source position text comes
 * last. Valid C17 and C++. */
#ifndef NORV_CONVERSIONS_H
#define NORV_CONVERSIONS_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every ordered pair of two different numeric types: X(from, from C type, to, to C type)
 * stands for `to C type _norv_c<from>_to_<to>(from C type arg1, char *source_file_id_txt)`. */
#define NORV_NUMERIC_CONVERSIONS(X) \
  X(int, long, short_int, short) \
  X(int, long, medium_int, int) \
  X(int, long, byte, char) \
  X(int, long, decimal, long) \
  X(int, long, float, float) \
  X(int, long, double, double) \
  X(int, long, long_double, long double) \
  X(short_int, short, int, long) \
  X(short_int, short, medium_int, int) \
  X(short_int, short, byte, char) \
  X(short_int, short, decimal, long) \
  X(short_int, short, float, float) \
  X(short_int, short, double, double) \
  X(short_int, short, long_double, long double) \
  X(medium_int, int, int, long) \
  X(medium_int, int, short_int, short) \
  X(medium_int, int, byte, char) \
  X(medium_int, int, decimal, long) \
  X(medium_int, int, float, float) \
  X(medium_int, int, double, double) \
  X(medium_int, int, long_double, long double) \
  X(byte, char, int, long) \
  X(byte, char, short_int, short) \
  X(byte, char, medium_int, int) \
  X(byte, char, decimal, long) \
  X(byte, char, float, float) \
  X(byte, char, double, double) \
  X(byte, char, long_double, long double) \
  X(decimal, long, int, long) \
  X(decimal, long, short_int, short) \
  X(decimal, long, medium_int, int) \
  X(decimal, long, byte, char) \
  X(decimal, long, float, float) \
  X(decimal, long, double, double) \
  X(decimal, long, long_double, long double) \
  X(float, float, int, long) \
  X(float, float, short_int, short) \
  X(float, float, medium_int, int) \
  X(float, float, byte, char) \
  X(float, float, decimal, long) \
  X(float, float, double, double) \
  X(float, float, long_double, long double) \
  X(double, double, int, long) \
  X(double, double, short_int, short) \
  X(double, double, medium_int, int) \
  X(double, double, byte, char) \
  X(double, double, decimal, long) \
  X(double, double, float, float) \
  X(double, double, long_double, long double) \
  X(long_double, long double, int, long) \
  X(long_double, long double, short_int, short) \
  X(long_double, long double, medium_int, int) \
  X(long_double, long double, byte, char) \
  X(long_double, long double, decimal, long) \
  X(long_double, long double, float, float) \
  X(long_double, long double, double, double)

#define NORV_DECLARE_NUMERIC_CONVERSION(from, from_type, to, to_type) \
  to_type _norv_c##from##_to_##to(from_type arg1, char *source_file_id_txt);
NORV_NUMERIC_CONVERSIONS(NORV_DECLARE_NUMERIC_CONVERSION)
#undef NORV_DECLARE_NUMERIC_CONVERSION

/* To strings. */
char *_norv_cint_to_string(var *result, long arg1, char *source_file_id_txt);
char *_norv_cdecimal_to_string(var *result, long arg1, char *source_file_id_txt);
char *_norv_cdouble_to_string(var *result, double arg1, char *source_file_id_txt);
char *_norv_clong_double_to_string(var *result, long double arg1, char *source_file_id_txt);
char *_norv_cbool_to_string(var *result, char arg1, char *source_file_id_txt);
char *_norv_cdate_to_string(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_ctime_to_string(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_cdatetime_to_string(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_cbinary_to_string(var *result, var *arg1, char arg2, char *source_file_id_txt);

/* From strings (numbers: texts of at most 99 record bytes). */
short _norv_cstring_to_short_int(var *arg1, char *source_file_id_txt);
int _norv_cstring_to_medium_int(var *arg1, char *source_file_id_txt);
char _norv_cstring_to_byte(var *arg1, char *source_file_id_txt);
long _norv_cstring_to_int(var *arg1, char *source_file_id_txt);
long _norv_cstring_to_decimal(var *arg1, char *source_file_id_txt);
float _norv_cstring_to_float(var *arg1, char *source_file_id_txt);
double _norv_cstring_to_double(var *arg1, char *source_file_id_txt);
long double _norv_cstring_to_long_double(var *arg1, char *source_file_id_txt);
char _norv_cstring_to_bool(var *arg1, char *source_file_id_txt);
char *_norv_cstring_to_time(var *result, var *arg1, char *source_file_id_txt);
char *_norv_cstring_to_datetime(var *result, var *arg1, char *source_file_id_txt);
char *_norv_cstring_to_date(var *result, var *arg1, var *arg2, char *source_file_id_txt);

/* To and from binary values. */
char *_norv_cstring_to_binary(var *result, var *arg1, char arg2, char *source_file_id_txt);
char *_norv_cdate_to_binary(var *result, var *arg1, char *source_file_id_txt);
char *_norv_ctime_to_binary(var *result, var *arg1, char *source_file_id_txt);
char *_norv_cdatetime_to_binary(var *result, var *arg1, char *source_file_id_txt);
char *_norv_cint_to_binary(var *result, long arg1, char *source_file_id_txt);
char *_norv_cdecimal_to_binary(var *result, long arg1, char *source_file_id_txt);
char *_norv_cdouble_to_binary(var *result, double arg1, char *source_file_id_txt);
char *_norv_cbinary_to_date(var *result, var *arg1, char *source_file_id_txt);
char *_norv_cbinary_to_time(var *result, var *arg1, char *source_file_id_txt);
char *_norv_cbinary_to_datetime(var *result, var *arg1, char *source_file_id_txt);
long _norv_cbinary_to_int(var *arg1, char *source_file_id_txt);
long _norv_cbinary_to_decimal(var *arg1, char *source_file_id_txt);
double _norv_cbinary_to_double(var *arg1, char *source_file_id_txt);
char *_norv_cdate_to_datetime(var *result, var *arg1, char *source_file_id_txt);

/* Binary values. */
long _norv_bsize(var *arg1, char *source_file_id_txt);
long _norv_bget_byte(var *arg1, long arg2, char *source_file_id_txt);
void _norv_bset_byte(var *arg1, long arg2, long arg3, char *source_file_id_txt);
void _norv_bset_size(var *arg1, long arg2, char *source_file_id_txt);
void _norv_bclear(var *arg1, long arg2, char *source_file_id_txt);
char *_norv_bint_to_hex(var *result, long arg1, char arg2, char *source_file_id_txt);
long _norv_bhex_to_int(var *arg1, char *source_file_id_txt);

/* Bit operations on 64-bit values. */
long _norv_bit_and(long arg1, long arg2, char *source_file_id_txt);
long _norv_bit_or(long arg1, long arg2, char *source_file_id_txt);
long _norv_bit_xor(long arg1, long arg2, char *source_file_id_txt);
long _norv_bit_not(long arg1, char *source_file_id_txt);
long _norv_bit_shift_left(long arg1, long arg2, char *source_file_id_txt);
long _norv_bit_shift_right(long arg1, long arg2, char *source_file_id_txt);
char _norv_bit_is_set(long arg1, long arg2, char *source_file_id_txt);

/* Resizable-array information. */
long _norv_array_number_of_dimensions(var *arg1, char *source_file_id_txt);
long _norv_array_index_size(var *arg1, long arg2, char *source_file_id_txt);

/* Hexadecimal text functions. */
void dec_to_hex(char *dest, unsigned char *src, int_64 num_bytes, int asc, int pad_with_leading_zeros);
void hex_to_binary(unsigned char *dest, char *src, char *source_file_id_txt);
int_64 hex_to_int(char *src, char *source_file_id_txt);
unsigned char dec_to_hex_1_nibble(unsigned char i);
unsigned char hex_to_dec_1_char(char ch);
double max(double num1, double num2);

#ifdef __cplusplus
}
#endif

#endif /* NORV_CONVERSIONS_H */
