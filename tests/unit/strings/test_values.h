// Test helpers for the built-ins: string values, string arrays and run-time error checks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "norv.h"

namespace norv_test {

inline const char* kId = "File: test: Line number: 1";

// Character mode of a run (4-byte cells, or ASCII-only) and the null strings of that mode.
inline void set_mode(bool ascii_only)
{
    _norvsys_ascii_only = ascii_only ? 1 : 0;
    _norvsys_bytes_per_char = ascii_only ? 1 : 4;
    str_u8_to_u32(u32_empty_string, "");
    str_u8_to_u32(u32_null_date, "0000-00-00");
    str_u8_to_u32(u32_null_time, "99:99:99");
    str_u8_to_u32(u32_null_datetime, "0000-00-00 99:99:99");
}

// A var that frees what it owns.
struct Value {
    var v{};
    Value() = default;
    explicit Value(const std::string& text) { set(text); }
    ~Value()
    {
        if (v.var_type == VAR_STRING || v.var_type == VAR_BINARY) free_curr_mem_1(&v, kId);
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    void set(const std::string& text) { _norvsys_var_set_s(&v, text.c_str(), kId); }
    var* operator&() { return &v; }
    std::string text() const
    {
        std::string buf(static_cast<size_t>(str_u32_length(v.data.svalue)) + 1, '\0');
        str_u32_to_u8(buf.data(), v.data.svalue, static_cast<int>(buf.size()));
        return buf.c_str();
    }
    std::string bytes() const
    {
        return std::string(v.data.bvalue + 8, static_cast<size_t>(*reinterpret_cast<const int_64*>(v.data.bvalue)));
    }
};

// A one-dimensional resizable array of strings with `capacity` elements.
struct StringArray {
    var v{};
    explicit StringArray(int_64 capacity)
    {
        rarray* r = static_cast<rarray*>(_malloc_initialised(sizeof(rarray)));
        r->datap = static_cast<char*>(_malloc_initialised(capacity * static_cast<int_64>(sizeof(var)) + 1));
        r->number_of_dimensions = 1;
        r->sizeof_array_element = sizeof(var);
        r->total_size = capacity * static_cast<int_64>(sizeof(var));
        r->index_size[0] = capacity;
        v.var_type = VAR_RESIZABLE_ARRAY;
        v.data.pvalue = r;
    }
    ~StringArray()
    {
        rarray* r = static_cast<rarray*>(v.data.pvalue);
        for (int_64 i = 0; i < r->index_size[0]; ++i) free_curr_mem_1(element(i), kId);
        _free(r->datap);
        _free(r);
    }
    StringArray(const StringArray&) = delete;
    StringArray& operator=(const StringArray&) = delete;
    var* operator&() { return &v; }
    var* element(int_64 i) { return reinterpret_cast<var*>(static_cast<rarray*>(v.data.pvalue)->datap) + i; }
    // The texts of the first n elements.
    std::vector<std::string> items(long n)
    {
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i) {
            var* e = element(i);
            std::string buf(static_cast<size_t>(str_u32_length(e->data.svalue)) + 1, '\0');
            str_u32_to_u8(buf.data(), e->data.svalue, static_cast<int>(buf.size()));
            out.push_back(buf.c_str());
        }
        return out;
    }
};

}  // namespace norv_test

// The statement ends the program with the run-time error `number` (the report goes to
// standard output, which the child sends to standard error for the matcher).
#define EXPECT_RUNTIME_ERROR(statement, number)                                              \
    EXPECT_EXIT(                                                                             \
        {                                                                                    \
            std::fflush(stdout);                                                             \
            dup2(2, 1);                                                                      \
            statement;                                                                       \
        },                                                                                   \
        ::testing::ExitedWithCode(1), "Runtime error: " #number ":")
