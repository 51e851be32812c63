// Index sorting (msort, ssort, gsort) and the lookup of a comparison function in the
// program's function table. The data never moves: the output array receives, for each
// sorted place, the input position of the element that belongs there.
#include "sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "builtin_support.h"
#include "sortkeys.h"

extern "C" {
int _norvsys_sort_function_number = -1;
}

namespace {

struct SortErrors {
  int input_not_array;
  int output_not_array;
  int negative_count;
  int count_exceeds_input;
  int count_exceeds_output;
};

constexpr SortErrors kNumberSortErrors{1070, 1071, 1072, 1073, 1074};
constexpr SortErrors kTextSortErrors{1075, 1076, 1077, 1078, 1079};

static_assert(sizeof(sort_item_s::svalue) == norv::core::TEXT_SORT_KEY_BYTES + 1, "a text key and its end");

constexpr char kNotResizable[] = "Variable type is not a resizable array. Call setsize.";

rarray* descriptor(const var* v) {
  return v->var_type == VAR_RESIZABLE_ARRAY ? static_cast<rarray*>(v->data.pvalue) : nullptr;
}

struct SortArrays {
  rarray* input;
  rarray* output;
};

SortArrays checked_arrays(var* input, var* output, long int count, const SortErrors& e, const char* id) {
  SortArrays arrays{descriptor(input), descriptor(output)};
  if (arrays.input == nullptr) runtime_error(id, e.input_not_array, kNotResizable, "");
  if (arrays.output == nullptr) runtime_error(id, e.output_not_array, kNotResizable, "");
  if (count < 0) runtime_error(id, e.negative_count, "The requested sort number of items is a negative number", "");
  if (count > arrays.input->index_size[0]) {
    runtime_error(id, e.count_exceeds_input, "The requested sort exceeds the number of items in the input array", "");
  }
  if (count > arrays.output->index_size[0]) {
    runtime_error(id, e.count_exceeds_output, "The requested sort exceeds the number of items in the output array", "");
  }
  return arrays;
}

char* element(const rarray* a, long int i) { return a->datap + i * a->sizeof_array_element; }

// qsort, not std::sort: a comparator that is no strict weak order (NaN, a Norv comparison
// function answering at random) must never make the sort read outside the work array.
template <class Item>
void sort_into(std::vector<Item>& items, int (*compare)(const void*, const void*), rarray* output) {
  if (!items.empty()) std::qsort(items.data(), items.size(), sizeof(Item), compare);
  for (size_t i = 0; i < items.size(); ++i) {
    int_64 position = norv::core::sort_position(items[i].input_array_key);
    std::memcpy(output->datap + i * sizeof(int_64), &position, sizeof(int_64));
  }
}

// The comparison function's position: the last table entry of that C name, -1 when none.
int function_table_position(const std::string& c_name) {
  int found = -1;
  for (int k = 0; k < _norvsys_num_function_table_items; ++k) {
    const char* name = _norvsys_function_table_name[k];
    if (name != nullptr && c_name == name) found = k;
  }
  return found;
}

char gsort_item_type_map[] = "O<OQOQA>";

// The input of the running ssort, for the comparisons the keys cannot decide.
const rarray* sorted_input = nullptr;

// The characters of an input element; an element never assigned sorts as the empty text.
norv::core::SortText sort_text(const rarray* input, int_64 i) {
  const var* v = reinterpret_cast<const var*>(input->datap + i * input->sizeof_array_element);
  if (v->var_type != VAR_STRING || v->data.svalue == nullptr) return {"", 0};
  return {norv::rt::record_bytes(v->data.svalue), static_cast<size_t>(norv::rt::record_length(v->data.svalue))};
}

// The source position of the running gsort call: the comparison function is called from there,
// so its call-stack entry and the check of its link parameter name that line.
char* gsort_position = nullptr;

}  // namespace

extern "C" int sort_compare_n_asc(const void* left, const void* right) {
  return norv::core::compare_number_keys(static_cast<const sort_item_n*>(left)->nvalue,
                                         static_cast<const sort_item_n*>(right)->nvalue);
}

extern "C" int sort_compare_n_desc(const void* left, const void* right) { return sort_compare_n_asc(right, left); }

extern "C" int sort_compare_s_asc(const void* left, const void* right) {
  const auto* l = static_cast<const sort_item_s*>(left);
  const auto* r = static_cast<const sort_item_s*>(right);
  int by_key = norv::core::compare_text_keys(l->svalue, l->input_array_key, r->svalue, r->input_array_key);
  if (by_key != norv::core::TEXTS_DECIDE) return by_key;
  return norv::core::compare_whole_texts(sort_text(sorted_input, norv::core::sort_position(l->input_array_key)),
                                         sort_text(sorted_input, norv::core::sort_position(r->input_array_key)));
}

extern "C" int sort_compare_s_desc(const void* left, const void* right) { return sort_compare_s_asc(right, left); }

// Calls the Norv comparison function as generated code calls a Norv function: every argument
// by address and the source position text of the gsort call. The record and its link block
// live on this stack frame, so a comparison allocates nothing.
extern "C" int sort_compare_g(const void* left, const void* right) {
  gsort_item item{static_cast<dyn_block*>(static_cast<const sort_item_p*>(left)->pvalue),
                  static_cast<dyn_block*>(static_cast<const sort_item_p*>(right)->pvalue), 0};
  dyn_block block{reinterpret_cast<char*>(&item), 1, gsort_item_type_map, sizeof item};
  char* link = reinterpret_cast<char*>(&block);
  using compare_function = void (*)(char**, char*);
  // The table holds unprototyped pointers; the cast goes through void (*)() as C allows.
  auto entry = reinterpret_cast<void (*)()>(_norvsys_function_table_ptr[_norvsys_sort_function_number]);
  auto compare = reinterpret_cast<compare_function>(entry);
  char no_position[] = "";
  compare(&link, gsort_position != nullptr ? gsort_position : no_position);
  return static_cast<int_32>(item.compare_stat);
}

extern "C" void _norv_msort(var* input, var* output, long int count, char ascending, char* id) {
  SortArrays arrays = checked_arrays(input, output, count, kNumberSortErrors, id);
  std::vector<sort_item_n> items(static_cast<size_t>(count));
  for (long int i = 0; i < count; ++i) {
    items[i].input_array_key = i;
    std::memcpy(&items[i].nvalue, element(arrays.input, i), sizeof(double));
  }
  sort_into(items, ascending == 1 ? sort_compare_n_asc : sort_compare_n_desc, arrays.output);
}

extern "C" void _norv_ssort(var* input, var* output, long int count, char ascending, char* id) {
  SortArrays arrays = checked_arrays(input, output, count, kTextSortErrors, id);
  std::vector<sort_item_s> items(static_cast<size_t>(count));
  for (long int i = 0; i < count; ++i) {
    norv::core::SortText text = sort_text(arrays.input, i);
    items[i].input_array_key =
        i | norv::core::text_sort_key(items[i].svalue, text.bytes, text.len, static_cast<size_t>(_norvsys_bytes_per_char));
  }
  sorted_input = arrays.input;
  sort_into(items, ascending == 1 ? sort_compare_s_asc : sort_compare_s_desc, arrays.output);
  sorted_input = nullptr;
}

extern "C" void _norv_gsort(var* input, var* output, long int count, var* compare_function_name, char* id) {
  std::string c_name = "_norv_" + std::string(norv::rt::Utf8Arg(compare_function_name, id).view());
  int position = function_table_position(c_name);
  if (position < 0) {
    runtime_error(id, 1104, "sort compare function not found, declare it with 'function_table'.", c_name.c_str());
  }
  SortArrays arrays = checked_arrays(input, output, count, kNumberSortErrors, id);
  std::vector<sort_item_p> items(static_cast<size_t>(count));
  for (long int i = 0; i < count; ++i) {
    items[i].input_array_key = i;
    std::memcpy(&items[i].pvalue, element(arrays.input, i), sizeof(void*));
  }
  // A comparison function may itself sort: the outer sort's function comes back afterwards.
  int outer_function = _norvsys_sort_function_number;
  char* outer_position = gsort_position;
  _norvsys_sort_function_number = position;
  gsort_position = id;
  // The positions array is written after the last comparison: while the comparison functions
  // run, its storage is held, so that one resizing, replacing or freeing it stops with 1167.
  int held = _norvsys_held_ref_count;
  _norvsys_hold_ref(arrays.output->datap);
  sort_into(items, sort_compare_g, arrays.output);
  _norvsys_held_ref_count = held;
  _norvsys_sort_function_number = outer_function;
  gsort_position = outer_position;
}
