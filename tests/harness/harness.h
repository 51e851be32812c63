/* The runtime harness: a C program written to the conventions of generated code, whose cases
 * drive the runtime as a compiled program would.
 *
 * A case is the body of the language's main function. Define it in any tests/harness/cases_*.c
 * file with NORV_CASE(name) (console program) or NORV_WEB_CASE(name) (web program: the first
 * two arguments are the get-and-post and redirect paths). Each line of a *.cases table runs
 * one case: "<case> <exit status> [program arguments...]", or "<test name> <case> <exit
 * status> [program arguments...]" to run a case more than once; expected/<test name>.out
 * (the test name defaults to the case) holds its exact standard output. Each run starts in
 * a fresh empty folder. */
#ifndef NORV_HARNESS_H
#define NORV_HARNESS_H

#include "norv.h"

typedef long int (*norv_case_fn)(long int *argc, char *argv);

void norv_harness_register(const char *name, norv_case_fn fn, int is_web);

#define NORV_CASE_DEFINE(name, is_web)                                      \
  static long int name(long int *argc, char *argv);                         \
  __attribute__((constructor)) static void norv_register_##name(void) {    \
    norv_harness_register(#name, name, is_web);                             \
  }                                                                         \
  static long int name(long int *argc __attribute__((unused)),              \
                       char *argv __attribute__((unused)))

#define NORV_CASE(name) NORV_CASE_DEFINE(name, 0)
#define NORV_WEB_CASE(name) NORV_CASE_DEFINE(name, 1)

/* The prologue and epilogue every generated function writes around its body. */
#define NORV_ENTER(function_name, caller_source_file_id_txt)                          \
  do {                                                                                \
    _norvsys_err_source_file_id_txt[_norvsys_call_level] = (caller_source_file_id_txt); \
    _norvsys_err_function_name[_norvsys_call_level] = (function_name);                \
    _norvsys_call_level++;                                                            \
    _norvsys_check_call_level(caller_source_file_id_txt);                            \
  } while (0)
#define NORV_LEAVE() _norvsys_call_level--

/* The harness module's string constants: 0 is "", 1 to 3 the null date, time and datetime
 * texts, as in every generated module. */
extern char _norvsys_str_const_harness_0[152];
extern char _norvsys_str_const_harness_1[152];
extern char _norvsys_str_const_harness_2[152];
extern char _norvsys_str_const_harness_3[152];

/* Prints the UTF-8 text of a string var and a line feed. */
void norv_harness_print(var *v);

/* The text of program argument i of the run (the C argv). */
const char *norv_harness_arg(int i);

#endif
