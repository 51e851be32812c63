/* Cases of the file, folder and console built-ins. Each case runs in a fresh folder. */
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "case_values.h"
#include "files.h"

/* Drives the file, folder and console built-ins through small files that the cases mostly write
   themselves, then prints results, sizes and positions. open_path and write_file wrap the C
   strings in vars; a file is known afterwards by the slot number that the open stores, which later
   calls take by address. Cases that expect a run-time error end with the failing call, so what
   follows it runs only if no error was raised. */
#define ID "File: files: Line number: 1"

/* A thousand open files need more descriptors than the usual soft limit of 1024 leaves. */
static void raise_open_file_limit(void) {
  /* Ends the case with status 1 if the hard limit is below 1100, which leaves some room above the
     thousand files for descriptors already open. Otherwise the soft limit becomes 4096 or the hard
     limit, whichever is lower: a hard limit of 2000 gives 2000, an unlimited one 4096. */
  struct rlimit limit;
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1100) {
    printf("open file limit %ld is too low for this case\n", (long)limit.rlim_max);
    exit(1);
  }
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 4096 ? 4096 : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

/* Returns the slot and leaves the success flag in ok. The cases use mode 0 before reading, 1
   before writing and 2 to add to a file. */
static long int open_path(const char *path, long int mode, char *ok) {
  var p;
  long int f;
  case_string(&p, path);
  _norv_fopen(&f, &p, mode, ok, ID);
  free_curr_mem_1(&p, ID);
  return f;
}

/* The open is not checked, so the path must be writable. An empty text is used to make an empty
   file. */
static void write_file(const char *path, const char *text) {
  var t;
  char ok;
  long int f = open_path(path, 1, &ok);
  case_string(&t, text);
  _norv_fputs(&t, &f, ID);
  _norv_fclose(&f, ID);
  free_curr_mem_1(&t, ID);
}

/* Prints a string var in brackets, so that a newline or an empty text shows. */
static void print_bracketed(const char *label, var *v) {
  /* Static, which keeps 100000 bytes off the stack; each call overwrites it, so the text is
     printed at once. */
  static char text[100000];
  str_u32_to_u8(text, v->data.svalue, sizeof text);
  printf("%s [%s]\n", label, text);
}

/* Fills the table with a thousand opens that stay open, then frees slot 7 and prints which slot
   the next open gets. The table is then full again, so one more open must end the program before
   "not reached". */
NORV_CASE(files_slots) {
  char ok;
  long int f = -1, seven = 7;
  raise_open_file_limit();
  for (int i = 0; i < 1000; i++) {
    f = open_path("/dev/null", 0, &ok);
    if (!ok) printf("open %d failed\n", i);
  }
  printf("last slot %ld\n", f);
  _norv_fclose(&seven, ID);
  printf("reopened slot %ld\n", open_path("/dev/null", 0, &ok));
  open_path("/dev/null", 0, &ok);
  printf("not reached\n");
  return 0;
}

/* 1500 failures exceed the thousand slots, so if a failed open kept its slot, the good open at the
   end could not succeed. */
NORV_CASE(files_failed_opens) {
  char ok = 1;
  int failed = 0;
  for (int i = 0; i < 1500; i++) {
    long int f = open_path("no/such/file", 0, &ok);
    if (f == -1 && ok == 0) failed++;
  }
  printf("failed opens %d\n", failed);
  long int f = open_path("/dev/null", 0, &ok);
  printf("good open: slot %ld ok %d\n", f, ok);
  return 0;
}

NORV_CASE(files_bad_mode) {
  char ok;
  open_path("/dev/null", 3, &ok);
  return 0;
}

/* A failed open leaves -1 in f, and that value is passed on to the read. */
NORV_CASE(files_fgets_after_failed_open) {
  char ok;
  var line;
  long int f = open_path("no/such/file", 0, &ok);
  case_string(&line, "");
  _norv_fgets(&line, &f, ID);
  return 0;
}

NORV_CASE(files_fgets_closed_slot) {
  var line;
  long int f = 5;
  case_string(&line, "");
  _norv_fgets(&line, &f, ID);
  return 0;
}

NORV_CASE(files_text) {
  char ok;
  var line, path;
  case_string(&line, "");
  /* The accented letter takes two bytes, so the newline is at offset 6, "last" starts at offset 7
     and the file has 11 bytes. */
  write_file("t.txt", "h\xC3\xA9llo\nlast");
  long int f = open_path("t.txt", 0, &ok);
  /* The file has two lines, so the third read starts at its end. */
  for (int i = 0; i < 3; i++) {
    _norv_fgets(&line, &f, ID);
    print_bracketed("line", &line);
  }
  printf("eof %d\n", _norv_feof(&f, ID));
  /* The offset counts bytes; counted in characters, "last" would start at 6. */
  _norv_fseek(&f, 7, ID);
  printf("position %ld\n", _norv_fcurrent_position(&f, ID));
  _norv_fgets(&line, &f, ID);
  print_bracketed("from 7", &line);
  _norv_fclose(&f, ID);
  /* Adding "!" brings the file to 12 bytes, which the whole text and the size below should both
     show. */
  f = open_path("t.txt", 2, &ok);
  case_string(&path, "!");
  _norv_fputs(&path, &f, ID);
  _norv_fclose(&f, ID);
  case_string(&path, "t.txt");
  _norv_ffile_get_contents_text(&line, &path, ID);
  print_bracketed("whole", &line);
  printf("size %ld\n", _norv_fsize(&path, ID));
  free_curr_mem_1(&line, ID);
  free_curr_mem_1(&path, ID);
  return 0;
}

/* A binary value starts with its length in eight bytes and the data follows. The data has no
   terminator, so the precision in the format limits what is printed. */
static void print_binary(const char *label, long int got, var *b) {
  int_64 length;
  memcpy(&length, b->data.bvalue, sizeof length);
  printf("%s: result %ld length %ld bytes [%.*s]\n", label, got, length, (int)length, b->data.bvalue + 8);
}

NORV_CASE(files_binary) {
  char ok;
  var b, path;
  memset(&b, 0, sizeof b);
  write_file("four", "abcd");
  long int f = open_path("four", 0, &ok);
  /* Asks for more than the four bytes in the file. The read is an argument, so it has finished and
     filled b before print_binary looks inside it. */
  print_binary("read 10", _norv_fread(&b, 10, &f, ID), &b);
  _norv_fseek(&f, 0, ID);
  print_binary("read 4", _norv_fread(&b, 4, &f, ID), &b);
  /* Skipping one byte and reading two leaves "bc" in b, which is then written to the copy. */
  _norv_fseek(&f, 1, ID);
  print_binary("read 2", _norv_fread(&b, 2, &f, ID), &b);
  _norv_fclose(&f, ID);
  f = open_path("copy", 1, &ok);
  _norv_fwrite(&b, 2, &f, ID);
  _norv_fclose(&f, ID);
  case_string(&path, "copy");
  _norv_ffile_get_contents_binary(&path, &b, ID);
  print_binary("copy", 1, &b);
  free_curr_mem_1(&b, ID);
  return 0;
}

/* Asks to write five bytes from a value that holds four. */
NORV_CASE(files_fwrite_too_long) {
  char ok;
  var b;
  memset(&b, 0, sizeof b);
  var_set_b_2(&b, "abcd", 4, ID);
  long int f = open_path("out", 1, &ok);
  _norv_fwrite(&b, 5, &f, ID);
  return 0;
}

NORV_CASE(files_facts) {
  var p, names, when;
  case_string(&when, "");
  write_file("plain", "x");
  case_string(&p, "sub");
  _norv_mkdir(&p, 0755, ID);
  printf("sub is a directory %d\n", _norv_fis_a_directory(&p, ID));
  case_array(&names, sizeof(var), 3);
  printf("entries of empty sub %ld\n", _norv_ffiles_in_folder(&p, &names, ID));
  write_file("sub/a", "");
  write_file("sub/b", "");
  printf("entries of sub %ld\n", _norv_ffiles_in_folder(&p, &names, ID));
  if (symlink("sub", "link") != 0) printf("symlink failed\n");
  case_string(&p, "link");
  printf("link is a directory %d\n", _norv_fis_a_directory(&p, ID));
  case_string(&p, "plain");
  printf("plain exists %d, is a directory %d\n", _norv_fexists(&p, ID), _norv_fis_a_directory(&p, ID));
  _norv_flast_modified_datetime(&when, &p, ID);
  /* The length is in bytes and a character takes four, hence the division. The time itself changes
     from run to run, so only its length is printed. */
  printf("plain modified text length %ld\n", str_u32_length(when.data.svalue) / 4);
  _norv_fdelete(&p, ID);
  printf("deleted plain exists %d\n", _norv_fexists(&p, ID));
  /* Asks again after the delete, so the same path now names a missing file. */
  _norv_flast_modified_datetime(&when, &p, ID);
  print_bracketed("missing modified", &when);
  case_string(&p, "");
  printf("entries of empty path %ld\n", _norv_ffiles_in_folder(&p, &names, ID));
  /* Shows what the call with an empty path left in an element that the earlier listing of sub had
     filled. */
  print_bracketed("first element", (var *)case_element(&names, 0));
  case_free_array(&names);
  return 0;
}

/* The fresh folder gets three files, one more than the array can hold. */
NORV_CASE(files_folder_too_small) {
  var p, names;
  case_string(&p, ".");
  case_array(&names, sizeof(var), 2);
  write_file("a", "");
  write_file("b", "");
  write_file("c", "");
  _norv_ffiles_in_folder(&p, &names, ID);
  return 0;
}

NORV_CASE(files_fsize_missing) {
  var p;
  case_string(&p, "nofile");
  _norv_fsize(&p, ID);
  return 0;
}

NORV_CASE(files_contents_missing) {
  var p;
  case_string(&p, "nofile");
  _norv_ffile_get_contents_text(&p, &p, ID);
  return 0;
}

NORV_CASE(files_console) {
  var t;
  case_string(&t, "x");
  _norv_print(&t, ID);
  case_string(&t, "\xC3\xA9");
  _norv_output(&t, ID);
  _norv_print(&t, ID);
  return 0;
}

NORV_CASE(files_input_string) {
  var line;
  case_string(&line, "");
  write_file("in.txt", "one\ntwo");
  /* Points stdin at the file, which write_file has already closed. Its last line has no newline,
     and the third read finds no input left. */
  if (freopen("in.txt", "r", stdin) == NULL) printf("no input file\n");
  for (int i = 0; i < 3; i++) {
    _norv_input_string(&line, ID);
    print_bracketed("input", &line);
  }
  return 0;
}
