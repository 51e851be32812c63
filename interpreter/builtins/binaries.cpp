// Binary values (size, bytes, clearing), hexadecimal text of ints, the shape of resizable
// arrays and the two index sorts. The sorts order exactly as the compiled runtime's: the same
// work records, the same qsort and the shared key comparisons.
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "families.h"
#include "sortkeys.h"
#include "support.h"

namespace norvi::builtins {

namespace {

const char NOT_BINARY[] = "Variable is not a binary variable";

// A binary argument's record (null when it has none); a slot of another kind stops with
// `error`.
char* binary_record(const ni_var* v, int error) {
    if (v->var_type != VAR_BINARY) ni_runtime_error(error, NOT_BINARY);
    return v->bvalue;
}

int_64 binary_length(const char* rec) { return rec != nullptr ? ni_rec_len(rec) : 0; }

// The byte that argument 2 names in the binary of argument 1, after the binary's kind and
// the position are checked.
unsigned char* checked_byte(t_call& c, int kind_error, int range_error, const char* range_text) {
    char* rec = binary_record(c.a[0], kind_error);
    int_64 pos = c.i(1);
    if (pos < 0 || pos >= binary_length(rec)) ni_runtime_error(range_error, range_text);
    return reinterpret_cast<unsigned char*>(ni_rec_data(rec)) + pos;
}

// An array argument's descriptor; a slot of another kind stops with `error` and `text`.
// Null when the slot is an array without descriptor.
const rarray* array_of(const ni_var* v, int error, const char* text) {
    if (v->var_type != VAR_RESIZABLE_ARRAY) ni_runtime_error(error, text);
    return static_cast<const rarray*>(v->pvalue);
}

ni_var* element(const rarray* a, int_64 i) {
    return reinterpret_cast<ni_var*>(reinterpret_cast<char*>(a->datap) + i * a->sizeof_array_element);
}

// --- index sorts -------------------------------------------------------------------------

// Work records with the compiled runtime's layout, so that qsort sees the same items.
struct sort_item_n {
    int_64 input_array_key;
    double nvalue;
};
struct sort_item_s {
    int_64 input_array_key;
    char svalue[norv::core::TEXT_SORT_KEY_BYTES + 1];
};
static_assert(sizeof(sort_item_n) == 16 && sizeof(sort_item_s) == 112, "the runtime's work records");

int sort_compare_n_asc(const void* l, const void* r) {
    return norv::core::compare_number_keys(static_cast<const sort_item_n*>(l)->nvalue,
                                           static_cast<const sort_item_n*>(r)->nvalue);
}
int sort_compare_n_desc(const void* l, const void* r) { return sort_compare_n_asc(r, l); }

// The characters of a source element; an element that holds no string sorts as the empty text.
norv::core::SortText sort_text(const ni_var* v) {
    bool text = v->var_type == VAR_STRING && v->svalue != nullptr;
    if (!text) return {"", 0};
    return {ni_rec_data(v->svalue), static_cast<size_t>(ni_rec_len(v->svalue))};
}

// The source of the running text sort, for the comparisons the keys cannot decide.
const rarray* sorted_source = nullptr;

int sort_compare_s_asc(const void* l, const void* r) {
    const auto* left = static_cast<const sort_item_s*>(l);
    const auto* right = static_cast<const sort_item_s*>(r);
    int by_key = norv::core::compare_text_keys(left->svalue, left->input_array_key, right->svalue, right->input_array_key);
    if (by_key != norv::core::TEXTS_DECIDE) return by_key;
    return norv::core::compare_whole_texts(
        sort_text(element(sorted_source, norv::core::sort_position(left->input_array_key))),
        sort_text(element(sorted_source, norv::core::sort_position(right->input_array_key))));
}
int sort_compare_s_desc(const void* l, const void* r) { return sort_compare_s_asc(r, l); }

// The error numbers of one sort: source and destination not arrays, negative count, count
// beyond the source, count beyond the destination.
struct t_sort_errors {
    int source, destination, negative, beyond_source, beyond_destination;
};

struct t_sort_arrays {
    const rarray* source;
    const rarray* destination;
    int_64 count;
};

t_sort_arrays checked_sort(const t_call& c, const t_sort_errors& e) {
    static const char not_array[] = "Variable type is not a resizable array. Call setsize.";
    const rarray* source = array_of(c.a[0], e.source, not_array);
    if (source == nullptr) ni_runtime_error(e.source, not_array);
    const rarray* destination = array_of(c.a[1], e.destination, not_array);
    if (destination == nullptr) ni_runtime_error(e.destination, not_array);
    int_64 count = c.i(2);
    if (count < 0) ni_runtime_error(e.negative, "The requested sort number of items is a negative number");
    if (count > source->index_size[0])
        ni_runtime_error(e.beyond_source, "The requested sort exceeds the number of items in the input array");
    if (count > destination->index_size[0])
        ni_runtime_error(e.beyond_destination, "The requested sort exceeds the number of items in the output array");
    return {source, destination, count};
}

// Sorts the filled work records and writes their source positions into the destination's
// first elements as ints; the records are released.
template <class Item>
void sort_into(Item* items, const t_sort_arrays& s, int (*compare)(const void*, const void*)) {
    size_t n = static_cast<size_t>(s.count);
    if (n > 1) std::qsort(items, n, sizeof(Item), compare);
    for (size_t i = 0; i < n; ++i) {
        ni_var_set_i(element(s.destination, static_cast<int_64>(i)), norv::core::sort_position(items[i].input_array_key));
    }
    _ni_free(items);
}

template <class Item>
Item* work_records(int_64 count) {
    return static_cast<Item*>(_ni_malloc(static_cast<size_t>(count) * sizeof(Item)));
}


}  // namespace

// --- binary values -----------------------------------------------------------------------

t_word _ni_norv_bsize(t_call& c) { return word_i(binary_length(binary_record(c.a[0], 102))); }

t_word _ni_norv_bget_byte(t_call& c) {
    return word_i(*checked_byte(c, 103, 104, "Attempt to get a byte beyond the size of the data variable."));
}

t_word _ni_norv_bset_byte(t_call& c) {
    *checked_byte(c, 105, 106, "Attempt to set a byte beyond the size of the data variable.") =
        static_cast<unsigned char>(c.i(2));
    return word_none();
}

// Shrinking only lowers the length word; growing takes a record of exactly n bytes with the
// kept bytes in front. The new bytes are zero, as in the compiled runtime, so that a program
// reading them prints the same under both tools.
t_word _ni_norv_bset_size(t_call& c) {
    ni_var* v = c.a[0];
    if (v->var_type != VAR_EMPTY && v->var_type != VAR_BINARY)
        ni_runtime_error(110, "Variable is not empty or a binary variable");
    int_64 n = c.i(1);
    if (n < 0) ni_runtime_error(110, "Negative size for a binary variable");
    char* old = v->var_type == VAR_BINARY ? v->bvalue : nullptr;
    int_64 kept = binary_length(old);
    if (old != nullptr && n <= kept) {
        ni_rec_set_len(old, n);
        return word_none();
    }
    char* grown = static_cast<char*>(_ni_malloc(static_cast<size_t>(n) + 8));
    ni_rec_set_len(grown, n);
    if (kept > 0) std::memcpy(ni_rec_data(grown), ni_rec_data(old), static_cast<size_t>(kept));
    std::memset(ni_rec_data(grown) + kept, 0, static_cast<size_t>(n - kept));
    if (old != nullptr) _ni_free(old);
    v->bvalue = grown;
    v->var_type = VAR_BINARY;
    v->is_constant_string = 0;
    return word_none();
}

t_word _ni_norv_bclear(t_call& c) {
    char* rec = binary_record(c.a[0], 111);
    if (rec != nullptr) std::memset(ni_rec_data(rec), static_cast<unsigned char>(c.i(1)), static_cast<size_t>(ni_rec_len(rec)));
    return word_none();
}

// --- hexadecimal -------------------------------------------------------------------------

// The int's memory bytes from the last to the first: most significant first.
t_word _ni_norv_bint_to_hex(t_call& c) {
    int_64 value = c.i(0);
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    char hex[2 * sizeof value + 1];
    ni_dec_to_hex(hex, bytes, sizeof value, 0, static_cast<unsigned char>(c.i(1)) != 0 ? 1 : 0);
    set_utf8(c.result, hex);
    return word_none();
}

t_word _ni_norv_bhex_to_int(t_call& c) {
    return word_i(ni_hex_to_int(utf8_of(c.s(0))));
}

// --- array information -------------------------------------------------------------------

// An array that was never sized has no dimensions.
t_word _ni_norv_array_number_of_dimensions(t_call& c) {
    const rarray* a = array_of(c.a[0], 127, "Parameter 1 to array_number_of_dimensions must be a resizable array");
    return word_i(a != nullptr ? a->number_of_dimensions : 0);
}

// k counts from the last declared dimension: 1 is the last, the number of dimensions the
// first, as in compiled programs. setsize stores the sizes last first (index_size[0] is the
// last declared dimension), so k indexes them directly.
t_word _ni_norv_array_index_size(t_call& c) {
    const rarray* a = array_of(c.a[0], 124, "Parameter 1 to array_index_size must be a resizable array");
    int_64 dims = a != nullptr ? a->number_of_dimensions : 0;
    int_64 k = c.i(1);
    if (k < 1) ni_runtime_error(125, "Invalid index number in array_index_size");
    if (k > dims) ni_runtime_error(126, "Invalid index number in array_index_size");
    return word_i(a->index_size[k - 1]);
}

// --- index sorts -------------------------------------------------------------------------

// The source elements are read as doubles whatever their kind, as the compiled runtime does.
t_word _ni_norv_msort_v_3_3(t_call& c) {
    t_sort_arrays s = checked_sort(c, {128, 129, 130, 131, 132});
    auto* items = work_records<sort_item_n>(s.count);
    for (int_64 i = 0; i < s.count; ++i) {
        items[i].input_array_key = i;
        std::memcpy(&items[i].nvalue, element(s.source, i), sizeof(double));
    }
    sort_into(items, s, c.i(3) == 1 ? sort_compare_n_asc : sort_compare_n_desc);
    return word_none();
}

t_word _ni_norv_ssort_v_3_3(t_call& c) {
    t_sort_arrays s = checked_sort(c, {133, 134, 135, 136, 137});
    auto* items = work_records<sort_item_s>(s.count);
    for (int_64 i = 0; i < s.count; ++i) {
        norv::core::SortText text = sort_text(element(s.source, i));
        items[i].input_array_key = i | norv::core::text_sort_key(items[i].svalue, text.bytes, text.len, 4);
    }
    sorted_source = s.source;
    sort_into(items, s, c.i(3) == 1 ? sort_compare_s_asc : sort_compare_s_desc);
    sorted_source = nullptr;
    return word_none();
}

}  // namespace norvi::builtins
