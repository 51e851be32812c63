// The guarded heap: alignment, zero filling and the guard word's life cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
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
    auto* grown = static_cast<unsigned char*>(norv::rt::grow_block(block, c.to, ""));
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

TEST(Heap, NewObjectsAreLiveLinksToZeroedGuardedBlocksThatOutliveTheirRelease) {
  static const char kMap[] = "O<AO<>>";
  // Link blocks are never released; kept reachable, as generated code keeps freed ones.
  static dyn_block* links[10];
  int made = 0;
  for (int_64 size : {0, 24, 100, 240, 4096}) {
    // Twice: the second object of a size takes the block the first one gave back.
    for (int round = 0; round < 2; round++) {
      auto* link = reinterpret_cast<dyn_block*>(_norvsys_new_object(size, kMap));
      links[made++] = link;
      EXPECT_EQ(link->status, 1);
      EXPECT_EQ(link->type_map, kMap);
      EXPECT_EQ(link->block_size, size);
      auto* data = reinterpret_cast<unsigned char*>(link->data_ptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u) << size;
      EXPECT_EQ(guard_word(data), 5678) << size;
      bool zero = true;
      for (int_64 i = 0; i < size; i++) zero = zero && data[i] == 0;
      EXPECT_TRUE(zero) << size << " round " << round;
      // What the generated `free` does; the link block stays and keeps what it says.
      std::memset(data, 0xab, static_cast<std::size_t>(size));
      link->status = 2;
      _free(data);
      link->data_ptr = nullptr;
      for (int i = 0; i < 300; i++) _free(_malloc(200));  // pushes the object's block out of the quarantine
      // A block of the object's size now comes from where the object was; filling it must
      // leave the link block alone.
      void* reused = _malloc(size);
      std::memset(reused, 0xcd, static_cast<std::size_t>(size > 0 ? size : 1));
      EXPECT_EQ(link->status, 2) << size;
      EXPECT_EQ(link->data_ptr, nullptr) << size;
      EXPECT_EQ(link->type_map, kMap) << size;
      EXPECT_EQ(link->block_size, size) << size;
      _free(reused);
    }
  }
  // A freed object's link block is never handed out again.
  std::set<dyn_block*> distinct(links, links + made);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(made));
}

TEST(Heap, TextsBeyondTheStackLimitUseHeapTemporaries) {
  norv::test::start_run();
  std::string text(30000, 'h');  // a temporary record of 120008 bytes
  norv::test::Value v(text);
  EXPECT_EQ(v.text(), text);
  EXPECT_EQ(v.v.alloc_len, 120008);
}

}  // namespace
