// The guarded heap: alignment, zero filling and the guard word's life cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "records.h"
#include "support.h"

namespace {

using norv::test::guard_word;

TEST(Heap, BlocksAreAlignedGuardedAndOptionallyZeroed) {
  for (int_64 size : {0, 1, 15, 16, 17, 152, 4096, 1 << 20}) {
    auto* block = static_cast<unsigned char*>(_malloc_initialised(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    EXPECT_EQ(guard_word(block), 5678);
    bool zero = true;
    for (int_64 i = 0; i < size; i++) zero = zero && block[i] == 0;
    EXPECT_TRUE(zero) << size;
    _free(block);
    EXPECT_EQ(guard_word(block), 6789);  // still readable: the block waits in quarantine
  }
}

TEST(Heap, GrownBlocksKeepTheirBytesAndGuard) {
  struct Case {
    int_64 from, to;
  } cases[] = {{40, 30}, {40, 200}, {200, 5000}, {5000, 1 << 20}, {1 << 20, 3 << 20}};
  for (const auto& c : cases) {
    auto* block = static_cast<unsigned char*>(_malloc(c.from));
    for (int_64 i = 0; i < c.from; i++) block[i] = static_cast<unsigned char>(i * 7);
    auto* grown = static_cast<unsigned char*>(norv::rt::grow_block(block, c.to));
    if (c.to <= c.from) {
      EXPECT_EQ(grown, block) << c.from;
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown) % 16, 0u) << c.to;
    EXPECT_EQ(guard_word(grown), 5678) << c.to;
    bool same = true;
    for (int_64 i = 0; i < c.from && i < c.to; i++) same = same && grown[i] == static_cast<unsigned char>(i * 7);
    EXPECT_TRUE(same) << c.from << " -> " << c.to;
    std::memset(grown, 1, static_cast<std::size_t>(c.to > c.from ? c.to : c.from));
    _free(grown);
  }
}

TEST(Heap, ManyReleasesPassThroughTheQuarantine) {
  // more blocks and bytes than the quarantine holds; the sanitizer build checks the releases
  for (int i = 0; i < 2000; i++) _free(_malloc(4096 + i));
  _free(nullptr);
}

TEST(Heap, SmallBlocksOutOfTheQuarantineKeepTheirGuardAndComeBackCleared) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer builds take every block from the C library";
#endif
  auto* first = static_cast<unsigned char*>(_malloc(40));
  std::memset(first, 0xab, 40);
  _free(first);
  for (int i = 0; i < 300; i++) _free(_malloc(200));  // pushes `first` out of the quarantine
  EXPECT_EQ(guard_word(first), 6789);
  EXPECT_EXIT(_free(first), ::testing::ExitedWithCode(1), "");  // a second free is still caught
  auto* again = static_cast<unsigned char*>(_malloc_initialised(40));
  ASSERT_EQ(again, first);  // the newest released block of its size comes back first
  EXPECT_EQ(guard_word(again), 5678);
  bool zero = true;
  for (int i = 0; i < 40; i++) zero = zero && again[i] == 0;
  EXPECT_TRUE(zero);
  _free(again);
}

TEST(Heap, TextsBeyondTheStackLimitUseHeapTemporaries) {
  norv::test::start_run();
  std::string text(30000, 'h');  // a temporary record of 120008 bytes
  norv::test::Value v(text);
  EXPECT_EQ(v.text(), text);
  EXPECT_EQ(v.v.alloc_len, 120008);
}

}  // namespace
