/* The program-wide globals that generated code defines in its main module, for programs
 * that link the runtime without a generated main module: the unit tests and the harness.
 * Built as generated C is (common symbols), so a generated module may define them too. */
#include "norv.h"

int is_web_page;
char *get_and_post_filename;
char *redirect_filename;
int show_large_strings_warnings;
char *_norvsys_err_source_file_id_txt[MAX_NESTED_FUNCTION_CALLS];
char *_norvsys_err_function_name[MAX_NESTED_FUNCTION_CALLS];
int _norvsys_call_level;
int _norvsys_num_function_table_items;
char *_norvsys_function_table_name[MAX_FUNCTION_TABLE_ITEMS];
long int (*_norvsys_function_table_ptr[MAX_FUNCTION_TABLE_ITEMS])();
char u32_empty_string[200];
char u32_null_date[200];
char u32_null_time[200];
char u32_null_datetime[200];
int _norvsys_ascii_only;
int _norvsys_bytes_per_char;
