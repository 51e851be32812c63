// The files a web program exchanges with the web server's front script: the get-and-post
// file it reads at start-up and the session file it leaves behind. Pure C++ over stdio,
// shared by the compiled runtime and the interpreter.
//
// Get-and-post file: entries of a keyword line and its value lines.
//   IP_ADDRESS / address     LOW_RES_SCREEN / "1" or anything else
//   GET / key / value        POST / key / value        SESSION / key / value
// Any other line is skipped. POST and SESSION values, and SESSION keys, carry the line
// escape of encoding.h (newline as \n, backslash as \\); GET entries are taken as written.
// Lines are read whole, whatever their length, so a long value can never be split into
// forged entries. Entries beyond a table's size are ignored.
// A NUL byte (a visitor's %00) is read as U+FFFD, the character that stands for one that cannot
// be represented: a string would hold a NUL as a cell of zero bytes, which the conversion back to
// UTF-8 drops and C texts end at, so the value would lose characters, differently on each path.
// As U+FFFD it keeps its place and everything after it, and the page can see it.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "whole_file.h"

namespace norv::web_exchange {

struct Item {
  std::string key;
  std::string value;
};

struct Request {
  files::FileIdentity file;  // the get-and-post file read
  std::string ip_address;
  bool low_res_screen = false;
  std::vector<Item> get;
  std::vector<Item> post;
  std::vector<Item> session;
};

// Table sizes: items past them are dropped by the reader; a program cannot add a
// session item past max_session_items.
inline constexpr size_t max_get_items = 100;
inline constexpr size_t max_post_items = 2000;
inline constexpr size_t max_session_items = 3000;

// Widths of the fixed fields of the request, in bytes: GET and POST keys, GET values and the
// address. Longer texts are cut at a character boundary.
inline constexpr size_t max_key_bytes = 100;
inline constexpr size_t max_get_value_bytes = 1000;
inline constexpr size_t max_ip_address_bytes = 199;

// Reads the next line whole into `line`, without its newline, each NUL byte read as U+FFFD.
// False at the end of the file.
bool read_line(std::FILE* f, std::string& line);

// Appends the entries of a get-and-post file to `request`.
void read_get_and_post(std::FILE* f, Request& request);

// Writes the session items as SESSION entries. False when a write failed.
bool write_session(std::FILE* f, const std::vector<Item>& session);

// The session file's path: the get-and-post path cut to 200 bytes, then ".output".
std::string session_file_path(std::string_view get_and_post_path);

// Empties `request` and reads the get-and-post file at `path` into it. Only a regular file is
// read: a folder would read as an empty request, a FIFO without a writer or a device such as
// /dev/zero never end. False with the reason in errno (files::kNotRegularFile for a FIFO, device
// or socket) when it cannot be opened or read whole.
bool load_request(const char* path, Request& request);

// The session file and the redirect file are written as every writer of the system writes its
// file (whole_file.h): only as a regular file, new or replaced whole, never over a file the page
// read (its request, its program, its source), a device, FIFO or folder, and a write that fails
// leaves what was there. A failure is `cannot_open` when nothing was written, `cannot_write` when
// the text could not be written, with the reason in `why`.
enum class PageWrite { written, cannot_open, cannot_write };

// Writes the session items to the session file of `get_and_post_path` (`session_path` is set to
// its name).
PageWrite save_session(std::string_view get_and_post_path, const Request& request, std::string& session_path,
                       std::string& why);

// Writes the redirect file: the target as it is, with no line end.
PageWrite write_redirect(const char* path, std::string_view target, const Request& request, std::string& why);

// The reason a message about a page's file adds to its path: none for a file that is not there
// (the message alone says it), else ": " and the reason.
std::string reason_unless_missing(int error, const std::string& why);

// The value of the last item whose key equals `key` byte for byte, or null when none does.
const std::string* last_value(const std::vector<Item>& table, std::string_view key);

// Gives every session item whose key equals `key` the value or, when none does, appends a
// new item. Replacing always succeeds; false when a new key finds the table full.
bool set_session_item(std::vector<Item>& session, std::string_view key, std::string_view value);

// The longest prefix of UTF-8 `text` of at most max_bytes that does not split a character;
// stray bytes count as characters of one byte.
std::string_view cut_utf8(std::string_view text, size_t max_bytes);

}  // namespace norv::web_exchange
