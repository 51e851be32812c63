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

/* Between numeric types: every ordered pair of two different types; none raises an error. */
short _norv_cint_to_short_int(long arg1, char *source_file_id_txt);
/* An int travels as C long and a medium int as C int. Where long has 64 bits, 3000000000 fits the
   argument but not a 32-bit result, and no error reports it, so a caller that cares must test the
   range first. */
int _norv_cint_to_medium_int(long arg1, char *source_file_id_txt);
char _norv_cint_to_byte(long arg1, char *source_file_id_txt);
/* Int and decimal share the C type long, so the compiler accepts one where the other is meant.
   Calling this function or _norv_cdecimal_to_int is the only mark of the change in kind. */
long _norv_cint_to_decimal(long arg1, char *source_file_id_txt);
/* An IEEE float has 24 significant bits, so large integers lose their last digits: 16777217 has no
   exact float, and its neighbours are 16777216 and 16777218. */
float _norv_cint_to_float(long arg1, char *source_file_id_txt);
/* A double is exact for integers up to 2 to the power 53; 9007199254740993 is the first positive
   one it cannot hold. */
double _norv_cint_to_double(long arg1, char *source_file_id_txt);
long double _norv_cint_to_long_double(long arg1, char *source_file_id_txt);
long _norv_cshort_int_to_int(short arg1, char *source_file_id_txt);
int _norv_cshort_int_to_medium_int(short arg1, char *source_file_id_txt);
char _norv_cshort_int_to_byte(short arg1, char *source_file_id_txt);
long _norv_cshort_int_to_decimal(short arg1, char *source_file_id_txt);
float _norv_cshort_int_to_float(short arg1, char *source_file_id_txt);
double _norv_cshort_int_to_double(short arg1, char *source_file_id_txt);
long double _norv_cshort_int_to_long_double(short arg1, char *source_file_id_txt);
long _norv_cmedium_int_to_int(int arg1, char *source_file_id_txt);
short _norv_cmedium_int_to_short_int(int arg1, char *source_file_id_txt);
char _norv_cmedium_int_to_byte(int arg1, char *source_file_id_txt);
long _norv_cmedium_int_to_decimal(int arg1, char *source_file_id_txt);
float _norv_cmedium_int_to_float(int arg1, char *source_file_id_txt);
double _norv_cmedium_int_to_double(int arg1, char *source_file_id_txt);
long double _norv_cmedium_int_to_long_double(int arg1, char *source_file_id_txt);
/* The parameter is plain char, whose signedness depends on the platform: the bits 0xC8 arrive as
   200 where char is unsigned and as -56 where it is signed. */
long _norv_cbyte_to_int(char arg1, char *source_file_id_txt);
short _norv_cbyte_to_short_int(char arg1, char *source_file_id_txt);
int _norv_cbyte_to_medium_int(char arg1, char *source_file_id_txt);
long _norv_cbyte_to_decimal(char arg1, char *source_file_id_txt);
float _norv_cbyte_to_float(char arg1, char *source_file_id_txt);
double _norv_cbyte_to_double(char arg1, char *source_file_id_txt);
long double _norv_cbyte_to_long_double(char arg1, char *source_file_id_txt);
long _norv_cdecimal_to_int(long arg1, char *source_file_id_txt);
short _norv_cdecimal_to_short_int(long arg1, char *source_file_id_txt);
int _norv_cdecimal_to_medium_int(long arg1, char *source_file_id_txt);
char _norv_cdecimal_to_byte(long arg1, char *source_file_id_txt);
/* The decimal must be passed in its stored long form. A C floating argument is cut to a whole
   number before the call, so 2.75 would arrive as 2. */
float _norv_cdecimal_to_float(long arg1, char *source_file_id_txt);
double _norv_cdecimal_to_double(long arg1, char *source_file_id_txt);
long double _norv_cdecimal_to_long_double(long arg1, char *source_file_id_txt);
/* A float can reach about 3.4e38 and can also be infinite or NaN, none of which a long can
   represent. A caller that must notice such values has to test them before the call. */
long _norv_cfloat_to_int(float arg1, char *source_file_id_txt);
short _norv_cfloat_to_short_int(float arg1, char *source_file_id_txt);
int _norv_cfloat_to_medium_int(float arg1, char *source_file_id_txt);
char _norv_cfloat_to_byte(float arg1, char *source_file_id_txt);
long _norv_cfloat_to_decimal(float arg1, char *source_file_id_txt);
/* Widening adds no accuracy: the float nearest 0.1 is about 0.100000001490116 when seen as a
   double. */
double _norv_cfloat_to_double(float arg1, char *source_file_id_txt);
long double _norv_cfloat_to_long_double(float arg1, char *source_file_id_txt);
long _norv_cdouble_to_int(double arg1, char *source_file_id_txt);
short _norv_cdouble_to_short_int(double arg1, char *source_file_id_txt);
int _norv_cdouble_to_medium_int(double arg1, char *source_file_id_txt);
char _norv_cdouble_to_byte(double arg1, char *source_file_id_txt);
long _norv_cdouble_to_decimal(double arg1, char *source_file_id_txt);
float _norv_cdouble_to_float(double arg1, char *source_file_id_txt);
long double _norv_cdouble_to_long_double(double arg1, char *source_file_id_txt);
long _norv_clong_double_to_int(long double arg1, char *source_file_id_txt);
short _norv_clong_double_to_short_int(long double arg1, char *source_file_id_txt);
int _norv_clong_double_to_medium_int(long double arg1, char *source_file_id_txt);
char _norv_clong_double_to_byte(long double arg1, char *source_file_id_txt);
long _norv_clong_double_to_decimal(long double arg1, char *source_file_id_txt);
float _norv_clong_double_to_float(long double arg1, char *source_file_id_txt);
double _norv_clong_double_to_double(long double arg1, char *source_file_id_txt);

/* To strings. */
char *_norv_cint_to_string(var *result, long arg1, char *source_file_id_txt);
char *_norv_cdecimal_to_string(var *result, long arg1, char *source_file_id_txt);
char *_norv_cdouble_to_string(var *result, double arg1, char *source_file_id_txt);
char *_norv_clong_double_to_string(var *result, long double arg1, char *source_file_id_txt);
/* The truth value is a char, the same C type as a byte, so a byte passed here by mistake compiles. */
char *_norv_cbool_to_string(var *result, char arg1, char *source_file_id_txt);
char *_norv_cdate_to_string(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_ctime_to_string(var *result, var *arg1, var *arg2, char *source_file_id_txt);
/* Dates, times and datetimes are all passed as var pointers, so the compiler cannot catch a mix-up
   between the three functions. Only the text differs, as in "2024-01-31", "10:15:00" and
   "2024-01-31 10:15:00". */
char *_norv_cdatetime_to_string(var *result, var *arg1, var *arg2, char *source_file_id_txt);
char *_norv_cbinary_to_string(var *result, var *arg1, char arg2, char *source_file_id_txt);

/* From strings (numbers: texts of at most 99 record bytes). */
short _norv_cstring_to_short_int(var *arg1, char *source_file_id_txt);
/* The number comes back by value, and each value of the return type is also a legitimate number,
   so the result alone cannot signal a bad text. */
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
/* Nothing in the signature tells which kind of value the binary was made from, so the caller must
   choose the reader that matches the writer, here _norv_cint_to_binary. */
long _norv_cbinary_to_int(var *arg1, char *source_file_id_txt);
long _norv_cbinary_to_decimal(var *arg1, char *source_file_id_txt);
double _norv_cbinary_to_double(var *arg1, char *source_file_id_txt);
/* A datetime text has 19 characters against 10 for a date, so the result carries a time part that
   arg1 does not supply. */
char *_norv_cdate_to_datetime(var *result, var *arg1, char *source_file_id_txt);

/* Binary values. */
long _norv_bsize(var *arg1, char *source_file_id_txt);
/* The byte is returned as long, which has room for all 256 byte values whatever the signedness of
   char. */
long _norv_bget_byte(var *arg1, long arg2, char *source_file_id_txt);
/* There is no result var: arg1 itself is the value to change, so a caller that still needs the old
   bytes must keep a copy. */
void _norv_bset_byte(var *arg1, long arg2, long arg3, char *source_file_id_txt);
void _norv_bset_size(var *arg1, long arg2, char *source_file_id_txt);
void _norv_bclear(var *arg1, long arg2, char *source_file_id_txt);
char *_norv_bint_to_hex(var *result, long arg1, char arg2, char *source_file_id_txt);
/* Sixteen hex digits fill a 64-bit long, sign bit included: the pattern FFFFFFFFFFFFFFFF is -1
   when read as a signed value. */
long _norv_bhex_to_int(var *arg1, char *source_file_id_txt);

/* Bit operations on 64-bit values. */
long _norv_bit_and(long arg1, long arg2, char *source_file_id_txt);
long _norv_bit_or(long arg1, long arg2, char *source_file_id_txt);
long _norv_bit_xor(long arg1, long arg2, char *source_file_id_txt);
/* In two's complement the inverse of x is -x - 1, so 5 corresponds to -6; the upper bits are set
   as well, not just those that 5 uses. */
long _norv_bit_not(long arg1, char *source_file_id_txt);
/* C defines a shift only for counts from 0 to one less than the width, so 0 to 63 is the range to
   keep arg2 in for 64-bit values. */
long _norv_bit_shift_left(long arg1, long arg2, char *source_file_id_txt);
/* For a negative value the fill bit matters: -8 shifted by one is -4 if the sign is copied, but
   9223372036854775804 if zeros enter. */
long _norv_bit_shift_right(long arg1, long arg2, char *source_file_id_txt);
char _norv_bit_is_set(long arg1, long arg2, char *source_file_id_txt);

/* Resizable-array information. */
long _norv_array_number_of_dimensions(var *arg1, char *source_file_id_txt);
long _norv_array_index_size(var *arg1, long arg2, char *source_file_id_txt);

/* Hexadecimal text functions. */
void dec_to_hex(char *dest, unsigned char *src, int_64 num_bytes, int asc, int pad_with_leading_zeros);
/* No buffer size is passed, so the caller must provide enough room in dest. Two hex digits make
   one byte: "4A6F" needs two bytes, 0x4A and 0x6F. */
void hex_to_binary(unsigned char *dest, char *src, char *source_file_id_txt);
int_64 hex_to_int(char *src, char *source_file_id_txt);
/* One hex digit stands for four bits, so the argument belongs in 0 to 15; the byte 0x5C takes two
   calls, with 5 and 12. */
unsigned char dec_to_hex_1_nibble(unsigned char i);
/* Takes the character, not its value: '7' is 55 in ASCII but stands for 7, and 'C' stands for 12. */
unsigned char hex_to_dec_1_char(char ch);
/* Integer arguments are converted to double first, so longs beyond 2 to the power 53 may be
   rounded before they are compared. A function-like macro named max defined earlier would break
   this declaration. */
double max(double num1, double num2);

#ifdef __cplusplus
}
#endif

#endif /* NORV_CONVERSIONS_H */
