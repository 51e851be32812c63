// Expression helpers for generated code: register setters, string joining, checked division,
// decimal arithmetic in hundredths, powers, implicit numeric conversions and conversions of
// every type to text.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "decimals.h"
#include "norv.h"
#include "numconv.h"
#include "records.h"

using norv::rt::kRecordHeader;
using norv::rt::record_length;
using norv::rt::set_record_length;

namespace {

// The record of a binary var, or null when it holds none.
const char* binary_record(const char* vptr) {
  const var* v = reinterpret_cast<const var*>(vptr);
  return v->var_type == VAR_BINARY ? v->data.bvalue : nullptr;
}

[[noreturn]] void divide_by_zero(const char* source_file_id_txt) {
  runtime_error(source_file_id_txt, 105, "divide by zero", "");
}

// Integer quotient truncating toward zero. The most negative value divided by -1 wraps to
// itself instead of trapping: the divisor -1 is a negation done in unsigned arithmetic.
template <typename T>
T checked_int_div(T x1, T x2, const char* source_file_id_txt) {
  if (x2 == 0) divide_by_zero(source_file_id_txt);
  if (x2 == -1) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(0) - static_cast<U>(x1));
  }
  return static_cast<T>(x1 / x2);
}

// `count` ASCII bytes straight into the var's record, one cell each in the run's character
// mode: the texts of numbers need no conversion from UTF-8.
char* store_ascii(char* str, const char* text, int_64 count) {
  int_64 bytes = count * _norvsys_bytes_per_char;
  char* rec = norv::rt::string_storage(reinterpret_cast<var*>(str), bytes + kRecordHeader, "");
  char* out = rec + kRecordHeader;
  if (_norvsys_bytes_per_char == 1) {
    std::memcpy(out, text, static_cast<std::size_t>(count));
  } else {
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    for (int_64 i = 0; i < count; i++) out[i * _norvsys_bytes_per_char] = text[i];
  }
  set_record_length(rec, bytes);
  return str;
}

// A C text into the string var: plain ASCII (every number format) directly, anything else
// through the UTF-8 conversion.
char* store_text(char* str, const char* text) {
  std::size_t n = std::strlen(text);
  for (std::size_t i = 0; i < n; i++) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      _norvsys_var_set_s(reinterpret_cast<var*>(str), text, "");
      return str;
    }
  }
  return store_ascii(str, text, static_cast<int_64>(n));
}

// Formats one value with a printf format into the string var, trimming trailing zeros of
// the fraction when asked. The text may be of any length (a double of 1e300 has 301 digits).
template <typename T>
char* store_formatted(char* str, const char* format, T value, bool trim) {
  char small[512];
  int n = std::snprintf(small, sizeof small, format, value);
  char* text = small;
  if (n >= static_cast<int>(sizeof small)) {
    text = static_cast<char*>(_malloc(n + 1));
    std::snprintf(text, static_cast<std::size_t>(n) + 1, format, value);
  }
  if (trim) trim_trailing_zeros(text);
  store_text(str, text);
  if (text != small) _free(text);
  return str;
}

// The decimal digits of x as printf's "%ld" writes them, without printf: generated code turns
// an int into text in the middle of concatenations and keys, where formatting dominated.
char* store_integer(char* str, long int x) {
  char digits[24];  // holds every long int
  char* end = std::to_chars(digits, digits + sizeof digits, x).ptr;
  return store_ascii(str, digits, end - digits);
}

// Joins the records of `count` string vars into the var at vptr3. When vptr3 is one of the
// items the result is built in a temporary first; otherwise straight into vptr3's storage.
char* concat(char* vptr3, const char* source_file_id_txt, int count, va_list items, bool checked) {
  va_list again;
  va_copy(again, items);
  int_64 total = 0;
  bool result_is_item = false;
  for (int i = 0; i < count; i++) {
    const var* v = va_arg(items, const var*);
    if (checked) var_check_s(v, source_file_id_txt);
    total += record_length(v->data.svalue);
    result_is_item = result_is_item || v == reinterpret_cast<const var*>(vptr3);
  }
  int_64 size = total + kRecordHeader;
  var* result = reinterpret_cast<var*>(vptr3);
  NORV_TEMP_RECORD(temp, result_is_item ? size : 0, source_file_id_txt);
  char* rec = result_is_item ? temp : norv::rt::string_storage(result, size, source_file_id_txt);
  char* out = rec + kRecordHeader;
  for (int i = 0; i < count; i++) {
    const char* item = va_arg(again, const var*)->data.svalue;
    int_64 n = record_length(item);
    std::memcpy(out, item + kRecordHeader, static_cast<std::size_t>(n));
    out += n;
  }
  va_end(again);
  set_record_length(rec, total);
  if (result_is_item) _norvsys_var_set_s_u32(result, temp, 0, source_file_id_txt);
  NORV_TEMP_RECORD_DONE(temp);
  return vptr3;
}

// Appends n bytes to a string whose own storage has room for them.
void append_in_place(var* v, const char* bytes, int_64 n) {
  int_64 len = record_length(v->data.svalue);
  std::memmove(v->data.svalue + kRecordHeader + len, bytes, static_cast<std::size_t>(n));
  set_record_length(v->data.svalue, len + n);
}

// Moves a string to a heap block of at least `size` bytes, growing its own block where it has
// one. Repeated appends double the block, so building a long text one piece at a time stays
// linear; a large block grows where it lies, without copying the text each time.
void append_to_new_block(var* v, const char* bytes, int_64 n, int_64 size, const char* source_file_id_txt) {
  int_64 len = record_length(v->data.svalue);
  char* block;
  if (v->storage_type == VAR_DYNAMIC_STORAGE) {
    int_64 capacity = 2 * v->alloc_len > size ? 2 * v->alloc_len : size;
    // The piece may be the string itself (s &= s): find it again in the grown block.
    const char* old = v->data.svalue;
    bool own_piece = bytes >= old && bytes < old + v->alloc_len;
    std::ptrdiff_t at = own_piece ? bytes - old : 0;
    block = static_cast<char*>(norv::rt::grow_block(v->data.svalue, capacity, source_file_id_txt));
    if (own_piece) bytes = block + at;
    v->alloc_len = capacity;
  } else {
    block = static_cast<char*>(norv::rt::heap_block(size, source_file_id_txt));
    std::memcpy(block, v->data.svalue, static_cast<std::size_t>(len + kRecordHeader));
    v->alloc_len = size;
  }
  std::memmove(block + kRecordHeader + len, bytes, static_cast<std::size_t>(n));
  set_record_length(block, len + n);
  v->data.svalue = block;
  v->storage_type = VAR_DYNAMIC_STORAGE;
}

char hex_digit(unsigned nibble) { return static_cast<char>(dec_to_hex_1_nibble2(static_cast<unsigned char>(nibble))); }

bool is_identifier_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" {

long int* _norvsys_set_register_i(long int* iptr, long int x) {
  *iptr = x;
  return iptr;
}

char* _norvsys_set_register_b(char* iptr, char x) {
  *iptr = x;
  return iptr;
}

long int* _norvsys_set_register_d(long int* dptr, long int x) {
  *dptr = x;
  return dptr;
}

double* _norvsys_set_register_n(double* nptr, double x) {
  *nptr = x;
  return nptr;
}

long double* _norvsys_set_register_ld(long double* ldptr, long double x) {
  *ldptr = x;
  return ldptr;
}

char** _norvsys_set_register_p(char** sstr, char* str) {
  *sstr = str;
  return sstr;
}

char* _norvsys_set_register_s(char* sstr, char* str, const char* source_file_id_txt) {
  copy_var(reinterpret_cast<var*>(sstr), reinterpret_cast<var*>(str), source_file_id_txt);
  return sstr;
}

char* _norvsys_set_register_s_no_debug(char* sstr, char* str) {
  copy_var_no_debug(reinterpret_cast<var*>(sstr), reinterpret_cast<var*>(str));
  return sstr;
}

long int _norvsys_xor(long int x1, long int x2) { return (x1 != 0) != (x2 != 0); }

char* str_concat(char* vptr3, const char* source_file_id_txt, int num_items, ...) {
  if (num_items > 9999) {
    runtime_error(source_file_id_txt, 1113, "Too many items in string concatenation.", "");
  }
  va_list items;
  va_start(items, num_items);
  concat(vptr3, source_file_id_txt, num_items < 0 ? 0 : num_items, items, true);
  va_end(items);
  return vptr3;
}

char* str_concat_no_debug(char* vptr3, int num_items, ...) {
  va_list items;
  va_start(items, num_items);
  concat(vptr3, "str_concat_no_debug()", num_items < 0 ? 0 : num_items, items, false);
  va_end(items);
  return vptr3;
}

void _norvsys_str_append(char* str1, char* str2, const char* source_file_id_txt) {
  var* v1 = reinterpret_cast<var*>(str1);
  const var* v2 = reinterpret_cast<const var*>(str2);
  var_check_s(v1, source_file_id_txt);
  var_check_s(v2, source_file_id_txt);
  int_64 n = record_length(v2->data.svalue);
  int_64 size = record_length(v1->data.svalue) + n + kRecordHeader;
  const char* bytes = v2->data.svalue + kRecordHeader;
  bool fits_inline = v1->storage_type == VAR_INLINE_STORAGE && size <= VAR_SHORT_STRING_SIZE;
  bool fits_block = v1->storage_type == VAR_DYNAMIC_STORAGE && size <= v1->alloc_len;
  if (fits_inline || fits_block) {
    append_in_place(v1, bytes, n);
  } else if (size < VAR_SHORT_STRING_SIZE) {
    // a shared constant: the joined text is short enough to live in the var itself
    std::memcpy(v1->short_string, v1->data.svalue, static_cast<std::size_t>(size - n));
    v1->data.svalue = v1->short_string;
    v1->storage_type = VAR_INLINE_STORAGE;
    append_in_place(v1, bytes, n);
  } else {
    append_to_new_block(v1, bytes, n, size, source_file_id_txt);
  }
}

// alloc_len of a register that views a borrowed record (storage VAR_CONSTANT_STORAGE).
constexpr int_64 kBorrowedView = -1;

char* _norvsys_borrow_s(char* reg, char* x, const char* source_file_id_txt) {
  var* view = reinterpret_cast<var*>(reg);
  var* v = reinterpret_cast<var*>(x);
  if (v->var_type != VAR_STRING || v->storage_type != VAR_DYNAMIC_STORAGE || v->data.svalue == nullptr) {
    copy_var_no_debug(view, v);
    view->alloc_len = 0;  // a copy of a short or constant text, no heap block: no borrowed view
    return reg;
  }
  norv::rt::borrow_block(v->data.svalue);
  // Its owner then writes into a new block of its own rather than into this one.
  v->alloc_len = 0;
  free_curr_mem_1(view, source_file_id_txt);
  view->var_type = VAR_STRING;
  view->storage_type = VAR_CONSTANT_STORAGE;
  view->data.svalue = v->data.svalue;
  view->alloc_len = kBorrowedView;
  return reg;
}

void _norvsys_append_store(char* target, char* reg, const char* source_file_id_txt, int checked, int count, ...) {
  var* t = reinterpret_cast<var*>(target);
  var* view = reinterpret_cast<var*>(reg);
  va_list items;
  va_start(items, count);
  if (checked) {
    var_check_s(view, source_file_id_txt);
    va_list again;
    va_copy(again, items);
    for (int i = 0; i < count; i++) var_check_s(va_arg(again, const var*), source_file_id_txt);
    va_end(again);
  }
  norv::rt::BorrowEnd end = norv::rt::BorrowEnd::shared;
  if (view->var_type == VAR_STRING && view->storage_type == VAR_CONSTANT_STORAGE && view->alloc_len == kBorrowedView) {
    end = norv::rt::end_borrow(view->data.svalue);
    view->alloc_len = 0;
    if (end == norv::rt::BorrowEnd::orphan) {
      view->storage_type = VAR_DYNAMIC_STORAGE;
      view->alloc_len = norv::rt::block_size(view->data.svalue);
    }
  }
  if (end == norv::rt::BorrowEnd::alone && t->var_type == VAR_STRING && t->storage_type == VAR_DYNAMIC_STORAGE &&
      t->data.svalue == view->data.svalue) {
    t->alloc_len = norv::rt::block_size(t->data.svalue);
    view->data.svalue = nullptr;
    view->var_type = VAR_EMPTY;
    for (int i = 0; i < count; i++) _norvsys_str_append(target, va_arg(items, char*), source_file_id_txt);
  } else {
    // The text as it was read, then the items, joined in the register and stored.
    for (int i = 0; i < count; i++) _norvsys_str_append(reg, va_arg(items, char*), source_file_id_txt);
    copy_var_no_debug(t, view);
  }
  va_end(items);
}

long int _norvsys_decimal_div(long int x1, long int x2, const char* source_file_id_txt) {
  if (x2 == 0) divide_by_zero(source_file_id_txt);
  return norv::core::decimal_div(x1, x2);
}

float _norvsys_div_check_0_float(float x1, float x2, const char* source_file_id_txt) {
  if (x2 == 0.0f) divide_by_zero(source_file_id_txt);
  return x1 / x2;
}

double _norvsys_div_check_0_double(double x1, double x2, const char* source_file_id_txt) {
  if (x2 == 0.0) divide_by_zero(source_file_id_txt);
  return x1 / x2;
}

long double _norvsys_div_check_0_long_double(long double x1, long double x2,
                                             const char* source_file_id_txt) {
  if (x2 == 0.0L) divide_by_zero(source_file_id_txt);
  return x1 / x2;
}

char _norvsys_div_check_0_byte(char x1, char x2, const char* source_file_id_txt) {
  return checked_int_div<signed char>(static_cast<signed char>(x1), static_cast<signed char>(x2),
                                      source_file_id_txt);
}

short int _norvsys_div_check_0_short_int(short int x1, short int x2,
                                         const char* source_file_id_txt) {
  return checked_int_div<short int>(x1, x2, source_file_id_txt);
}

int _norvsys_div_check_0_medium_int(int x1, int x2, const char* source_file_id_txt) {
  return checked_int_div<int>(x1, x2, source_file_id_txt);
}

long int _norvsys_div_check_0_int(long int x1, long int x2, const char* source_file_id_txt) {
  return checked_int_div<long int>(x1, x2, source_file_id_txt);
}

long int _norvsys_decimal_mult(long int x1, long int x2) { return norv::core::decimal_mult(x1, x2); }

long int _norvsys_decimal_pow(long int x1, long int x2, const char*) {
  return norv::core::trunc_to_i64(100 * std::pow(x1 / 100.0, x2 / 100.0));
}

long int _norvsys_int_pow(long int x1, long int x2, const char*) {
  return norv::core::trunc_to_i64(std::pow(static_cast<double>(x1), static_cast<double>(x2)));
}

double _norvsys_double_pow(double x1, double x2, const char*) { return std::pow(x1, x2); }

long double _norvsys_long_double_pow(long double x1, long double x2, const char*) {
  return powl(x1, x2);
}

// Wraps like the C arithmetic of generated code would, without undefined overflow.
long int _norvsys_conv_int_to_decimal(long int x) {
  return static_cast<long int>(static_cast<unsigned long>(x) * VAR_DECIMAL_SCALE);
}

long int _norvsys_conv_decimal_to_int(long int x) { return x / VAR_DECIMAL_SCALE; }

double _norvsys_conv_decimal_to_double(long int x) {
  return static_cast<double>(x) / VAR_DECIMAL_SCALE;
}

long double _norvsys_conv_decimal_to_long_double(long int x) {
  return static_cast<long double>(x) / VAR_DECIMAL_SCALE;
}

// The nudge of 0.005 of a hundredth away from zero absorbs the representation error of
// values such as 0.29 (0.28999...), which would otherwise truncate to 28.
long int _norvsys_conv_double_to_decimal(double x) {
  double v = x * 100;
  return norv::core::trunc_to_i64(x > 0 ? v + 0.005 : v - 0.005);
}

long int _norvsys_conv_long_double_to_decimal(long double x) {
  long double v = x * 100;
  return norv::core::trunc_to_i64(x > 0 ? v + 0.005L : v - 0.005L);
}

long int _norvsys_conv_double_to_int(double x) { return norv::core::trunc_to_i64(x); }

long int _norvsys_conv_long_double_to_int(long double x) { return norv::core::trunc_to_i64(x); }

char* _norvsys_conv_int_to_string(char* str, long int x) { return store_integer(str, x); }

char* _norvsys_conv_medium_int_to_string(char* str, int x) { return store_integer(str, x); }

char* _norvsys_conv_short_int_to_string(char* str, short int x) { return store_integer(str, x); }

char* _norvsys_conv_byte_to_string(char* str, char x) {
  char text[2] = {x, '\0'};
  return store_text(str, text);
}

// Always two decimals. Formatted from the integer, so every decimal prints exactly.
char* _norvsys_conv_decimal_to_string(char* str, long int x) {
  return store_text(str, norv::core::decimal_fixed_text(x).c_str());
}

char* _norvsys_conv_float_to_string(char* str, float x) {
  return store_formatted(str, "%7.7f", static_cast<double>(x), true);
}

char* _norvsys_conv_double_to_string(char* str, double x) {
  return store_formatted(str, "%13.13lf", x, true);
}

char* _norvsys_conv_long_double_to_string(char* str, long double x) {
  return store_formatted(str, "%18.18Lf", x, true);
}

char* _norvsys_conv_bool_to_string(char* str, long int x) {
  return store_text(str, x != 0 ? "true" : "false");
}

// Two binaries are equal when they hold the same bytes; one without a record (never given
// bytes, or a zero-filled member of a new object) holds none.
int _norvsys_binary_eq(const char* vptr1, const char* vptr2) {
  const char* rec1 = binary_record(vptr1);
  const char* rec2 = binary_record(vptr2);
  int_64 n1 = rec1 != nullptr ? record_length(rec1) : 0;
  int_64 n2 = rec2 != nullptr ? record_length(rec2) : 0;
  return n1 == n2 && (n1 == 0 || std::memcmp(rec1 + kRecordHeader, rec2 + kRecordHeader,
                                             static_cast<std::size_t>(n1)) == 0);
}

char* _norvsys_conv_link_to_string(char* str, char* x) {
  return store_formatted(str, "{link to %p}", static_cast<void*>(x), false);
}

// Upper-case hexadecimal of every byte, leading "0" characters removed; no bytes (or no
// record at all) gives "0".
char* _norvsys_conv_binary_to_string(char* str, char* vptr) {
  const char* rec = binary_record(vptr);
  int_64 n = rec != nullptr ? record_length(rec) : 0;
  char* text = static_cast<char*>(_malloc(2 * n + 2));
  int_64 out = 0;
  for (int_64 i = 0; i < n; i++) {
    auto byte = static_cast<unsigned char>(rec[kRecordHeader + i]);
    if (out > 0 || byte >> 4 != 0) text[out++] = hex_digit(byte >> 4);
    if (out > 0 || (byte & 0x0F) != 0) text[out++] = hex_digit(byte & 0x0F);
  }
  if (out == 0) text[out++] = '0';
  text[out] = '\0';
  store_text(str, text);
  _free(text);
  return str;
}

void trim_trailing_zeros(char* s) {
  char* dot = std::strchr(s, '.');
  if (dot == nullptr) return;
  char* end = s + std::strlen(s);
  while (end > dot + 1 && end[-1] == '0') --end;
  if (end == dot + 1) --end;
  *end = '\0';
}

// A text usable as a C identifier: letters, digits and '_' stay, every other byte becomes
// two hexadecimal digits, and a leading digit gets a 'v' in front. Texts without any
// non-ASCII byte are returned unchanged.
char* _norv_conv_to_latin_text(char* result, char* vptr, char* _norvsys_source_file_id_txt) {
  var* v = reinterpret_cast<var*>(vptr);
  var_check_s(v, _norvsys_source_file_id_txt);
  int_64 len = record_length(v->data.svalue);
  const char* bytes = v->data.svalue + kRecordHeader;
  bool has_high_byte = false;
  for (int_64 i = 0; i < len && !has_high_byte; i++) {
    has_high_byte = static_cast<unsigned char>(bytes[i]) >= 0x80;
  }
  if (_norvsys_ascii_only || !has_high_byte) {
    copy_var(reinterpret_cast<var*>(result), v, _norvsys_source_file_id_txt);
    return result;
  }
  // The UTF-8 text never has more bytes than the record.
  char* text = static_cast<char*>(_malloc(len + 1));
  std::size_t n = norv::rt::record_to_utf8(text, v->data.svalue);
  char* out = static_cast<char*>(_malloc(static_cast<int_64>(2 * n + 2)));
  std::size_t k = 0;
  if (text[0] >= '0' && text[0] <= '9') out[k++] = 'v';
  for (std::size_t i = 0; i < n; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    if (is_identifier_byte(c)) {
      out[k++] = static_cast<char>(c);
    } else {
      out[k++] = hex_digit(c >> 4);
      out[k++] = hex_digit(c & 0x0F);
    }
  }
  out[k] = '\0';
  _norvsys_var_set_s(reinterpret_cast<var*>(result), out, _norvsys_source_file_id_txt);
  _free(out);
  _free(text);
  return result;
}

unsigned char dec_to_hex_1_nibble2(unsigned char i) {
  if (i <= 9) return static_cast<unsigned char>('0' + i);
  if (i <= 15) return static_cast<unsigned char>('A' + i - 10);
  return 0;
}

}  // extern "C"
