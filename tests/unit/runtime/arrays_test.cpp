// Resizable arrays and links: element addresses, resizing through the operand stack, and
// the checks that pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "support.h"

namespace {

using norv::test::guard_word;
using norv::test::Value;

// Tests get their arrays from new_array() and size them with setsize(); the fixture keeps them in
// arrays_ and releases them, so a test frees nothing itself.
class Arrays : public ::testing::Test {
 protected:
  void SetUp() override { norv::test::start_run(); }
  void TearDown() override {
    for (var& array : arrays_) {
      auto* r = static_cast<rarray*>(array.data.pvalue);
      // An array that was never sized has no descriptor and nothing to release.
      if (r == nullptr) continue;
      // The element size is the only sign of what an array holds: elements as large as a var are
      // vars, which can own memory of their own, while numbers own none. The elements go first,
      // then their storage, and the descriptor last, because it holds the address and size that
      // the steps before it need.
      if (r->sizeof_array_element == sizeof(var)) {
        for (int_64 at = 0; at < r->total_size; at += sizeof(var)) {
          free_curr_mem_1(reinterpret_cast<var*>(r->datap + at), "");
        }
      }
      _free(r->datap);
      _free(r);
    }
  }

  // Resizes the array var through op_setsize_1 and op_setsize_2, as a resize statement does:
  // the operand stack holds the var's address, the sizes (the first size nearest the top)
  // and the number of dimensions on top.
  void setsize(var* array, std::vector<int_64> sizes, int_64 element_size) {
    // One slot of 152 bytes for the address, one for each size and one for the count. For sizes
    // {2, 3} the slots hold the address, 3, 2 and the count 2, at 0, 152, 304 and 456.
    std::vector<char> stack(152 * (sizes.size() + 2));
    char* slot = stack.data();
    std::memcpy(slot, &array, sizeof array);
    // Goes from the last size to the first, so the first ends up just below the count. The test
    // comes before the decrement, which lets the unsigned k stop at 0 without wrapping.
    for (auto k = sizes.size(); k-- > 0;) {
      slot += 152;
      std::memcpy(slot, &sizes[k], sizeof sizes[k]);
    }
    slot += 152;
    int_64 count = static_cast<int_64>(sizes.size());
    std::memcpy(slot, &count, sizeof count);
    sp = slot;
    rarray* r = nullptr;
    // The first call takes the operands off the stack, so sp must be back at the slot of the
    // address. What it leaves in r is passed on to the second call, so the two belong together in
    // this order.
    char* target = op_setsize_1(152, element_size, &r, "t");
    EXPECT_EQ(target, reinterpret_cast<char*>(array));
    EXPECT_EQ(sp, stack.data());
    op_setsize_2(target, r, 152, element_size, "t");
  }

  // An unsized array var, released with everything its elements own when the test ends.
  var* new_array() {
    var& v = arrays_.emplace_back();
    v.var_type = VAR_RESIZABLE_ARRAY;
    return &v;
  }

  static rarray* descriptor(var* v) { return static_cast<rarray*>(v->data.pvalue); }

  // A deque because adding at its end leaves earlier elements where they are; tests hold pointers
  // and references to one array while they ask for the next.
  std::deque<var> arrays_;
};

// An element's position is i0 + 2 * (i1 + 3 * i2) for the sizes {2, 3, 4}: the indexes 1, 2, 3
// give 1 + 2 * (2 + 9) = 23, the last of the 24 elements. The offsets count elements, so they are
// multiplied by 8 for bytes.
TEST_F(Arrays, FirstIndexVariesFastest) {
  var& a = *new_array();
  setsize(&a, {2, 3, 4}, 8);
  rarray* r = descriptor(&a);
  EXPECT_EQ(r->total_size, 2 * 3 * 4 * 8);
  struct Case {
    long int i0, i1, i2, offset;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 2, 0, 5}, {0, 0, 1, 6}, {1, 2, 3, 23}};
  for (const auto& c : cases) {
    char* got = nullptr;
    char* address = rarray_deref(&got, reinterpret_cast<char*>(&a), "t", 3, c.i0, c.i1, c.i2);
    EXPECT_EQ(address, r->datap + c.offset * 8);
    EXPECT_EQ(got, address);
    char* unchecked = nullptr;
    EXPECT_EQ(rarray_deref_no_debug(&unchecked, reinterpret_cast<char*>(&a), 3, c.i0, c.i1, c.i2),
              address);
    int_64 item[] = {c.i0, c.i1, c.i2};
    // The three ways to reach an element, checked, unchecked and from an array of indexes, must
    // agree on its address.
    EXPECT_EQ(rarray_norv_pos(r, item), address);
  }
  char* got = nullptr;
  var& b = *new_array();
  setsize(&b, {2, 3}, 8);
  // Position 1 + 2 * 2 = 5, times 8 bytes.
  EXPECT_EQ(rarray_deref(&got, reinterpret_cast<char*>(&b), "t", 2, 1L, 2L), descriptor(&b)->datap + 40);
}

TEST_F(Arrays, GrowingAListOfNumbersKeepsItsValues) {
  var& a = *new_array();
  setsize(&a, {3}, 8);
  for (long int i = 0; i < 3; i++) {
    char* p = nullptr;
    *reinterpret_cast<long int*>(rarray_deref(&p, reinterpret_cast<char*>(&a), "t", 1, i)) = 10 + i;
  }
  // Kept now because after the resize the descriptor points to the new storage; for the same
  // reason the values below are read through a fresh descriptor(&a)->datap.
  char* previous_storage = descriptor(&a)->datap;
  setsize(&a, {5}, 8);
  auto* values = reinterpret_cast<long int*>(descriptor(&a)->datap);
  EXPECT_EQ(std::vector<long int>(values, values + 5), (std::vector<long int>{10, 11, 12, 0, 0}));
  EXPECT_EQ(guard_word(previous_storage), 6789);
}

TEST_F(Arrays, ShrinkingAGridOfStringsKeepsTheCommonElementsWithTheirOwnRecords) {
  var& a = *new_array();
  setsize(&a, {3, 3}, sizeof(var));
  // Works out the address anew on each call, as a resize moves the storage and makes earlier
  // element pointers useless.
  auto element = [&](long int i0, long int i1) {
    char* p = nullptr;
    return reinterpret_cast<var*>(rarray_deref(&p, reinterpret_cast<char*>(&a), "t", 2, i0, i1));
  };
  for (long int i0 = 0; i0 < 3; i0++) {
    for (long int i1 = 0; i1 < 3; i1++) {
      std::string text = std::to_string(i0) + std::to_string(i1);
      if (i0 == 1) text += std::string(40, '+');  // some on the heap
      _norvsys_var_set_s(element(i0, i1), text.c_str(), "t");
    }
  }
  // The first size changes the layout: element (1, 1) moves from position 1 + 3 * 1 = 4 to 1 + 2 *
  // 1 = 3. Copying the front of the old block as it stands would put other elements there.
  setsize(&a, {2, 2}, sizeof(var));
  for (long int i0 = 0; i0 < 2; i0++) {
    for (long int i1 = 0; i1 < 2; i1++) {
      var* e = element(i0, i1);
      std::string want = std::to_string(i0) + std::to_string(i1);
      if (i0 == 1) want += std::string(40, '+');
      char text[400];
      str_u32_to_u8(text, e->data.svalue, sizeof text);
      EXPECT_EQ(text, want);
      // A short text lies inside its own var, so the pointer to it has to be set again when the
      // var moves; a plain byte copy would leave it pointing into the old storage.
      if (e->storage_type == VAR_INLINE_STORAGE) {
        EXPECT_EQ(e->data.svalue, e->short_string);
      }
    }
  }
  // growing again: new elements are empty, the kept ones survive a second move
  setsize(&a, {3, 2}, sizeof(var));
  EXPECT_EQ(element(2, 1)->var_type, VAR_EMPTY);
  char text[400];
  str_u32_to_u8(text, element(1, 1)->data.svalue, sizeof text);
  EXPECT_EQ(text, "11" + std::string(40, '+'));
}

TEST_F(Arrays, DimensionsChangeDropsTheElements) {
  var& a = *new_array();
  setsize(&a, {4}, sizeof(var));
  char* p = nullptr;
  _norvsys_var_set_s(reinterpret_cast<var*>(rarray_deref(&p, reinterpret_cast<char*>(&a), "t", 1, 0L)),
                     std::string(50, 'h').c_str(), "t");
  // Four elements before and after, but a second dimension: elements are kept only while the
  // number of dimensions stays the same.
  setsize(&a, {4, 1}, sizeof(var));
  EXPECT_EQ(reinterpret_cast<var*>(descriptor(&a)->datap)->var_type, VAR_EMPTY);
}

TEST_F(Arrays, CopyingAnItemGivesItsOwnRecord) {
  var& a = *new_array();
  var& b = *new_array();
  setsize(&a, {2}, sizeof(var));
  setsize(&b, {2}, sizeof(var));
  int_64 item[] = {1};
  auto* from = reinterpret_cast<var*>(rarray_norv_pos(descriptor(&a), item));
  _norvsys_var_set_s(from, std::string(60, 'r').c_str(), "t");
  rarray_cp_item(descriptor(&b), descriptor(&a), item, 152, "t");
  auto* to = reinterpret_cast<var*>(rarray_norv_pos(descriptor(&b), item));
  ASSERT_EQ(to->var_type, VAR_STRING);
  // The two vars must hold equal text at different addresses. With a shared one, TearDown, which
  // frees the elements of both arrays, would release it twice.
  EXPECT_NE(to->data.svalue, from->data.svalue);
  EXPECT_TRUE(str_u32_eq(to->data.svalue, from->data.svalue, "t"));
}

// The array a refused resize leaves behind, as an exit handler finds it once the run-time error
// has ended the process.
var* refused_resize_target = nullptr;

// Runs in the child process while it exits. It takes no arguments, as std::atexit requires, so the
// array reaches it through the global above, and it writes to standard error, where EXPECT_EXIT
// looks. It reads three values, so the array must have at least that many.
void report_refused_resize_target() {
  const auto* r = static_cast<const rarray*>(refused_resize_target->data.pvalue);
  const auto* values = reinterpret_cast<const long int*>(r->datap);
  std::fprintf(stderr, "kept %d dimension(s) of %ld, %d-byte elements in %ld bytes: %ld %ld %ld\n",
               r->number_of_dimensions, r->index_size[0], r->sizeof_array_element, r->total_size, values[0],
               values[1], values[2]);
}

TEST_F(Arrays, AShapeThatDoesNotFitStopsAndLeavesTheArrayAsItWas) {
  var& a = *new_array();
  setsize(&a, {3}, 8);
  for (long int i = 0; i < 3; i++) reinterpret_cast<long int*>(descriptor(&a)->datap)[i] = 10 + i;
  refused_resize_target = &a;
  // The products pass 64 bits: 2^32 * 2^32 is 2^64 and would wrap to 0, 2^21 taken three times is
  // 2^63, one more than the largest signed value, and 2^62 elements of 8 bytes make 2^65. The last
  // element size is 2^31, one more than a 32-bit int can hold.
  struct Case {
    std::vector<int_64> sizes;
    int_64 element_size;
  } cases[] = {
      {{4294967296, 4294967296}, 8},     // the dimensions' product overflows
      {{2097152, 2097152, 2097152}, 8},  // the same over three dimensions
      {{4611686018427387904}, 8},        // elements times the element size overflows
      {{2}, 2147483648},                 // an element larger than a descriptor records
  };
  for (const auto& c : cases) {
    // The handler is registered inside the child, so the test process itself does not print the
    // report. The expected text is the old shape with its values, which shows that the sizes were
    // checked before anything was changed.
    EXPECT_EXIT(
        {
          std::atexit(report_refused_resize_target);
          setsize(&a, c.sizes, c.element_size);
        },
        ::testing::ExitedWithCode(1), "kept 1 dimension\\(s\\) of 3, 8-byte elements in 24 bytes: 10 11 12");
  }
}

TEST_F(Arrays, ChecksThatPass) {
  // The check hands back the index it was given. The highest index for a size of 500 is 499, and 0
  // is the lowest.
  EXPECT_EQ(_norvsys_array_bounds_check(1, 500, 499, "t"), 499);
  EXPECT_EQ(_norvsys_array_bounds_check(2, 500, 0, "t"), 0);
  char data[16];
  // An array of its own, at another address than the literal passed below, so the check has to
  // compare the text of the two maps and not their pointers.
  char map[] = "Lo3";
  dyn_block block{data, 1, map, sizeof data};
  EXPECT_EQ(_norvsys_check_link(reinterpret_cast<char*>(&block), "Lo3", "t"), data);
  EXPECT_EQ(_norvsys_check_link_no_checks(reinterpret_cast<char*>(&block)), data);
  // A null map passes as well as an equal one.
  _norvsys_check_link_type("f", "Lo3", nullptr, "t");
  _norvsys_check_link_type("f", "Lo3", "Lo3", "t");
}

}  // namespace
