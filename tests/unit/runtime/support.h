// Helpers shared by the runtime unit tests: values built from UTF-8 text and read back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "norv.h"
#include "records.h"

namespace norv::test {

// Puts the run in the character mode of the emitted main() and fills the null strings.
inline void start_run(bool ascii_only = false) {
  _norvsys_ascii_only = ascii_only ? 1 : 0;
  _norvsys_bytes_per_char = ascii_only ? 1 : 4;
  str_u8_to_u32(u32_empty_string, "");
  show_large_strings_warnings = 0;
  _norvsys_call_level = 0;
}

// A var that frees what it owns when the test ends.
struct Value {
  var v;
  Value() {
    std::memset(static_cast<void*>(&v), 0, sizeof v);
  }
  explicit Value(const std::string& text) : Value() { set(text); }
  ~Value() {
    if (v.var_type != VAR_RESIZABLE_ARRAY) free_curr_mem_1(&v, "");
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  void set(const std::string& text) { _norvsys_var_set_s(&v, text.c_str(), "test"); }
  std::string text() const {
    std::string out(static_cast<std::size_t>(str_u32_length(v.data.svalue)) + 1, '\0');
    str_u32_to_u8(out.data(), v.data.svalue, static_cast<int>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
  }
  int_64 bytes() const { return norv::rt::record_length(v.data.svalue); }
  char* raw() { return reinterpret_cast<char*>(&v); }
};

inline std::uint16_t guard_word(const void* block) {
  std::uint16_t g;
  std::memcpy(&g, static_cast<const char*>(block) - 2, sizeof g);
  return g;
}

}  // namespace norv::test
