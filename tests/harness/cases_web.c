/* Cases of the web bridge. The NORV_WEB_CASE programs are run by tests/web/web_driver.py,
 * which writes their get-and-post file and checks the session and redirect files; the
 * NORV_CASE ones are the console side, listed in web.cases. */
#include "case_values.h"
#include "files.h"
#include "sort.h"
#include "web.h"

#define ID "File: web: Line number: 1"

/* Writes a text with print: "<br>" after it in a web program, a newline in a console one. */
static void print_text(const char *s) {
  var v;
  case_string(&v, s);
  _norv_print(&v, ID);
  free_curr_mem_1(&v, ID);
}

static void print_number(long int n) {
  char text[32];
  sprintf(text, "%ld", n);
  print_text(text);
}

static void print_var(var *v) {
  _norv_print(v, ID);
}

/* The value of a built-in of the form f(result, name, id). */
static void print_lookup(char *(*lookup)(var *, var *, char *), const char *name) {
  var key, result;
  case_string(&key, name);
  case_string(&result, "");
  lookup(&result, &key, ID);
  print_var(&result);
  free_curr_mem_1(&key, ID);
  free_curr_mem_1(&result, ID);
}

static char *session_lookup(var *result, var *name, char *id) {
  return _norv_syget_session_variable(result, name, name, id);
}

static void set_session(const char *key, const char *value) {
  var k, v;
  case_string(&k, key);
  case_string(&v, value);
  _norv_syset_session_variable(&k, &v, &v, ID);
  free_curr_mem_1(&k, ID);
  free_curr_mem_1(&v, ID);
}

/* The request of the fixture: POST colour twice, GET q, POST m; then a POST key out of range. */
static long int show_request(void) {
  var result;
  case_string(&result, "");
  print_lookup(_norv_syget_post_parameter, "colour");
  print_number(_norv_syget_post_parameter_count(ID));
  print_lookup(_norv_syget_get_parameter, "q");
  print_lookup(_norv_syget_post_parameter, "m");
  print_lookup(_norv_syget_post_parameter, "absent");
  _norv_syget_post_parameter_value(&result, 0, ID);
  print_var(&result);
  _norv_syget_post_parameter_key(&result, 3, ID);
  print_text("not reached");
  return 0;
}

NORV_WEB_CASE(web_request) { return show_request(); }
NORV_CASE(console_post_key) {
  var result;
  case_string(&result, "");
  _norv_syget_post_parameter_key(&result, 3, ID);
  return 0;
}

/* The client facts and the GET table by position. */
NORV_WEB_CASE(web_client) {
  var result;
  case_string(&result, "");
  _norv_syget_ip_address(&result, ID);
  print_var(&result);
  print_number(_norv_sylow_res_screen(ID));
  long int n = _norv_syget_get_parameter_count(ID);
  for (long int i = 0; i < n; i++) {
    _norv_syget_get_parameter_key(&result, i, ID);
    print_var(&result);
    _norv_syget_get_parameter_value(&result, i, ID);
    print_var(&result);
  }
  _norv_syset_process_background_priority(ID);
  _norv_syget_get_parameter_value(&result, n, ID);
  return 0;
}

NORV_WEB_CASE(web_session_then_exit_3) {
  set_session("k", "a\nb");
  _norv_syexit(3, ID);
}

NORV_WEB_CASE(web_session_then_error) {
  long int bad_file = -1;
  var line;
  set_session("k", "a\nb");
  case_string(&line, "");
  _norv_fgets(&line, &bad_file, ID);
  return 0;
}

/* Shows session item k in brackets; a POST item "set" replaces it first. */
NORV_WEB_CASE(web_session_echo) {
  var set, key, value;
  case_string(&set, "");
  case_string(&key, "set");
  _norv_syget_post_parameter(&set, &key, ID);
  if (str_u32_length(set.data.svalue) > 0) {
    case_string(&key, "k");
    _norv_syset_session_variable(&key, &set, &set, ID);
  }
  case_string(&value, "");
  case_string(&key, "k");
  _norv_syget_session_variable(&value, &key, &key, ID);
  static char text[100000];
  str_u32_to_u8(text, value.data.svalue, sizeof text);
  printf("[%s]", text);
  free_curr_mem_1(&set, ID);
  free_curr_mem_1(&key, ID);
  free_curr_mem_1(&value, ID);
  return 0;
}

/* With ten session items from the request, adds n0 ... n2989 to fill the table of 3000:
 * replacing a value still succeeds, adding one more key is refused. */
NORV_WEB_CASE(web_session_full) {
  char key[32];
  for (int i = 0; i < 2990; i++) {
    sprintf(key, "n%d", i);
    set_session(key, "v");
  }
  set_session("n5", "replaced");
  set_session("s9", "replaced");
  print_lookup(session_lookup, "n5");
  print_text("adding one more");
  set_session("one_too_many", "v");
  print_text("not reached");
  return 0;
}

NORV_WEB_CASE(web_jump) {
  var url;
  set_session("k", "v");
  print_text("before");
  case_string(&url, "/x?a=1");
  _norv_ijump_to_page(&url, ID);
}

NORV_CASE(console_jump) {
  var url;
  case_string(&url, "/x?a=1");
  _norv_ijump_to_page(&url, ID);
}

/* Table sizes and forged entries: the POST count, the last POST key kept, session item admin. */
NORV_WEB_CASE(web_tables) {
  var result;
  case_string(&result, "");
  print_number(_norv_syget_post_parameter_count(ID));
  _norv_syget_post_parameter_key(&result, _norv_syget_post_parameter_count(ID) - 1, ID);
  print_var(&result);
  print_lookup(session_lookup, "admin");
  _norv_syget_post_parameter_value(&result, 0, ID);
  print_number(str_u32_length(result.data.svalue) / 4);
  free_curr_mem_1(&result, ID);
  return 0;
}

static long int encoders(void) {
  var text, result;
  case_string(&result, "");
  case_string(&text, " -.");
  _norv_iurlencode(&result, &text, ID);
  print_var(&result);
  case_string(&text, "%2d%2D%3F+");
  _norv_iurldecode(&result, &text, ID);
  print_var(&result);
  case_string(&text, "a < b\n&'+");
  _norv_iconvert_to_html(&result, &text, ID);
  print_var(&result);
  free_curr_mem_1(&text, ID);
  free_curr_mem_1(&result, ID);
  return 0;
}

NORV_CASE(console_encoders) { return encoders(); }

/* A run-time error whose extra text holds markup: escaped in a web page, not on a console. */
static long int error_with_markup(void) {
  var in, out, name;
  case_string(&in, "");
  case_string(&out, "");
  case_string(&name, "<b>&");
  _norv_gsort(&in, &out, 1, &name, ID);
  return 0;
}

NORV_WEB_CASE(web_error_with_markup) { return error_with_markup(); }
NORV_CASE(console_error_with_markup) { return error_with_markup(); }
