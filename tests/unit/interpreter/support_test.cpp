// The byte-text helpers, number constants and hex helpers shared with the front end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "conversions.h"
#include "large_pages.h"
#include "program.h"
#include "support.h"

namespace norvi::test {
namespace {

TEST(Support, Replacing) {
    EXPECT_EQ(ni_sreplace("a:b:c", ":", ""), "abc");
    EXPECT_EQ(ni_sreplace(":x:y:", ":x:", ":"), ":y:");
    EXPECT_EQ(ni_sreplace("abcdef", "xyz", "Q"), "abcdef");
    EXPECT_EQ(ni_sreplace("aaa", "aa", "b"), "ba");
}

TEST(Support, Splitting) {
    struct Case {
        const char* text;
        int count;
        std::vector<std::string> items;
    } cases[] = {{"a,b,", 3, {"a", "b", ""}}, {"abc", 1, {"abc"}}, {"", 0, {}}, {",", 2, {"", ""}}, {"a,b,c,d", 2, {"a", "b"}}};
    for (const Case& c : cases) {
        std::string items[4];
        int max = c.count == 2 && std::string(c.text).size() > 1 ? 2 : 4;
        EXPECT_EQ(ni_sexplode(c.text, ",", items, max), c.count) << c.text;
        for (size_t k = 0; k < c.items.size(); k++) EXPECT_EQ(items[k], c.items[k]);
    }
}

TEST(Support, Substrings) {
    EXPECT_EQ(ni_smid("abcdef", 4, 10), "ef");
    EXPECT_EQ(ni_smid("abcdef", -1, 2), "");
    EXPECT_EQ(ni_sleft("abc", 5), "abc");
    EXPECT_EQ(ni_sright("abc", 2), "bc");
    EXPECT_EQ(ni_ssearch("abc", ""), 0);
    EXPECT_EQ(ni_ssearch("abc", "d"), -1);
    EXPECT_EQ(ni_srsearch("abcabc", "bc"), 4);
    char out[16];
    ni_smid2(out, "abcdef", 2, 3);
    EXPECT_STREQ(out, "cde");
    ni_sright2(out, "abc", 5);
    EXPECT_STREQ(out, "abc");
}

TEST(Support, NumberConstants) {
    EXPECT_EQ(ni_cstring_to_int("12abc"), 12);
    EXPECT_EQ(ni_cstring_to_int("  -7"), -7);
    EXPECT_DOUBLE_EQ(ni_cstring_to_double("2.5e3"), 2500.0);
    EXPECT_EQ(ni_hex_to_int("1F"), 31);
    EXPECT_EQ(ni_hex_to_int("ff"), 255);
    for (auto [number, call] : std::vector<std::pair<int, std::function<void()>>>{
             {176, [] { ni_cstring_to_int("abc"); }},
             {176, [] { ni_cstring_to_int("99999999999999999999"); }},
             {178, [] { ni_cstring_to_double(""); }}}) {
        Outcome o = capture(call);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.output.find("Runtime error: " + std::to_string(number) + ": Invalid numerical constant: '"),
                  std::string::npos)
            << o.output;
    }
}

TEST(Support, HexAndTrimming) {
    char hex[32];
    const unsigned char bytes[] = {0x00, 0x1a};
    ni_dec_to_hex(hex, bytes, 2, 1, 0);
    EXPECT_STREQ(hex, "1A");
    ni_dec_to_hex(hex, bytes, 2, 0, 1);
    EXPECT_STREQ(hex, "1A00");
    const unsigned char zeros[] = {0, 0};
    ni_dec_to_hex(hex, zeros, 2, 1, 0);
    EXPECT_STREQ(hex, "0");
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"12.500", "12.5"}, {"12.000", "12"}, {"100", "100"}, {"0.0", "0"}}) {
        char text[16];
        std::strcpy(text, in.c_str());
        ni_trim_trailing_zeros(text);
        EXPECT_STREQ(text, out.c_str());
    }
}

TEST(Support, NumberTextValidation) {
    struct Case {
        const char* text;
        int options;
        bool numeric;
        const char* result;
    } cases[] = {
        {".5", 0, true, "0.5"},       {"-.5", 0, true, "-0.5"},    {"1e3", NUMBER_EXPONENT, false, "1e3"},
        {"1.5e3", NUMBER_EXPONENT, true, "1.5e3"}, {"1.5e3", 0, false, "1.5e3"}, {"-5", NUMBER_NO_MINUS, false, "-5"},
        {"1.5", NUMBER_NO_POINT, false, "1.5"}, {"-", 0, false, "-"}, {"+5", 0, false, "+5"},
        {"5.", 0, true, "5."},         {" 5", 0, false, " 5"},      {"", 0, false, ""},
    };
    for (const Case& c : cases) {
        bool numeric = !c.numeric;
        EXPECT_EQ(ni_text_is_valid_number(c.text, c.options, numeric), c.result) << c.text;
        EXPECT_EQ(numeric, c.numeric) << c.text;
    }
}

TEST(Support, BinariesShowAsHex) {
    struct Case {
        std::string bytes;
        bool record;
        const char* text;
    } cases[] = {{std::string("\x00\x1a", 2), true, "1A"}, {std::string("\x00\x00", 2), true, "0"}, {"", true, "0"}, {"", false, "0"}};
    for (const Case& c : cases) {
        ni_var v{};
        ni_var_set_b_2(&v, c.record ? c.bytes.data() : nullptr, static_cast<int>(c.bytes.size()));
        ni_conv_binary_to_string(&v);
        EXPECT_EQ(text_of(v), c.text);
        ni_var_set_as_empty(&v);
    }
}

// A whole file: a regular one read by its size, ending at the first NUL as before; a file with
// no size (procfs reports 0) read on in blocks.
TEST(Support, WholeFileReading) {
    std::string text;
    for (int i = 0; text.size() < 10000; i++) text += "line " + std::to_string(i) + "\n";
    const std::string path = testing::TempDir() + "whole_file_" + std::to_string(getpid()) + ".txt";
    for (const std::string& contents : {text, text + std::string(1, '\0') + "after"}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
        // A NUL byte is kept: the lexer refuses it in a string literal at its line.
        EXPECT_EQ(ni_ffile_get_contents_text(path), contents);
    }
    std::remove(path.c_str());
    std::string status = ni_ffile_get_contents_text("/proc/self/status");
    EXPECT_EQ(status.compare(0, 5, "Name:"), 0);
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
}

// Resident pages of [p, p + bytes), as the system reports them.
size_t resident_pages(const void* p, size_t bytes) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    std::vector<unsigned char> in((reinterpret_cast<uintptr_t>(p) + bytes - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), reinterpret_cast<uintptr_t>(p) + bytes - from, in.data()) != 0) return 0;
    size_t count = 0;
    for (unsigned char c : in) count += c & 1;
    return count;
}

// An array in 2 MB pages keeps its elements while it grows from mapping to mapping, and a
// reservation for a few elements takes a whole 2 MB page.
TEST(LargePages, ArraysKeepTheirElementsAsTheyGrow) {
    t_large_page_vector<int64_t> v;
    reserve_in_large_pages(v, 10);
    EXPECT_GE(v.capacity() * sizeof(int64_t), kLargePage);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kLargePage, 0u);
#endif
    const int64_t count = 3 * static_cast<int64_t>(kLargePage / sizeof(int64_t)) + 5;
    for (int64_t i = 0; i < count; i++) v.push_back(i * 7);
    for (int64_t i = 0; i < count; i++) ASSERT_EQ(v[i], i * 7);
    t_large_page_vector<int64_t> other;
    other.swap(v);
    EXPECT_EQ(other.size(), static_cast<size_t>(count));
    other.resize(3);
    other.shrink_to_fit();
    EXPECT_EQ(other[2], 14);
}

// map_ahead maps the pages of the next elements in one request, at most 4 MB of them, and
// only within the array's room.
TEST(LargePages, MapAheadMapsTheNextElementsOnly) {
    t_large_page_vector<int64_t> v;
    const size_t room = 4 * kLargePage / sizeof(int64_t);  // 8 MB
    reserve_in_large_pages(v, room);
    for (int64_t i = 0; i < 1000; i++) v.push_back(i);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t ahead = 100000;  // 800 KB
    map_ahead(v, ahead);
    EXPECT_GE(resident_pages(v.data() + v.size(), ahead * sizeof(int64_t)), ahead * sizeof(int64_t) / page - 1);
    EXPECT_EQ(resident_pages(v.data() + room / 2, kLargePage), 0u);  // 4 MB on: never asked for
    map_ahead(v, 10 * room);
    EXPECT_GE(resident_pages(v.data(), 2 * kLargePage), 2 * kLargePage / page - 1);
    EXPECT_EQ(resident_pages(v.data() + 3 * room / 4, kLargePage), 0u);  // 6 MB on: past the 4 MB limit
    for (int64_t i = 0; i < 1000; i++) ASSERT_EQ(v[i], i);
    t_large_page_vector<int64_t> small;
    map_ahead(small, 1000);  // no room: nothing to map
    EXPECT_EQ(small.capacity(), 0u);
}

// map_heap_ahead leaves malloc's free top at least as large as asked for (up to its limit) and
// its pages mapped, so that the blocks carved from it next take no faults.
TEST(LargePages, HeapMappedAhead) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE) && !defined(__SANITIZE_ADDRESS__)
    const size_t bytes = size_t{400} << 10;
    map_heap_ahead(bytes);
    const size_t top = mallinfo2().keepcost;
    ASSERT_GE(top, bytes);
    const char* start = static_cast<const char*>(sbrk(0)) - top;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_GE(resident_pages(start, bytes), bytes / page - 1);
    void* block = std::malloc(bytes / 2);  // carved from the mapped top
    EXPECT_GE(static_cast<const char*>(block), start);
    EXPECT_LT(static_cast<const char*>(block), start + bytes);
    std::free(block);
#else
    GTEST_SKIP() << "the heap is malloc's own only with glibc and without AddressSanitizer";
#endif
}

}  // namespace
}  // namespace norvi::test
