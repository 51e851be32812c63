/* Harness cases of the runtime core: the error report and its exits, strings, decimals,
 * arrays and links, each written as generated code would write the language's main. */
#include <stdlib.h>
#include <string.h>

#include "harness.h"

#define SRC(line) "File: core.norv: Line number: " #line

/* The numeric value of program argument i, read through the argument array. */
static long int int_arg(char *argv, long int i) {
  char *p;
  char text[100];
  var *v = (var *)rarray_deref(&p, argv, SRC(1), 1, i);
  str_u32_to_u8(text, v->data.svalue, sizeof text);
  return atol(text);
}

static void make_array(var *v, int element_size, int dims, long int s0, long int s1) {
  rarray *r = _malloc(sizeof(rarray));
  r->number_of_dimensions = dims;
  r->sizeof_array_element = element_size;
  r->index_size[0] = s0;
  r->index_size[1] = s1;
  r->total_size = element_size * s0 * (dims == 2 ? s1 : 1);
  r->datap = _malloc_initialised(r->total_size);
  v->var_type = VAR_RESIZABLE_ARRAY;
  v->data.pvalue = r;
}

/* ---- the report, the warning and the exits ---- */

static long int _norv_inner(char *_norvsys_source_file_id_txt) {
  NORV_ENTER("inner", _norvsys_source_file_id_txt);
  _norvsys_div_check_0_int(1, 0, SRC(12));
  NORV_LEAVE();
  return 0;
}

static long int _norv_outer(char *_norvsys_source_file_id_txt) {
  NORV_ENTER("outer", _norvsys_source_file_id_txt);
  _norv_inner(SRC(9));
  NORV_LEAVE();
  return 0;
}

NORV_CASE(error_report) {
  printf("before<br>\n");
  _norv_outer(SRC(3));
  return 0;
}

NORV_CASE(error_in_main) {
  runtime_error(SRC(5), 1129, "Possible infinite loop. Set :infinite_loop_threshold=0 on compile to disable checking.", "");
}

NORV_CASE(large_copy_warning) {
  var big, copy;
  char text[2001];
  memset(text, 'w', 2000);
  text[2000] = '\0';
  big.var_type = VAR_EMPTY;
  copy.var_type = VAR_EMPTY;
  _norvsys_var_set_s(&big, text, SRC(2));
  copy_var(&copy, &big, SRC(3));
  printf("copied %ld bytes\n", str_u32_length(copy.data.svalue));
  free_curr_mem_1(&big, SRC(4));
  free_curr_mem_1(&copy, SRC(4));
  return 0;
}

NORV_CASE(syexit_3) {
  printf("before\n");
  _norv_syexit(3, SRC(2));
}

NORV_CASE(sydump_call_stack) {
  _norv_sydump_call_stack(0, SRC(2));
}

NORV_CASE(main_result) { return 42; }

static long int _norv_recurse(char *_norvsys_source_file_id_txt) {
  NORV_ENTER("recurse", _norvsys_source_file_id_txt);
  if (_norvsys_call_level < MAX_NESTED_FUNCTION_CALLS + 5) _norv_recurse(SRC(20));
  NORV_LEAVE();
  return 0;
}

/* The trace is filled up to two levels below its end (left without source texts, so the
 * report stays short); the second further call finds no room left. */
NORV_CASE(call_depth_exceeded) {
  _norvsys_call_level = MAX_NESTED_FUNCTION_CALLS - 2;
  _norv_recurse(SRC(7));
  return 0;
}

NORV_WEB_CASE(web_usage) {
  printf("the main function ran\n");
  return 0;
}

NORV_CASE(double_free) {
  char *block = _malloc(10);
  _free(block);
  _free(block);
  return 0;
}

NORV_CASE(foreign_free) {
  static char buffer[64];
  _free(buffer + 16);
  return 0;
}

/* ---- strings ---- */

NORV_CASE(character_mode) {
  var s;
  s.var_type = VAR_EMPTY;
  _norvsys_var_set_s(&s, "abc", SRC(2));
  printf("abc: %ld bytes, null date equals its text: %d\n", str_u32_length(s.data.svalue),
         str_u32_eq(u32_null_date, ((var *)_norvsys_str_const_harness_1)->data.svalue, SRC(3)));
  return 0;
}

NORV_CASE(string_check_unassigned) {
  var s;
  s.var_type = VAR_EMPTY;
  var_check_s(&s, SRC(4));
  return 0;
}

NORV_CASE(utf8_buffer_too_small) {
  var s;
  char out[12];
  s.var_type = VAR_EMPTY;
  _norvsys_var_set_s(&s, "abc", SRC(2));
  str_u32_to_u8(out, s.data.svalue, sizeof out);
  return 0;
}

NORV_CASE(utf8_null_source) {
  char record[16];
  str_u8_to_u32(record, NULL);
  return 0;
}

NORV_CASE(copy_of_array) {
  var a, b;
  make_array(&a, 8, 1, 2, 0);
  b.var_type = VAR_EMPTY;
  copy_var(&b, &a, SRC(6));
  return 0;
}

NORV_CASE(string_into_array) {
  var a;
  make_array(&a, 8, 1, 2, 0);
  _norvsys_var_set_s(&a, "x", SRC(3));
  return 0;
}

NORV_CASE(free_array_value) {
  var a;
  make_array(&a, 8, 1, 2, 0);
  free_curr_mem_1(&a, SRC(3));
  return 0;
}

NORV_CASE(constant_of_non_string) {
  var b;
  b.var_type = VAR_EMPTY;
  var_clear_b(&b, SRC(2));
  _norvsys_var_set_s_as_constant(&b, SRC(3));
  return 0;
}

NORV_CASE(compare_null_record) {
  str_u32_cmp(NULL, u32_empty_string, SRC(8));
  return 0;
}

NORV_CASE(too_many_concat_items) {
  var r;
  r.var_type = VAR_EMPTY;
  str_concat((char *)&r, SRC(4), 10000);
  return 0;
}

NORV_CASE(divide_by_negative_zero) {
  _norvsys_div_check_0_double(1.0, -0.0, SRC(6));
  return 0;
}

/* ---- arrays and links: the error raised for the number given as argument 1 ---- */

NORV_CASE(array_error) {
  var a, s;
  char *p;
  char map[] = "Lo1";
  dyn_block block = {NULL, 1, map, 0};
  char data[8];
  char stack[4 * 152];
  long int n = int_arg(argv, 1);
  long int count = 15, negative = -1;
  rarray *r;

  s.var_type = VAR_EMPTY;
  _norvsys_var_set_s(&s, "not an array", SRC(1));
  block.data_ptr = data;
  switch (n) {
    case 1091:
      memcpy(stack + 152, &count, sizeof count);
      sp = stack + 152;
      op_setsize_1(152, 8, &r, SRC(7));
      break;
    case 10921:
      count = 1;
      memcpy(stack + 152, &negative, sizeof negative);
      memcpy(stack + 304, &count, sizeof count);
      sp = stack + 304;
      op_setsize_1(152, 8, &r, SRC(7));
      break;
    case 10922: _norvsys_check_link(NULL, "Lo1", SRC(7)); break;
    case 1094: _norvsys_array_bounds_check(2, 10, -1, SRC(7)); break;
    case 1095: _norvsys_array_bounds_check(1, 500, 500, SRC(7)); break;
    case 1114: rarray_deref(&p, (char *)&s, SRC(7), 1, 0L); break;
    case 1115:
      a.var_type = VAR_RESIZABLE_ARRAY;
      a.data.pvalue = NULL;
      rarray_deref(&p, (char *)&a, SRC(7), 1, 0L);
      break;
    case 1116: make_array(&a, 8, 2, 2, 3); rarray_deref(&p, (char *)&a, SRC(7), 1, 0L); break;
    case 1117: make_array(&a, 8, 1, 4, 0); rarray_deref(&p, (char *)&a, SRC(7), 1, -1L); break;
    case 1118: make_array(&a, 8, 1, 4, 0); rarray_deref(&p, (char *)&a, SRC(7), 1, 4L); break;
    case 1119: rarray_deref(&p, (char *)&s, SRC(7), 2, 0L, 0L); break;
    case 1120:
      a.var_type = VAR_RESIZABLE_ARRAY;
      a.data.pvalue = NULL;
      rarray_deref(&p, (char *)&a, SRC(7), 2, 0L, 0L);
      break;
    case 1121: make_array(&a, 8, 1, 4, 0); rarray_deref(&p, (char *)&a, SRC(7), 2, 0L, 0L); break;
    case 1122: make_array(&a, 8, 2, 2, 3); rarray_deref(&p, (char *)&a, SRC(7), 2, -1L, 0L); break;
    case 1123: make_array(&a, 8, 2, 2, 3); rarray_deref(&p, (char *)&a, SRC(7), 2, 2L, 0L); break;
    case 1124: make_array(&a, 8, 2, 2, 3); rarray_deref(&p, (char *)&a, SRC(7), 2, 0L, -1L); break;
    case 1125: make_array(&a, 8, 2, 2, 3); rarray_deref(&p, (char *)&a, SRC(7), 2, 1L, 3L); break;
    case 1137: block.status = 2; _norvsys_check_link((char *)&block, "Lo1", SRC(7)); break;
    case 1138: block.status = 7; _norvsys_check_link((char *)&block, "Lo1", SRC(7)); break;
    case 1139: block.data_ptr = NULL; _norvsys_check_link((char *)&block, "Lo1", SRC(7)); break;
    case 1143: _norvsys_check_link_type("_norv_f", "Lo2", map, SRC(7)); break;
    case 1144: _norvsys_check_link((char *)&block, "Lo2", SRC(7)); break;
  }
  printf("no error raised\n");
  return 0;
}

/* ---- the inline fast paths of norv.h against the exported helpers they stand in for ---- */

/* Every pair of a table of operands, around rounding ties, the sign, the divisor -1, the
 * most negative values and the edge of a 64-bit product: a name in parentheses calls the
 * exported helper. Prints each pair where the two disagree, then a summary line. */
NORV_CASE(fast_paths_agree) {
  static const long int values[] = {0, 1, -1, 2, -2, 7, -7, 49, 50, 51, -49, -50, -51, 99, 100, 101,
                                    149, 150, -150, 250, -250, 12345, -12345, 32767, -32768,
                                    2147483647, -2147483647 - 1, 3037000499L, -3037000500L,
                                    92233720368547758L, -92233720368547758L, 9223372036854775807L,
                                    -9223372036854775807L - 1};
  const int n = (int)(sizeof values / sizeof values[0]);
  int disagreements = 0;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < n; k++) {
      long int a = values[i], b = values[k];
      if (_norvsys_decimal_mult(a, b) != (_norvsys_decimal_mult)(a, b)) {
        printf("decimal_mult %ld %ld\n", a, b);
        disagreements++;
      }
      if (b == 0) continue;
      if (_norvsys_div_check_0_int(a, b, SRC(2)) != (_norvsys_div_check_0_int)(a, b, SRC(2)) ||
          _norvsys_div_check_0_medium_int((int)a, (int)b ? (int)b : 1, SRC(2)) !=
              (_norvsys_div_check_0_medium_int)((int)a, (int)b ? (int)b : 1, SRC(2)) ||
          _norvsys_div_check_0_short_int((short)a, (short)b ? (short)b : 1, SRC(2)) !=
              (_norvsys_div_check_0_short_int)((short)a, (short)b ? (short)b : 1, SRC(2)) ||
          _norvsys_div_check_0_double((double)a, (double)b, SRC(2)) !=
              (_norvsys_div_check_0_double)((double)a, (double)b, SRC(2)) ||
          _norvsys_div_check_0_long_double((long double)a, (long double)b, SRC(2)) !=
              (_norvsys_div_check_0_long_double)((long double)a, (long double)b, SRC(2)) ||
          _norvsys_div_check_0_float((float)a, (float)b, SRC(2)) !=
              (_norvsys_div_check_0_float)((float)a, (float)b, SRC(2))) {
        printf("division %ld %ld\n", a, b);
        disagreements++;
      }
    }
  }
  printf("%d disagreements\n", disagreements);
  return 0;
}

/* A loop reading a resizable array one element past its end (argument 1: 1), or one before
 * its start (-1), as an optimised loop of generated code reads it: the check stays in the
 * loop however much of the access gcc moves out of it. */
NORV_CASE(array_loop_overrun) {
  var a;
  char *p;
  long int step = int_arg(argv, 1), sum = 0;
  make_array(&a, 8, 1, 1000, 0);
  for (long int i = 0; i < 1000; i++) *(long int *)rarray_deref(&p, (char *)&a, SRC(3), 1, i) = i;
  for (long int i = step > 0 ? 0 : 999; i >= -1 && i <= 1000; i += step)
    sum += *(long int *)rarray_deref(&p, (char *)&a, SRC(4), 1, i);
  printf("no error raised, sum %ld\n", sum);
  return 0;
}
