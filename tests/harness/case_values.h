/* Values for harness cases, made as generated code makes them: string vars, resizable
 * arrays (zero-filled storage), and a line printer for numbers. */
#ifndef NORV_CASE_VALUES_H
#define NORV_CASE_VALUES_H

#include "harness.h"

int printf(const char *restrict format, ...);

/* A string var holding the UTF-8 text s. */
static inline void case_string(var *v, const char *s) {
  memset(v, 0, sizeof *v);
  _norvsys_var_set_s(v, s, "File: case: Line number: 0");
}

/* A one-dimensional resizable array of n elements of element_size bytes. */
static inline void case_array(var *v, int element_size, long int n) {
  rarray *a = _malloc(sizeof(rarray));
  memset(a, 0, sizeof *a);
  a->number_of_dimensions = 1;
  a->sizeof_array_element = element_size;
  a->index_size[0] = n;
  a->total_size = element_size * n;
  a->datap = _malloc_initialised(a->total_size > 0 ? a->total_size : 1);
  memset(v, 0, sizeof *v);
  v->var_type = VAR_RESIZABLE_ARRAY;
  v->data.pvalue = a;
}

static inline char *case_element(var *v, long int i) {
  rarray *a = v->data.pvalue;
  return a->datap + i * a->sizeof_array_element;
}

/* Releases an array made by case_array, freeing its string elements first. */
static inline void case_free_array(var *v) {
  rarray *a = v->data.pvalue;
  if (a->sizeof_array_element == (int)sizeof(var)) {
    for (long int i = 0; i < a->index_size[0]; i++) free_curr_mem_1((var *)case_element(v, i), "");
  }
  _free(a->datap);
  _free(a);
  v->var_type = VAR_EMPTY;
}

#endif
