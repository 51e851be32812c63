// Helpers shared by the hand-written built-ins: string arguments as UTF-8, results as records.
#include "builtin_support.h"

#include <cstring>

#include "chars.h"

namespace norv::rt {

Utf8Arg::Utf8Arg(const var* v, const char* source_file_id_txt) : position_(source_file_id_txt)
{
    // The check must come before the next line, which reads svalue as a string record.
    var_check_s(v, source_file_id_txt);
    // The text never has more bytes than the record.
    auto n = static_cast<size_t>(record_length(v->data.svalue));
    text_ = small_;
    // The comparison leaves room for the closing zero byte: a 127-byte record still uses small_,
    // while one of 128 bytes gets a heap block of 129.
    if (n >= sizeof small_) {
        big_.reset(new char[n + 1]);
        text_ = big_.get();
    }
    record_to_utf8(text_, v->data.svalue);
    size_ = std::strlen(text_);
}

void store_cells(var* result, const char* bytes, size_t n, const char* source_file_id_txt)
{
    store_record(result, n, source_file_id_txt, [&](char* dest) {
        if (n > 0) std::memcpy(dest, bytes, n);
    });
}

void store_text(var* result, std::string_view utf8, const char* source_file_id_txt)
{
    // Outside ASCII-only mode a cell takes four bytes, so three characters need 12. The size has
    // to match what utf8_to_cells writes, because the record is allocated from it.
    size_t n = _norvsys_ascii_only ? utf8.size() : norv::chars::cell_count(utf8.data(), utf8.size()) * 4;
    store_record(result, n, source_file_id_txt, [&](char* dest) {
        if (_norvsys_ascii_only) {
            if (n > 0) std::memcpy(dest, utf8.data(), n);
        } else {
            norv::chars::utf8_to_cells(utf8.data(), utf8.size(), dest);
        }
    });
}

void store_same(var* result, const var* src, const char* source_file_id_txt)
{
    // A var stored into itself already holds the right string.
    if (result == src) return;
    _norvsys_var_set_s_u32(result, src->data.svalue, src->storage_type == VAR_CONSTANT_STORAGE,
                           source_file_id_txt);
}

}  // namespace norv::rt
