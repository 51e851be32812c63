// UTF-8 texts of the built-ins' string arguments (C++ only, for the hand-written runtime).
#pragma once

#include <string>

#include "norv.h"
#include "records.h"

namespace norv::rt {

// A string argument checked with var_check_s (error 185) and converted to UTF-8 in a
// buffer of kUtf8BufferSize bytes, so the argument is limited to records of 99999 bytes
// (error 0 of str_u32_to_u8 beyond). Lives on the stack of the built-in.
class Utf8Arg {
 public:
  Utf8Arg(const var* v, const char* source_file_id_txt) {
    var_check_s(v, source_file_id_txt);
    str_u32_to_u8(text_, v->data.svalue, sizeof text_);
  }
  Utf8Arg(const Utf8Arg&) = delete;
  Utf8Arg& operator=(const Utf8Arg&) = delete;

  const char* c_str() const { return text_; }

 private:
  char text_[kUtf8BufferSize];
};

// The UTF-8 text of a string argument of any length (checked with var_check_s). The text
// ends at its first NUL, as every C text of the runtime does.
inline std::string utf8_of_any_length(const var* v, const char* source_file_id_txt) {
  var_check_s(v, source_file_id_txt);
  const char* rec = v->data.svalue;
  std::string text(static_cast<size_t>(record_length(rec)) + 1, '\0');
  str_u32_to_u8(text.data(), rec, static_cast<int>(text.size()));
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

}  // namespace norv::rt
