// The value record: storing, copying and freeing strings, binaries and pointers held in a
// var, the conversions between UTF-8 text and string records, and record comparison.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chars.h"
#include "norv.h"
#include "records.h"

using norv::rt::kRecordHeader;
using norv::rt::record_length;
using norv::rt::set_record_length;

namespace {

// Gives the var a heap block of `size` bytes holding a copy of the record s. The copy is made
// before the old block is released, because s may lie inside it.
void store_on_heap(var* v, const char* s, int_64 size, const char* source_file_id_txt) {
  // alloc_len is the capacity of the block, not the length of the record in it, so a shorter
  // record reuses the block. With alloc_len 100, a record of 60 bytes and then one of 80 both go
  // into the same block; one of 120 takes a new one.
  bool grow = v->storage_type != VAR_DYNAMIC_STORAGE || v->alloc_len < size;
  if (!grow) {
    // memmove rather than memcpy, since s may overlap the block it is written to.
    std::memmove(v->data.svalue, s, static_cast<std::size_t>(size));
    return;
  }
  char* block = static_cast<char*>(norv::rt::heap_block(size, source_file_id_txt));
  std::memcpy(block, s, static_cast<std::size_t>(size));
  if (v->storage_type == VAR_DYNAMIC_STORAGE && v->data.svalue != nullptr) _free(v->data.svalue);
  v->data.svalue = block;
  v->alloc_len = size;
  v->storage_type = VAR_DYNAMIC_STORAGE;
}

// The caller has checked that size is below VAR_SHORT_STRING_SIZE. The bytes are moved before the
// old block is freed because s may lie in that block, or in short_string itself. Afterwards
// data.svalue points into the var, so copying the struct byte by byte would leave the copy
// pointing at this var.
void store_inline(var* v, const char* s, int_64 size) {
  std::memmove(v->short_string, s, static_cast<std::size_t>(size));
  if (v->storage_type == VAR_DYNAMIC_STORAGE && v->data.svalue != nullptr) {
    _free(v->data.svalue);
    v->alloc_len = 0;
  }
  v->data.svalue = v->short_string;
  v->storage_type = VAR_INLINE_STORAGE;
}

// Nothing is copied: the var borrows s, which must stay in place and unchanged for as long as the
// var refers to it.
void store_constant(var* v, const char* s) {
  if (v->storage_type == VAR_DYNAMIC_STORAGE && v->data.svalue != nullptr) {
    _free(v->data.svalue);
    v->alloc_len = 0;
  }
  v->data.svalue = const_cast<char*>(s);
  v->storage_type = VAR_CONSTANT_STORAGE;
}

// A var that is not yet a string: whatever it held is dropped, so the storage rules below
// start from nothing.
void become_string(var* v, const char* source_file_id_txt) {
  if (v->var_type == VAR_RESIZABLE_ARRAY) {
    runtime_error(source_file_id_txt, 0, "Attempt to free resizable array within 'var_set_s_u32()'",
                  "");
  }
  if (v->var_type == VAR_BINARY) free_curr_mem_1(v, source_file_id_txt);
  // data may still hold a number or a pointer of the earlier type. Constant storage with a null
  // pointer keeps the later steps from taking that for a block of their own and freeing it.
  v->storage_type = VAR_CONSTANT_STORAGE;  // owns nothing yet
  v->data.svalue = nullptr;
  v->var_type = VAR_STRING;
}

// A new binary record of n bytes copied from bits; n < 0 counts as no bytes.
char* new_binary_record(const char* bits, int_64 n, const char* source_file_id_txt) {
  if (n < 0) n = 0;
  char* rec = norv::rt::new_record(n, false, source_file_id_txt);
  if (n > 0) std::memcpy(rec + kRecordHeader, bits, static_cast<std::size_t>(n));
  return rec;
}

// Takes ownership of rec, which may be null for a binary without a record. The old value goes
// first, while var_type still tells how to release it. storage_type is left alone, since
// free_curr_mem_1 releases a binary without looking at it.
void install_binary(var* vptr, char* rec, const char* source_file_id_txt) {
  free_curr_mem_1(vptr, source_file_id_txt);
  vptr->data.bvalue = rec;
  vptr->var_type = VAR_BINARY;
}

void warn_large_copy(const var* src, const char* source_file_id_txt) {
  if (!show_large_strings_warnings || src->data.svalue == nullptr) return;
  int_64 bytes = record_length(src->data.svalue);
  // The limit is in bytes but the message counts characters: at four bytes a character, 1250
  // characters (5000 bytes) pass silently and 1251 are reported.
  if (bytes <= 5000) return;
  char text[100];
  std::snprintf(text, sizeof text, "Large string copy will slow program performance (%d characters)",
                static_cast<int>(bytes / _norvsys_bytes_per_char));
  x4_warning_only(source_file_id_txt, 1093, text, "");
}

// Steps shared by copy_var and copy_var_no_debug once the checks are done.
void copy_value(var* dest, const var* src, const char* source_file_id_txt) {
  if (dest == src) return;
  switch (src->var_type) {
    case VAR_STRING:
      // A constant source is shared by pointer; a heap or inline source is copied, so that dest
      // never depends on a block or a var that src controls.
      _norvsys_var_set_s_u32(dest, src->data.svalue, src->storage_type == VAR_CONSTANT_STORAGE,
                             source_file_id_txt);
      return;
    case VAR_BINARY:
      var_set_b(dest, src, source_file_id_txt);
      return;
    default:
      // The remaining types own nothing that is duplicated here: the data is copied as it stands,
      // so two pointer vars then share one target. The release must come before var_type changes,
      // because it goes by the old type.
      free_curr_mem_1(dest, source_file_id_txt);
      dest->var_type = src->var_type;
      dest->data = src->data;
      return;
  }
}

[[noreturn]] void conversion_fatal(const char* text) {
  std::fputs(text, stdout);
  std::exit(1);
}

}  // namespace

// length counts the bytes after the header. A negative length, or one so large that adding the
// header overflows, ends as an out-of-heap error instead of a block that is too small. The caller
// owns the record.
char* norv::rt::new_record(int_64 length, bool zeroed, const char* source_file_id_txt) {
  int_64 size;
  if (length < 0 || __builtin_add_overflow(length, kRecordHeader, &size)) out_of_heap(source_file_id_txt);
  char* rec = static_cast<char*>(try_malloc(size, zeroed));
  if (rec == nullptr) out_of_heap(source_file_id_txt);
  set_record_length(rec, length);
  return rec;
}

// Prepares room for a record of size bytes, header included, and returns it for the caller to
// fill, length included. The old text may be freed here before anything new is written, so the
// caller must not build the new record from it. A block of 200 bytes serves a request for 150 and
// is replaced for one of 300.
char* norv::rt::string_storage(var* v, int_64 size, const char* source_file_id_txt) {
  if (v->var_type != VAR_STRING) become_string(v, source_file_id_txt);
  bool owns_block = v->storage_type == VAR_DYNAMIC_STORAGE && v->data.svalue != nullptr;
  if (size < VAR_SHORT_STRING_SIZE) {
    if (owns_block) _free(v->data.svalue);
    v->alloc_len = owns_block ? 0 : v->alloc_len;
    v->data.svalue = v->short_string;
    v->storage_type = VAR_INLINE_STORAGE;
  } else if (!owns_block || v->alloc_len < size) {
    if (owns_block) _free(v->data.svalue);
    v->data.svalue = static_cast<char*>(heap_block(size, source_file_id_txt));
    v->alloc_len = size;
    v->storage_type = VAR_DYNAMIC_STORAGE;
  }
  return v->data.svalue;
}

std::size_t norv::rt::record_to_utf8(char* dest, const char* rec) {
  // dest needs room for the text and a closing NUL, which the returned count leaves out. The
  // record's byte length plus one is enough, as a four-byte cell gives at most four bytes of
  // UTF-8.
  auto len = static_cast<std::size_t>(record_length(rec));
  const char* bytes = rec + kRecordHeader;
  std::size_t out = len;
  // A NUL character has no byte in the text, one byte a character or four: printed, or read as
  // a name, it is passed over and never ends the text.
  if (_norvsys_ascii_only && std::memchr(bytes, 0, len) == nullptr) {
    std::memcpy(dest, bytes, len);
  } else {
    out = norv::chars::cells_to_utf8(bytes, len, dest);
  }
  dest[out] = '\0';
  return out;
}

extern "C" {

void _norvsys_var_set_s_u32(var* vptr, const char* s, int src_is_constant_string,
                            const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr in var_set_s", "");
  if (s == nullptr) runtime_error(source_file_id_txt, 197, "NULL str in var_set_s", "");
  // The size includes the header because each form of storage holds or points to the whole record.
  // The constant flag is tested before the size, so even a short constant is shared rather than
  // copied inline.
  int_64 size = record_length(s) + kRecordHeader;
  if (vptr->var_type != VAR_STRING) become_string(vptr, source_file_id_txt);
  if (src_is_constant_string) {
    store_constant(vptr, s);
  } else if (size >= VAR_SHORT_STRING_SIZE) {
    store_on_heap(vptr, s, size, source_file_id_txt);
  } else {
    store_inline(vptr, s, size);
  }
}

void _norvsys_var_set_s(var* vptr, const char* s, const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr in var_set_s", "");
  if (s == nullptr) runtime_error(source_file_id_txt, 197, "NULL str in var_set_s", "");
  // A UTF-8 character takes at least one byte, so one four-byte cell for each source byte is
  // enough, and the two extra cells hold the 8-byte header. For "abc" that is (3 + 2) * 4 = 20
  // bytes: 8 for the header and 12 for the text.
  int_64 size = (static_cast<int_64>(std::strlen(s)) + 2) * 4;
  NORV_TEMP_RECORD(temp, size, source_file_id_txt);
  str_u8_to_u32(temp, s);
  // The flag must be 0: temp is given up on the next line, so the var needs its own copy.
  _norvsys_var_set_s_u32(vptr, temp, 0, source_file_id_txt);
  NORV_TEMP_RECORD_DONE(temp);
}

void _norvsys_var_set_s_as_constant(var* vptr, const char* source_file_id_txt) {
  if (vptr == nullptr) {
    runtime_error(source_file_id_txt, 1127, "NULL vptr in var_set_s_as_constant()", "");
  }
  if (vptr->var_type != VAR_STRING) {
    runtime_error(source_file_id_txt, 1128, "vptr not a string in var_set_s_as_constant()", "");
  }
  // Only the tag changes. The record stays where it is, later stores no longer free it, and copies
  // of the var share its pointer, so it must remain valid and unchanged while any of them is in
  // use.
  vptr->storage_type = VAR_CONSTANT_STORAGE;
}

void copy_var(var* vptr_dest, const var* vptr_src, const char* source_file_id_txt) {
  if (vptr_src == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr_src in copy_var", "");
  if (vptr_dest == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr_dest in copy_var", "");
  if (vptr_dest == vptr_src) return;
  if (vptr_src->var_type == VAR_STRING) warn_large_copy(vptr_src, source_file_id_txt);
  if (vptr_src->var_type == VAR_RESIZABLE_ARRAY) {
    runtime_error(source_file_id_txt, 1126,
                  "Internal error, attempted copy of resizable array in copy_var().", "");
  }
  copy_value(vptr_dest, vptr_src, source_file_id_txt);
}

// Both pointers must be non-null. Long strings raise no warning here, and errors met on the way
// carry an empty source position.
void copy_var_no_debug(var* vptr_dest, const var* vptr_src) {
  copy_value(vptr_dest, vptr_src, "");
}

void var_set_b(var* vptr, const var* vptr_src, const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr in var_set_b", "");
  if (vptr_src == nullptr) runtime_error(source_file_id_txt, 197, "NULL vptr_src in var_set_b", "");
  if (vptr == vptr_src) return;
  // The source's var_type is not checked, so the caller must pass a binary. A null record is
  // copied as null, not as a record of length 0.
  const char* src = vptr_src->data.bvalue;
  char* rec =
      src != nullptr ? new_binary_record(src + kRecordHeader, record_length(src), source_file_id_txt) : nullptr;
  install_binary(vptr, rec, source_file_id_txt);
}

void var_set_b_2(var* vptr, const char* bits, int num_bytes, const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr in var_set_b", "");
  if (bits == nullptr) runtime_error(source_file_id_txt, 197, "NULL bits in var_set_b", "");
  // The new record is complete before install_binary releases the old one, so bits may point into
  // the var's own record.
  install_binary(vptr, new_binary_record(bits, num_bytes, source_file_id_txt), source_file_id_txt);
}

void var_clear_b(var* vptr, const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr in var_set_b", "");
  // The var stays a binary, only without a record, so isset still returns 1, unlike after
  // free_curr_mem_1 has freed a value.
  install_binary(vptr, nullptr, source_file_id_txt);
}

// The var never owns the target: neither a later store nor free_curr_mem_1 frees it.
void var_set_p(var* vptr, void* ptr, const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 196, "NULL vptr in var_set_p", "");
  if (vptr->var_type != VAR_POINTER) {
    free_curr_mem_1(vptr, source_file_id_txt);
    vptr->var_type = VAR_POINTER;
  }
  vptr->data.pvalue = ptr;
}

// Only a heap string or a binary with a record is freed and turned into VAR_EMPTY. Constant and
// inline strings, pointers and numbers keep both type and data, so callers set the new type
// themselves. A resizable array is refused unless its pointer is null.
void free_curr_mem_1(var* vptr, const char* source_file_id_txt) {
  bool heap_string = vptr->var_type == VAR_STRING && vptr->storage_type == VAR_DYNAMIC_STORAGE &&
                     vptr->data.svalue != nullptr;
  bool binary = vptr->var_type == VAR_BINARY && vptr->data.bvalue != nullptr;
  if (heap_string || binary) {
    _free(vptr->data.svalue);
    vptr->data.svalue = nullptr;
    vptr->alloc_len = 0;
    vptr->var_type = VAR_EMPTY;
  } else if (vptr->var_type == VAR_RESIZABLE_ARRAY && vptr->data.pvalue != nullptr) {
    runtime_error(source_file_id_txt, 0, "Attempt to free resizable array with 'free_curr_mem_1()'",
                  "");
  }
}

void var_check_s(const var* vptr, const char* source_file_id_txt) {
  if (vptr == nullptr) runtime_error(source_file_id_txt, 185, "NULL vptr in var_check_s", "");
  if (vptr->var_type != VAR_STRING) {
    norv::rt::runtime_error_f(
        source_file_id_txt, 185,
        "Invalid var_type in var_check_s, not a string. Possible uninitialised variable. Type: %d",
        vptr->var_type);
  }
  if (vptr->data.svalue == nullptr) {
    runtime_error(source_file_id_txt, 185, "Invalid svalue in var_check_s, NULL string", "");
  }
}

// The result is borrowed from the var and may point into the var itself; it holds only until the
// var is changed or goes away.
char* _norvsys_string_record(const var* vptr, const char* source_file_id_txt) {
  var_check_s(vptr, source_file_id_txt);
  return vptr->data.svalue;
}

int isset(const var* vptr) { return vptr->var_type != VAR_EMPTY; }

int get_var_type(const void* vptr) { return static_cast<const var*>(vptr)->var_type; }

void set_var_type(void* vptr, int var_type) {
  // Only the tag is written: nothing is freed or cleared, so the data must already suit the new
  // type, and the type must fit in 8 bits.
  static_cast<var*>(vptr)->var_type = static_cast<int_8>(var_type);
}

void str_u8_to_u32(char* dest, const char* src) {
  if (src == nullptr) conversion_fatal("NULL src in str_u8_to_u32");
  if (dest == nullptr) conversion_fatal("NULL dest in str_u8_to_u32");
  std::size_t n = std::strlen(src);
  int_64 len;
  if (_norvsys_ascii_only) {
    std::memmove(dest + kRecordHeader, src, n);
    len = static_cast<int_64>(n);
  } else {
    // The result is stored as the record length, which counts bytes: "abc" gives 12 with four-byte
    // cells and 3 in one-byte mode. No closing NUL is written.
    len = static_cast<int_64>(norv::chars::utf8_to_cells(src, n, dest + kRecordHeader));
  }
  set_record_length(dest, len);
}

void str_u32_to_u8(char* dest, const char* src, int dest_size) {
  if (src == nullptr) conversion_fatal("NULL src in str_u32_to_u8");
  if (dest == nullptr) conversion_fatal("NULL dest in str_u32_to_u8");
  // The check uses the record's byte length, the upper bound of the text, and keeps one byte for
  // the NUL. With dest_size 100, a record of 99 bytes passes, while 25 four-byte cells (100 bytes)
  // are refused even if their text would be shorter.
  if (record_length(src) > static_cast<int_64>(dest_size) - 1) {
    runtime_error("", 0, "Source size too large in str_u32_to_u8().", "");
  }
  norv::rt::record_to_utf8(dest, src);
}

int_64 str_u32_length(const char* str) { return record_length(str); }

int str_u32_cmp(const char* str1, const char* str2, const char* source_file_id_txt) {
  if (str1 == nullptr) runtime_error(source_file_id_txt, 105, "NULL string 1 in str_u32_cmp().\n", "");
  if (str2 == nullptr) runtime_error(source_file_id_txt, 105, "NULL string 2 in str_u32_cmp().\n", "");
  int_64 len1 = record_length(str1);
  int_64 len2 = record_length(str2);
  int_64 common = len1 < len2 ? len1 : len2;
  // memcmp compares unsigned bytes, so the order is that of the stored bytes. When the common part
  // is equal the shorter record comes first: in one-byte mode "ab" against "abc" compares 2 bytes
  // and returns -1. Only the sign of the result has meaning.
  int r = std::memcmp(str1 + kRecordHeader, str2 + kRecordHeader, static_cast<std::size_t>(common));
  if (r != 0) return r;
  return len1 > len2 ? 1 : (len1 < len2 ? -1 : 0);
}

int str_u32_eq(const char* str1, const char* str2, const char* source_file_id_txt) {
  if (str1 == nullptr) runtime_error(source_file_id_txt, 105, "NULL string 1 in str_u32_eq().\n", "");
  if (str2 == nullptr) runtime_error(source_file_id_txt, 105, "NULL string 2 in str_u32_eq().\n", "");
  int_64 len = record_length(str1);
  // Different lengths settle the answer without reading the text; two empty records compare as
  // equal.
  if (len != record_length(str2)) return 0;
  return std::memcmp(str1 + kRecordHeader, str2 + kRecordHeader, static_cast<std::size_t>(len)) == 0;
}

}  // extern "C"
