/*
 * Exercises the dynamic array of fixed-size elements on the heap and inside an arena, running the
 * same parameterised tests on both. The fixture creates an array before each test and destroys it
 * afterwards, and tests reach into its capacity, upper bound and buffer to check growth and
 * trimming. One test replays random operations on a std::vector and compares the two; another
 * makes allocations fail and checks that the old contents and size survive. Argument checks that
 * need no fixture come last.
 */
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/kit.h"
#include "portrix/memory.h"
#include "support/allocation_failure.h"

namespace {

using Element = std::array<uint32_t, 3>;

// The parameter picks the memory: true for an arena, false for the heap.
class DynamicArray : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // For the heap variant memory_ stays null, which selects the heap. The arena's storage is a
    // member, so it outlives the array destroyed in TearDown.
    if (GetParam()) memory_ = MMemMgrCreate(reinterpret_cast<MUInt8*>(arena_.data()), kArenaBytes);
    ASSERT_EQ(KDK_DArrayCreate(sizeof(Element), memory_, &array_), MOK);
  }
  void TearDown() override { EXPECT_EQ(KDK_DArrayDestroy(array_), MOK); }

  // Copies the elements out through the public calls, so the result stays valid when the array
  // changes later.
  std::vector<Element> Contents() const {
    std::vector<Element> out;
    MInt32 count = 0;
    KDK_DArrayGetCount(array_, &count);
    for (MInt32 i = 0; i < count; ++i) {
      void* at = nullptr;
      KDK_DArrayGetAt(array_, i, &at);
      out.push_back(*static_cast<Element*>(at));
    }
    return out;
  }

  static constexpr int32_t kArenaBytes = 1 << 20;
  std::vector<uint32_t> arena_ = std::vector<uint32_t>(kArenaBytes / 4);
  MMEM_HANDLE memory_ = nullptr;
  KDK_DARRAY* array_ = nullptr;
};

TEST_P(DynamicArray, GrowsInBands) {
  // Each count is the first that overflows the capacity before it. Capacity rises by 32 up to 96
  // and by 320 after that: 96 + 320 = 416, and 416 + 320 = 736.
  const int expected[][2] = {{1, 32}, {33, 64}, {65, 96}, {97, 416}, {417, 736}};
  int added = 0;
  for (const auto& [count, capacity] : expected) {
    for (; added < count; ++added) {
      const Element e = {static_cast<uint32_t>(added), 0, 0};
      // Neither a valid index nor the -1 of a failed add, so a call that leaves it unset is
      // noticed.
      MInt32 index = -2;
      ASSERT_EQ(KDK_DArrayAdd(array_, &e, &index), MOK);
      ASSERT_EQ(index, added);
    }
    EXPECT_EQ(array_->capacity, capacity) << count;
  }
  EXPECT_EQ(KDK_DArrayFreeExtra(array_), MOK);
  // Trimming keeps a little room: 417 elements leave 424 places, the next multiple of 8.
  EXPECT_EQ(array_->capacity, 424);
  EXPECT_EQ(KDK_DArraySetSize(array_, 100), MERR_INVALID_PARAM);  // would lose elements
  // Removing the elements keeps the buffer for reuse. Only the FreeExtra call that follows, on the
  // empty array, releases it.
  EXPECT_EQ(KDK_DArrayRemoveAt(array_, 0, added), MOK);
  EXPECT_EQ(array_->upper_bound, -1);
  EXPECT_NE(array_->buffer, nullptr);
  EXPECT_EQ(KDK_DArrayFreeExtra(array_), MOK);
  EXPECT_EQ(array_->buffer, nullptr);
  EXPECT_EQ(array_->capacity, 0);
}

TEST_P(DynamicArray, InsertMoveSwapFind) {
  for (uint32_t v : {10u, 20u, 30u}) {
    const Element e = {v, 0, 0};
    ASSERT_EQ(KDK_DArrayAdd(array_, &e, nullptr), MOK);
  }
  const Element end = {40, 0, 0};
  EXPECT_EQ(KDK_DArrayInsertAt(array_, 3, &end), MOK);  // at the end: appended, 0
  const Element front = {5, 0, 0};
  EXPECT_EQ(KDK_DArrayInsertAt(array_, 0, &front), MOK);
  // With five elements the valid places are 0 to 5, so 7 and -1 are refused.
  EXPECT_EQ(KDK_DArrayInsertAt(array_, 7, &front), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayInsertAt(array_, -1, &front), MERR_INVALID_PARAM);
  MBool done = 0;
  // The target is the element's final index. 5 10 20 30 40 becomes 10 20 30 40 5, and the swap
  // then gives 20 10 30 40 5.
  EXPECT_EQ(KDK_DArrayMoveElement(array_, 0, 4, &done), MOK);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(KDK_DArraySwapElement(array_, 0, 1, &done), MOK);
  // Swapping an element with itself is refused, and so is moving to the place just past the end,
  // although inserting there is allowed.
  EXPECT_EQ(KDK_DArraySwapElement(array_, 1, 1, &done), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayMoveElement(array_, 0, 5, &done), MERR_INVALID_PARAM);
  EXPECT_EQ(Contents(),
            (std::vector<Element>{{20, 0, 0}, {10, 0, 0}, {30, 0, 0}, {40, 0, 0}, {5, 0, 0}}));

  MInt32 index = 0;
  const Element thirty = {30, 0, 0};
  EXPECT_EQ(KDK_DArrayFind(array_, &thirty, &index), MOK);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(KDK_DArraySetAt(array_, 0, &thirty), MOK);
  EXPECT_EQ(KDK_DArrayFind(array_, &thirty, &index), MOK);
  EXPECT_EQ(index, 2);  // the highest equal element
  const Element absent = {99, 0, 0};
  EXPECT_EQ(KDK_DArrayFind(array_, &absent, &index), MOK);
  EXPECT_EQ(index, -1);

  void* at = &index;
  // Past the end, get and set still return MOK: get gives null and set changes nothing. Callers
  // must check the pointer or the index, not the status.
  EXPECT_EQ(KDK_DArrayGetAt(array_, 5, &at), MOK);
  EXPECT_EQ(at, nullptr);
  EXPECT_EQ(KDK_DArraySetAt(array_, 5, &absent), MOK);
  MBool valid = 1;
  EXPECT_EQ(KDK_DArrayIsValidIndex(array_, 5, &valid), MOK);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(KDK_DArrayRemoveAt(array_, 3, 3), MERR_INVALID_PARAM);
  // Index plus count would overflow 32 bits here, so the range check must hold without relying on
  // that sum.
  EXPECT_EQ(KDK_DArrayRemoveAt(array_, 1, 0x7FFFFFFF), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayRemoveAt(array_, 1, 2), MOK);
  EXPECT_EQ(Contents(), (std::vector<Element>{{30, 0, 0}, {40, 0, 0}, {5, 0, 0}}));
  EXPECT_EQ(KDK_DArrayRemoveAll(array_), MOK);
  EXPECT_EQ(Contents(), std::vector<Element>{});
}

TEST_P(DynamicArray, RandomOperationsAgreeWithAPlainModel) {
  // Fixed seeds make a failure repeatable, and the two variants walk through different sequences.
  std::mt19937 random(GetParam() ? 7 : 11);
  std::vector<Element> model;
  for (int step = 0; step < 20000; ++step) {
    // The second word is the step number, so no two stored elements are equal and a misplaced one
    // shows up in the comparison.
    const Element e = {static_cast<uint32_t>(random() % 50), static_cast<uint32_t>(step), 0};
    const int n = static_cast<int>(model.size());
    // Both indices are 0 for an empty model, so the swap and move cases, which skip equal indices,
    // need no empty check of their own.
    const int i = n > 0 ? static_cast<int>(random() % n) : 0;
    const int j = n > 0 ? static_cast<int>(random() % n) : 0;
    MBool done = 0;
    switch (random() % 9) {
      case 0:
      case 1:
        ASSERT_EQ(KDK_DArrayAdd(array_, &e, nullptr), MOK);
        model.push_back(e);
        break;
      case 2: {
        // Taken from n + 1 values, so that inserting at the very end is covered too.
        const int at = static_cast<int>(random() % (n + 1));
        ASSERT_EQ(KDK_DArrayInsertAt(array_, at, &e), MOK);
        model.insert(model.begin() + at, e);
        break;
      }
      case 3:
        if (n == 0) break;
        {
          // Removes one to four elements but never past the end: with n = 10 and i = 8 the count
          // is 1 or 2.
          const int count = 1 + static_cast<int>(random() % std::min(n - i, 4));
          ASSERT_EQ(KDK_DArrayRemoveAt(array_, i, count), MOK);
          model.erase(model.begin() + i, model.begin() + i + count);
        }
        break;
      case 4:
        if (n == 0) break;
        ASSERT_EQ(KDK_DArraySetAt(array_, i, &e), MOK);
        model[i] = e;
        break;
      case 5:
        if (i == j) break;
        ASSERT_EQ(KDK_DArraySwapElement(array_, i, j, &done), MOK);
        std::swap(model[i], model[j]);
        break;
      case 6:
        if (i == j) break;
        {
          ASSERT_EQ(KDK_DArrayMoveElement(array_, i, j, &done), MOK);
          const Element moved = model[i];
          model.erase(model.begin() + i);
          // Index j is applied after the erase, which puts the element at j in the finished order
          // for moves in either direction.
          model.insert(model.begin() + j, moved);
        }
        break;
      case 7: {
        MInt32 found = -2;
        const Element probe = {static_cast<uint32_t>(random() % 50), 0, 0};
        const Element wanted = n > 0 ? model[i] : probe;
        ASSERT_EQ(KDK_DArrayFind(array_, &wanted, &found), MOK);
        int expected = -1;
        // Searches from the top, as the array's find must return the highest equal index.
        for (int k = n - 1; k >= 0; --k) {
          if (model[k] == wanted) {
            expected = k;
            break;
          }
        }
        ASSERT_EQ(found, expected);
        break;
      }
      default:
        if (random() % 10 == 0) {
          ASSERT_EQ(KDK_DArrayFreeExtra(array_), MOK);
        }
        break;
    }
    ASSERT_EQ(array_->upper_bound + 1, static_cast<int>(model.size()));
    ASSERT_GE(array_->capacity, static_cast<int>(model.size()));
    // The size and capacity checks run at each step. The full comparison is costlier, so it runs
    // on every 97th step and once at the end.
    if (step % 97 == 0) {
      ASSERT_EQ(Contents(), model) << "step " << step;
    }
  }
  EXPECT_EQ(Contents(), model);
}

TEST_P(DynamicArray, FailedGrowthKeepsTheArray) {
  const Element e = {1, 2, 3};
  // Fills the first 32 places exactly, so the next add has to allocate.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(KDK_DArrayAdd(array_, &e, nullptr), MOK);
  MInt32 index = 0;
  {
    // No pool is named, and the test runs in both variants, so this failure must reach arena
    // allocations as well as heap ones.
    portrix::test::FailingAllocation failing(1);
    EXPECT_EQ(KDK_DArrayAdd(array_, &e, &index), MERR_NO_MEMORY);
    EXPECT_EQ(index, -1);
  }
  {
    portrix::test::FailingAllocation failing(1);
    EXPECT_EQ(KDK_DArrayInsertAt(array_, 0, &e), MERR_NO_MEMORY);
  }
  EXPECT_EQ(array_->upper_bound, 31);
  EXPECT_EQ(array_->capacity, 32);
  // With room to append, only the shift can fail: the element does not stay behind.
  ASSERT_EQ(KDK_DArrayRemoveAt(array_, 0, 1), MOK);
  {
    portrix::test::FailingAllocation failing(1);
    EXPECT_EQ(KDK_DArrayInsertAt(array_, 0, &e), MERR_FAILED);
  }
  // Still 31 elements, as after the removal.
  EXPECT_EQ(array_->upper_bound, 30);
}

INSTANTIATE_TEST_SUITE_P(HeapAndArena, DynamicArray, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Arena" : "Heap";
                         });

TEST(DynamicArrayArguments, RefusesBadSizesAndNulls) {
  KDK_DARRAY* array = nullptr;
  // The element size must be a positive multiple of 4, which rules out 0, 6 and -4.
  EXPECT_EQ(KDK_DArrayCreate(0, nullptr, &array), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayCreate(6, nullptr, &array), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayCreate(-4, nullptr, &array), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayCreate(4, nullptr, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayDestroy(nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayAdd(nullptr, &array, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_DArrayGrow(nullptr, 1), MERR_INVALID_PARAM);

  // A capacity whose bytes do not fit 32 bits is out of memory, not a small buffer.
  ASSERT_EQ(KDK_DArrayCreate(1 << 20, nullptr, &array), MOK);
  // 2^20 bytes times 4096 elements is 2^32, which would wrap to 0 in 32 bits. The refusal leaves
  // the capacity at 0.
  EXPECT_EQ(KDK_DArraySetSize(array, 4096), MERR_NO_MEMORY);
  EXPECT_EQ(KDK_DArrayGrow(array, 0x7FFFFFFF), MERR_NO_MEMORY);
  EXPECT_EQ(array->capacity, 0);
  EXPECT_EQ(KDK_DArrayDestroy(array), MOK);

  {
    portrix::test::FailingAllocation failing(1);
    EXPECT_EQ(KDK_DArrayCreate(4, nullptr, &array), MERR_NO_MEMORY);
  }
}

}  // namespace
