// Start and end of a compiled program's run, and the syexit built-in. The emitted main() of a
// web page calls norv_page_start first of all; every main() calls norv_stdlib_init before the
// language's main function and norv_stdlib_exit after it.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "builtin_support.h"
#include "files.h"
#include "machine_limits.h"
#include "norv.h"
#include "records.h"
#include "page_process.h"
#include "web.h"
#include "whole_file.h"

// A page's tables (a forms page's field table alone is tens of megabytes) take most of its
// start: what it holds of its server (the listening socket, the visitor's connection) is let go
// before they are set up, and its time limit and parent's end count from here.
extern "C" void norv_page_start(int argc, char* argv[]) {
  // An empty path names no file: the page runs on a request and may redirect, or not at all, as
  // when a path is missing (the emitted main() then prints this usage line too).
  if (argc >= 3 && (argv[1][0] == '\0' || argv[2][0] == '\0')) {
    std::printf("\nUsage: filename.exe path-to-get-and-post-file path-to-redirect-file\n");
    std::exit(1);
  }
  norv::page_process::start(argc >= 3 ? argv[1] : nullptr, argc >= 3 ? argv[2] : nullptr);
}

extern "C" void norv_stdlib_init(char* get_and_post_filename) {
  norv::limits::write_past_file_size_limit_fails();
  norv::rt::report_failed_allocations();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  _norvsys_files_init();
  if (!is_web_page || get_and_post_filename == nullptr) return;
  setup_get_and_post_arrays(get_and_post_filename);
  norv::page_process::request_read(get_and_post_filename);
}

// Closes the files the program left open (a write that fails there is a run-time error) and
// writes the session file of a web program (a console program has none). Output that could not
// all be written to standard output (a full disk, a closed reader) ends the program with status 1.
extern "C" void norv_stdlib_exit(char* get_and_post_filename) {
  _norvsys_files_close_all();
  _norvsys_write_session_file(get_and_post_filename);
  if (!norv::files::standard_output_written()) std::exit(1);
}

extern "C" void _norv_syexit(long int exit_code, char*) {
  norv_stdlib_exit(get_and_post_filename);
  std::exit(static_cast<int>(exit_code));
}

namespace {
norv::files::WholeFile exec_profile;

[[noreturn]] void exec_profile_failed(const char* verb, const char* name, const std::string& why) {
  std::printf("Can't %s '%s': %s\n", verb, norv::rt::page_text(name).c_str(), norv::rt::page_text(why.c_str()).c_str());
  std::exit(1);
}
}  // namespace

extern "C" FILE* _norvsys_open_exec_profile(const char* name) {
  std::string why;
  if (!exec_profile.open(name, why)) exec_profile_failed("open", name, why);
  return exec_profile.fp();
}

extern "C" void _norvsys_close_exec_profile(const char* name) {
  std::string why;
  if (!exec_profile.commit(why)) exec_profile_failed("write", name, why);
}
