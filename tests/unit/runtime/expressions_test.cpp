// Expression helpers: decimal arithmetic, implicit conversions, conversions to text, string
// joining and appending.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "support.h"

namespace {

using norv::test::guard_word;
using norv::test::Value;

// Runs the runtime's expression helpers on fixed inputs and compares what they give with expected
// values. Numeric helpers return their result, while text helpers write it into a var owned by a
// Value, which is then read back as UTF-8. The character mode is global state that two of the
// tests switch, so SetUp restores four-byte cells before each test. Expectations about storage
// rest on the record layout in that mode: an 8-byte header followed by 4 bytes per character.
class Expressions : public ::testing::Test {
 protected:
  void SetUp() override { norv::test::start_run(); }
};

TEST_F(Expressions, DecimalArithmeticRoundsToNearestTieUp) {
  struct Case {
    const char* what;
    long int got, want;
  } cases[] = {
      {"div 100/300", _norvsys_decimal_div(100, 300, "t"), 33},
      {"div 200/300", _norvsys_decimal_div(200, 300, "t"), 67},
      {"div -200/300", _norvsys_decimal_div(-200, 300, "t"), -67},
      {"div 200/-300", _norvsys_decimal_div(200, -300, "t"), -67},
      {"div -100/300", _norvsys_decimal_div(-100, 300, "t"), -33},
      {"div 700/200", _norvsys_decimal_div(700, 200, "t"), 350},
      {"mult 125*50", _norvsys_decimal_mult(125, 50), 63},
      {"mult -125*50", _norvsys_decimal_mult(-125, 50), -62},
      {"mult 125*-50", _norvsys_decimal_mult(125, -50), -62},
      {"mult -51*133", _norvsys_decimal_mult(-51, 133), -68},
      {"mult -3*20", _norvsys_decimal_mult(-3, 20), -1},
      {"mult -1*50", _norvsys_decimal_mult(-1, 50), 0},
      {"div -53/200", _norvsys_decimal_div(-53, 200, "t"), -26},
      {"div 53/-200", _norvsys_decimal_div(53, -200, "t"), -26},
      {"div -1/-200", _norvsys_decimal_div(-1, -200, "t"), 1},
      {"div -1/300", _norvsys_decimal_div(-1, 300, "t"), 0},
      {"div -2/300", _norvsys_decimal_div(-2, 300, "t"), -1},
      {"mult 150*200", _norvsys_decimal_mult(150, 200), 300},
      {"mult 1*1", _norvsys_decimal_mult(1, 1), 0},
      {"pow 200^300", _norvsys_decimal_pow(200, 300, "t"), 800},
      {"pow 150^200", _norvsys_decimal_pow(150, 200, "t"), 225},
      {"pow 1000^-100", _norvsys_decimal_pow(1000, -100, "t"), 10},
      {"int pow 2^10", _norvsys_int_pow(2, 10, "t"), 1024},
      {"int pow 2^-1", _norvsys_int_pow(2, -1, "t"), 0},
      {"int pow -3^3", _norvsys_int_pow(-3, 3, "t"), -27},
  };
  // The helpers have already run while the table was being initialised; this loop only compares,
  // so one wrong row does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Going from floating point to decimal drops digits past the hundredths, so 0.296 gives 29, yet it
// must absorb binary representation error: 0.29 * 100 comes out just below 29 in a double, and a
// plain cast would give 28. Going from decimal to int truncates towards zero, so -1.99 becomes -1.
TEST_F(Expressions, ImplicitNumericConversions) {
  struct Case {
    const char* what;
    long int got, want;
  } cases[] = {
      {"double 2.675", _norvsys_conv_double_to_decimal(2.675), 267},
      {"double -2.675", _norvsys_conv_double_to_decimal(-2.675), -267},
      {"double 0.29", _norvsys_conv_double_to_decimal(0.29), 29},
      {"double -0.29", _norvsys_conv_double_to_decimal(-0.29), -29},
      {"double 0.296", _norvsys_conv_double_to_decimal(0.296), 29},
      {"double 1.005", _norvsys_conv_double_to_decimal(1.005), 100},
      {"double 0", _norvsys_conv_double_to_decimal(0.0), 0},
      {"long double 2.675", _norvsys_conv_long_double_to_decimal(2.675L), 267},
      {"long double -0.29", _norvsys_conv_long_double_to_decimal(-0.29L), -29},
      {"int 7", _norvsys_conv_int_to_decimal(7), 700},
      {"int -7", _norvsys_conv_int_to_decimal(-7), -700},
      {"decimal -199", _norvsys_conv_decimal_to_int(-199), -1},
      {"decimal 199", _norvsys_conv_decimal_to_int(199), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Since -0.05 has no exact binary form, this comparison allows a few units in the last place;
  // 2.5 below is exact and can be compared with plain equality.
  EXPECT_DOUBLE_EQ(_norvsys_conv_decimal_to_double(-5), -0.05);
  EXPECT_EQ(_norvsys_conv_decimal_to_long_double(250), 2.5L);
}

// Quotients are cut towards zero as in C++, so -7 / 2 is -3 and not -4. Each integer width has its
// own helper and is checked on its own.
TEST_F(Expressions, IntegerDivisionTruncatesAndNeverTraps) {
  EXPECT_EQ(_norvsys_div_check_0_int(-7, 2, "t"), -3);
  EXPECT_EQ(_norvsys_div_check_0_medium_int(7, -2, "t"), -3);
  EXPECT_EQ(_norvsys_div_check_0_short_int(-9, 4, "t"), -2);
  EXPECT_EQ(_norvsys_div_check_0_byte(100, 7, "t"), 14);
  // the most negative value divided by -1 wraps instead of stopping the program
  EXPECT_EQ(_norvsys_div_check_0_int(std::numeric_limits<long>::min(), -1, "t"),
            std::numeric_limits<long>::min());
  // The positive counterpart of the smallest int does not fit in an int, so the plain C++ division
  // would be undefined and traps on common processors.
  EXPECT_EQ(_norvsys_div_check_0_medium_int(std::numeric_limits<int>::min(), -1, "t"),
            std::numeric_limits<int>::min());
  EXPECT_EQ(_norvsys_div_check_0_double(1.0, 4.0, "t"), 0.25);
  // NaN is unequal to everything, itself included, so the result has to be tested with isnan. A
  // NaN divisor is not zero and must pass the zero check.
  EXPECT_TRUE(std::isnan(_norvsys_div_check_0_double(NAN, NAN, "t")));
}

// Covers the extremes of each integer width, where negating the value before printing would
// overflow, and floating values whose trailing zeros must go. The huge decimal is 2^53 + 1, which
// a double cannot hold, so its last digit survives only if the text is made with integer
// arithmetic.
TEST_F(Expressions, ConversionsToText) {
  struct Case {
    const char* what;
    // The helpers take different argument types; wrapping each call in a lambda that receives only
    // the destination lets one table hold them all.
    std::function<void(char*)> convert;
    std::string want;
  };
  Case cases[] = {
      {"int", [](char* s) { _norvsys_conv_int_to_string(s, -1234567890123L); }, "-1234567890123"},
      {"medium int", [](char* s) { _norvsys_conv_medium_int_to_string(s, -42); }, "-42"},
      {"short int", [](char* s) { _norvsys_conv_short_int_to_string(s, 32767); }, "32767"},
      {"int 0", [](char* s) { _norvsys_conv_int_to_string(s, 0); }, "0"},
      {"int 10", [](char* s) { _norvsys_conv_int_to_string(s, 10); }, "10"},
      {"int -9", [](char* s) { _norvsys_conv_int_to_string(s, -9); }, "-9"},
      {"int largest", [](char* s) { _norvsys_conv_int_to_string(s, LONG_MAX); }, "9223372036854775807"},
      {"int smallest", [](char* s) { _norvsys_conv_int_to_string(s, LONG_MIN); }, "-9223372036854775808"},
      {"medium int smallest", [](char* s) { _norvsys_conv_medium_int_to_string(s, INT_MIN); }, "-2147483648"},
      {"short int smallest", [](char* s) { _norvsys_conv_short_int_to_string(s, -32768); }, "-32768"},
      {"byte", [](char* s) { _norvsys_conv_byte_to_string(s, 65); }, "A"},
      {"decimal -5", [](char* s) { _norvsys_conv_decimal_to_string(s, -5); }, "-0.05"},
      {"decimal 12345", [](char* s) { _norvsys_conv_decimal_to_string(s, 12345); }, "123.45"},
      {"decimal 0", [](char* s) { _norvsys_conv_decimal_to_string(s, 0); }, "0.00"},
      {"decimal -100", [](char* s) { _norvsys_conv_decimal_to_string(s, -100); }, "-1.00"},
      {"decimal huge", [](char* s) { _norvsys_conv_decimal_to_string(s, 9007199254740993L); },
       "90071992547409.93"},
      {"float 2.5", [](char* s) { _norvsys_conv_float_to_string(s, 2.5f); }, "2.5"},
      {"float 0.1", [](char* s) { _norvsys_conv_float_to_string(s, 0.1f); }, "0.1"},
      {"double 0.1", [](char* s) { _norvsys_conv_double_to_string(s, 0.1); }, "0.1"},
      {"double 100", [](char* s) { _norvsys_conv_double_to_string(s, 100.0); }, "100"},
      {"double -0", [](char* s) { _norvsys_conv_double_to_string(s, -0.0); }, "-0"},
      {"double 1/3", [](char* s) { _norvsys_conv_double_to_string(s, 1.0 / 3); }, "0.3333333333333"},
      {"long double 2.5", [](char* s) { _norvsys_conv_long_double_to_string(s, 2.5L); }, "2.5"},
      {"long double 1/3", [](char* s) { _norvsys_conv_long_double_to_string(s, 1.0L / 3); },
       "0.333333333333333333"},
      {"bool 2", [](char* s) { _norvsys_conv_bool_to_string(s, 2); }, "true"},
      {"bool 0", [](char* s) { _norvsys_conv_bool_to_string(s, 0); }, "false"},
  };
  for (const auto& c : cases) {
    // A fresh zeroed var for each row keeps one conversion's result from being mistaken for the
    // next one's.
    Value out;
    c.convert(out.raw());
    EXPECT_EQ(out.text(), c.want) << c.what;
  }
  // the text is never cut: a double of 1e300 has 301 integer digits
  Value huge;
  _norvsys_conv_double_to_string(huge.raw(), 1e300);
  EXPECT_EQ(huge.text().size(), 301u);
  // The digits after the leading 1 and its zeros are those of the double nearest to 1e300, so they
  // show that the exact stored value is printed.
  EXPECT_EQ(huge.text().substr(0, 20), "10000000000000000525");
  Value link;
  // The address is made up and must not be read through; the text comes from the pointer's value
  // alone.
  _norvsys_conv_link_to_string(link.raw(), reinterpret_cast<char*>(0x1234));
  EXPECT_EQ(link.text(), "{link to 0x1234}");
}

// Number texts are written as cells of the run's character mode, over whatever the var held
// (here a heap string, released for the short text), the same record a UTF-8 text gives.
TEST_F(Expressions, NumberTextInBothCharacterModes) {
  struct Case {
    const char* what;
    std::function<void(char*)> convert;
    std::string want;
  } cases[] = {
      {"int", [](char* s) { _norvsys_conv_int_to_string(s, LONG_MIN); }, "-9223372036854775808"},
      {"double", [](char* s) { _norvsys_conv_double_to_string(s, -2.5); }, "-2.5"},
      {"bool", [](char* s) { _norvsys_conv_bool_to_string(s, 1); }, "true"},
  };
  for (bool ascii_only : {false, true}) {
    // The mode has to be set before any Value is built, because it decides how many bytes each
    // character takes in the record.
    norv::test::start_run(ascii_only);
    for (const auto& c : cases) {
      // 300 characters need 1208 bytes with four-byte cells and 308 with single bytes, so the var
      // starts on the heap in both modes.
      Value v(std::string(300, 'x'));
      ASSERT_EQ(v.v.storage_type, VAR_DYNAMIC_STORAGE);
      c.convert(v.raw());
      EXPECT_EQ(v.text(), c.want) << c.what << ascii_only;
      EXPECT_EQ(v.v.storage_type, VAR_INLINE_STORAGE) << c.what << ascii_only;
      Value same(c.want);
      // Equal lengths are required first, as the comparison below reads that many bytes from both
      // records.
      ASSERT_EQ(v.bytes(), same.bytes()) << c.what << ascii_only;
      // Adding 8 takes in the record header, so header and cells must both match: for "-2.5" that
      // is 8 + 16 = 24 bytes with four-byte cells.
      EXPECT_EQ(std::memcmp(v.v.data.svalue, same.v.data.svalue, static_cast<std::size_t>(v.bytes()) + 8), 0)
          << c.what << ascii_only;
    }
  }
}

// Bytes become uppercase hex digits without leading zeros, so 0A 0B reads "A0B": the first zero
// goes, the inner one stays. When no digit is left the text is "0", not an empty string.
TEST_F(Expressions, BinaryToText) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {std::string("\x00\x0A", 2), "A"},
      {"\x0A\x0B", "A0B"},
      {"", "0"},
      {std::string("\x00\x00", 2), "0"},
      {"\xFF\x10", "FF10"},
  };
  for (const auto& c : cases) {
    Value bin, out;
    // The length is passed explicitly because the bytes may contain zeros, which would end a C
    // string early.
    var_set_b_2(&bin.v, c.bytes.data(), static_cast<int>(c.bytes.size()), "t");
    _norvsys_conv_binary_to_string(out.raw(), bin.raw());
    EXPECT_EQ(out.text(), c.want);
  }
  Value none, out;
  // A binary that was cleared rather than given zero bytes must also read as "0".
  var_clear_b(&none.v, "t");
  _norvsys_conv_binary_to_string(out.raw(), none.raw());
  EXPECT_EQ(out.text(), "0");
}

// Zeros are removed only after a decimal point, and the point goes too when nothing follows it:
// "3.0000000000000" becomes "3" while "100" keeps its zeros. The sign of a negative zero is kept.
TEST_F(Expressions, TrimTrailingZeros) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"2.5000000000000", "2.5"}, {"3.0000000000000", "3"}, {"-0.0000000000000", "-0"},
      {"100", "100"},             {"1.05", "1.05"},         {"nan", "nan"},
  };
  // Each row is copied because the function edits the text in place.
  for (auto c : cases) {
    trim_trailing_zeros(c.in.data());
    // The trim shortens the text by moving its terminator, but the std::string still has its old
    // size, so the two are compared as C strings.
    EXPECT_STREQ(c.in.c_str(), c.want.c_str());
  }
}

TEST_F(Expressions, ConcatenationMayNameItsResultAmongItsItems) {
  Value ab("ab"), empty(""), cd("cd"), out;
  str_concat(out.raw(), "t", 3, &ab.v, &empty.v, &cd.v);
  EXPECT_EQ(out.text(), "abcd");
  Value x("x");
  // The result is also both items, so its old text must be read in full before it is overwritten.
  str_concat(x.raw(), "t", 2, &x.v, &x.v);
  EXPECT_EQ(x.text(), "xx");
  // the result's previous heap record is reused while large enough, else released
  Value result(std::string(200, 'r'));
  char* block = result.v.data.svalue;
  Value long_item(std::string(60, 'l'));
  // The 62 characters need 8 + 4 * 62 = 256 bytes, which fit in the 808-byte block left by the
  // 200-character text.
  str_concat(result.raw(), "t", 2, &long_item.v, &ab.v);
  EXPECT_EQ(result.v.data.svalue, block);
  EXPECT_EQ(result.text(), std::string(60, 'l') + "ab");
  str_concat(result.raw(), "t", 2, &ab.v, &cd.v);
  EXPECT_EQ(result.v.storage_type, VAR_INLINE_STORAGE);
  // The released block can still be inspected because freed blocks wait in the heap's quarantine;
  // 6789 is the guard word of a freed block, 5678 that of a live one.
  EXPECT_EQ(guard_word(block), 6789);
  EXPECT_EQ(result.text(), "abcd");
  Value was_binary;
  // The destination starts as a binary, so concatenation must also change its type, not just its
  // contents.
  var_set_b_2(&was_binary.v, "bits", 4, "t");
  str_concat(was_binary.raw(), "t", 1, &cd.v);
  EXPECT_EQ(was_binary.v.var_type, VAR_STRING);
  EXPECT_EQ(was_binary.text(), "cd");
  Value big(std::string(20000, 'b'));  // a temporary past the stack limit
  // By now x holds "xx", so the result has 40002 characters, and big is read twice while also
  // being the destination.
  str_concat_no_debug(big.raw(), 3, &big.v, &big.v, &x.v);
  EXPECT_EQ(big.text(), std::string(40000, 'b') + "xx");
}

TEST_F(Expressions, AppendingStaysInlineUpTo128Bytes) {
  Value s(std::string(29, 'a')), one("b");
  // The 29 characters take 124 bytes and the thirtieth brings the record to exactly 128, which an
  // append still keeps inline. Setting a 30-character text directly puts it on the heap instead,
  // so the two limits differ by one character.
  _norvsys_str_append(s.raw(), one.raw(), "t");
  EXPECT_EQ(s.v.storage_type, VAR_INLINE_STORAGE);
  EXPECT_EQ(s.bytes() + 8, 128);  // the whole record
  // The next character would make the record 132 bytes, so it moves to the heap and the inline
  // text must be carried along.
  _norvsys_str_append(s.raw(), one.raw(), "t");
  EXPECT_EQ(s.v.storage_type, VAR_DYNAMIC_STORAGE);
  EXPECT_EQ(s.text(), std::string(29, 'a') + "bb");
}

TEST_F(Expressions, AppendingNeverWritesIntoAConstant) {
  Value constant("const");
  _norvsys_var_set_s_as_constant(&constant.v, "t");
  Value shared, tail("!");
  // The copy points at the constant's own record, so appending in place would change the constant
  // and every other var sharing it.
  copy_var(&shared.v, &constant.v, "t");
  _norvsys_str_append(shared.raw(), tail.raw(), "t");
  EXPECT_EQ(shared.text(), "const!");
  EXPECT_EQ(shared.v.storage_type, VAR_INLINE_STORAGE);
  EXPECT_EQ(constant.text(), "const");
  // a long result goes to the heap, the constant still untouched
  Value long_tail(std::string(40, '.')), shared_again;
  copy_var(&shared_again.v, &constant.v, "t");
  // The 45 characters need 188 bytes, so this append goes from a shared record straight to an
  // owned heap block, skipping inline storage.
  _norvsys_str_append(shared_again.raw(), long_tail.raw(), "t");
  EXPECT_EQ(shared_again.v.storage_type, VAR_DYNAMIC_STORAGE);
  EXPECT_EQ(shared_again.text(), "const" + std::string(40, '.'));
  EXPECT_EQ(constant.text(), "const");
}

TEST_F(Expressions, AppendingToItselfAndGrowingOnTheHeap) {
  Value s("ab");
  // Source and destination are the same var: the length to append must be fixed before the
  // record's own length changes.
  _norvsys_str_append(s.raw(), s.raw(), "t");
  EXPECT_EQ(s.text(), "abab");
  Value piece("0123456789");
  std::string want = "abab";
  for (int i = 0; i < 200; i++) {
    _norvsys_str_append(s.raw(), piece.raw(), "t");
    want += "0123456789";
  }
  EXPECT_EQ(s.text(), want);
  // The allocated length counts the 8-byte header as well as the text, and growth may leave spare
  // room, so only a lower bound is checked.
  EXPECT_GE(s.v.alloc_len, s.bytes() + 8);
  // A heap string appended to itself, small and large, as its own block grows.
  for (int i = 0; i < 6; i++) {
    // The text doubles each time, from 2004 to 128256 characters. When the block has to grow, the
    // source moves with it, and a source pointer taken beforehand would refer to the old block.
    _norvsys_str_append(s.raw(), s.raw(), "t");
    want += want;
    ASSERT_EQ(s.text(), want) << i;
  }
}

// With four-byte cells, a text containing a non-ASCII character has those characters replaced by
// the hex of their UTF-8 bytes; spaces then become "20" and a leading digit gets a "v" in front. A
// purely ASCII text such as "a b" stays as it is, and in ASCII-only mode so do the others.
TEST_F(Expressions, LatinTextForIdentifiers) {
  struct Case {
    bool ascii_only;
    std::string in, want;
  } cases[] = {
      {false, "\xC3\xA9t\xC3\xA9", "C3A9tC3A9"},
      {false, "1\xC3\xA9", "v1C3A9"},
      {false, "a b", "a b"},
      {false, "a \xC3\xA9", "a20C3A9"},
      {true, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    norv::test::start_run(c.ascii_only);
    Value in(c.in), out;
    _norv_conv_to_latin_text(out.raw(), in.raw(), const_cast<char*>("t"));
    EXPECT_EQ(out.text(), c.want) << c.in;
  }
}

TEST_F(Expressions, SmallHelpers) {
  // Operands count as truth values: 3 and -1 are both true and give 0, where a bitwise xor would
  // not.
  EXPECT_EQ(_norvsys_xor(3, 0), 1);
  EXPECT_EQ(_norvsys_xor(3, -1), 0);
  EXPECT_EQ(_norvsys_xor(0, 0), 0);
  EXPECT_EQ(dec_to_hex_1_nibble2(9), '9');
  EXPECT_EQ(dec_to_hex_1_nibble2(10), 'A');
  EXPECT_EQ(dec_to_hex_1_nibble2(15), 'F');
  // Only 0 to 15 have a digit; 16 gives the zero byte, not a character.
  EXPECT_EQ(dec_to_hex_1_nibble2(16), 0);
  long double ld = 0;
  EXPECT_EQ(*_norvsys_set_register_ld(&ld, 1.5L), 1.5L);
  Value a("reg"), reg;
  // The helper returns its destination, so a call can itself be used as an operand in a larger
  // expression.
  EXPECT_EQ(_norvsys_set_register_s(reg.raw(), a.raw(), "t"), reg.raw());
  EXPECT_EQ(reg.text(), "reg");
}

}  // namespace
