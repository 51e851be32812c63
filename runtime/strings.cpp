// The string built-ins: length, cutting, single characters, case, searching, trimming,
// replacing, splitting into arrays and character numbers; and the C-text helpers that the
// date, number-formatting and web built-ins use on plain NUL-terminated texts.
#include <cstring>
#include <string>
#include <vector>

#include "builtin_support.h"
#include "celltext.h"
#include "norv_strings.h"

using norv::core::Cells;
using norv::core::SplitStatus;
using norv::core::Span;
using norv::rt::cells_of;
using norv::rt::kRecordHeader;
using norv::rt::store_cells;
using norv::rt::store_same;

namespace {

// The char* handed back is the address of the var itself, not of its characters, so a caller has
// to treat it as a var again before reading the text.
char* as_result(var* result) { return reinterpret_cast<char*>(result); }

// Stores characters [first, first + count) of a checked string.
char* store_chars(var* result, const var* src, int_64 first, int_64 count, const char* id)
{
    // Character counts are scaled by the width c.w to bytes: at width 4, first 2 and count 3 mean
    // 12 bytes from offset 8. Nothing is checked here, so callers must keep first + count within
    // the string.
    Cells c = cells_of(src);
    store_cells(result, c.p + first * static_cast<int_64>(c.w), static_cast<size_t>(count) * c.w, id);
    return as_result(result);
}

char* change_case(var* result, var* arg1, bool upper, const char* id)
{
    var_check_s(arg1, id);
    Cells c = cells_of(arg1);
    // The record is sized from the source's byte length before the callback fills it, so a case
    // change has no room to lengthen the text.
    norv::rt::store_record(result, c.len, id, [&](char* dest) { norv::core::cells_change_case(dest, c, upper); });
    return as_result(result);
}

// The element storage of the string array a split fills, or error 1021 naming the built-in.
// An array that was never sized, or whose elements are not value records, cannot take items.
rarray* split_target(var* array, const char* builtin, const char* id)
{
    rarray* r = array->var_type == VAR_RESIZABLE_ARRAY ? static_cast<rarray*>(array->data.pvalue) : nullptr;
    // store_items treats the storage as var records, so an array with another element size, such
    // as one of doubles, must be refused before anything is written to it.
    if (r == nullptr || r->sizeof_array_element != static_cast<int>(sizeof(var))) {
        std::string text = std::string("Variable type is not a resizable array in ") + builtin +
                           "(). Call setsize.";
        runtime_error(id, 1021, text.c_str(), "");
    }
    // Reached with a usable descriptor only because runtime_error does not return; callers use r
    // without a null test.
    return r;
}

// Stores the items of a split into the array and reports a full array.
long store_items(rarray* r, Cells text, const std::vector<Span>& items, SplitStatus status, const char* id)
{
    var* elements = reinterpret_cast<var*>(r->datap);
    // An empty split still clears the first element, so it does not keep the text of an earlier
    // split, yet the count returned is 0.
    if (status == SplitStatus::Empty) {
        if (r->index_size[0] > 0) store_cells(&elements[0], "", 0, id);
        return 0;
    }
    if (status == SplitStatus::EmptySeparator) runtime_error(id, 1022, "The separator is empty", "");
    // Spans hold byte offsets into text. The loop has no bound of its own and relies on the
    // splitter keeping to the capacity it was given. Elements after the last item keep their old
    // values.
    for (size_t i = 0; i < items.size(); ++i) store_cells(&elements[i], text.p + items[i].start, items[i].len, id);
    // Overflow is reported after the collected items are stored. Both cases share one text and
    // differ only in the number, 1022 or 1023.
    if (status == SplitStatus::Full)
        runtime_error(id, 1022, "The number of items exceeds the number of items in the output array", "");
    if (status == SplitStatus::FullAtLast)
        runtime_error(id, 1023, "The number of items exceeds the number of items in the output array", "");
    return static_cast<long>(items.size());
}

// A size of zero or less becomes 0; cast directly, -1 would turn into the largest size_t and lift
// the limit.
size_t capacity_of(const rarray* r) { return r->index_size[0] > 0 ? static_cast<size_t>(r->index_size[0]) : 0; }

std::string_view bytes_of(const var* v)
{
    // The view points at the characters without copying them, so the var must not change while the
    // view is in use. Its length is in bytes, not characters.
    Cells c = cells_of(v);
    return {c.p, c.len};
}

using SplitFn = SplitStatus (*)(Cells, std::string_view, size_t, std::vector<Span>&);

// A split of `text` at `sep` into `array` by `split`; `builtin` names it in error 1021.
long split_with_separator(var* text, var* sep, var* array, const char* builtin, SplitFn split, const char* id)
{
    // The order of the checks decides which error is raised when several arguments are bad: text,
    // then separator, then array.
    var_check_s(text, id);
    var_check_s(sep, id);
    rarray* r = split_target(array, builtin, id);
    std::vector<Span> items;
    // The spans are offsets into these cells, so the same cells must go to both the splitter and
    // store_items.
    Cells cells = cells_of(text);
    SplitStatus st = split(cells, bytes_of(sep), capacity_of(r), items);
    return store_items(r, cells, items, st, id);
}

}  // namespace

extern "C" {

long _norv_slength(var* arg1, char* id)
{
    // The type check has to come first, because the next line reads the string pointer. The byte
    // length is then divided by the character width: 12 bytes at width 4 give 3.
    var_check_s(arg1, id);
    return norv::rt::record_chars(arg1->data.svalue);
}

char* _norv_sleft(var* result, var* arg1, long arg2, char* id)
{
    var_check_s(arg1, id);
    if (arg2 < 0) runtime_error(id, 1016, "Negative length in sleft().", "");
    // A length at or beyond the end yields the whole string: 2 of "hello" gives "he", 9 gives
    // "hello".
    if (arg2 >= norv::rt::record_chars(arg1->data.svalue)) {
        store_same(result, arg1, id);
        return as_result(result);
    }
    return store_chars(result, arg1, 0, arg2, id);
}

char* _norv_sright(var* result, var* arg1, long arg2, char* id)
{
    var_check_s(arg1, id);
    if (arg2 < 0) runtime_error(id, 1017, "Negative length in sright().", "");
    int_64 n = norv::rt::record_chars(arg1->data.svalue);
    if (arg2 >= n) {
        store_same(result, arg1, id);
        return as_result(result);
    }
    // For "hello" and 2, n is 5, so the copy starts at character 3 and yields "lo". The branch
    // above keeps n - arg2 from going negative.
    return store_chars(result, arg1, n - arg2, arg2, id);
}

char* _norv_sright_from_pos(var* result, var* arg1, long arg2, char* id)
{
    var_check_s(arg1, id);
    if (arg2 < 0) runtime_error(id, 1017, "Negative start pos in sright_from_pos().", "");
    int_64 n = norv::rt::record_chars(arg1->data.svalue);
    // Positions count from 0, so 2 in "hello" gives "llo". A start at or past the end gives an
    // empty string, where _norv_smid stops with an error.
    if (arg2 >= n) return store_chars(result, arg1, 0, 0, id);
    return store_chars(result, arg1, arg2, n - arg2, id);
}

char* _norv_smid(var* result, var* arg1, long arg2, long arg3, char* id)
{
    var_check_s(arg1, id);
    if (arg2 < 0) runtime_error(id, 1018, "Negative start in smid().", "");
    if (arg3 < 0) runtime_error(id, 1019, "Negative length in smid().", "");
    int_64 n = norv::rt::record_chars(arg1->data.svalue);
    // A start equal to the length is refused too, so an empty string fails here even with start 0
    // and length 0.
    if (arg2 >= n) runtime_error(id, 1103, "Start position exceeds string length in smid().", "");
    // The length is clamped against what remains instead of adding start and length, which could
    // overflow. For "hello", 3 and 10, the remainder 2 wins and the result is "lo".
    return store_chars(result, arg1, arg2, arg3 < n - arg2 ? arg3 : n - arg2, id);
}

char* _norv_schar(var* result, var* arg1, long arg2, char* id)
{
    var_check_s(arg1, id);
    if (arg2 < 0) runtime_error(id, 1020, "Negative position in schar().", "");
    // A position past the end is not an error; it gives an empty string.
    if (arg2 >= norv::rt::record_chars(arg1->data.svalue)) return store_chars(result, arg1, 0, 0, id);
    return store_chars(result, arg1, arg2, 1, id);
}

char* _norv_stoupper(var* result, var* arg1, char* id) { return change_case(result, arg1, true, id); }

char* _norv_stolower(var* result, var* arg1, char* id) { return change_case(result, arg1, false, id); }

char _norv_scaseieq(var* arg1, var* arg2, char* id)
{
    var_check_s(arg1, id);
    var_check_s(arg2, id);
    return norv::core::cells_equal_ignoring_case(cells_of(arg1), cells_of(arg2)) ? 1 : 0;
}

long _norv_ssearch(var* arg1, var* arg2, char* id)
{
    var_check_s(arg1, id);
    var_check_s(arg2, id);
    // The searched text carries its character width while the sought text is passed as bare bytes,
    // so both must be in the same character mode.
    return norv::core::cells_search(cells_of(arg1), bytes_of(arg2));
}

long _norv_srsearch(var* arg1, var* arg2, char* id)
{
    var_check_s(arg1, id);
    var_check_s(arg2, id);
    return norv::core::cells_rsearch(cells_of(arg1), bytes_of(arg2));
}

char* _norv_strim(var* result, var* arg1, char* id)
{
    var_check_s(arg1, id);
    Cells c = cells_of(arg1);
    // first and end are byte offsets, with end just past the last kept byte, so their difference
    // is the length to store.
    auto [first, end] = norv::core::cells_trim(c);
    store_cells(result, c.p + first, end - first, id);
    return as_result(result);
}

char* _norv_sreplace(var* result, var* arg1, var* arg2, var* arg3, char* id)
{
    var_check_s(arg1, id);
    var_check_s(arg2, id);
    var_check_s(arg3, id);
    // The record is assembled behind room for its length, in one buffer that grows by doubling.
    std::string rec(kRecordHeader, '\0');
    rec.reserve(kRecordHeader + cells_of(arg1).len + 1);
    norv::core::cells_replace(rec, cells_of(arg1), bytes_of(arg2), bytes_of(arg3));
    // The length is set once the text is complete, since only then is the size known. The header
    // is not counted: a buffer of 13 bytes holds a text of 5.
    norv::rt::set_record_length(rec.data(), static_cast<int_64>(rec.size()) - kRecordHeader);
    // result is assigned only after all three arguments have been read into the separate buffer,
    // so it may be the same var as one of them.
    _norvsys_var_set_s_u32(result, rec.data(), 0, id);
    return as_result(result);
}

long _norv_sexplode(var* arg1, var* arg2, var* arg3, char* id)
{
    return split_with_separator(arg1, arg2, arg3, "sexplode", norv::core::split_at, id);
}

long _norv_sexplode_whitespace(var* arg1, var* arg2, char* id)
{
    var_check_s(arg1, id);
    // There is no separator to check or pass on, so this follows the steps of split_with_separator
    // itself and joins it again at store_items.
    rarray* r = split_target(arg2, "sexplode_whitespace", id);
    std::vector<Span> items;
    Cells text = cells_of(arg1);
    SplitStatus st = norv::core::split_whitespace(text, capacity_of(r), items);
    return store_items(r, text, items, st, id);
}

long _norv_sexplode_csv(var* arg1, var* arg2, var* arg3, char* id)
{
    return split_with_separator(arg1, arg2, arg3, "sexplode_csv", norv::core::split_csv, id);
}

long _norv_schar_to_int(var* arg1, char* id)
{
    var_check_s(arg1, id);
    return norv::core::first_char_number(cells_of(arg1));
}

char* _norv_sint_to_char(var* result, long arg1, char* id)
{
    // Room for one character of up to 4 bytes; only the first w bytes are stored.
    char cell[4];
    size_t w = static_cast<size_t>(_norvsys_bytes_per_char);
    norv::core::char_of_number(cell, arg1, w);
    store_cells(result, cell, w, id);
    return as_result(result);
}

char* sleft(char* dest, const char* src, int_64 len)
{
    // strnlen looks at no more than len bytes, so a long src is not scanned to its end. A len of
    // zero or less gives an empty text.
    size_t n = len <= 0 ? 0 : strnlen(src, static_cast<size_t>(len));
    // memmove allows dest and src to overlap, so a text can be shortened in place.
    std::memmove(dest, src, n);
    dest[n] = '\0';
    return dest;
}

char* sright(char* dest, const char* src, int_64 len)
{
    size_t total = std::strlen(src);
    // The sign is tested before the cast, which would turn a negative len into a huge one. For
    // "report.txt" and 3, total is 10 and the copy starts at byte 7, giving "txt".
    size_t n = len <= 0 ? 0 : (static_cast<uint64_t>(len) < total ? static_cast<size_t>(len) : total);
    std::memmove(dest, src + total - n, n);
    dest[n] = '\0';
    return dest;
}

char* smid(char* dest, const char* src, int_64 start, int_64 len)
{
    size_t total = std::strlen(src);
    // Unlike _norv_smid, a bad start or length gives an empty text and no error.
    if (start < 0 || len < 1 || static_cast<uint64_t>(start) >= total) {
        dest[0] = '\0';
        return dest;
    }
    size_t rest = total - static_cast<size_t>(start);
    // For "abcdef", start 4 and len 10, rest is 2, so the result is "ef".
    size_t n = static_cast<uint64_t>(len) < rest ? static_cast<size_t>(len) : rest;
    std::memmove(dest, src + start, n);
    dest[n] = '\0';
    return dest;
}

char* str_replace(char* dest, const char* src, const char* search, const char* replace)
{
    // The result is built apart from dest, so dest may be the same buffer as src. It needs room
    // for the finished text and its NUL.
    std::string out;
    norv::core::cells_replace(out, Cells{src, std::strlen(src), 1}, search, replace);
    std::memcpy(dest, out.c_str(), out.size() + 1);
    return dest;
}

int_64 str_search(const char* src, const char* search)
{
    // An empty search matches at once and returns 0, whereas str_rsearch returns -1 for it.
    const char* at = std::strstr(src, search);
    return at == nullptr ? -1 : at - src;
}

int_64 str_rsearch(const char* src, const char* search)
{
    if (search[0] == '\0') return -1;
    // A width of 1 makes each byte a cell, so the position is a byte offset even in multi-byte
    // text.
    int_64 pos = norv::core::cells_rsearch(Cells{src, std::strlen(src), 1}, search);
    return pos;
}

}  // extern "C"
