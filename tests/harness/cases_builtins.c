/* Cases of the string, date, maths and conversion built-ins, called as generated code calls
 * them: result registers first, the source position text last. */
#include "case_values.h"
#include "norv_conversions.h"
#include "norv_dates.h"
#include "norv_maths.h"
#include "norv_strings.h"

/* Calls built-ins directly and either prints their results or drives one into a run-time error.
   run_console chains many calls over a few reused vars and serves two cases. In the error cases
   the closing return is reached only if the built-in comes back. */
#define ID "File: builtins: Line number: 7"

/* The built-ins a typical program chains, each result printed on its own line. */
static long int run_console(void) {
  var s, t, u, r, items;
  long int n, i;
  case_string(&r, "");
  case_string(&s, "  \"x,y\",z  ");
  _norv_strim(&t, &s, ID);
  case_string(&u, ",");
  /* The text has two commas, one of them inside quotes. A split that ignored the quotes would give
     three pieces, and the array has room for that. */
  case_array(&items, sizeof(var), 3);
  n = _norv_sexplode_csv(&t, &u, &items, ID);
  for (i = 0; i < n; i++) norv_harness_print((var *)case_element(&items, i));
  case_free_array(&items);

  case_string(&s, "straße");
  norv_harness_print((var *)_norv_stoupper(&r, &s, ID));
  /* case_string zeroes a var without freeing it, so the old text is released first or its memory
     would be lost. */
  free_curr_mem_1(&t, ID);
  case_string(&t, "2024-01-02");
  free_curr_mem_1(&u, ID);
  case_string(&u, "%A %f%i %B %Y");
  norv_harness_print((var *)_norv_dformat(&r, &t, &u, ID));
  free_curr_mem_1(&u, ID);
  case_string(&u, "month");
  free_curr_mem_1(&t, ID);
  /* One month later there is no matching day, as February 2024 ends on the 29th. */
  case_string(&t, "2024-01-31");
  norv_harness_print((var *)_norv_dadd(&r, &t, &u, 1, ID));
  norv_harness_print((var *)_norv_mformat(&r, -1234.5, 8, 2, ID));
  norv_harness_print((var *)_norv_miformat(&r, -1234567, 1, ID));
  norv_harness_print((var *)_norv_cdouble_to_string(&r, 1e13, ID));
  free_curr_mem_1(&t, ID);
  case_string(&t, "0aff");
  _norv_cstring_to_binary(&u, &t, 1, ID);
  norv_harness_print((var *)_norv_cbinary_to_string(&r, &u, 1, ID));
  printf("%ld %ld\n", _norv_bsize(&u, ID), _norv_cdecimal_to_int(250, ID));
  free_curr_mem_1(&u, ID);
  free_curr_mem_1(&t, ID);
  free_curr_mem_1(&s, ID);
  free_curr_mem_1(&r, ID);
  return 0;
}

NORV_CASE(builtins_console) { return run_console(); }

/* Shares its body with the case above, so a change to run_console affects both. */
NORV_CASE(builtins_console_ascii_only) { return run_console(); }

/* A run-time error inside a function: the trace names the caller's line. */
static void cut_empty(char *caller) {
  var s, r;
  NORV_ENTER("cut_empty", caller);
  case_string(&s, "");
  case_string(&r, "");
  _norv_smid(&r, &s, 0, 0, "File: builtins: Line number: 12");
  NORV_LEAVE();
}

NORV_CASE(strings_smid_empty) {
  cut_empty(ID);
  return 0;
}

/* Four pieces are offered to an array of two elements. */
NORV_CASE(strings_explode_full) {
  var s, sep, items;
  case_string(&s, "a,b,c,d");
  case_string(&sep, ",");
  case_array(&items, sizeof(var), 2);
  _norv_sexplode(&s, &sep, &items, ID);
  return 0;
}

NORV_CASE(dates_bad_unit) {
  var d, unit, r;
  case_string(&d, "2024-01-01");
  case_string(&unit, "fortnight");
  case_string(&r, "");
  _norv_dadd(&r, &d, &unit, 1, ID);
  return 0;
}

/* The parts are day, month and year, giving 31 February. */
NORV_CASE(dates_built_date_invalid) {
  var r;
  case_string(&r, "");
  _norv_ddate_from_parts(&r, 31, 2, 2024, ID);
  return 0;
}

NORV_CASE(maths_sqrt_negative) {
  printf("%g\n", _norv_msqrt(0.0, ID));
  _norv_msqrt(-1.0, ID);
  return 0;
}

/* Four bytes are half of what a 64-bit integer takes. */
NORV_CASE(conversions_short_binary) {
  var b;
  memset(&b, 0, sizeof b);
  _norv_bset_size(&b, 4, ID);
  _norv_cbinary_to_int(&b, ID);
  return 0;
}
