// URL and HTML encodings of web pages, and the line escape of the web exchange files.
#include "encoding.h"

namespace norv::encoding {

namespace {

// Characters that url_encode escapes; url_decode accepts exactly their upper-case forms.
constexpr std::string_view url_reserved = "=&' !\"#$%()*+,-.?@";

constexpr bool is_url_reserved(char c) { return url_reserved.find(c) != std::string_view::npos; }

// The value v must be 0 to 15: 13 gives 'A' + 13 - 10, which is 'D'.
constexpr char hex_upper(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

// Value of an upper-case hex digit, -1 for anything else (lower case included).
constexpr int hex_upper_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each input byte is judged once and its replacement is not scanned again, so the & of an entity
// written here stays. Escaping a text twice turns "&lt;" into "&amp;lt;".
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4 + 16);
  for (char c : text) {
    switch (c) {
      case '\n': out += "<br>"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#039;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '+': out += "&#43;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string url_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (is_url_reserved(c)) {
      // '=' is 0x3D, so its halves 3 and 13 are written as "%3D".
      unsigned byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex_upper(byte >> 4);
      out += hex_upper(byte & 15);
    } else {
      out += c;
    }
  }
  return out;
}

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text: a "%3D" at the very end still passes, while a trailing
    // "%3" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_upper_value(text[i + 1]);
      int lo = hex_upper_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        char c = static_cast<char>(hi * 16 + lo);
        // "%41" is well-formed but gives 'A', which url_encode leaves bare, so its three
        // characters stay.
        if (is_url_reserved(c)) {
          out += c;
          // Together with the loop's own step this passes the whole escape, so a decoded '%'
          // starts no new one: "%253D" gives "%3D".
          i += 2;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

std::string escape_line_value(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      // Without this doubling, a backslash followed by the letter n in the value would be read
      // back as a newline.
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_line_value(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    // Pairs are taken from the left, so two backslashes and an n give one backslash and an n, not
    // a newline. A lone backslash at the end is kept.
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == '\\')) {
      out += line[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// Backslashes are not doubled here, so the result cannot be turned back with certainty.
std::string nul_bytes_shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\\x00";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace norv::encoding
