// The web bridge: the request tables read from the get-and-post file, the GET / POST /
// session built-ins, the session file written at the end, the redirect, and the encoders.
#include "web.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_support.h"
#include "encoding.h"
#include "open_file.h"
#include "web_exchange.h"

using norv::rt::Utf8Arg;
using norv::web_exchange::Item;

namespace {

// The request of this run; filled once at start-up, only the session table changes later.
norv::web_exchange::Request request;

// Ends the string built-ins: the text goes into the caller's result var, and the address of that
// same var is returned as char*, so the caller can go on with either.
char* set_result(var* result, std::string_view text, const char* id) {
  norv::rt::store_text(result, text, id);
  return reinterpret_cast<char*>(result);
}

// Returns at once in a web page; otherwise it builds a message such as "... to use
// syget_get_parameter()" and reports it under the caller's number. The getters call it before they
// touch a table, so a console program gets this report rather than an empty answer.
void require_web_page(int error_number, const char* builtin, const char* id) {
  if (is_web_page) return;
  std::string text = "Program must be compiled with the :is_web_page option to use ";
  text += builtin;
  text += "()";
  runtime_error(id, error_number, text.c_str(), "");
}

// The value of the last item whose key equals the name, "" when none does.
char* lookup(const std::vector<Item>& table, var* result, var* name, const char* id) {
  Utf8Arg key(name, id);
  // A null pointer here means no item matched. The caller of the built-in cannot tell that from an
  // item holding an empty value, as both store "".
  const std::string* value = norv::web_exchange::last_value(table, key.view());
  return set_result(result, value != nullptr ? std::string_view(*value) : std::string_view(), id);
}

// Item n of a table, for the _key and _value built-ins.
const Item& item_at(const std::vector<Item>& table, long int n, int range_error, const char* range_text,
                    const char* id) {
  // Numbers start at 0: with three items 0 to 2 pass, while -1 and 3 are reported. The size is
  // cast to signed so that a negative n is compared as negative, and the indexing below relies on
  // the report ending the program.
  if (n < 0 || n >= static_cast<long int>(table.size())) runtime_error(id, range_error, range_text, "");
  return table[static_cast<size_t>(n)];
}

// The encoders differ only in the function passed in, which must take a string_view and return a
// new string; argument conversion and storing are shared here.
char* encoded(var* result, var* text, std::string (*encode)(std::string_view), const char* id) {
  Utf8Arg plain(text, id);
  return set_result(result, encode(plain.view()), id);
}

}  // namespace

extern "C" void setup_get_and_post_arrays(char* get_and_post_filename) {
  if (!norv::web_exchange::load_request(get_and_post_filename, request)) {
    // errno is copied first, because the calls that build and print the message may change it.
    const int error = errno;
    const std::string reason =
        norv::web_exchange::reason_unless_missing(error, norv::files::open_failure_reason(error));
    std::printf("\nCan't open get_and_post file: %s%s\n\n", norv::rt::page_text(get_and_post_filename).c_str(),
                norv::rt::page_text(reason.c_str()).c_str());
    std::exit(1);
  }
}

extern "C" void _norvsys_write_session_file(char* get_and_post_filename) {
  if (!is_web_page || request.session.empty() || get_and_post_filename == nullptr) return;
  std::string path, why;
  const auto saved = norv::web_exchange::save_session(get_and_post_filename, request, path, why);
  // Taken straight after the save, before printing can overwrite errno; only the cannot_open case
  // uses it.
  const int error = errno;
  switch (saved) {
    // Success is the one case that returns; both failures print their message and break to the
    // shared exit with status 1.
    case norv::web_exchange::PageWrite::written:
      return;
    case norv::web_exchange::PageWrite::cannot_open:
      std::printf("Can't open output file: %s%s\n", norv::rt::page_text(path.c_str()).c_str(),
                  norv::rt::page_text(norv::web_exchange::reason_unless_missing(error, why).c_str()).c_str());
      break;
    case norv::web_exchange::PageWrite::cannot_write:
      std::printf("Can't write session file: %s: %s\n", norv::rt::page_text(path.c_str()).c_str(),
                  norv::rt::page_text(why.c_str()).c_str());
      break;
  }
  std::exit(1);
}

extern "C" char* _norv_syget_get_parameter(var* result, var* name, char* id) {
  require_web_page(1080, "syget_get_parameter", id);
  return lookup(request.get, result, name, id);
}

// Valid numbers for the key and value getters run from 0 to this count minus 1. It counts entries,
// not distinct names, and makes no web page check.
extern "C" long int _norv_syget_get_parameter_count(char*) { return static_cast<long int>(request.get.size()); }

// Key and value have separate range numbers, 1145 here and 1146 for the value, so a report shows
// which of the two calls went wrong.
extern "C" char* _norv_syget_get_parameter_key(var* result, long int n, char* id) {
  require_web_page(1080, "syget_get_parameter_key", id);
  return set_result(result, item_at(request.get, n, 1145, "Get number out of range", id).key, id);
}

extern "C" char* _norv_syget_get_parameter_value(var* result, long int n, char* id) {
  require_web_page(1080, "syget_get_parameter_value", id);
  return set_result(result, item_at(request.get, n, 1146, "Get number out of range", id).value, id);
}

extern "C" char* _norv_syget_post_parameter(var* result, var* name, char* id) {
  require_web_page(1081, "syget_post_parameter", id);
  return lookup(request.post, result, name, id);
}

extern "C" long int _norv_syget_post_parameter_count(char*) { return static_cast<long int>(request.post.size()); }

// Works on the post table as its GET counterpart does on the get table, with the range numbers
// 1147 for keys and 1148 for values.
extern "C" char* _norv_syget_post_parameter_key(var* result, long int n, char* id) {
  require_web_page(1080, "syget_post_parameter_key", id);
  return set_result(result, item_at(request.post, n, 1147, "Post number out of range", id).key, id);
}

extern "C" char* _norv_syget_post_parameter_value(var* result, long int n, char* id) {
  require_web_page(1080, "syget_post_parameter_value", id);
  return set_result(result, item_at(request.post, n, 1148, "Post number out of range", id).value, id);
}

// Reads the table that the setter changes, so a value set earlier in the same run is seen at once.
// The third var is accepted but ignored.
extern "C" char* _norv_syget_session_variable(var* result, var* name, var*, char* id) {
  require_web_page(1083, "syget_session_variable", id);
  return lookup(request.session, result, name, id);
}

// Replacing the value of a key already held always succeeds; only a new key beyond the
// table's size is refused.
extern "C" void _norv_syset_session_variable(var* name, var* value, var*, char* id) {
  require_web_page(1084, "syget_set_session_variable", id);
  Utf8Arg key(name, id);
  Utf8Arg text(value, id);
  if (!norv::web_exchange::set_session_item(request.session, key.view(), text.view())) {
    std::printf("Too many session items\n");
    std::exit(1);
  }
}

extern "C" char* _norv_syget_ip_address(var* result, char* id) {
  return set_result(result, request.ip_address, id);
}

// Turns the request's flag into a plain 1 or 0 for callers that know no bool.
extern "C" char _norv_sylow_res_screen(char*) { return request.low_res_screen ? 1 : 0; }

// Long-running pages lower their own scheduling priority; a refusal changes nothing.
extern "C" void _norv_syset_process_background_priority(char*) {
  // Raises the niceness by 8, which lowers the priority. Both outcomes leave the function the same
  // way.
  if (nice(8) == -1) return;
}

extern "C" void _norv_ijump_to_page(var* url, char* id) {
  Utf8Arg target(url, id);
  // Checked before writing, since a program started without a redirect file has no place to put
  // the target.
  if (redirect_filename == nullptr) {
    std::printf("\nAttempted redirection on NULL redirect file.");
    std::exit(1);
  }
  std::string why;
  const auto written = norv::web_exchange::write_redirect(redirect_filename, target.view(), request, why);
  // Copied before the messages are built, for the same reason as in the session save.
  const int error = errno;
  switch (written) {
    // Only a written redirect leaves the switch; both failures exit with status 1, so status 2
    // tells the front script that the redirect file is complete.
    case norv::web_exchange::PageWrite::written:
      break;
    case norv::web_exchange::PageWrite::cannot_open:
      std::printf("\nCan't open file for redirect: %s%s\n\n", norv::rt::page_text(redirect_filename).c_str(),
                  norv::rt::page_text(norv::web_exchange::reason_unless_missing(error, why).c_str()).c_str());
      std::exit(1);
    case norv::web_exchange::PageWrite::cannot_write:
      std::printf("\nCan't write file for redirect: %s: %s\n\n", norv::rt::page_text(redirect_filename).c_str(),
                  norv::rt::page_text(why.c_str()).c_str());
      std::exit(1);
  }
  // Must come before the exit: it writes the session file, so session values set before the jump
  // reach the next page. If that write fails, the program ends there with status 1 instead of 2.
  norv_stdlib_exit(get_and_post_filename);
  std::exit(2);
}

extern "C" char* _norv_iconvert_to_html(var* result, var* text, char* id) {
  return encoded(result, text, norv::encoding::html_escape, id);
}

extern "C" char* _norv_iurlencode(var* result, var* text, char* id) {
  return encoded(result, text, norv::encoding::url_encode, id);
}

extern "C" char* _norv_iurldecode(var* result, var* text, char* id) {
  return encoded(result, text, norv::encoding::url_decode, id);
}

// Neither does anything; each gives the empty text, never what the result held before.
extern "C" char* _norv_iexit_if_search_bot(var* result, char* id) { return set_result(result, {}, id); }

extern "C" char* _norv_iread_web_page(var* result, var*, var*, char* id) { return set_result(result, {}, id); }
