// The string built-ins on real values, in both character modes.
#include <gtest/gtest.h>

#include <string>

#include <cstring>

#include "norv_strings.h"
#include "test_values.h"

using namespace norv_test;

namespace {

// Each test runs once per mode: true counts bytes, false counts characters as cells. SetUp sets
// the mode before the test body builds its first Value.
class Strings : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { set_mode(GetParam()); }
    char* id() { return const_cast<char*>(kId); }
};

// Results that do not depend on the character mode (ASCII texts).
TEST_P(Strings, CuttingAndSearching)
{
    // All rows share `r`. Braced initialisers are evaluated in order, and the comma operator runs
    // the call before copying the text, so each row keeps its own result.
    Value abc("abc"), abcdef("abcdef"), abcabc("abcabc"), bc("bc"), empty(""), r;
    struct {
        const char* what;
        std::string got, want;
    } cases[] = {
        {"sleft 0", (_norv_sleft(&r, &abc, 0, id()), r.text()), ""},
        {"sleft 10", (_norv_sleft(&r, &abc, 10, id()), r.text()), "abc"},
        {"sleft 2", (_norv_sleft(&r, &abc, 2, id()), r.text()), "ab"},
        {"sright 2", (_norv_sright(&r, &abc, 2, id()), r.text()), "bc"},
        {"sright 9", (_norv_sright(&r, &abc, 9, id()), r.text()), "abc"},
        {"sright_from_pos 3", (_norv_sright_from_pos(&r, &abc, 3, id()), r.text()), ""},
        {"sright_from_pos 1", (_norv_sright_from_pos(&r, &abc, 1, id()), r.text()), "bc"},
        {"smid 2 10", (_norv_smid(&r, &abcdef, 2, 10, id()), r.text()), "cdef"},
        {"smid 1 2", (_norv_smid(&r, &abcdef, 1, 2, id()), r.text()), "bc"},
        {"schar 5", (_norv_schar(&r, &abc, 5, id()), r.text()), ""},
        {"schar 1", (_norv_schar(&r, &abc, 1, id()), r.text()), "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(_norv_slength(&empty, id()), 0);
    EXPECT_EQ(_norv_ssearch(&abcabc, &bc, id()), 1);
    EXPECT_EQ(_norv_srsearch(&abcabc, &bc, id()), 4);
    // An empty search text is found at once: at position 0 from the front, and at the length, 3,
    // from the back.
    EXPECT_EQ(_norv_ssearch(&abc, &empty, id()), 0);
    EXPECT_EQ(_norv_srsearch(&abc, &empty, id()), 3);
    EXPECT_EQ(_norv_ssearch(&bc, &abc, id()), -1);
    EXPECT_EQ(_norv_srsearch(&bc, &abc, id()), -1);
}

// Searches whose matches a skipping search could step over: repeated prefixes, a last cell that
// also stands inside the pattern, a match at the very end, characters of several bytes.
TEST_P(Strings, SearchFindsFirstMatch)
{
    // In `céaéb` the match for `éb` starts after three characters, so at cell 3, but after c, two
    // bytes of é and a, so at byte 4.
    struct {
        const char *text, *pattern;
        long in_cells, in_bytes;  // a non-ASCII character is one cell, or two bytes
    } cases[] = {
        {"aaab", "aab", 1, 1},
        {"abababc", "ababc", 2, 2},
        {"xyzxyzq", "zq", 5, 5},
        {"item19;item190;", "item190;", 7, 7},
        {"item190;item19;", "item19;", 8, 8},
        {"abcab", "abcabc", -1, -1},
        {"abc", "c", 2, 2},
        {"abc", "abc", 0, 0},
        {"c\u00e9a\u00e9b", "\u00e9b", 3, 4},
        {"\u00e9\u00e9\u00e9x", "\u00e9x", 2, 4},
        {"ab", "b\u00e9", -1, -1},
    };
    for (const auto& c : cases) {
        Value text(c.text), pattern(c.pattern);
        EXPECT_EQ(_norv_ssearch(&text, &pattern, id()), GetParam() ? c.in_bytes : c.in_cells)
            << c.text << " / " << c.pattern;
    }
}

TEST_P(Strings, SearchInALongTextOfSimilarPieces)
{
    // Matches at every offset from the start and the end, in texts long enough for the
    // search's block-wise scan, among many near misses (first, last and next-to-last
    // characters that agree where a middle one does not).
    std::string text;
    // The pieces add up to 2292 characters. They are all ASCII, so both modes must give the same
    // offsets, and std::string::find can serve as the reference.
    for (int i = 1; i <= 300; i++) text += "item" + std::to_string(i) + ";";
    Value t(text);
    // The last four kinds of near miss, such as `item1x3;` and `itex299;`, differ from real pieces
    // in a single place and must give -1.
    for (const std::string key : {"item1;", "item19;", "item190;", "item299;", "item300;", "m300;", "0;", "item301;",
                                  "item2", ";item3", "item300;x", "item1x3;", "itex299;"}) {
        Value k(key);
        size_t at = text.find(key);
        EXPECT_EQ(_norv_ssearch(&t, &k, id()), at == std::string::npos ? -1 : static_cast<long>(at)) << key;
    }
    // The pattern is the last seven characters of the shortened text. With nothing cut off it is
    // `tem300;`, found at 2292 - 7 = 2285. The expected offset is searched for, not computed, in
    // case the same characters occur earlier.
    for (size_t cut = 0; cut < 12; cut++) {  // the last match at each distance from the end
        std::string shorter = text.substr(0, text.size() - cut);
        Value ts(shorter), k(shorter.substr(shorter.size() - 7));
        EXPECT_EQ(_norv_ssearch(&ts, &k, id()), static_cast<long>(shorter.find(shorter.substr(shorter.size() - 7))))
            << cut;
    }
}

TEST_P(Strings, CuttingErrors)
{
    Value abc("abc"), empty(""), r;
    EXPECT_RUNTIME_ERROR(_norv_sleft(&r, &abc, -1, id()), 1016);
    EXPECT_RUNTIME_ERROR(_norv_sright(&r, &abc, -1, id()), 1017);
    EXPECT_RUNTIME_ERROR(_norv_sright_from_pos(&r, &abc, -1, id()), 1017);
    EXPECT_RUNTIME_ERROR(_norv_smid(&r, &abc, -1, 1, id()), 1018);
    EXPECT_RUNTIME_ERROR(_norv_smid(&r, &abc, 0, -1, id()), 1019);
    // A start equal to the length is an error for smid, even with a count of 0 on an empty text.
    // sright_from_pos and schar give an empty text for a position at or past the end.
    EXPECT_RUNTIME_ERROR(_norv_smid(&r, &abc, 3, 1, id()), 1103);
    EXPECT_RUNTIME_ERROR(_norv_smid(&r, &empty, 0, 0, id()), 1103);
    EXPECT_RUNTIME_ERROR(_norv_schar(&r, &abc, -1, id()), 1020);
    // A Value that was never assigned is not an empty text: reading it ends in error 185.
    Value unset;
    EXPECT_RUNTIME_ERROR(_norv_slength(&unset, id()), 185);
    EXPECT_RUNTIME_ERROR(_norv_ssearch(&abc, &unset, id()), 185);
}

TEST_P(Strings, CaseTrimReplace)
{
    Value r;
    Value strasse("straße"), mixed("Abc"), upper("aBC"), longer("abcd");
    // Only ASCII letters change case, so `ß` stays as it is in both modes.
    _norv_stoupper(&r, &strasse, id());
    EXPECT_EQ(r.text(), "STRAßE");
    _norv_stolower(&r, &mixed, id());
    EXPECT_EQ(r.text(), "abc");
    EXPECT_EQ(_norv_scaseieq(&mixed, &upper, id()), 1);
    EXPECT_EQ(_norv_scaseieq(&upper, &longer, id()), 0);

    Value padded(" \t a b \r\n"), blanks("   "), one(" x");
    _norv_strim(&r, &padded, id());
    EXPECT_EQ(r.text(), "a b");
    _norv_strim(&r, &blanks, id());
    EXPECT_EQ(r.text(), "");
    _norv_strim(&r, &one, id());
    EXPECT_EQ(r.text(), "x");

    Value aaa("aaa"), aa("aa"), b("b"), abc("abc"), empty(""), a("a");
    // Matches are taken from the left and do not overlap: the first two letters of `aaa` become
    // `b` and the third remains, giving `ba`.
    _norv_sreplace(&r, &aaa, &aa, &b, id());
    EXPECT_EQ(r.text(), "ba");
    _norv_sreplace(&r, &abc, &b, &empty, id());
    EXPECT_EQ(r.text(), "ac");
    _norv_sreplace(&r, &abc, &empty, &b, id());  // an empty search text changes nothing
    EXPECT_EQ(r.text(), "abc");
    _norv_sreplace(&r, &aaa, &a, &aa, id());  // the replacement is never scanned again
    EXPECT_EQ(r.text(), "aaaaaa");
    Value big(std::string(3000, 'x'));
    _norv_sreplace(&r, &aaa, &a, &big, id());
    EXPECT_EQ(r.text(), std::string(9000, 'x'));
    // The result may be one of the arguments.
    _norv_sreplace(&aaa, &aaa, &a, &big, id());
    EXPECT_EQ(aaa.text().size(), 9000u);
}

TEST_P(Strings, Splitting)
{
    // The separator is not passed on for kind 1. A trailing separator sets the other two apart:
    // `a,b,` gives three items with sexplode, the last one empty, but two with sexplode_csv.
    struct {
        const char* text;
        const char* sep;
        int which;  // 0 sexplode, 1 sexplode_whitespace, 2 sexplode_csv
        std::vector<std::string> want;
    } cases[] = {
        {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
        {"a,b,", ",", 0, {"a", "b", ""}},
        {",", ",", 0, {"", ""}},
        {"abc", ",", 0, {"abc"}},
        {"a::b", "::", 0, {"a", "b"}},
        {"ab", ",,,", 0, {"ab"}},  // shorter than the separator: one item
        {"  a\tb\n", "", 1, {"a", "b"}},
        {" ", "", 1, {}},
        {"\"x,y\",z", ",", 2, {"x,y", "z"}},
        {"a,b,", ",", 2, {"a", "b"}},
        {"a,,b", ",", 2, {"a", "", "b"}},
        {",a", ",", 2, {"", "a"}},
        {"\"a\"", ",", 2, {"a"}},
        {"x,\"y,z\"", ",", 2, {"x", "y,z"}},
        {"\"a\"\"b\"", ",", 2, {"a", "b\""}},  // doubled quotes are not an escape
        {"\"open,end", ",", 2, {"open,end"}},
    };
    for (const auto& c : cases) {
        // A new array for each row keeps items of an earlier, longer result from showing up in a
        // later one.
        StringArray arr(5);
        Value text(c.text), sep(c.sep);
        long n = c.which == 0   ? _norv_sexplode(&text, &sep, &arr, id())
                 : c.which == 1 ? _norv_sexplode_whitespace(&text, &arr, id())
                                : _norv_sexplode_csv(&text, &sep, &arr, id());
        EXPECT_EQ(arr.items(n), c.want) << c.text;
    }
    // An empty text gives no items and empties element 0.
    StringArray arr(2);
    Value old("old"), empty(""), comma(",");
    copy_var(arr.element(0), &old, kId);
    // The count is 0, yet element 0 held `old` before the call, so reading one item below proves
    // that it was cleared.
    EXPECT_EQ(_norv_sexplode(&empty, &comma, &arr, id()), 0);
    EXPECT_EQ(arr.items(1), std::vector<std::string>{""});
}

TEST_P(Strings, SplittingIntoAFullArray)
{
    Value three("a,b,c"), four("a,b,c,d"), comma(","), empty(""), words("a b c");
    StringArray arr(2);
    // The number depends on which item does not fit into the two elements: 1023 when it is the
    // last one, as `c` here, and 1022 when more text follows, as with `a,b,c,d`.
    EXPECT_RUNTIME_ERROR(_norv_sexplode(&three, &comma, &arr, id()), 1023);
    EXPECT_RUNTIME_ERROR(_norv_sexplode(&four, &comma, &arr, id()), 1022);
    EXPECT_RUNTIME_ERROR(_norv_sexplode_csv(&three, &comma, &arr, id()), 1023);
    EXPECT_RUNTIME_ERROR(_norv_sexplode_whitespace(&words, &arr, id()), 1023);
    EXPECT_RUNTIME_ERROR(_norv_sexplode(&three, &empty, &arr, id()), 1022);
    Value not_array("x");
    // GoogleTest matches the pattern against stderr only, so the child sends its stdout there. It
    // flushes first, so that output buffered earlier does not end up in the matched text.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            _norv_sexplode_csv(&three, &comma, &not_array, id());
        },
        ::testing::ExitedWithCode(1), "1021: .*Variable type is not a resizable array in sexplode_csv\\(\\)");
    StringArray empty_arr(0);
    EXPECT_EQ(_norv_sexplode(&empty, &comma, &empty_arr, id()), 0);  // no element 0 to empty
}

TEST_P(Strings, CharacterNumbers)
{
    Value a("A"), r, empty("");
    EXPECT_EQ(_norv_schar_to_int(&a, id()), 65);
    _norv_sint_to_char(&r, 65, id());
    EXPECT_EQ(r.text(), "A");
    EXPECT_EQ(_norv_schar_to_int(&empty, id()), 0);
}

// Gives every TEST_P above its two runs, with the mode's name as the suffix in the test report.
INSTANTIATE_TEST_SUITE_P(CharacterModes, Strings, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AsciiOnly" : "Cells"; });

// Results that differ between the modes: a non-ASCII character is one cell, or its bytes.
TEST(StringsModes, NonAsciiCharacters)
{
    set_mode(false);
    char* id = const_cast<char*>(kId);
    Value e("é"), ae("aé"), r;
    EXPECT_EQ(_norv_slength(&e, id), 1);
    // In cell mode the number packs the character's UTF-8 bytes with the first one lowest: C3 and
    // A9 give 0xA9C3, which is 43459. In byte mode further down, only the first byte, 0xC3, is
    // returned.
    EXPECT_EQ(_norv_schar_to_int(&e, id), 43459);
    _norv_schar(&r, &ae, 1, id);
    EXPECT_EQ(r.text(), "é");
    _norv_sint_to_char(&r, 43459, id);
    EXPECT_EQ(r.text(), "é");
    set_mode(true);
    // The text is built again because the mode has changed; `e` was created while characters were
    // counted as cells.
    Value e2("é");
    EXPECT_EQ(_norv_slength(&e2, id), 2);
    EXPECT_EQ(_norv_schar_to_int(&e2, id), 0xC3);
}

TEST(StringsCText, Helpers)
{
    // The helpers are given no buffer size, so the buffer must be large enough for the longest
    // result and its terminator.
    char buf[64];
    EXPECT_STREQ(sleft(buf, "abcdef", 2), "ab");
    EXPECT_STREQ(sleft(buf, "ab", 5), "ab");
    // A negative count gives an empty text here, where the built-in `_norv_sleft` ends with a
    // runtime error.
    EXPECT_STREQ(sleft(buf, "ab", -1), "");
    EXPECT_STREQ(sright(buf, "abcdef", 2), "ef");
    EXPECT_STREQ(sright(buf, "ab", 5), "ab");
    EXPECT_STREQ(smid(buf, "abcdef", 2, 3), "cde");
    EXPECT_STREQ(smid(buf, "abcdef", 4, 9), "ef");
    EXPECT_STREQ(smid(buf, "abc", 3, 1), "");
    EXPECT_STREQ(str_replace(buf, "a%ib%i", "%i", "th"), "athbth");
    EXPECT_STREQ(str_replace(buf, "aaaa", "aa", "b"), "bb");
    EXPECT_EQ(str_search("abcabc", "bc"), 1);
    EXPECT_EQ(str_search("abc", "x"), -1);
    EXPECT_EQ(str_rsearch("abcabc", "bc"), 4);
    // An empty search text counts as not found here, while `_norv_srsearch` returns the length for
    // it.
    EXPECT_EQ(str_rsearch("abc", ""), -1);
}

}  // namespace
