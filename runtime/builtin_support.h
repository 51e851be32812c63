// Helpers shared by the hand-written built-ins (C++ only): reading a string argument as cells
// or as UTF-8 text, and storing bytes or text as a string result.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "celltext.h"
#include "norv.h"
#include "records.h"

namespace norv::rt {

// The cells of a string var that passed var_check_s, in the character mode of the run.
inline core::Cells cells_of(const var* v)
{
    return {record_bytes(v->data.svalue), static_cast<size_t>(record_length(v->data.svalue)),
            static_cast<size_t>(_norvsys_bytes_per_char)};
}

// The UTF-8 text of a string var, checked with var_check_s first: of any length, since the texts
// built-ins take may be anything a visitor typed. Short texts use a small inline buffer, longer
// ones an exact heap one. While it lives, a C++ allocation of the built-in that fails stops with
// the out-of-heap error at the built-in's statement.
class Utf8Arg {
public:
    Utf8Arg(const var* v, const char* source_file_id_txt);
    Utf8Arg(const Utf8Arg&) = delete;
    Utf8Arg& operator=(const Utf8Arg&) = delete;
    const char* c_str() const { return text_; }
    std::string_view view() const { return {text_, size_}; }

private:
    HeapPosition position_;
    char small_[128];
    std::unique_ptr<char[]> big_;
    char* text_;
    size_t size_;
};

// A record of up to this many bytes is assembled on the stack; larger ones on the heap.
constexpr size_t kSmallRecord = 512;

// Builds a string record of `n` bytes, lets `fill(bytes)` write its characters, and stores it
// as a new, non-constant string in `result` (which may be one of the arguments `fill` reads).
template <typename Fill>
void store_record(var* result, size_t n, const char* source_file_id_txt, Fill fill)
{
    char small[kSmallRecord + kRecordHeader];
    std::unique_ptr<char[]> big;
    char* rec = small;
    if (n > kSmallRecord) {
        big.reset(new char[n + kRecordHeader]);
        rec = big.get();
    }
    set_record_length(rec, static_cast<int_64>(n));
    fill(rec + kRecordHeader);
    _norvsys_var_set_s_u32(result, rec, 0, source_file_id_txt);
}

// A name or value as it goes into a message: a web program's messages are part of its HTML page,
// so there the text is HTML-escaped; elsewhere it is unchanged.
std::string page_text(const char* text);

// Stores `n` record bytes (cells) as a new, non-constant string in `result`.
void store_cells(var* result, const char* bytes, size_t n, const char* source_file_id_txt);
// Stores UTF-8 text as a string in `result`.
void store_text(var* result, std::string_view utf8, const char* source_file_id_txt);
// Makes `result` hold the string of `src`: a constant record stays shared, any other is copied.
void store_same(var* result, const var* src, const char* source_file_id_txt);

}  // namespace norv::rt
