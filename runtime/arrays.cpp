// Resizable arrays and links: element addressing with its checks, the link checks generated
// code runs on every dereference, the fixed-array bounds check, and resizing.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "norv.h"
#include "records.h"

using norv::rt::runtime_error_f;

namespace {

constexpr int kVarSize = static_cast<int>(sizeof(var));
constexpr int kMaxResizeDimensions = MAX_RARRAY_DIMENSIONS - 1;
// Slots of the operand stack that op_setsize_1 reads.
constexpr int kStackSlot = 152;

int_64 read_slot_int(const char* slot) {
  int_64 x;
  std::memcpy(&x, slot, sizeof x);
  return x;
}

char* read_slot_pointer(const char* slot) {
  char* p;
  std::memcpy(&p, slot, sizeof p);
  return p;
}

bool same_map(const char* a, const char* b) {
  // Generated code passes each type map as one string constant, so equal maps are most often
  // the same pointer.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::strcmp(a, b) == 0;
}

// The descriptor of the array var at sp after the checks common to every index count.
const rarray* checked_descriptor(const var* v, int number_dimensions, const char* id,
                                 int not_array, int no_descriptor, int mismatch) {
  if (v->var_type != VAR_RESIZABLE_ARRAY) {
    runtime_error(id, not_array, "Variable type is not a resizable array. Call 'setsize'.", "");
  }
  const auto* r = static_cast<const rarray*>(v->data.pvalue);
  if (r == nullptr) runtime_error(id, no_descriptor, "NULL resizable array value.", "");
  if (r->number_of_dimensions != number_dimensions || number_dimensions < 1 ||
      number_dimensions > MAX_RARRAY_DIMENSIONS) {
    runtime_error(id, mismatch, "Mismatch in the number of array dimensions.", "");
  }
  return r;
}

// Element offset (in elements) of the indexes, first index fastest, checking each one.
int_64 checked_offset(const rarray* r, int n, va_list indexes, const char* id) {
  long int i0 = va_arg(indexes, long int);
  if (n == 1) {
    if (i0 < 0) runtime_error(id, 1117, "Array negative index.", "");
    if (i0 >= r->index_size[0]) runtime_error(id, 1118, "Array bounds overflow.", "");
    return i0;
  }
  if (i0 < 0) runtime_error(id, 1122, "Array negative index.", "");
  if (i0 >= r->index_size[0]) runtime_error(id, 1123, "Array bounds overflow.", "");
  // Unsigned: beside a dimension of size 0 the others may be so large that the strides pass
  // what an int_64 holds before that dimension's index is found outside it. Inside the array
  // the offset is below its element count, which fits.
  std::uint64_t offset = static_cast<std::uint64_t>(i0);
  std::uint64_t stride = static_cast<std::uint64_t>(r->index_size[0]);
  for (int k = 1; k < n; k++) {
    long int ik = va_arg(indexes, long int);
    if (ik < 0) runtime_error(id, 1124, "Array negative index.", "");
    if (ik >= r->index_size[k]) {
      runtime_error_f(id, 1125, "Array bounds overflow, value: %ld, maximum: %ld.", ik,
                      r->index_size[k]);
    }
    offset += static_cast<std::uint64_t>(ik) * stride;
    stride *= static_cast<std::uint64_t>(r->index_size[k]);
  }
  return static_cast<int_64>(offset);
}

bool holds_vars(const rarray* r) { return r->sizeof_array_element == kVarSize; }

void release_array(rarray* r);

// Releases what one var element owns, nested arrays included.
void release_element(var* v) {
  if (v->var_type == VAR_RESIZABLE_ARRAY) {
    if (v->data.pvalue != nullptr) release_array(static_cast<rarray*>(v->data.pvalue));
    v->data.pvalue = nullptr;
    v->var_type = VAR_EMPTY;
  } else {
    free_curr_mem_1(v, "");
  }
}

// Releases an array's descriptor and storage and, for var elements, what they own.
void release_array(rarray* r) {
  if (holds_vars(r)) {
    for (int_64 at = 0; at + kVarSize <= r->total_size; at += kVarSize) {
      release_element(reinterpret_cast<var*>(r->datap + at));
    }
  }
  _free(r->datap);
  _free(r);
}

// Moves one element from the previous storage into the new one. A var element takes over
// the previous element's records (an inline string is re-pointed at its new place) and the
// previous element is left empty, so that releasing the previous storage keeps them.
void move_item(rarray* target, rarray* prev, int_64* index) {
  if (!holds_vars(target) || !holds_vars(prev)) {
    rarray_cp_item(target, prev, index, 0, "");
    return;
  }
  auto* to = reinterpret_cast<var*>(rarray_norv_pos(target, index));
  auto* from = reinterpret_cast<var*>(rarray_norv_pos(prev, index));
  std::memcpy(static_cast<void*>(to), from, sizeof(var));
  if (to->var_type == VAR_STRING && to->storage_type == VAR_INLINE_STORAGE) {
    to->data.svalue = to->short_string;
  }
  from->var_type = VAR_EMPTY;
}

// Moves every element whose indexes lie inside both arrays, which have the same number of
// dimensions: an odometer over the common sizes, first index fastest.
void move_common_elements(rarray* target, rarray* prev) {
  int n = target->number_of_dimensions;
  int_64 common[MAX_RARRAY_DIMENSIONS];
  int_64 index[MAX_RARRAY_DIMENSIONS] = {};
  for (int k = 0; k < n; k++) {
    common[k] = target->index_size[k] < prev->index_size[k] ? target->index_size[k] : prev->index_size[k];
    if (common[k] <= 0) return;
  }
  for (;;) {
    move_item(target, prev, index);
    int k = 0;
    while (k < n && ++index[k] == common[k]) index[k++] = 0;
    if (k == n) return;
  }
}

// The bytes of an array of this shape: 1092 for a negative size; a product that overflows, or
// an element the descriptor cannot record, is more than the heap can give. A shape with an
// empty dimension holds nothing, however large the others are.
int_64 storage_bytes(int n, const long int* sizes, int_64 element_size, const char* id) {
  bool empty = false;
  for (int k = 0; k < n; k++) {
    if (sizes[k] < 0) runtime_error(id, 1092, "Negative array size in 'setsize'.", "");
    empty = empty || sizes[k] == 0;
  }
  if (element_size < 0 || element_size > INT32_MAX) norv::rt::out_of_heap(id);
  if (empty) return 0;
  int_64 bytes = element_size;
  for (int k = 0; k < n; k++) {
    if (__builtin_mul_overflow(bytes, sizes[k], &bytes)) norv::rt::out_of_heap(id);
  }
  return bytes;
}

}  // namespace

extern "C" {

char* sp;
// The addresses _norvsys_hold_ref took, the first _norvsys_held_ref_count of them live. The
// table only grows; calls nest, so it holds as many entries as references are passed at once.
int _norvsys_held_ref_count = 0;
char** _norvsys_held_refs = nullptr;
int _norvsys_held_refs_room = 0;

char* _norvsys_hold_ref(char* address) {
  if (_norvsys_held_ref_count == _norvsys_held_refs_room) {
    _norvsys_held_refs_room = _norvsys_held_refs_room == 0 ? 16 : 2 * _norvsys_held_refs_room;
    auto* grown = static_cast<char**>(_malloc(static_cast<int_64>(_norvsys_held_refs_room) * sizeof(char*)));
    if (_norvsys_held_ref_count > 0) {
      std::memcpy(grown, _norvsys_held_refs, static_cast<std::size_t>(_norvsys_held_ref_count) * sizeof(char*));
    }
    if (_norvsys_held_refs != nullptr) _free(_norvsys_held_refs);
    _norvsys_held_refs = grown;
  }
  _norvsys_held_refs[_norvsys_held_ref_count++] = address;
  return address;
}

// Stops with run-time error `number` when an address a running call holds lies in the size
// bytes from block.
static void stop_if_held(const char* block, int_64 size, const char* id, int number, const char* text) {
  auto start = reinterpret_cast<std::uintptr_t>(block);
  for (int k = 0; k < _norvsys_held_ref_count; k++) {
    if (reinterpret_cast<std::uintptr_t>(_norvsys_held_refs[k]) - start < static_cast<std::uintptr_t>(size)) {
      runtime_error(id, number, text, "");
    }
  }
}

void _norvsys_check_held_refs(const char* block, int_64 size, const char* source_file_id_txt) {
  stop_if_held(block, size, source_file_id_txt, 1167,
               "A resizable array cannot be resized, replaced or freed while an element of it is passed by "
               "reference to a function that has not returned.");
}

void _norvsys_check_held_link(const char* block, int_64 size, const char* source_file_id_txt) {
  stop_if_held(block, size, source_file_id_txt, 1168,
               "A linked data item cannot be freed while a member of it is passed by reference to a function "
               "that has not returned, or while a member function of it is running.");
}

char* _norvsys_check_link(char* ptr, const char* required_type_map, const char* source_file_id_txt) {
  const char* id = source_file_id_txt;
  if (ptr == nullptr) {
    runtime_error(id, 1092, "Attempt to access a data item using a link with a value of NULL_LINK.", "");
  }
  // A tree's or node's handle lies above the user address range: no block of any type.
  if (reinterpret_cast<std::intptr_t>(ptr) < 0) runtime_error(id, 1144, "Link type does not match the required type.", "");
  const auto* block = reinterpret_cast<const dyn_block*>(ptr);
  if (block->status == 2) runtime_error(id, 1137, "Attempt to access a freed data item.", "");
  if (block->status != 1) runtime_error(id, 1138, "Corrupted memory.", "");
  if (block->data_ptr == nullptr) runtime_error(id, 1139, "NULL link (2).", "");
  if (!same_map(block->type_map, required_type_map)) {
    runtime_error(id, 1144, "Link type does not match the required type.", "");
  }
  return block->data_ptr;
}

char* _norvsys_check_link_no_checks(char* ptr) {
  return reinterpret_cast<const dyn_block*>(ptr)->data_ptr;
}

// The source position is the caller's: the check runs before the function enters its call level.
void _norvsys_check_link_type(const char* function_name, const char* required_type_map,
                              const char* actual_type_map, const char* source_file_id_txt) {
  if (actual_type_map == nullptr || same_map(required_type_map, actual_type_map)) return;
  runtime_error_f(source_file_id_txt != nullptr ? source_file_id_txt : "", 1143,
                  "Link type in function parameter to function '%s' does not match the required type.",
                  function_name != nullptr ? function_name : "");
}

long int _norvsys_array_bounds_check(int index_number, long int max_size, long int curr_size,
                                     const char* source_file_id_txt) {
  if (curr_size < 0) {
    runtime_error_f(source_file_id_txt, 1094, "Negative array index, index number: %d, value %ld",
                    index_number, curr_size);
  }
  if (curr_size >= max_size) {
    runtime_error_f(source_file_id_txt, 1095,
                    "Array bounds overflow, index number: %d, value %ld, maximum size %ld",
                    index_number, curr_size, max_size);
  }
  return curr_size;
}

char* rarray_deref(char** result, char* sp, const char* source_file_id_txt, int number_dimensions, ...) {
  const var* v = reinterpret_cast<const var*>(sp);
  const rarray* r = number_dimensions == 1
                        ? checked_descriptor(v, 1, source_file_id_txt, 1114, 1115, 1116)
                        : checked_descriptor(v, number_dimensions, source_file_id_txt, 1119, 1120, 1121);
  va_list indexes;
  va_start(indexes, number_dimensions);
  int_64 offset = checked_offset(r, number_dimensions, indexes, source_file_id_txt);
  va_end(indexes);
  *result = r->datap + offset * r->sizeof_array_element;
  return *result;
}

char* rarray_deref_no_debug(char** result, char* sp, int number_dimensions, ...) {
  const rarray* r = static_cast<const rarray*>(reinterpret_cast<const var*>(sp)->data.pvalue);
  va_list indexes;
  va_start(indexes, number_dimensions);
  int_64 offset = 0;
  int_64 stride = 1;
  for (int k = 0; k < number_dimensions; k++) {
    offset += va_arg(indexes, long int) * stride;
    stride *= r->index_size[k];
  }
  va_end(indexes);
  *result = r->datap + offset * r->sizeof_array_element;
  return *result;
}

char* rarray_norv_pos(rarray* rarray_ptr, const int_64* curr_item) {
  int_64 offset = 0;
  int_64 stride = 1;
  for (int k = 0; k < rarray_ptr->number_of_dimensions; k++) {
    offset += curr_item[k] * stride;
    stride *= rarray_ptr->index_size[k];
  }
  return rarray_ptr->datap + offset * rarray_ptr->sizeof_array_element;
}

// Elements held in a var are copied deeply: a string or binary gets its own record (a
// constant string stays shared, as every copy of it is). Any other element is plain bytes.
void rarray_cp_item(rarray* rarray_ptr, rarray* rarray_prev, int_64* curr_item, int,
                    const char*) {
  char* to = rarray_norv_pos(rarray_ptr, curr_item);
  char* from = rarray_norv_pos(rarray_prev, curr_item);
  if (holds_vars(rarray_ptr) && holds_vars(rarray_prev)) {
    copy_var_no_debug(reinterpret_cast<var*>(to), reinterpret_cast<const var*>(from));
    return;
  }
  int size = rarray_ptr->sizeof_array_element < rarray_prev->sizeof_array_element
                 ? rarray_ptr->sizeof_array_element
                 : rarray_prev->sizeof_array_element;
  std::memcpy(to, from, static_cast<std::size_t>(size));
}

namespace {

// The record of an array of that shape over `datap`, storage of at least `total_size` bytes.
rarray* rarray_over(char* datap, int number_dimensions, const long int* index_size, int_64 element_size,
                    int_64 total_size) {
  // Every field is set below; index_size past the dimensions is never read.
  auto* r = static_cast<rarray*>(_malloc(sizeof(rarray)));
  r->datap = datap;
  r->number_of_dimensions = number_dimensions;
  r->sizeof_array_element = static_cast<int>(element_size);
  r->total_size = total_size;
  for (int k = 0; k < number_dimensions; k++) r->index_size[k] = index_size[k];
  return r;
}

}  // namespace

rarray* _norvsys_new_rarray(int number_dimensions, const long int* index_size, int_64 element_size,
                            const char* source_file_id_txt) {
  if (number_dimensions > kMaxResizeDimensions) {
    runtime_error(source_file_id_txt, 1091, "Too many dimensions in array resize.", "");
  }
  int_64 total_size = storage_bytes(number_dimensions, index_size, element_size, source_file_id_txt);
  // The storage first: a shape the heap refuses leaves nothing behind.
  char* datap = static_cast<char*>(norv::rt::try_malloc(total_size, true));
  if (datap == nullptr) norv::rt::out_of_heap(source_file_id_txt);
  return rarray_over(datap, number_dimensions, index_size, element_size, total_size);
}

// A list (one dimension) that grows gets storage with room past its size, twice what it held,
// so that growing it one element at a time copies each element a bounded number of times; the
// bytes past the size are zero and belong to no element. Anything else gets exactly its size.
rarray* _norvsys_new_rarray_for(char* vptr, int number_dimensions, const long int* index_size,
                                int_64 element_size, const char* source_file_id_txt) {
  const var* v = reinterpret_cast<const var*>(vptr);
  const auto* prev = v->var_type == VAR_RESIZABLE_ARRAY ? static_cast<const rarray*>(v->data.pvalue) : nullptr;
  if (prev == nullptr || number_dimensions != 1 || prev->number_of_dimensions != 1 || prev->total_size <= 0)
    return _norvsys_new_rarray(number_dimensions, index_size, element_size, source_file_id_txt);
  int_64 total_size = storage_bytes(number_dimensions, index_size, element_size, source_file_id_txt);
  int_64 room = 0;
  if (total_size > prev->total_size && !__builtin_mul_overflow(prev->total_size, int_64{2}, &room) &&
      room > total_size) {
    // Where the system refuses the room, the exact size may still be had.
    if (char* roomy = static_cast<char*>(norv::rt::try_malloc(room, true)))
      return rarray_over(roomy, number_dimensions, index_size, element_size, total_size);
  }
  return _norvsys_new_rarray(number_dimensions, index_size, element_size, source_file_id_txt);
}

int _norvsys_resize_in_place(char* vptr, int number_dimensions, const long int* index_size, int_64 element_size,
                             int_64* from, int_64* to, const char* source_file_id_txt) {
  if (number_dimensions > kMaxResizeDimensions) {
    runtime_error(source_file_id_txt, 1091, "Too many dimensions in array resize.", "");
  }
  int_64 bytes = storage_bytes(number_dimensions, index_size, element_size, source_file_id_txt);
  var* v = reinterpret_cast<var*>(vptr);
  auto* r = v->var_type == VAR_RESIZABLE_ARRAY ? static_cast<rarray*>(v->data.pvalue) : nullptr;
  if (r == nullptr || number_dimensions != 1 || r->number_of_dimensions != 1 ||
      r->sizeof_array_element != element_size) {
    return 0;
  }
  int_64 room = norv::rt::block_size(r->datap);
  // A list cut to under a quarter of its storage gives the rest back.
  if (bytes > room || bytes < room / 4) return 0;
  _norvsys_check_held_refs(r->datap, r->total_size, source_file_id_txt);
  int grown = bytes >= r->total_size ? 1 : 2;
  *from = grown == 1 ? r->total_size : bytes;
  *to = grown == 1 ? bytes : r->total_size;
  // The bytes past the size hold what cut elements left: new elements start from zero, as
  // those of new storage do.
  if (grown == 1) std::memset(r->datap + *from, 0, static_cast<std::size_t>(*to - *from));
  r->total_size = bytes;
  r->index_size[0] = index_size[0];
  return grown;
}

char* op_setsize_1(int, int_64 element_size, rarray** rarray_ptr2, const char* source_file_id_txt) {
  int_64 dimensions = read_slot_int(sp);
  if (dimensions > kMaxResizeDimensions) {
    runtime_error(source_file_id_txt, 1091, "Too many dimensions in array resize.", "");
  }
  sp -= kStackSlot;
  long int sizes[MAX_RARRAY_DIMENSIONS] = {};
  for (int_64 k = 0; k < dimensions; k++) {
    sizes[k] = read_slot_int(sp);
    sp -= kStackSlot;
  }
  *rarray_ptr2 = _norvsys_new_rarray(static_cast<int>(dimensions), sizes, element_size, source_file_id_txt);
  return read_slot_pointer(sp);
}

// The var takes the new descriptor. Elements of the previous array that lie inside the new
// one move over (each record keeps exactly one owner); the previous descriptor and storage,
// with whatever the elements left behind own, are released.
void op_setsize_2(char* vptr, rarray* rarray_ptr, int, int_64, const char* source_file_id_txt) {
  var* v = reinterpret_cast<var*>(vptr);
  if (v->var_type == VAR_STRING || v->var_type == VAR_BINARY) free_curr_mem_1(v, source_file_id_txt);
  auto* prev = v->var_type == VAR_RESIZABLE_ARRAY ? static_cast<rarray*>(v->data.pvalue) : nullptr;
  if (prev != nullptr) {
    bool both_plain_lists = rarray_ptr->number_of_dimensions == 1 && prev->number_of_dimensions == 1 &&
                            !holds_vars(rarray_ptr);
    if (both_plain_lists) {
      int_64 n = rarray_ptr->total_size < prev->total_size ? rarray_ptr->total_size : prev->total_size;
      std::memcpy(rarray_ptr->datap, prev->datap, static_cast<std::size_t>(n));
    } else if (rarray_ptr->number_of_dimensions == prev->number_of_dimensions) {
      move_common_elements(rarray_ptr, prev);
    }
    release_array(prev);
  }
  v->var_type = VAR_RESIZABLE_ARRAY;
  v->data.pvalue = rarray_ptr;
}

}  // extern "C"
