// Slots and string records: cells, comparison, copies, reuse and the guarded heap.
#include <gtest/gtest.h>

#include <cstring>

#include "program.h"

namespace norvi::test {
namespace {

// The data of a record starts 8 bytes in and ni_rec_len counts its bytes. Passing that length
// keeps the zero bytes inside the cells, where a plain C string would end at the first one.
std::string record_bytes(const char* rec) { return std::string(rec + 8, static_cast<size_t>(ni_rec_len(rec))); }

// A cell holds the UTF-8 bytes of one character followed by zeros, not its code point: "é" is c3
// a9 00 00. The returned length counts bytes, so two characters give 8.
TEST(Values, Utf8BecomesFourByteCellsAndBack) {
    char rec[64];
    EXPECT_EQ(ni_str_u8_to_u32(rec, "a\xc3\xa9"), 8);
    EXPECT_EQ(record_bytes(rec), std::string("a\0\0\0\xc3\xa9\0\0", 8));
    char back[16];
    ni_str_u32_to_u8(back, rec, sizeof back);
    EXPECT_STREQ(back, "a\xc3\xa9");
    // A four-byte character fills its cell and leaves no zero, so nothing may rely on a zero byte
    // to end a cell.
    ni_str_u8_to_u32(rec, "\xf0\x9f\x98\x80!");
    EXPECT_EQ(record_bytes(rec), std::string("\xf0\x9f\x98\x80!\0\0\0", 8));
}

// A buffer of 20000 bytes has room for 5000 cells, and 4999 characters are the most accepted.
TEST(Values, TextBuffersHoldAQuarterOfTheirBytesInCharacters) {
    std::string fits(4999, 'x');
    Outcome ok = capture([&] {
        ni_var v{};
        ni_var_set_s(&v, fits.c_str());
        static char buffer[20000];
        ni_str_u32_to_u8(buffer, v.svalue, sizeof buffer);
        std::fputs(std::strlen(buffer) == 4999 ? "ok" : "short", stdout);
    });
    EXPECT_EQ(ok.output, "ok");
    // With 5000 characters the call ends the run with status 1, although their one-byte UTF-8
    // forms would fit in the buffer: the limit follows the cells, not the bytes written.
    Outcome too_long = capture([&] {
        ni_var v{};
        ni_var_set_s(&v, (fits + "x").c_str());
        static char buffer[20000];
        ni_str_u32_to_u8(buffer, v.svalue, sizeof buffer);
    });
    EXPECT_EQ(too_long.status, 1);
    EXPECT_NE(too_long.output.find("Runtime error: 159: Source value too large in str_u32_to_u8()."), std::string::npos);
}

TEST(Values, StringOrder) {
    struct Case {
        const char *a, *b;
        // "é" sorts after "z" because its first byte, 195, is compared unsigned with 122. A signed
        // comparison would reverse the two.
        int sign;
    } cases[] = {{"ab", "abc", -1}, {"abc", "abc", 0}, {"abd", "abc", 1}, {"b", "abc", 1}, {"", "", 0}, {"\xc3\xa9", "z", 1}};
    for (const Case& c : cases) {
        char ra[64], rb[64];
        ni_str_u8_to_u32(ra, c.a);
        ni_str_u8_to_u32(rb, c.b);
        int r = ni_str_u32_cmp(ra, rb);
        // Only the sign of the comparison is relied on, so any positive result becomes 1 and any
        // negative one -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(ni_str_u32_eq(ra, rb), c.sign == 0);
    }
}

TEST(Values, CopiesShareConstantsAndDuplicateHeapStrings) {
    // The shared constant records are used below, so they are filled first.
    ni_fill_null_strings();
    ni_var constant{}, heap{}, a{}, b{};
    ni_var_set_s_u32(&constant, u32_null_date, 1);
    ni_var_set_s(&heap, "text");
    ni_copy_var(&a, &constant);
    ni_copy_var(&b, &heap);
    EXPECT_EQ(a.svalue, u32_null_date);
    EXPECT_EQ(a.is_constant_string, 1);
    EXPECT_NE(b.svalue, heap.svalue);
    EXPECT_EQ(b.is_constant_string, 0);
    EXPECT_EQ(text_of(b), "text");
    char* before = heap.svalue;
    // Copying a slot onto itself must leave its block alone; releasing the destination first would
    // destroy the source.
    ni_copy_var(&heap, &heap);
    EXPECT_EQ(heap.svalue, before);
    EXPECT_EQ(text_of(heap), "text");
    // Writing a constant over a heap string releases it; the constant itself is never freed.
    ni_var_set_s_u32(&b, u32_empty_string, 1);
    ni_var_set_as_empty(&a);
    // The slot that shared this record has just been emptied, yet the record is still readable:
    // ten cells of 4 bytes.
    EXPECT_EQ(ni_rec_len(u32_null_date), 40);
    ni_var_set_as_empty(&heap);
    ni_var_set_as_empty(&b);
}

// "abc" needs 12 bytes of cells where "abcdef" took 24, so the block stays. After the longer text
// only the contents are checked, since the block may move.
TEST(Values, ShorterTextsReuseTheBlock) {
    ni_var v{};
    ni_var_set_s(&v, "abcdef");
    char* block = v.svalue;
    ni_var_set_s(&v, "abc");
    EXPECT_EQ(v.svalue, block);
    EXPECT_EQ(text_of(v), "abc");
    ni_var_set_s(&v, "abcdefgh");
    EXPECT_EQ(text_of(v), "abcdefgh");
    ni_var_set_as_empty(&v);
}

// A one-dimensional array of n empty slots in v.
rarray* make_array(ni_var* v, int n) {
    // Both blocks come from _ni_malloc because the guarded heap refuses to free a block it did not
    // hand out.
    rarray* a = static_cast<rarray*>(_ni_malloc(sizeof(rarray)));
    std::memset(static_cast<void*>(a), 0, sizeof(rarray));
    a->number_of_dimensions = 1;
    a->sizeof_array_element = 16;
    a->index_size[0] = n;
    // The total is in bytes, not elements: two slots of 16 make 32.
    a->total_size = 16 * n;
    a->datap = static_cast<ni_var*>(_ni_malloc(16 * n));
    std::memset(static_cast<void*>(a->datap), 0, 16 * n);
    // The old value of v is overwritten without being released, so v must be empty on entry.
    v->pvalue = a;
    v->var_type = VAR_RESIZABLE_ARRAY;
    return a;
}

TEST(Values, AValueCopiedFromInsideTheDestinationSurvives) {
    ni_var outer{};
    rarray* a = make_array(&outer, 2);
    ni_var_set_s(&a->datap[0], "kept");
    rarray* inner = make_array(&a->datap[1], 1);
    ni_var_set_s(&inner->datap[0], "inner");
    ni_var copy_of_string{};
    ni_copy_var(&copy_of_string, &a->datap[0]);
    // The source lies inside the array that outer owns, so it must be copied before that array is
    // released. Afterwards a and inner are stale, which is why the check goes through outer.pvalue
    // again.
    ni_copy_var(&outer, &a->datap[1]);  // x = x[1]
    EXPECT_EQ(text_of(static_cast<rarray*>(outer.pvalue)->datap[0]), "inner");
    ni_var holder{};
    make_array(&holder, 1);
    ni_var_set_s(&static_cast<rarray*>(holder.pvalue)->datap[0], "element");
    ni_copy_var(&holder, &static_cast<rarray*>(holder.pvalue)->datap[0]);  // s = s[0], kinds aside
    EXPECT_EQ(text_of(holder), "element");
    for (ni_var* v : {&outer, &holder, &copy_of_string}) ni_var_set_as_empty(v);
}

TEST(Values, ArraysCopyDeeply) {
    ni_var source{}, copy{};
    rarray* a = make_array(&source, 2);
    ni_var_set_s(&a->datap[0], "one");
    ni_var_set_i(&a->datap[1], 2);
    ni_copy_var(&copy, &source);
    const rarray* c = static_cast<const rarray*>(copy.pvalue);
    ASSERT_NE(c, a);
    EXPECT_NE(c->datap[0].svalue, a->datap[0].svalue);
    EXPECT_EQ(text_of(c->datap[0]), "one");
    EXPECT_EQ(c->datap[1].ivalue, 2);
    // Both slots are emptied, so a string block shared by the two arrays would be freed twice.
    ni_var_set_as_empty(&copy);
    ni_var_set_as_empty(&source);
}

TEST(Values, CheckedRunsWarnAboutLargeStringCopies) {
    Program p;
    p.function(0, "main", 0, 0, 0);
    // The line is set before the instructions are added, and the warning names it.
    p.line = 7;
    p.push_string(std::string(1251, 'x'));  // 5,004 bytes of cells
    p.op(OP_DUPLICATE);
    p.op(OP_END_MAIN_FUNCTION);
    p.resolve();
    // The same program runs twice and only the last argument differs; without warnings the output
    // must be empty.
    for (bool warn : {true, false}) {
        Outcome o = capture([&] {
            gruntime_data = &p.rd;
            run_icode(true, true, false, warn);
        });
        EXPECT_EQ(o.output, warn ? "Runtime warning: 1093: Line: 7: File: t.norv: Large string copy will slow program "
                                   "performance<br>\n"
                                 : "");
    }
}

TEST(Values, BinariesCopyAndCompareByBytes) {
    ni_var a{}, b{};
    // The length is passed explicitly because the first byte is zero.
    ni_var_set_b_2(&a, "\x00\x1a", 2);
    ni_var_set_b(&b, &a);
    EXPECT_NE(a.bvalue, b.bvalue);
    EXPECT_EQ(record_bytes(b.bvalue), std::string("\x00\x1a", 2));
    ni_var_set_as_empty(&a);
    ni_var_set_as_empty(&b);
}

TEST(Values, TheGuardedHeapCatchesDoubleAndForeignFrees) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports a second free itself, before the guard word is read";
#endif
    Outcome twice = capture([] {
        void* block = _ni_malloc(10);
        _ni_free(block);
        _ni_free(block);
    });
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.output, "Attempted free of already freed block");
    Outcome foreign = capture([] {
        // The pointer handed over lies 16 bytes into the array, so a guard word read just before
        // it still falls within memory the test owns.
        alignas(16) static char not_ours[32] = {};
        _ni_free(not_ours + 16);
    });
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.output, "Attempted free of non malloced block");
    void* block = _ni_malloc(24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    _ni_free(block);
}

}  // namespace
}  // namespace norvi::test
