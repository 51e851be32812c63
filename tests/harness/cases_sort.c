/* Cases of the index sorts and of the function-table lookup of gsort. */
#include "case_values.h"
#include "sort.h"

/* Each case builds an input array and an array of long int positions, runs one index sort over
   them and, where the call is expected to come back, prints the positions it left. The inputs stay
   as they are; the order comes out through the second array, so print_order is what the expected
   output sees. The cases without a print give the sort a count, an array or a function name that
   does not fit. The gsort cases reach their comparison functions by name, through table entries
   that must be added before the sort is called. */
#define ID "File: sort: Line number: 1"

/* Reads the cells as long int, so the array must have been made with that element size and hold at
   least n elements. */
static void print_order(const char *label, var *output, long int n) {
  printf("%s:", label);
  for (long int i = 0; i < n; i++) printf(" %ld", *(long int *)case_element(output, i));
  printf("\n");
}

/* Puts a recognisable value in the cells before a sort, so that cells the sort did not write can
   be told apart in the printout. */
static void fill_order(var *output, long int n, long int value) {
  for (long int i = 0; i < n; i++) *(long int *)case_element(output, i) = value;
}

/* The array is created here but belongs to the caller, who releases it with case_free_array. */
static void number_array(var *v, const double *values, long int n) {
  case_array(v, sizeof(double), n);
  for (long int i = 0; i < n; i++) *(double *)case_element(v, i) = values[i];
}

NORV_CASE(sort_msort) {
  /* By value the elements rank 1.0, 2.0, 3.5, which sit at C positions 1, 2 and 0; no two orders
     of these positions look alike in the printout. */
  static const double values[] = {3.5, 1.0, 2.0};
  var in, out;
  number_array(&in, values, 3);
  case_array(&out, sizeof(long int), 3);
  _norv_msort(&in, &out, 3, 1, ID);
  print_order("ascending", &out, 3);
  _norv_msort(&in, &out, 3, 0, ID);
  print_order("descending", &out, 3);
  /* The direction argument takes a value that is neither the 1 nor the 0 used above; the label
     records that it counts as descending. */
  _norv_msort(&in, &out, 3, 2, ID);
  print_order("ascending 2 sorts descending", &out, 3);
  /* 9 is no position in a three-element array, so any cell still showing it was left alone. The
     count 2 run below follows without a refill, which lets its third cell show whether the sort
     kept to the first two. */
  fill_order(&out, 3, 9);
  _norv_msort(&in, &out, 0, 1, ID);
  print_order("count 0", &out, 3);
  _norv_msort(&in, &out, 2, 1, ID);
  print_order("count 2", &out, 3);
  case_free_array(&in);
  case_free_array(&out);
  return 0;
}

NORV_CASE(sort_msort_count_exceeds_input) {
  /* Four inputs, five output cells and a count of 5: the input is the one array that is too short. */
  static const double values[] = {4, 3, 2, 1};
  var in, out;
  number_array(&in, values, 4);
  case_array(&out, sizeof(long int), 5);
  _norv_msort(&in, &out, 5, 1, ID);
  return 0;
}

NORV_CASE(sort_msort_count_exceeds_output) {
  /* The mirror of the case above: here five inputs are there and the output has one cell too few. */
  static const double values[] = {5, 4, 3, 2, 1};
  var in, out;
  number_array(&in, values, 5);
  case_array(&out, sizeof(long int), 4);
  _norv_msort(&in, &out, 5, 1, ID);
  return 0;
}

NORV_CASE(sort_ssort_not_an_array) {
  var in, out;
  /* The output array and the count of 1 are in order, leaving the kind of the input as the single
     thing wrong. */
  case_string(&in, "not an array");
  case_array(&out, sizeof(long int), 4);
  _norv_ssort(&in, &out, 1, 1, ID);
  return 0;
}

NORV_CASE(sort_ssort_negative_count) {
  var in, out;
  case_array(&in, sizeof(var), 2);
  case_array(&out, sizeof(long int), 2);
  /* Both arrays are real and large enough, so -1 is what the sort has to deal with. */
  _norv_ssort(&in, &out, -1, 1, ID);
  return 0;
}

NORV_CASE(sort_ssort) {
  static const char *words[] = {"apple", "Zebra", "mango", "\xC3\xA9t\xC3\xA9"};
  char long_a[120], long_b[120];
  var in, out;
  case_array(&in, sizeof(var), 5);
  case_array(&out, sizeof(long int), 5);
  /* Fills four of the five elements; the fifth stays unassigned for the later run with count 5. */
  for (int i = 0; i < 4; i++) _norvsys_var_set_s((var *)case_element(&in, i), words[i], ID);
  _norv_ssort(&in, &out, 4, 1, ID);
  print_order("ascending", &out, 4);
  _norv_ssort(&in, &out, 4, 0, ID);
  print_order("descending", &out, 4);
  /* element 4 was never assigned: it sorts as the empty text */
  _norv_ssort(&in, &out, 5, 1, ID);
  print_order("with an unassigned element", &out, 5);
  /* texts that differ only after byte 99 sort by the rest of them */
  memset(long_a, 'x', 99);
  memcpy(long_b, long_a, 99);
  /* strcpy also supplies the terminator that memset and memcpy left out, giving texts of 100
     characters. Element 0 gets the one ending in b and element 1 the one ending in a, so ascending
     order must put element 1 first. */
  strcpy(long_a + 99, "b");
  strcpy(long_b + 99, "a");
  _norvsys_var_set_s((var *)case_element(&in, 0), long_a, ID);
  _norvsys_var_set_s((var *)case_element(&in, 1), long_b, ID);
  _norv_ssort(&in, &out, 2, 1, ID);
  print_order("sharing their first 99 bytes", &out, 2);
  case_free_array(&in);
  case_free_array(&out);
  return 0;
}

/* Comparison functions as the compiler writes them: a void Norv function taking its link
 * parameter by address. The object is gsort_item; each element is a link to an int. */
static long int value_of(dyn_block *element) { return *(long int *)element->data_ptr; }

/* The answer goes back in the compare_stat field of the record, not as a return value. Comparing
   instead of subtracting keeps extreme values from overflowing. */
void _norv_by_value(char **item, char *_norvsys_source_file_id_txt) {
  NORV_ENTER("by_value", _norvsys_source_file_id_txt);
  dyn_block *block = (dyn_block *)*item;
  gsort_item *g = (gsort_item *)block->data_ptr;
  /* The expected map describes an object of two general links and an int, 8 bytes each, hence 24.
     A mismatch prints a line, which then shows up in the case's output. */
  if (strcmp(block->type_map, "O<OQOQA>") != 0 || block->block_size != 24) printf("bad record\n");
  long int a = value_of(g->item1), b = value_of(g->item2);
  g->compare_stat = a < b ? -1 : (a > b ? 1 : 0);
  NORV_LEAVE();
}

/* Gives the opposite order and adds 0x700000000 to the answer. For -1 the sum is 0x6FFFFFFFF,
   whose low half 0xFFFFFFFF is still -1 as a 32-bit int, while the full 64-bit value is positive
   for all three answers. */
void _norv_by_value_reversed(char **item, char *_norvsys_source_file_id_txt) {
  NORV_ENTER("by_value_reversed", _norvsys_source_file_id_txt);
  gsort_item *g = (gsort_item *)((dyn_block *)*item)->data_ptr;
  long int a = value_of(g->item1), b = value_of(g->item2);
  /* only the low 32 bits of the answer count: the high half must be ignored */
  g->compare_stat = (a < b ? 1 : (a > b ? -1 : 0)) + 0x700000000L;
  NORV_LEAVE();
}

/* Stores the name pointer itself, so the text must outlive the lookups; the callers pass literals.
   The cast drops the parameter list, and whoever calls through the table must pass the two real
   arguments. */
static void add_table_entry(const char *name, void (*fn)(char **, char *)) {
  _norvsys_function_table_name[_norvsys_num_function_table_items] = (char *)name;
  _norvsys_function_table_ptr[_norvsys_num_function_table_items] = (long int (*)())fn;
  _norvsys_num_function_table_items++;
}

NORV_CASE(sort_gsort) {
  static const long int values[] = {30, 10, 20};
  static dyn_block blocks[3];
  long int storage[3];
  var in, out, name;
  case_array(&in, sizeof(char *), 3);
  case_array(&out, sizeof(long int), 3);
  /* Each array element is a pointer to a block, and the block points to its number in storage;
     value_of follows that last step. */
  for (int i = 0; i < 3; i++) {
    storage[i] = values[i];
    blocks[i].data_ptr = (char *)&storage[i];
    blocks[i].status = 1;
    blocks[i].type_map = "O<A>";
    blocks[i].block_size = 8;
    *(dyn_block **)case_element(&in, i) = &blocks[i];
  }
  /* The name by_value is entered twice with opposite functions. Were the first entry used, the
     first printout would match the one for other, which also sorts in reverse. Table names carry
     the prefix _norv_, the names given to gsort do not. */
  add_table_entry("_norv_by_value", _norv_by_value_reversed);
  add_table_entry("_norv_other", _norv_by_value_reversed);
  add_table_entry("_norv_by_value", _norv_by_value);
  case_string(&name, "by_value");
  _norv_gsort(&in, &out, 3, &name, ID);
  print_order("by_value (its last table entry)", &out, 3);
  case_string(&name, "other");
  _norv_gsort(&in, &out, 3, &name, ID);
  print_order("other", &out, 3);
  case_free_array(&in);
  case_free_array(&out);
  return 0;
}

NORV_CASE(sort_gsort_missing_function) {
  var in, out, name;
  /* Neither array is valid and this case adds no table entry, so the output shows which of the
     problems gsort reports first. */
  case_string(&in, "not an array");
  case_string(&out, "not an array");
  case_string(&name, "nope");
  _norv_gsort(&in, &out, 3, &name, ID);
  return 0;
}
