// Run-time errors: the one report every run-time error leaves through, the warning line,
// and the call-depth check of function prologues.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtin_support.h"
#include "encoding.h"
#include "machine_limits.h"
#include "norv.h"
#include "records.h"

namespace {

const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// The lowest stack address a function prologue may find itself at (kept here, where the
// prologue's check reads it).
std::uintptr_t stack_floor() {
  static const std::uintptr_t floor = norv::limits::stack_floor();
  return floor;
}

std::string report_text(const char* s) { return norv::rt::page_text(s); }

// Room for the report's own texts when the heap is used up (the out-of-heap error itself): given
// back to the C library before the report is built, which would otherwise end in an abort.
void* report_reserve = std::malloc(64 * 1024);

// The call-stack trace, outermost call first; levels without a source text are skipped.
void print_call_stack() {
  std::printf("\nCall stack\n\n<br><br>");
  int levels = _norvsys_call_level;
  if (levels > MAX_NESTED_FUNCTION_CALLS) levels = MAX_NESTED_FUNCTION_CALLS;
  for (int k = 0; k < levels; ++k) {
    const char* source = _norvsys_err_source_file_id_txt[k];
    if (source == nullptr) continue;
    std::string name = report_text(_norvsys_err_function_name[k]);
    if (source[0] == '\0') {
      std::printf("Function: %s()\n<br>", name.c_str());
    } else {
      std::printf("%s: Function: %s()\n<br>", report_text(source).c_str(), name.c_str());
    }
  }
  std::printf("\n<br><br>");
}

}  // namespace

extern "C" void runtime_error(const char* source_file_id_txt, int error_number, const char* text,
                              const char* extra_text) {
  // A report that runs out of memory itself (the reserve already spent) would come back here:
  // the second time, only a fixed line is written.
  static bool reporting = false;
  if (reporting) {
    std::fputs("Runtime error: 0: Out of heap space<br>", stdout);
    std::exit(1);
  }
  reporting = true;
  std::free(report_reserve);
  report_reserve = nullptr;
  print_call_stack();
  std::printf("Runtime error: %d: %s: %s %s<br>", error_number, report_text(source_file_id_txt).c_str(),
              report_text(text).c_str(), report_text(extra_text).c_str());
  std::exit(1);
}

namespace norv::rt {

std::string page_text(const char* text) {
  return is_web_page ? norv::encoding::html_escape(or_empty(text)) : std::string(or_empty(text));
}

void runtime_error_f(const char* source_file_id_txt, int error_number, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  char* text = static_cast<char*>(_malloc(n < 0 ? 1 : n + 1));
  std::vsnprintf(text, static_cast<std::size_t>(n < 0 ? 1 : n + 1), format, again);
  va_end(again);
  runtime_error(source_file_id_txt, error_number, text, "");
}

}  // namespace norv::rt

extern "C" void x4_warning_only(const char* source_file_id_txt, int error_number,
                                const char* text, const char* extra_text) {
  std::printf("Runtime warning: %d: %s: %s %s<br>\n", error_number, report_text(source_file_id_txt).c_str(),
              report_text(text).c_str(), report_text(extra_text).c_str());
}

extern "C" void _norv_sydump_call_stack(int, char* _norvsys_source_file_id_txt) {
  runtime_error(_norvsys_source_file_id_txt, 105, "Runtime error", "");
}

// The prologue stores its trace entry at the current level and then raises the level, so once
// the level reaches the size of the trace arrays the next call would have nowhere to go. Deep
// recursion with large frames runs out of C stack first: that too stops before it overflows.
extern "C" {
unsigned long _norvsys_stack_floor_seen = ~0UL;
}

extern "C" void _norvsys_check_call_level(char* source_file_id_txt) {
  _norvsys_stack_floor_seen = stack_floor();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (_norvsys_call_level >= MAX_NESTED_FUNCTION_CALLS || here < stack_floor()) {
    runtime_error(source_file_id_txt, 1160, "Maximum function call depth exceeded.", "");
  }
}

// The check above runs once a frame is taken, which the margin below the floor absorbs only for
// frames well under it. A larger frame, written or merely probed below the end of the stack,
// would end the program with a signal and lose its buffered output: such a function checks
// first, from a small frame of its own, that the floor lies at least frame_bytes below.
extern "C" void _norvsys_check_frame_room(long int frame_bytes, char* source_file_id_txt) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t floor = stack_floor();
  if (here < floor || here - floor < static_cast<std::uintptr_t>(frame_bytes)) {
    runtime_error(source_file_id_txt, 1160, "Maximum function call depth exceeded.", "");
  }
}
