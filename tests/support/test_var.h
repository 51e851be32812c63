// A var owned by a test: starts empty, frees what it holds, and reads back its text or bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "norv.h"

namespace norv_test {

struct TestVar {
    var v;
    TestVar() { std::memset(&v, 0, sizeof v); }
    explicit TestVar(const char *utf8) : TestVar() { _norvsys_var_set_s(&v, utf8, ""); }
    explicit TestVar(const std::string &utf8) : TestVar(utf8.c_str()) {}
    TestVar(const TestVar &) = delete;
    TestVar &operator=(const TestVar &) = delete;
    ~TestVar() { free_curr_mem_1(&v, ""); }

    // A binary holding these bytes.
    struct Binary {
        std::string bytes;
    };
    explicit TestVar(const Binary &b) : TestVar()
    {
        var_set_b_2(&v, b.bytes.data(), static_cast<int>(b.bytes.size()), "");
    }

    long long length() const
    {
        long long n;
        std::memcpy(&n, v.data.svalue, sizeof n);
        return n;
    }
    // The record's bytes after the length (a binary's bytes, a string's cells).
    std::string bytes() const { return std::string(v.data.svalue + 8, static_cast<size_t>(length())); }
    // A string's UTF-8 text.
    std::string text() const
    {
        std::vector<char> buf(static_cast<size_t>(length()) + 1);
        str_u32_to_u8(buf.data(), v.data.svalue, static_cast<int>(buf.size()));
        return buf.data();
    }
};

} // namespace norv_test
