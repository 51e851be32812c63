/* sort.h: index sorting and the function table.
 *
 * The sorts never move the data: they fill a resizable array of ints with the positions of
 * the input elements in sorted order. msort sorts doubles, ssort texts (by the bytes of their
 * first 99 UTF-8 bytes), gsort links with a comparison function written in Norv and found by
 * name in the function table. Valid C17 and C++. */
#ifndef NORV_SORT_H
#define NORV_SORT_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Work records, one per element to sort. */
typedef struct sort_item_n {
  int_64 input_array_key;
  double nvalue;
} sort_item_n;

typedef struct sort_item_s {
  int_64 input_array_key;
  char svalue[100]; /* the first 99 bytes of the element's UTF-8 text */
} sort_item_s;

typedef struct sort_item_p {
  int_64 input_array_key;
  void *pvalue; /* the element's link */
} sort_item_p;

/* The object a gsort comparison function receives through its link parameter (type map
 * "O<OQOQA>", 24 bytes): the two element links and the answer, of which the low 32 bits are
 * read as a signed number: negative when item1 sorts first, 0 when equal, positive otherwise. */
typedef struct gsort_item {
  dyn_block *item1;
  dyn_block *item2;
  int_64 compare_stat;
} gsort_item;

/* Table position of the running gsort's comparison function, -1 when none. */
extern int _norvsys_sort_function_number;

void _norv_msort(var *input, var *output, long int count, char ascending,
                 char *_norvsys_source_file_id_txt);
void _norv_ssort(var *input, var *output, long int count, char ascending,
                 char *_norvsys_source_file_id_txt);
void _norv_gsort(var *input, var *output, long int count, var *compare_function_name,
                 char *_norvsys_source_file_id_txt);

int sort_compare_n_asc(const void *left, const void *right);
int sort_compare_n_desc(const void *left, const void *right);
int sort_compare_s_asc(const void *left, const void *right);
int sort_compare_s_desc(const void *left, const void *right);
int sort_compare_g(const void *left, const void *right);

#ifdef __cplusplus
}
#endif

#endif /* NORV_SORT_H */
