// String built-ins: length, parts, search, case, trimming, replacement, splitting into
// arrays and character codes, over the shared cell-text algorithms.
#include <string>
#include <vector>

#include "errors.h"
#include "families.h"

namespace norvi::builtins {

using norv::core::Cells;

namespace {

// Bytes per character in a stored text. Character positions are multiplied by it to reach a byte
// offset, while the spans and trim bounds used below are added to the text pointer as they are,
// being bytes already.
constexpr size_t CELL = 4;

// Cells of the record in a slot that need not be a string (ssearch, srsearch): a slot that
// is no string reads as the empty text.
std::string_view loose_cells(const ni_var* v) {
    // Tested here instead of through c.cells, so that a slot of another type or a null record
    // gives a view of length 0 and the search still runs.
    if (v->var_type != VAR_STRING || v->svalue == nullptr) return {};
    return {ni_rec_data(v->svalue), static_cast<size_t>(ni_rec_len(v->svalue))};
}

// Characters [from, from + n) of the text, cut at its end, as the result.
t_word part(t_call& c, Cells t, int_64 from, int_64 n) {
    // Signed, so that it compares directly with from and n. A negative from is not caught here:
    // callers must refuse it or clamp it first.
    int_64 count = static_cast<int_64>(t.count());
    if (from >= count || n <= 0) {
        set_cells(c.result, "", 0);
        return word_none();
    }
    // Compared with what is left instead of summing from + n, which could overflow for a huge n.
    // With 5 characters, from 3 and n 9, n becomes 2, and 8 bytes are copied from byte 12.
    if (n > count - from) n = count - from;
    set_cells(c.result, t.p + from * CELL, static_cast<size_t>(n) * CELL);
    return word_none();
}

// The callers read index_size[0] from the result as their split limit, so this check has to come
// before the split. The error number is the caller's own.
rarray* split_target(const ni_var* v, int error, const char* name) {
    if (v->var_type != VAR_RESIZABLE_ARRAY || v->pvalue == nullptr)
        ni_runtime_error(error, std::string("Variable type is not a resizable array in ") + name +
                                    "(). Call setsize.");
    return static_cast<rarray*>(v->pvalue);
}

// Stores split items into the array's elements 0, 1, ...; `error` is the pair of numbers
// raised when an item in the walk / the final item finds the array full.
int_64 store_items(rarray* arr, Cells t, norv::core::SplitStatus status, const std::vector<norv::core::Span>& items,
                   int error_walk, int error_last) {
    using norv::core::SplitStatus;
    size_t capacity = static_cast<size_t>(arr->index_size[0]);
    // An empty text yields a count of 0, yet element 0 is blanked when the array has one, so no
    // earlier value stays there.
    if (status == SplitStatus::Empty) {
        if (capacity > 0) set_cells(arr->datap, "", 0);
        return 0;
    }
    if (status == SplitStatus::EmptySeparator) ni_runtime_error(error_walk, "The separator is empty");
    // The element size is in bytes and datap steps in ni_var slots, hence the division. The loop
    // has no bounds check of its own: it relies on the splitter having been given this array's
    // size as its limit.
    for (size_t k = 0; k < items.size(); ++k)
        set_cells(arr->datap + k * (arr->sizeof_array_element / sizeof(ni_var)), t.p + items[k].start, items[k].len);
    // Raised after the loop, so the items found before the array ran out are already stored.
    if (status == SplitStatus::Full || status == SplitStatus::FullAtLast)
        ni_runtime_error(status == SplitStatus::Full ? error_walk : error_last,
                         "The number of items exceeds the number of items in the output array");
    return static_cast<int_64>(items.size());
}

}  // namespace

t_word _ni_norv_slength(t_call& c) { return word_i(static_cast<int_64>(c.cells(0).count())); }

t_word _ni_norv_sleft(t_call& c) {
    Cells t = c.cells(0);
    if (c.i(1) < 0) ni_runtime_error(54, "Negative length in sleft().");
    return part(c, t, 0, c.i(1));
}

t_word _ni_norv_sright(t_call& c) {
    Cells t = c.cells(0);
    int_64 n = c.i(1), count = static_cast<int_64>(t.count());
    if (n < 0) ni_runtime_error(55, "Negative length in sright().");
    // Without this clamp the start would go negative: 3 characters and n 5 would give -2, and part
    // would read before the text.
    if (n > count) n = count;
    return part(c, t, count - n, n);
}

t_word _ni_norv_sright_from_pos(t_call& c) {
    Cells t = c.cells(0);
    if (c.i(1) < 0) ni_runtime_error(56, "Negative start pos in sright_from_pos().");
    // The full count is more than what remains for any start above 0; part cuts it. A start at or
    // past the end gives the empty text.
    return part(c, t, c.i(1), static_cast<int_64>(t.count()));
}

t_word _ni_norv_smid(t_call& c) {
    Cells t = c.cells(0);
    int_64 start = c.i(1), n = c.i(2);
    if (start < 0) ni_runtime_error(57, "Negative start in smid().");
    if (n < 0) ni_runtime_error(58, "Negative length in smid().");
    // A start equal to the length is refused too, so an empty text fails here even with length 0,
    // where sright_from_pos would return "".
    if (start >= static_cast<int_64>(t.count())) ni_runtime_error(59, "Start position exceeds string length in smid().");
    return part(c, t, start, n);
}

t_word _ni_norv_schar(t_call& c) {
    Cells t = c.cells(0);
    if (c.i(1) < 0) ni_runtime_error(59, "Negative position in schar().");
    // A position past the end is no error: part returns the empty text.
    return part(c, t, c.i(1), 1);
}

namespace {
t_word change_case(t_call& c, bool upper) {
    Cells t = c.cells(0);
    // Sized to the input's bytes, so the case change must keep every character in its own cell.
    std::string out(t.len, '\0');
    norv::core::cells_change_case(out.data(), t, upper);
    set_cells(c.result, out);
    return word_none();
}
}  // namespace

t_word _ni_norv_stoupper(t_call& c) { return change_case(c, true); }
t_word _ni_norv_stolower(t_call& c) { return change_case(c, false); }

t_word _ni_norv_scaseieq(t_call& c) {
    return word_i(norv::core::cells_equal_ignoring_case(c.cells(0), c.cells(1)) ? 1 : 0);
}

t_word _ni_norv_ssearch(t_call& c) {
    std::string_view t = loose_cells(c.a[0]);
    return word_i(norv::core::cells_search({t.data(), t.size(), CELL}, loose_cells(c.a[1])));
}

t_word _ni_norv_srsearch(t_call& c) {
    std::string_view t = loose_cells(c.a[0]);
    return word_i(norv::core::cells_rsearch({t.data(), t.size(), CELL}, loose_cells(c.a[1])));
}

t_word _ni_norv_strim(t_call& c) {
    Cells t = c.cells(0);
    // Both bounds are byte offsets into the text, last being exclusive.
    auto [first, last] = norv::core::cells_trim(t);
    set_cells(c.result, t.p + first, last - first);
    return word_none();
}

t_word _ni_norv_sreplace(t_call& c) {
    Cells t = c.cells(0), from = c.cells(1), to = c.cells(2);
    std::string out;
    // Only a starting capacity; the output grows when replacements are longer than what they
    // replace.
    out.reserve(t.len);
    norv::core::cells_replace(out, t, {from.p, from.len}, {to.p, to.len});
    set_cells(c.result, out);
    return word_none();
}

t_word _ni_norv_sexplode(t_call& c) {
    Cells t = c.cells(0), sep = c.cells(1);
    rarray* arr = split_target(c.a[2], 60, "sexplode");
    std::vector<norv::core::Span> items;
    auto status = norv::core::split_at(t, {sep.p, sep.len}, static_cast<size_t>(arr->index_size[0]), items);
    return word_i(store_items(arr, t, status, items, 61, 62));
}

t_word _ni_norv_sexplode_whitespace(t_call& c) {
    Cells t = c.cells(0);
    rarray* arr = split_target(c.a[1], 63, "sexplode_whitespace");
    std::vector<norv::core::Span> items;
    auto status = norv::core::split_whitespace(t, static_cast<size_t>(arr->index_size[0]), items);
    return word_i(store_items(arr, t, status, items, 64, 65));
}

t_word _ni_norv_sexplode_csv(t_call& c) {
    Cells t = c.cells(0), sep = c.cells(1);
    rarray* arr = split_target(c.a[2], 66, "sexplode_csv");
    std::vector<norv::core::Span> items;
    // Items come back as spans of the original text, so each is stored as one unbroken stretch of
    // it, with nothing rewritten inside.
    auto status = norv::core::split_csv(t, {sep.p, sep.len}, static_cast<size_t>(arr->index_size[0]), items);
    return word_i(store_items(arr, t, status, items, 67, 68));
}

t_word _ni_norv_schar_to_int(t_call& c) {
    // Tested before c.cells reads the slot, so a null string gets this error number.
    if (c.a[0]->var_type == VAR_STRING && c.a[0]->svalue == nullptr)
        ni_runtime_error(69, "NULL string in snorv_char_to_int()");
    return word_i(norv::core::first_char_number(c.cells(0)));
}

t_word _ni_norv_sint_to_char(t_call& c) {
    char cell[CELL];
    norv::core::char_of_number(cell, c.i(0), CELL);
    set_cells(c.result, cell, CELL);
    return word_none();
}

}  // namespace norvi::builtins
