// The value record: where strings are stored, how copies share or own records, binaries,
// the character modes and record comparison.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace {

using norv::test::guard_word;
using norv::test::Value;

// Checks how a var stores its string or binary, and who owns the record after sets, copies and
// type changes. Ownership is observed from outside: by comparing data pointers, by reading the
// storage type and by looking at the guard word of a block that should have been freed. Those
// reads after release work because freed blocks stay in the heap's quarantine for a while. SetUp
// restores four-byte cells, on which the expected sizes depend.
class Values : public ::testing::Test {
 protected:
  void SetUp() override { norv::test::start_run(); }
};

TEST_F(Values, StorageFollowsRecordSize) {
  struct Case {
    std::string text;
    int storage;
  } cases[] = {
      {"", VAR_INLINE_STORAGE},
      {std::string(29, 'a'), VAR_INLINE_STORAGE},   // record of 124 bytes
      {std::string(30, 'a'), VAR_DYNAMIC_STORAGE},  // record of 128 bytes
      {std::string(31, 'a'), VAR_DYNAMIC_STORAGE},
  };
  for (const auto& c : cases) {
    Value s(c.text);
    EXPECT_EQ(s.v.var_type, VAR_STRING);
    EXPECT_EQ(s.v.storage_type, c.storage) << c.text.size();
    // The length counts the cells only, without the 8-byte header, so 29 characters give 116
    // although the record takes 124.
    EXPECT_EQ(s.bytes(), static_cast<int_64>(4 * c.text.size()));
    EXPECT_EQ(s.text(), c.text);
    if (c.storage == VAR_INLINE_STORAGE) {
      // An inline record lies inside the var itself, so its data pointer refers to the var's own
      // buffer.
      EXPECT_EQ(s.v.data.svalue, s.v.short_string);
    }
  }
}

TEST_F(Values, ShortTextAfterHeapTextMovesInlineAndFreesTheBlock) {
  Value s(std::string(200, 'x'));
  // The address is kept because the var lets go of the block in the next step.
  char* block = s.v.data.svalue;
  s.set("0123456789");
  EXPECT_EQ(s.v.storage_type, VAR_INLINE_STORAGE);
  EXPECT_EQ(s.text(), "0123456789");
  EXPECT_EQ(guard_word(block), 6789);
}

TEST_F(Values, HeapBlockIsReusedWhileLargeEnough) {
  Value s(std::string(200, 'x'));
  char* block = s.v.data.svalue;
  // 40 characters need only 168 bytes, but that is too long for inline storage, so the 808-byte
  // block stays and alloc_len keeps its old size.
  s.set(std::string(40, 'y'));
  EXPECT_EQ(s.v.data.svalue, block);
  EXPECT_EQ(s.v.alloc_len, 808);
  EXPECT_EQ(s.text(), std::string(40, 'y'));
  s.set(std::string(300, 'z'));
  EXPECT_NE(s.v.data.svalue, block);
  EXPECT_EQ(s.v.alloc_len, 1208);
  EXPECT_EQ(guard_word(block), 6789);
}

TEST_F(Values, ConstantCopiesShareTheRecordAndOwnNothing) {
  // One length would fit inline and the other would not; a constant must be shared either way.
  for (std::size_t length : {5, 100}) {
    // Room for the header and 100 four-byte cells. The vars point into this buffer instead of
    // copying it, so it has to outlive them.
    static char record[8 + 4 * 100];
    str_u8_to_u32(record, std::string(length, 'c').c_str());
    Value constant;
    _norvsys_var_set_s_u32(&constant.v, record, 1, "test");
    Value copy;
    copy_var(&copy.v, &constant.v, "test");
    EXPECT_EQ(copy.v.data.svalue, record);
    EXPECT_EQ(copy.v.storage_type, VAR_CONSTANT_STORAGE);
    // Freeing a var that merely shares a constant releases nothing: type and text remain usable.
    free_curr_mem_1(&copy.v, "test");
    EXPECT_EQ(copy.v.var_type, VAR_STRING);
    EXPECT_EQ(copy.text(), std::string(length, 'c'));
  }
  // a module initialiser's constant: built, then marked constant; copies share it
  Value literal("hello");
  _norvsys_var_set_s_as_constant(&literal.v, "test");
  Value copy;
  copy_var(&copy.v, &literal.v, "test");
  // The shared record is the inline buffer inside literal, so literal must outlive copy; being
  // declared first, it is destroyed last.
  EXPECT_EQ(copy.v.data.svalue, literal.v.short_string);
}

TEST_F(Values, CopiesOfOwnedStringsGetTheirOwnRecord) {
  for (std::size_t length : {5, 100}) {
    Value a(std::string(length, 'a'));
    Value b;
    copy_var(&b.v, &a.v, "test");
    EXPECT_NE(b.v.data.svalue, a.v.data.svalue);
    if (length < 30) {
      EXPECT_EQ(b.v.data.svalue, b.v.short_string);
    }
    // Changing the source would show through in b if the two shared a record; for the long text it
    // also releases the block a owned.
    a.set("changed");
    EXPECT_EQ(b.text(), std::string(length, 'a'));
  }
}

TEST_F(Values, CopyOntoItselfChangesNothing) {
  for (std::size_t length : {5, 100}) {
    Value s(std::string(length, 's'));
    // The snapshot holds the inline text or the heap pointer, so any change of storage shows up. A
    // copy that released its destination first would destroy its own source.
    var before = s.v;
    copy_var(&s.v, &s.v, "test");
    EXPECT_EQ(std::memcmp(&before, &s.v, sizeof before), 0);
    EXPECT_EQ(s.text(), std::string(length, 's'));
  }
}

TEST_F(Values, BinariesAreCopiedDeeply) {
  Value a, b, none, copy_of_none;
  var_set_b_2(&a.v, "\x00\x01\x02", 3, "test");
  var_set_b(&b.v, &a.v, "test");
  ASSERT_EQ(b.v.var_type, VAR_BINARY);
  EXPECT_NE(b.v.data.bvalue, a.v.data.bvalue);
  // The 11 bytes are the 8-byte header plus the 3 data bytes.
  EXPECT_EQ(std::memcmp(b.v.data.bvalue, a.v.data.bvalue, 11), 0);

  var_clear_b(&none.v, "test");
  copy_var(&copy_of_none.v, &none.v, "test");
  EXPECT_EQ(copy_of_none.v.var_type, VAR_BINARY);
  // A cleared binary has no record, and its copy must keep the null pointer while still being a
  // binary.
  EXPECT_EQ(copy_of_none.v.data.bvalue, nullptr);

  // a string var taking a binary releases its heap record
  Value s(std::string(100, 'q'));
  char* block = s.v.data.svalue;
  copy_var(&s.v, &a.v, "test");
  EXPECT_EQ(s.v.var_type, VAR_BINARY);
  EXPECT_EQ(guard_word(block), 6789);
}

// In ASCII-only mode the UTF-8 bytes are stored as they come, so the accented three-letter text
// takes 5 bytes; with cells it takes 3 * 4 = 12, and a four-byte character fills one cell exactly.
TEST_F(Values, CharacterCellsAndAsciiOnlyRecords) {
  struct Case {
    bool ascii_only;
    std::string text;
    int_64 bytes;
  } cases[] = {
      {false, "abc", 12},
      {true, "abc", 3},
      {false, "\xC3\xA9t\xC3\xA9", 12},
      {true, "\xC3\xA9t\xC3\xA9", 5},
      {false, "\xE2\x82\xAC\xF0\x9F\x98\x80", 8},
  };
  for (const auto& c : cases) {
    norv::test::start_run(c.ascii_only);
    Value s(c.text);
    EXPECT_EQ(str_u32_length(s.v.data.svalue), c.bytes) << c.text;
    EXPECT_EQ(s.text(), c.text);
  }
  norv::test::start_run(false);
  Value e("\xC3\xA9");
  // Skips the header to show that a cell holds the character's UTF-8 bytes padded with zeros, not
  // its code point.
  EXPECT_EQ(std::string(e.v.data.svalue + 8, 4), std::string("\xC3\xA9\0\0", 4));
}

TEST_F(Values, RecordComparison) {
  struct Case {
    std::string a, b;
    int order;
  } cases[] = {
      {"ab", "abc", -1}, {"abc", "ab", 1}, {"abc", "abc", 0}, {"", "", 0},
      {"b", "abc", 1},   {"a", "\xC3\xA9", -1},
  };
  for (const auto& c : cases) {
    Value a(c.a), b(c.b);
    int order = str_u32_cmp(a.v.data.svalue, b.v.data.svalue, "test");
    // Only the sign of the result is specified, so it is reduced to -1, 0 or 1. In the row with
    // the accented letter, the byte C3 must compare as unsigned to sort after "a".
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " " << c.b;
    EXPECT_EQ(str_u32_eq(a.v.data.svalue, b.v.data.svalue, "test"), c.order == 0);
  }
}

TEST_F(Values, NullStringsCompareEqualToTheirTextsInEitherMode) {
  for (bool ascii_only : {false, true}) {
    norv::test::start_run(ascii_only);
    // Must follow start_run, since the record is built in the current mode: 40 bytes of text with
    // cells, 10 without.
    str_u8_to_u32(u32_null_date, "0000-00-00");
    Value text("0000-00-00");
    EXPECT_TRUE(str_u32_eq(u32_null_date, text.v.data.svalue, "test"));
  }
}

TEST_F(Values, Utf8OutputFitsABufferOfRecordBytesPlusOne) {
  Value s("abc");
  // The three cells take 12 bytes, plus one for the terminator; the conversion must accept that
  // size even though the UTF-8 text is shorter.
  char out[13];
  str_u32_to_u8(out, s.v.data.svalue, sizeof out);
  EXPECT_STREQ(out, "abc");
}

TEST_F(Values, PointersAndTypes) {
  Value s(std::string(100, 'p'));
  char* block = s.v.data.svalue;
  int target = 0;
  // Taking a pointer makes the var give up its string, so the heap block has to be released here.
  var_set_p(&s.v, &target, "test");
  EXPECT_EQ(get_var_type(&s.v), VAR_POINTER);
  EXPECT_EQ(s.v.data.pvalue, &target);
  EXPECT_EQ(guard_word(block), 6789);
  EXPECT_TRUE(isset(&s.v));
  set_var_type(&s.v, VAR_EMPTY);
  EXPECT_FALSE(isset(&s.v));
}

}  // namespace
