// Binary, hex, array-information and sort built-ins through the dispatch.
#include <cmath>
#include <functional>

#include "calls.h"

namespace norvi::test {
namespace {

// These are the numbers by which the dispatch picks a built-in. Names without a value count on
// from the one before: BCLEAR is 128, BGET_BYTE 131, BHEX_TO_INT 135 and SSORT 262. A name
// inserted in the middle would shift those after it up to the next explicit value.
enum { BSET_SIZE = 127, BCLEAR, BSIZE, BSET_BYTE, BGET_BYTE, BINT_TO_HEX = 134, BHEX_TO_INT,
       MSORT = 261, SSORT, ARRAY_INDEX_SIZE = 264, ARRAY_NUMBER_OF_DIMENSIONS };

// The length goes along with the bytes, so zero bytes inside the string are kept.
void binary(ni_var* v, const std::string& bytes) { ni_var_set_b_2(v, bytes.data(), static_cast<int>(bytes.size())); }

// EXPECT_EQ records a failure but does not return, so the kind is tested again before the record
// is read. The marker text keeps a binary without a record apart from one with an empty record,
// which gives "".
std::string bytes_of(const ni_var* v) {
    EXPECT_EQ(v->var_type, VAR_BINARY);
    if (v->var_type != VAR_BINARY || v->bvalue == nullptr) return "<no record>";
    return std::string(ni_rec_data(v->bvalue), static_cast<size_t>(ni_rec_len(v->bvalue)));
}

// The index is not checked and v must already hold an array. The pointer goes stale once that
// array is replaced or released.
ni_var* element(ni_var* array, int_64 k) { return static_cast<rarray*>(array->pvalue)->datap + k; }

void numbers(ni_var* v, const std::vector<double>& xs) {
    make_array(v, static_cast<int_64>(xs.size()));
    for (size_t k = 0; k < xs.size(); ++k) ni_var_set_n(element(v, static_cast<int_64>(k)), xs[k]);
}

void texts(ni_var* v, const std::vector<std::string>& ts) {
    make_array(v, static_cast<int_64>(ts.size()));
    for (size_t k = 0; k < ts.size(); ++k) ni_var_set_s(element(v, static_cast<int_64>(k)), ts[k].c_str());
}

// A destination whose elements hold -1, so that untouched ones show.
void destination(ni_var* v, int_64 n) {
    // The sorts write indices counted from 0, so -1 cannot be mistaken for a result.
    make_array(v, n);
    for (int_64 k = 0; k < n; ++k) ni_var_set_i(element(v, k), -1);
}

// Only the first dimension is walked, so this suits one-dimensional arrays. The kind is checked as
// well, since the sorts must write integers rather than leave empty slots or other numbers.
std::vector<int_64> ints_of(ni_var* v) {
    std::vector<int_64> out;
    const rarray* a = static_cast<const rarray*>(v->pvalue);
    for (int_64 k = 0; k < a->index_size[0]; ++k) {
        EXPECT_EQ(a->datap[k].var_type, VAR_INT) << "element " << k;
        out.push_back(a->datap[k].ivalue);
    }
    return out;
}

// An array of the given dimension sizes (first dimension first), elements empty.
void shaped_array(ni_var* v, const std::vector<int_64>& sizes) {
    // The array is first made flat with room for every element, then its dimensions are
    // overwritten. Sizes {4, 3, 2} give 24 elements, and index_size[0] changes from 24 to 4.
    int_64 total = 1;
    for (int_64 s : sizes) total *= s;
    make_array(v, total);
    auto* a = static_cast<rarray*>(v->pvalue);
    a->number_of_dimensions = static_cast<int>(sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k) a->index_size[k] = sizes[k];
}

TEST(BinaryBuiltins, SizeClearAndBytes) {
    Slot b;
    // Setting a size on an empty slot turns it into a binary. The contents are compared only after
    // the clear below.
    call(BSET_SIZE, {R(&b.v), I(4)});
    EXPECT_EQ(call(BSIZE, {R(&b.v)})->ivalue, 4);
    call(BCLEAR, {R(&b.v), I(0)});
    EXPECT_EQ(bytes_of(&b.v), std::string(4, '\0'));
    // Offsets count from 0, so 3 is the last of the four bytes. Only the low byte of the value is
    // stored: 300 - 256 = 44.
    call(BSET_BYTE, {R(&b.v), I(3), I(300)});
    EXPECT_EQ(call(BGET_BYTE, {R(&b.v), I(3)})->ivalue, 44);
    // The fill value is cut to its low byte too, so 0x1FF fills with 0xFF.
    call(BCLEAR, {R(&b.v), I(0x1FF)});
    EXPECT_EQ(call(BGET_BYTE, {R(&b.v), I(0)})->ivalue, 255);  // bytes read back unsigned
    EXPECT_EQ(bytes_of(&b.v), std::string(4, '\xff'));
}

TEST(BinaryBuiltins, ShrinkingKeepsTheFirstBytesAndGrowingBringsThemBack) {
    Slot b;
    binary(&b.v, "0123456789");
    call(BSET_SIZE, {R(&b.v), I(4)});
    EXPECT_EQ(bytes_of(&b.v), "0123");
    // Growing again fills the six new bytes with zeros; the "456789" cut off before does not
    // return.
    call(BSET_SIZE, {R(&b.v), I(10)});
    EXPECT_EQ(bytes_of(&b.v), std::string("0123") + std::string(6, '\0'));
    // Size 0 is allowed and leaves a binary whose size reads as 0.
    call(BSET_SIZE, {R(&b.v), I(0)});
    EXPECT_EQ(call(BSIZE, {R(&b.v)})->ivalue, 0);
}

TEST(BinaryBuiltins, BinaryWithoutRecord) {
    Slot b;
    // The slot is of the binary kind but has no record. It counts as size 0.
    ni_var_set_b_2(&b.v, nullptr, 0);
    EXPECT_EQ(call(BSIZE, {R(&b.v)})->ivalue, 0);
    call(BCLEAR, {R(&b.v), I(7)});
    // Clearing has no bytes to fill here and must not create a record; setting a size does create
    // one, filled with zeros.
    EXPECT_EQ(b.v.bvalue, nullptr);
    call(BSET_SIZE, {R(&b.v), I(2)});
    EXPECT_EQ(bytes_of(&b.v), std::string(2, '\0'));
}

TEST(BinaryBuiltins, IntToHex) {
    // Without padding, leading zeros are dropped, but 0 still gives one digit. With padding there
    // are 16 digits. Negative values show as their unsigned 64-bit pattern. The pad value 256 has
    // a low byte of 0 and therefore counts as false.
    const struct { int_64 value; int_64 pad; const char* hex; } cases[] = {
        {255, 0, "FF"},
        {255, 1, "00000000000000FF"},
        {0, 0, "0"},
        {0, 1, "0000000000000000"},
        {-1, 0, "FFFFFFFFFFFFFFFF"},
        {0x0123456789ABCDEF, 0, "123456789ABCDEF"},
        {INT64_MIN, 0, "8000000000000000"},
        {255, 256, "FF"},  // a bool is its low byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(text_of(call(BINT_TO_HEX, {I(c.value), I(c.pad)})), c.hex);
    }
}

TEST(BinaryBuiltins, HexToInt) {
    // A character that is no hex digit still takes a place, with the value 0: "1G" is 1 * 16 + 0 =
    // 16, where stopping at the G would give 1. In a text of 17 digits the leading 1 is pushed
    // out, which leaves 0.
    const struct { std::string text; int_64 value; } cases[] = {
        {"ff", 255},
        {"FF", 255},
        {"1G", 16},
        {"10000000000000000", 0},  // only the last 16 digits count
        {"FFFFFFFFFFFFFFFF", -1},
        {"7fffffffffffffff", INT64_MAX},
        {"", 0},
        {std::string(4999, '1'), static_cast<int_64>(0x1111111111111111)},
        {std::string(30000, '0') + "ff", 255},  // a text of any length
    };
    for (const auto& c : cases) {
        // The trace is cut to 20 characters because one of the texts is over 30000 long.
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(call(BHEX_TO_INT, {S(c.text)})->ivalue, c.value);
    }
}

TEST(ArrayBuiltins, DimensionsAndSizes) {
    Slot one, three, unsized;
    shaped_array(&one.v, {5});
    // as `setsize three<2, 3, 4>` leaves it: the machine stores the sizes last first
    shaped_array(&three.v, {4, 3, 2});
    // Only the kind is set and no sizes are given, as for an array before setsize; it has 0
    // dimensions.
    unsized.v.var_type = VAR_RESIZABLE_ARRAY;
    EXPECT_EQ(call(ARRAY_NUMBER_OF_DIMENSIONS, {R(&one.v)})->ivalue, 1);
    EXPECT_EQ(call(ARRAY_NUMBER_OF_DIMENSIONS, {R(&three.v)})->ivalue, 3);
    EXPECT_EQ(call(ARRAY_NUMBER_OF_DIMENSIONS, {R(&unsized.v)})->ivalue, 0);
    // Index numbers start at 1, not 0.
    EXPECT_EQ(call(ARRAY_INDEX_SIZE, {R(&one.v), I(1)})->ivalue, 5);
    // k counts from the last declared dimension
    EXPECT_EQ(call(ARRAY_INDEX_SIZE, {R(&three.v), I(1)})->ivalue, 4);
    // The number k reads the stored size at position k - 1, so {4, 3, 2} answers 3 for k = 2 and 2
    // for k = 3.
    EXPECT_EQ(call(ARRAY_INDEX_SIZE, {R(&three.v), I(2)})->ivalue, 3);
    EXPECT_EQ(call(ARRAY_INDEX_SIZE, {R(&three.v), I(3)})->ivalue, 2);
}

TEST(SortBuiltins, NumbersBothDirections) {
    // The result lists source positions, not values: element i of the destination tells where the
    // i-th item stands in the source. Ascending, {3.5, -1, 2} gives {1, 2, 0}, for -1 at 1, 2 at 2
    // and 3.5 at 0. The last case has a difference below one and very large ones, which a
    // comparison by integer subtraction would get wrong.
    const struct { std::vector<double> values; int_64 count, direction; std::vector<int_64> order; } cases[] = {
        {{3.5, -1, 2}, 3, 1, {1, 2, 0}},
        {{3.5, -1, 2}, 3, 0, {0, 2, 1}},
        {{3.5, -1, 2}, 3, 2, {0, 2, 1}},     // every direction but 1 is descending
        {{3.5, -1, 2}, 2, 1, {1, 0, -1}},    // only the first `count` are sorted and written
        {{3.5, -1, 2}, 0, 1, {-1, -1, -1}},  // nothing sorted, destination untouched
        {{-0.5, 1e300, -1e300, 0}, 4, 1, {2, 0, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " direction " << c.direction);
        Slot source, dest;
        numbers(&source.v, c.values);
        // The destination is as long as the expected order, so places beyond the count are
        // compared as well and must still hold -1.
        destination(&dest.v, static_cast<int_64>(c.order.size()));
        call(MSORT, {R(&source.v), R(&dest.v), I(c.count), I(c.direction)});
        EXPECT_EQ(ints_of(&dest.v), c.order);
        EXPECT_EQ(element(&source.v, 0)->nvalue, c.values[0]);  // the source stays as it was
    }
}

TEST(SortBuiltins, TextsByUnsignedBytes) {
    // The bytes decide: "B" is 66, "a" 97 and "b" 98. "é" starts with 195 in UTF-8 and so follows
    // "z" at 122; read as a signed char it would come first.
    const struct { std::vector<std::string> values; int_64 direction; std::vector<int_64> order; } cases[] = {
        {{"b", "a", "B"}, 1, {2, 1, 0}},  // upper case first
        {{"b", "a", "B"}, 0, {0, 1, 2}},
        {{"é", "z", "ab", "a"}, 1, {3, 2, 1, 0}},  // a prefix first; bytes above 127 last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values[0]);
        Slot source, dest;
        texts(&source.v, c.values);
        destination(&dest.v, static_cast<int_64>(c.order.size()));
        call(SSORT, {R(&source.v), R(&dest.v), I(static_cast<int_64>(c.values.size())), I(c.direction)});
        EXPECT_EQ(ints_of(&dest.v), c.order);
    }
}

TEST(SortBuiltins, TextsSortWhole) {
    // Texts sharing the first 99 bytes, the key's length, sort by the rest of them.
    const std::string stem(99, 'x');
    // "b" stands at 0 and "a" at 1, so ascending order is {1, 0} and descending {0, 1}. Running
    // both directions shows that the tie is really broken by the bytes after the key, since
    // leaving equal keys in place would satisfy only one of them.
    for (int_64 direction : {1, 0}) {
        Slot source, dest;
        texts(&source.v, {stem + "b", stem + "a"});
        destination(&dest.v, 2);
        call(SSORT, {R(&source.v), R(&dest.v), I(2), I(direction)});
        EXPECT_EQ(ints_of(&dest.v), (std::vector<int_64>{direction == 1 ? 1 : 0, direction == 1 ? 0 : 1}))
            << "direction " << direction;
    }
    // One byte shorter, the last byte decides.
    Slot source, dest;
    // 98 shared bytes and one more make 99, so here the difference still falls within the key.
    texts(&source.v, {std::string(98, 'x') + "b", std::string(98, 'x') + "a"});
    destination(&dest.v, 2);
    call(SSORT, {R(&source.v), R(&dest.v), I(2), I(1)});
    EXPECT_EQ(ints_of(&dest.v), (std::vector<int_64>{1, 0}));
    // Texts of any length sort.
    Slot long_source, long_dest;
    // The single "a" is a prefix of the long text of a's and comes first; the text of b's comes
    // last.
    texts(&long_source.v, {std::string(30000, 'b'), std::string(30000, 'a') + "z", "a"});
    destination(&long_dest.v, 3);
    call(SSORT, {R(&long_source.v), R(&long_dest.v), I(3), I(1)});
    EXPECT_EQ(ints_of(&long_dest.v), (std::vector<int_64>{2, 1, 0}));
}

TEST(SortBuiltins, ElementWithoutTextSortsAsEmpty) {
    Slot source, dest;
    texts(&source.v, {"b", "", "a"});
    // The string is replaced by an integer, which leaves the element without a text. It takes the
    // first place, ahead of "a" at 2 and "b" at 0.
    ni_var_set_i(element(&source.v, 1), 12345);
    destination(&dest.v, 3);
    call(SSORT, {R(&source.v), R(&dest.v), I(3), I(1)});
    EXPECT_EQ(ints_of(&dest.v), (std::vector<int_64>{1, 2, 0}));
}

// Each case builds its own slots inside the dying process.
TEST(BinariesDeathTest, Errors) {
    // The report is matched as a regular expression found anywhere in the output, so a short one
    // such as "Runtime error: 104: " checks the number alone.
    struct Case { const char* report; std::function<void()> run; };
    // Returns a closure that is run later, so everything is captured by value; the parameters are
    // gone by then. A false flag puts an integer where an array is expected. The direction is
    // fixed at 1, as these errors do not depend on it.
    auto sort = [](int number, bool source_array, bool dest_array, int_64 source_n, int_64 dest_n, int_64 count) {
        return [=] {
            Slot source, dest;
            if (source_array) texts(&source.v, std::vector<std::string>(static_cast<size_t>(source_n), "t"));
            else ni_var_set_i(&source.v, 1);
            if (dest_array) destination(&dest.v, dest_n);
            call(number, {R(&source.v), R(&dest.v), I(count), I(1)});
        };
    };
    // The binary has three bytes, so offset 3 is the first one outside it. One or two further
    // arguments may be given, depending on the built-in.
    auto with_binary = [](int number, std::vector<Arg> rest) {
        return [=] {
            Slot b;
            binary(&b.v, "abc");
            if (rest.size() == 1) call(number, {R(&b.v), rest[0]});
            else call(number, {R(&b.v), rest[0], rest[1]});
        };
    };
    // An empty list of sizes stands for an array that has not been given any, not for one with
    // zero elements.
    auto with_array = [](int number, std::vector<int_64> sizes, std::vector<Arg> rest) {
        return [=] {
            Slot a;
            if (sizes.empty()) a.v.var_type = VAR_RESIZABLE_ARRAY;
            else shaped_array(&a.v, sizes);
            if (rest.empty()) call(number, {R(&a.v)});
            else call(number, {R(&a.v), rest[0]});
        };
    };
    // Several cases are wrong in two ways to pin the order of the checks: a string with offset -1
    // reports the kind (103) and not the offset (104), and a sort without an array reports that
    // before its negative count. Others isolate one check: a count of 4 with 3 inputs and 5
    // outputs can only exceed the input, and a count of 3 with 3 inputs and 2 outputs only the
    // output.
    const Case cases[] = {
        {"Runtime error: 102: Variable is not a binary variable", [] { call(BSIZE, {I(1)}); }},
        {"Runtime error: 103: Variable is not a binary variable", [] { call(BGET_BYTE, {S("abc"), I(-1)}); }},
        {"Runtime error: 104: Attempt to get a byte beyond the size of the data variable.",
         with_binary(BGET_BYTE, {I(3)})},
        {"Runtime error: 104: ", with_binary(BGET_BYTE, {I(-1)})},
        {"Runtime error: 104: ",
         [] { Slot b; ni_var_set_b_2(&b.v, nullptr, 0); call(BGET_BYTE, {R(&b.v), I(0)}); }},
        {"Runtime error: 105: Variable is not a binary variable", [] { call(BSET_BYTE, {I(0), I(0), I(0)}); }},
        {"Runtime error: 106: Attempt to set a byte beyond the size of the data variable.",
         with_binary(BSET_BYTE, {I(-1), I(0)})},
        {"Runtime error: 106: ", with_binary(BSET_BYTE, {I(3), I(0)})},
        {"Runtime error: 110: Variable is not empty or a binary variable", [] { call(BSET_SIZE, {S("x"), I(-1)}); }},
        {"Runtime error: 110: Negative size for a binary variable", with_binary(BSET_SIZE, {I(-1)})},
        {"Runtime error: 111: Variable is not a binary variable", [] { call(BCLEAR, {N(1), I(0)}); }},
        {"Runtime error: 124: Parameter 1 to array_index_size must be a resizable array",
         [] { call(ARRAY_INDEX_SIZE, {I(1), I(0)}); }},
        {"Runtime error: 125: Invalid index number in array_index_size", with_array(ARRAY_INDEX_SIZE, {5}, {I(0)})},
        {"Runtime error: 126: Invalid index number in array_index_size", with_array(ARRAY_INDEX_SIZE, {5}, {I(2)})},
        {"Runtime error: 126: ", with_array(ARRAY_INDEX_SIZE, {}, {I(1)})},
        {"Runtime error: 127: Parameter 1 to array_number_of_dimensions must be a resizable array",
         [] { Slot b; binary(&b.v, "x"); call(ARRAY_NUMBER_OF_DIMENSIONS, {R(&b.v)}); }},
        {"Runtime error: 128: Variable type is not a resizable array. Call setsize.", sort(MSORT, false, true, 3, 3, -1)},
        {"Runtime error: 128: ", [] {
             Slot source, dest;
             // An array without sizes is refused even for a count of 0, so the check comes before
             // the point where an empty sort would end.
             source.v.var_type = VAR_RESIZABLE_ARRAY;
             destination(&dest.v, 1);
             call(MSORT, {R(&source.v), R(&dest.v), I(0), I(1)});
         }},
        {"Runtime error: 129: Variable type is not a resizable array. Call setsize.", sort(MSORT, true, false, 3, 3, -1)},
        {"Runtime error: 130: The requested sort number of items is a negative number", sort(MSORT, true, true, 3, 3, -1)},
        {"Runtime error: 131: The requested sort exceeds the number of items in the input array",
         sort(MSORT, true, true, 3, 5, 4)},
        {"Runtime error: 132: The requested sort exceeds the number of items in the output array",
         sort(MSORT, true, true, 3, 2, 3)},
        {"Runtime error: 133: Variable type is not a resizable array. Call setsize.", sort(SSORT, false, true, 3, 3, -1)},
        {"Runtime error: 134: Variable type is not a resizable array. Call setsize.", sort(SSORT, true, false, 3, 3, -1)},
        {"Runtime error: 135: The requested sort number of items is a negative number", sort(SSORT, true, true, 3, 3, -1)},
        {"Runtime error: 136: The requested sort exceeds the number of items in the input array",
         sort(SSORT, true, true, 3, 5, 4)},
        {"Runtime error: 137: The requested sort exceeds the number of items in the output array",
         sort(SSORT, true, true, 3, 2, 3)},
        {"Runtime error: 161: ", [] { call(BHEX_TO_INT, {I(255)}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // EXPECT_EXIT runs the statement in a child process and matches only its standard error,
        // so standard output, where the reports go, is redirected there first. The exit code must
        // be 1 as well, so a crash does not pass for a report.
        EXPECT_EXIT({ stdout_to_stderr(); c.run(); }, testing::ExitedWithCode(1), c.report);
    }
}

}  // namespace
}  // namespace norvi::test
