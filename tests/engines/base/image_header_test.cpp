// Image and matrix headers and the tables behind them.
#include <gtest/gtest.h>

#include <cstdint>

#include "arena.h"
#include "portrix/engine_base.h"

namespace {

using portrix::test::TestArena;

// Checks image and matrix headers, made by same-purpose functions under several prefixes, against
// tables of worked sizes. Images come first: in one block with their pixels, as bare headers over
// a caller's buffer, and carved from a manager. The lookup tables and matrix headers follow, then
// GetMat and GetSize, which take either kind of header. Buffers, arenas and managers are set up
// inside the test that uses them, so no state passes between tests.
TEST(ImageHeader, IsOnePieceWithRowsPaddedToWords) {
  // The step is width x channels x bits / 8, rounded up to 4: 7 x 3 bytes make 21, stored as 24.
  // The top bit of depth adds nothing, so 0x80000020 counts as 32 bits and 51 pixels take 204
  // bytes.
  const struct {
    MInt32 width, height, depth, channels, step;
  } cases[] = {
      {3, 2, 8, 1, 4},
      {50, 1, 8, 1, 52},
      {51, 3, MInt32(0x80000020), 1, 204},
      {512, 2, MInt32(0x80000010), 1, 1024},
      {7, 1, 8, 3, 24},
      {0, 5, 8, 1, 0},
  };
  for (const auto& c : cases) {
    TestArena arena(1 << 16);
    ImageHeader* image = fr_kfCreateImage(c.width, c.height, c.depth, c.channels, arena.handle());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, 28);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->depth, c.depth);
    EXPECT_EQ(image->channels, c.channels);
    EXPECT_EQ(image->step, c.step) << c.width;
    EXPECT_EQ(image->data, reinterpret_cast<MUInt8*>(image) + 28);
    // Touches the last pixel byte to show that the block reaches that far. With width 0 the
    // product is 0, and index -1 would land in the header just before the pixels.
    if (c.height * c.step > 0) image->data[c.height * c.step - 1] = 0;
    // One block of Alloc: 28 + height x step bytes and its slack.
    EXPECT_EQ(arena.mark(), TestArena::UnitsFor(28 + c.height * c.step + 40));
    EXPECT_EQ(fr_kfReleaseImage(&image, arena.handle()), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(arena.mark(), 0u);
  }
}

// A refusal must leave nothing behind, so the manager's used count has to stay 0. A row of 46341
// pads to 46344, and 46341 x 46344 is 2147627304, past the signed limit of 2147483647.
TEST(ImageHeader, RefusesNegativeAndOverflowingSizes) {
  const struct {
    MInt32 width, height, depth, channels;
    bool header_only_ok;  // a header over the caller's pixels needs no room for them
  } cases[] = {
      {-1, 10, 8, 1, false},         {10, -1, 8, 1, false}, {10, 10, 8, -1, false},
      {0x7fffffff, 1, 64, 4, false},  // bits per row overflow 32 bits
      {0x20000000, 1, 32, 1, false},  // one row above the block limit
      {65536, 65536, 8, 1, true},     // height x step overflows 32 bits
      {46341, 46341, 8, 1, true},     // 28 + height x step wraps a signed 32-bit size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EL14_ecl_kfCreateImage(c.width, c.height, c.depth, c.channels, nullptr), nullptr)
        << c.width << "x" << c.height;
    ImageHeader* header =
        EL14_ecl_kfCreateImageHeader(c.width, c.height, c.depth, c.channels, nullptr, nullptr);
    EXPECT_EQ(header != nullptr, c.header_only_ok) << c.width << "x" << c.height;
    EL14_ecl_kfReleaseImageHeader(&header, nullptr);
    MemManager* manager = fpkf_kfCreateMemManager(1024, nullptr);
    EXPECT_EQ(fpkf_kfCreateImage(c.width, c.height, c.depth, c.channels, manager), nullptr);
    EXPECT_EQ(manager->used, 0);
    fpkf_kfDestroyMemManager(&manager);
  }
}

TEST(ImageHeader, OverCallersPixelsAndInAManager) {
  MUInt8 pixels[8 * 4];
  ImageHeader* image = EL16_3000_8_RELEASE_FR_qkfCreateImageHeader(7, 4, 8, 1, pixels, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->data, pixels);
  EXPECT_EQ(image->step, 8);
  EL16_3000_8_RELEASE_FR_qkfReleaseImageHeader(&image, nullptr);
  EXPECT_EQ(image, nullptr);
  EL16_3000_8_RELEASE_FR_qkfReleaseImage(nullptr, nullptr);

  MemManager* manager = KVGD_kfCreateMemManager(1000, nullptr);
  // Pieces are carved from the base in order of creation: 28 + 2 x 4 is 36 bytes, then the bare
  // header adds 28 and reaches 64. Neither is released singly; only the manager is destroyed.
  ImageHeader* in_arena = KVGD_kfCreateImage(3, 2, 8, 1, manager);
  EXPECT_EQ(reinterpret_cast<MUInt8*>(in_arena), manager->base);
  EXPECT_EQ(manager->used, 36);
  ImageHeader* header = KVGD_kfCreateImageHeader(3, 2, 8, 1, pixels, manager);
  EXPECT_EQ(reinterpret_cast<MUInt8*>(header), manager->base + 36);
  EXPECT_EQ(manager->used, 64);
  KVGD_kfDestroyMemManager(&manager);
}

TEST(Tables, FollowTheirRules) {
  const MInt32 depth_bytes[8] = {1, 1, 2, 4, 4, 8, 8, 0};
  // The low three bits of t pick the depth and the bits above hold channels minus one. For t = 10
  // that is two channels of 2 bytes, so 4. Depth code 7 has size 0 with any channel count.
  for (int t = 0; t < 32; ++t) {
    EXPECT_EQ(fpkf_kfPixSize[t], ((t >> 3) + 1) * depth_bytes[t & 7]);
    EXPECT_EQ(KVGD_kfPixSize[t], fpkf_kfPixSize[t]);
  }
  // The slot is the bit count over 4, plus one when the top bit of the depth is set: 32 lands in
  // slot 8 and gives 4, while 0x80000020 lands in slot 9 and gives 3.
  const MInt8 depth_to_type[18] = {-1, -1, 0, 1, -1, 2, -1, -1, 4, 3, -1, -1, -1, -1, -1, -1, 5, 6};
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(fr_kfDepthToType[i], depth_to_type[i]);
    EXPECT_EQ(EL16_3000_8_RELEASE_FR_jkfDepthToType[i], depth_to_type[i]);
  }
  for (MUInt32 i = 0; i < 256; ++i) {
    EXPECT_EQ(EL14_ecl_kf8x32fSqrTab[i], i * i);
    EXPECT_EQ(fr_kf8x32fSqrTab[i], i * i);
  }
}

// Rows are padded to 4 bytes, and 0x200 is set only when no padding was added or there is a single
// row, whose step is stored as 0. Type 18 is three channels of 2 bytes, so one column takes 6
// bytes, the step is 8 and the flag stays clear.
TEST(MatHeader, CreateSetsStepAndContinuity) {
  const struct {
    MInt32 rows, cols, type, step;
    bool continuous;
  } cases[] = {
      {2, 3, 0, 4, false}, {2, 4, 0, 4, true},   {1, 3, 0, 0, true},
      {3, 3, 3, 12, true}, {2, 5, 10, 20, true}, {2, 1, 2 + 16, 8, false},
  };
  for (const auto& c : cases) {
    MatHeader* mat = fr_kfCreateMatHeader(c.rows, c.cols, c.type, nullptr);
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->type, 0x42420000u | MUInt32(c.type) | (c.continuous ? 0x200u : 0u));
    EXPECT_EQ(mat->step, c.step);
    EXPECT_EQ(mat->data, nullptr);
    EXPECT_EQ(mat->refcount, 0);
    EXPECT_EQ(mat->rows, c.rows);
    EXPECT_EQ(mat->cols, c.cols);
    void* block = mat;
    fr_kfFree(&block, nullptr);
  }
  EXPECT_EQ(fr_kfCreateMatHeader(0, 3, 0, nullptr), nullptr);
  EXPECT_EQ(fr_kfCreateMatHeader(3, 0, 0, nullptr), nullptr);
  EXPECT_EQ(fr_kfCreateMatHeader(3, 3, 7, nullptr), nullptr);  // element size 0
  // Type 5 takes 8 bytes an element, so one row would need 2^33 bytes, more than a 32-bit step can
  // hold.
  EXPECT_EQ(fr_kfCreateMatHeader(2, 0x40000000, 5, nullptr), nullptr);
}

// Here a step of 0 or 0x7fffffff means packed rows, so three 1-byte columns give 3, not the 4 that
// creation gives. A step below the row size is refused; a larger one is kept and clears the flag
// unless there is one row.
TEST(MatHeader, InitChecksTheStep) {
  MUInt8 pixels[64];
  const MUInt32 kFlag = 0x200;
  const struct {
    MInt32 rows, cols, type, step;
    bool ok;
    MInt32 stored_step;
    bool continuous;
  } cases[] = {
      {2, 3, 0, 0, true, 3, true},    {2, 3, 0, 0x7fffffff, true, 3, true},
      {2, 3, 0, 4, true, 4, false},   {2, 3, 0, 3, true, 3, true},
      {2, 3, 0, 2, false, -7, false}, {1, 3, 0, 8, true, 0, true},
      {2, 2, 3, 8, true, 8, true},    {2, 3, 0, -4, false, -7, false},
  };
  for (const auto& c : cases) {
    MatHeader mat;
    mat.step = -7;
    MatHeader* result = EL14_ecl_kfInitMatHeader(&mat, c.rows, c.cols, c.type, pixels, c.step);
    EXPECT_EQ(result, c.ok ? &mat : nullptr) << c.step;
    EXPECT_EQ(mat.step, c.stored_step);
    EXPECT_EQ((mat.type & kFlag) != 0, c.continuous);
    // This holds for refused steps too: type and data are written before the step is rejected, so
    // a failed call leaves a half-filled header with its old step, here -7.
    EXPECT_EQ(mat.type & ~kFlag, 0x42420000u | MUInt32(c.type));
    EXPECT_EQ(mat.data, pixels);
  }
  MatHeader untouched{};
  EXPECT_EQ(EL14_ecl_kfInitMatHeader(&untouched, 2, 2, 7, pixels, 0), nullptr);
  EXPECT_EQ(EL14_ecl_kfInitMatHeader(&untouched, 0, 2, 0, pixels, 0), nullptr);
  EXPECT_EQ(EL14_ecl_kfInitMatHeader(&untouched, 2, -1, 0, pixels, 0), nullptr);
  // A zero element size or a dimension below 1 is caught earlier, before the header is touched.
  EXPECT_EQ(untouched.type, 0u);
  EXPECT_EQ(EL14_ecl_kfInitMatHeader(nullptr, 2, 2, 0, pixels, 0), nullptr);
}

TEST(GetMat, ViewsImagesOfTheSevenDepthsOnly) {
  MUInt8 pixels[256];
  const struct {
    MInt32 depth;
    MInt32 code;  // -1: no view
  } cases[] = {
      {8, 0},
      {MInt32(0x80000008), 1},
      {MInt32(0x80000010), 2},
      {MInt32(0x80000020), 3},
      {32, 4},
      {64, 5},
      {MInt32(0x80000040), 6},
      {16, -1},
      {9, -1},
      {36, -1},
      {0, -1},
      {MInt32(0x80000000), -1},
      {256 + 8, -1},
      {MInt32(0x800000FC), -1},
      {MInt32(0x80000011), -1},
  };
  for (const auto& c : cases) {
    ImageHeader image = {28, 4, 2, c.depth, 2, 64, pixels};
    MatHeader out;
    MInt32 coi = 5;
    MatHeader* mat = fr_kfGetMat(&image, &out, &coi);
    EXPECT_EQ(coi, 0);
    if (c.code < 0) {
      EXPECT_EQ(mat, nullptr) << std::hex << c.depth;
      continue;
    }
    ASSERT_EQ(mat, &out) << std::hex << c.depth;
    // The second channel adds (2 - 1) << 3 = 8 to the depth code.
    EXPECT_EQ(out.type & 31u, MUInt32(c.code + 8));
    EXPECT_EQ(out.rows, 2);
    EXPECT_EQ(out.cols, 4);
    EXPECT_EQ(out.step, 64);
    EXPECT_EQ(out.data, pixels);
  }
}

TEST(GetMat, PassesMatricesAndRefusesTheRest) {
  MUInt8 pixels[16];
  MatHeader matrix;
  ASSERT_EQ(KVGD_kfGetMat(&matrix, &matrix, nullptr), nullptr);  // not set up: no signature
  EL16_3000_8_RELEASE_FR_qkfInitMatHeader(&matrix, 2, 2, 0, pixels, 0);
  MatHeader out;
  MInt32 coi = 3;
  // A matrix comes back as the same pointer, not as a view in out, so callers must go on with the
  // returned pointer.
  EXPECT_EQ(KVGD_kfGetMat(&matrix, &out, &coi), &matrix);
  EXPECT_EQ(coi, 0);
  matrix.data = nullptr;
  coi = 3;
  EXPECT_EQ(fpkf_kfGetMat(&matrix, &out, &coi), nullptr);
  EXPECT_EQ(coi, 0);

  ImageHeader no_data = {28, 4, 2, 8, 1, 4, nullptr};
  EXPECT_EQ(fpkf_kfGetMat(&no_data, &out, nullptr), nullptr);
  ImageHeader bad_step = {28, 4, 2, 8, 1, 3, pixels};
  EXPECT_EQ(fpkf_kfGetMat(&bad_step, &out, nullptr), nullptr);
  ImageHeader no_width = {28, 0, 2, 8, 1, 4, pixels};
  EXPECT_EQ(fpkf_kfGetMat(&no_width, &out, nullptr), nullptr);
  // The first word tells the kinds apart: 28 marks an image, and 29 is neither that nor a matrix
  // signature.
  MInt32 other[8] = {29};
  coi = 3;
  EXPECT_EQ(fpkf_kfGetMat(other, &out, &coi), nullptr);
  EXPECT_EQ(coi, 0);
  coi = 3;
  EXPECT_EQ(fpkf_kfGetMat(nullptr, &out, &coi), nullptr);
  EXPECT_EQ(fpkf_kfGetMat(&matrix, nullptr, &coi), nullptr);
  // A null array or null out is turned away before coi is written, while the refusals above had
  // already set it to 0.
  EXPECT_EQ(coi, 3);
}

// Sizes come from the header alone, so an image without pixels still has one, though GetMat
// refuses it. Matrix cols become the width and rows the height.
TEST(GetSize, OfImagesMatricesAndAnythingElse) {
  ImageHeader image = {28, 5, 7, 8, 1, 8, nullptr};
  MatHeader matrix;
  MUInt8 pixels[4];
  fr_kfInitMatHeader(&matrix, 3, 9, 0, pixels, 0);
  MInt32 other[8] = {12};
  const ImageSize image_size = fr_kfGetSize(&image);
  const ImageSize matrix_size = EL14_ecl_kfGetSize(&matrix);
  const ImageSize other_size = EL16_3000_8_RELEASE_FR_qkfGetSize(other);
  const ImageSize null_size = fr_kfGetSize(nullptr);
  EXPECT_EQ(image_size.width, 5);
  EXPECT_EQ(image_size.height, 7);
  EXPECT_EQ(matrix_size.width, 9);
  EXPECT_EQ(matrix_size.height, 3);
  EXPECT_EQ(other_size.width, 0);
  EXPECT_EQ(other_size.height, 0);
  EXPECT_EQ(null_size.width, 0);
  EXPECT_EQ(null_size.height, 0);
}

}  // namespace
