/* The harness's main module: the string-constant table, the module initialiser and the
 * C main() in the order every emitted main() follows, around the case named by the
 * environment variable NORV_HARNESS_CASE. */
#include <stdlib.h>
#include <string.h>

#include "harness.h"

/* Runs one registered case as a complete program. Constructors in the case files fill the cases
   table before main begins, so the lookup by name finds it complete. main then sets the runtime's
   globals, builds the string constants and the argument array, starts the runtime library and
   calls the case through _norv_main. What the case returns becomes the exit status after the
   library has been shut down. */
int printf(const char *restrict format, ...);
void exit(int status);

char _norvsys_str_const_harness_0[152];
char _norvsys_str_const_harness_1[152];
char _norvsys_str_const_harness_2[152];
char _norvsys_str_const_harness_3[152];

#define MAX_CASES 1000

static struct {
  const char *name;
  norv_case_fn fn;
  int is_web;
} cases[MAX_CASES];
/* Zero before any constructor runs, as static storage is, so registration may happen in whatever
   order the constructors are called. */
static int num_cases;
static int c_argc;
static char **c_argv;

/* Keeps the name pointer without copying the text; NORV_CASE passes a literal. The test for a full
   table comes before the write, so the index stays below MAX_CASES. */
void norv_harness_register(const char *name, norv_case_fn fn, int is_web) {
  if (num_cases == MAX_CASES) {
    printf("harness: too many cases\n");
    exit(1);
  }
  cases[num_cases].name = name;
  cases[num_cases].fn = fn;
  cases[num_cases].is_web = is_web;
  num_cases++;
}

void norv_harness_print(var *v) {
  static char text[100000];
  var_check_s(v, "File: harness: Line number: 0");
  str_u32_to_u8(text, v->data.svalue, sizeof text);
  printf("%s\n", text);
}

/* Uses the untrimmed argument count; i must not be negative. */
const char *norv_harness_arg(int i) { return i < c_argc ? c_argv[i] : NULL; }

static int find_case(const char *name) {
  /* A missing environment variable gives a null name, which skips the loop and is reported as an
     empty one. With duplicate names the first registered wins. */
  for (int i = 0; name != NULL && i < num_cases; i++) {
    if (strcmp(cases[i].name, name) == 0) return i;
  }
  printf("harness: unknown case '%s'\n", name != NULL ? name : "");
  exit(1);
}

static int current_case;

void harness_setup_tables() {
  _norvsys_num_function_table_items = 0;
  static const char *texts[] = {"", "0000-00-00", "99:99:99", "0000-00-00 99:99:99"};
  char *constants[] = {_norvsys_str_const_harness_0, _norvsys_str_const_harness_1,
                       _norvsys_str_const_harness_2, _norvsys_str_const_harness_3};
  /* Each slot is marked empty, then given its text, and turned into a constant last. */
  for (int i = 0; i < 4; i++) {
    ((var *)constants[i])->var_type = VAR_EMPTY;
    _norvsys_var_set_s((var *)constants[i], texts[i], "File: harness: Line number: 1");
    _norvsys_var_set_s_as_constant((var *)constants[i], "File: harness: Line number: 1");
  }
}

/* Pushes the frame named main by hand, so functions called by the case record theirs from level 1
   upward. */
long int _norv_main(long int *argc, char *argv, char *_norvsys_source_file_id_txt) {
  long int result;
  _norvsys_err_source_file_id_txt[_norvsys_call_level] = _norvsys_source_file_id_txt;
  _norvsys_err_function_name[_norvsys_call_level] = "main";
  _norvsys_call_level++;
  result = cases[current_case].fn(argc, argv);
  _norvsys_call_level--;
  return (result);
}

int main(int argc, char *argv[]) {
  int i;
  rarray *rarray_ptr;
  long int _argc, exit_code;
  char *ptr1, *ptr2, *ptr3;
  var _argv2;

  c_argc = argc;
  c_argv = argv;
  current_case = find_case(getenv("NORV_HARNESS_CASE"));
  if (cases[current_case].is_web) norv_page_start(argc, argv);

  _norvsys_ascii_only = 0;
  _norvsys_bytes_per_char = 4;
  /* The switch is recognised at any position and remains among the arguments the case sees. */
  for (i = 0; i < argc; i++) {
    if (strcmp(argv[i], ":ascii_only") == 0) {
      _norvsys_ascii_only = 1;
      _norvsys_bytes_per_char = 1;
    }
  }
  str_u8_to_u32(u32_empty_string, "");
  str_u8_to_u32(u32_null_date, "0000-00-00");
  str_u8_to_u32(u32_null_time, "99:99:99");
  str_u8_to_u32(u32_null_datetime, "0000-00-00 99:99:99");
  show_large_strings_warnings = 1;
  is_web_page = cases[current_case].is_web;
  _norvsys_call_level = 0;
  harness_setup_tables();

  rarray_ptr = _malloc(sizeof(rarray));
  rarray_ptr->number_of_dimensions = 1;
  rarray_ptr->sizeof_array_element = 152;
  rarray_ptr->index_size[0] = argc;
  rarray_ptr->total_size = argc * 152;
  ptr2 = _malloc(rarray_ptr->total_size);
  /* ptr2 is reused for a program argument further down; ptr3 keeps the start of the block for the
     clean-up. */
  ptr3 = ptr2;
  memset(ptr2, 0, rarray_ptr->total_size);
  rarray_ptr->datap = ptr2;
  for (i = 0; i < argc && i < MAX_ARGC; i++) {
    _norvsys_var_set_s((var *)(ptr2 + i * 152), argv[i], "File: harness: Line number: 1");
  }
  _argv2.var_type = VAR_RESIZABLE_ARRAY;
  _argv2.data.pvalue = rarray_ptr;
  /* Taken before argc is cut to MAX_ARGC, so the case receives the full count. */
  _argc = argc;
  if (argc > MAX_ARGC) argc = MAX_ARGC;

  if (is_web_page) {
    if (argc < 3) {
      printf("\nUsage: filename.exe path-to-get-and-post-file path-to-redirect-file\n");
      exit(1);
    }
    ptr1 = argv[1];
    ptr2 = argv[2];
    get_and_post_filename = ptr1;
    redirect_filename = ptr2;
    norv_stdlib_init(get_and_post_filename);
  } else {
    /* A console program with a single argument also lands here, since argc is then 2, and the
       library is started with NULL. */
    if (argc < 3) {
      ptr1 = NULL;
      ptr2 = NULL;
    } else {
      ptr1 = argv[1];
      ptr2 = argv[2];
    }
    get_and_post_filename = "";
    redirect_filename = "";
    norv_stdlib_init(ptr1);
  }
  (void)ptr2;

  exit_code = _norv_main(&_argc, (char *)&_argv2, "");

  norv_stdlib_exit(get_and_post_filename);
  for (i = 0; i < argc && i < MAX_ARGC; i++) {
    free_curr_mem_1((var *)(ptr3 + i * 152), "File: harness: Line number: 1");
  }
  _free(ptr3);
  exit(exit_code);
}
