// Reader of the get-and-post file and writer of the session file.
#include "web_exchange.h"

#include <cerrno>

#include "encoding.h"
#include "open_file.h"

namespace norv::web_exchange {

namespace {

constexpr size_t session_path_prefix_bytes = 200;

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
constexpr char replacement_character[] = "\xEF\xBF\xBD";

void add_item(std::vector<Item>& table, size_t max_items, Item item) {
  if (table.size() < max_items) table.push_back(std::move(item));
}

bool write_text(std::FILE* f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

bool read_line(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(f)) != EOF) {
    if (c == '\n') return true;
    if (c == '\0') {
      line += replacement_character;
    } else {
      line += static_cast<char>(c);
    }
  }
  return !line.empty();  // a last line without a newline still counts
}

// The cut moves back only to the lead byte of a character it would split. Continuation bytes
// with no lead byte in reach before them are stray bytes standing for themselves: the cut stays
// where it is, so the bytes before it are all kept.
std::string_view cut_utf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  auto continuation = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  size_t end = max_bytes;
  if (!continuation(end)) return text.substr(0, end);
  for (size_t back = 1; back <= 3 && back <= end; ++back) {
    if (continuation(end - back)) continue;
    unsigned char lead = static_cast<unsigned char>(text[end - back]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(0, length > back ? end - back : end);
  }
  return text.substr(0, end);
}

void read_get_and_post(std::FILE* f, Request& request) {
  std::string line, key, value;
  auto read_pair = [&]() {
    read_line(f, key);
    read_line(f, value);
  };
  while (read_line(f, line)) {
    if (line == "IP_ADDRESS") {
      read_line(f, value);
      request.ip_address = cut_utf8(value, max_ip_address_bytes);
    } else if (line == "LOW_RES_SCREEN") {
      read_line(f, value);
      request.low_res_screen = value == "1";
    } else if (line == "GET") {
      read_pair();
      add_item(request.get, max_get_items,
               {std::string(cut_utf8(key, max_key_bytes)), std::string(cut_utf8(value, max_get_value_bytes))});
    } else if (line == "POST") {
      read_pair();
      add_item(request.post, max_post_items,
               {std::string(cut_utf8(key, max_key_bytes)), encoding::unescape_line_value(value)});
    } else if (line == "SESSION") {
      read_pair();
      // Session keys are the program's own, written back by the session writer: kept whole.
      add_item(request.session, max_session_items,
               {encoding::unescape_line_value(key), encoding::unescape_line_value(value)});
    }
  }
}

bool write_session(std::FILE* f, const std::vector<Item>& session) {
  for (const Item& item : session) {
    if (!write_text(f, "SESSION\n") || !write_text(f, encoding::escape_line_value(item.key)) ||
        !write_text(f, "\n") || !write_text(f, encoding::escape_line_value(item.value)) ||
        !write_text(f, "\n"))
      return false;
  }
  return true;
}

std::string session_file_path(std::string_view get_and_post_path) {
  std::string path(get_and_post_path.substr(0, session_path_prefix_bytes));
  path += ".output";
  return path;
}

bool load_request(const char* path, Request& request) {
  request = {};
  std::FILE* f = files::open_regular_file(path);
  if (f == nullptr) return false;
  struct stat info {};
  if (fstat(fileno(f), &info) == 0) request.file = {info.st_dev, info.st_ino};
  errno = 0;
  read_get_and_post(f, request);
  // A read that fails is no end of the request: the page would run on part of it.
  const int error = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  errno = error;
  return error == 0;
}

namespace {

// What a page's writes keep: the files it read, itself (the compiled page, or the interpreter)
// and anything that is no regular file.
files::Kept kept_by_page(const Request& request) {
  files::Kept kept{files::program_inputs(), true};
  kept.inputs.push_back(request.file);
  struct stat self {};
  if (stat("/proc/self/exe", &self) == 0) kept.inputs.push_back({self.st_dev, self.st_ino});
  return kept;
}

PageWrite write_page_file(const std::string& path, const Request& request, std::string& why,
                          bool (*write)(std::FILE*, const Request&, std::string_view), std::string_view text) {
  files::WholeFile whole;
  if (!whole.open(path, why, kept_by_page(request))) return PageWrite::cannot_open;
  errno = 0;
  const bool written = write(whole.fp(), request, text);
  return whole.commit(why, written ? 0 : errno != 0 ? errno : EIO) ? PageWrite::written : PageWrite::cannot_write;
}

}  // namespace

PageWrite save_session(std::string_view get_and_post_path, const Request& request, std::string& session_path,
                       std::string& why) {
  session_path = session_file_path(get_and_post_path);
  return write_page_file(session_path, request, why,
                         [](std::FILE* f, const Request& r, std::string_view) { return write_session(f, r.session); }, {});
}

PageWrite write_redirect(const char* path, std::string_view target, const Request& request, std::string& why) {
  return write_page_file(path, request, why,
                         [](std::FILE* f, const Request&, std::string_view t) { return write_text(f, t); }, target);
}

std::string reason_unless_missing(int error, const std::string& why) { return error == ENOENT ? "" : ": " + why; }

const std::string* last_value(const std::vector<Item>& table, std::string_view key) {
  const std::string* value = nullptr;
  for (const Item& item : table) {
    if (item.key == key) value = &item.value;
  }
  return value;
}

bool set_session_item(std::vector<Item>& session, std::string_view key, std::string_view value) {
  bool replaced = false;
  for (Item& item : session) {
    if (item.key == key) {
      item.value = value;
      replaced = true;
    }
  }
  if (replaced) return true;
  if (session.size() >= max_session_items) return false;
  session.push_back({std::string(key), std::string(value)});
  return true;
}

}  // namespace norv::web_exchange
