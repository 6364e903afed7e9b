// Crop, turn, flip and resample through the engine, and the pooled engine handles.
#include <gtest/gtest.h>

#include <cstdint>

#include "portrix/toolkit.h"
#include "test_bitmap.h"

namespace {

struct Manager {
  Manager() { KMCM_Create(nullptr, &cm); }
  ~Manager() { KMCM_Destroy(cm); }
  KMCM_MANAGER* cm = nullptr;
};

using portrix::test::kAllocate;
using portrix::test::TestBitmap;

TEST(CropResample, TurnsFlipsAndCrops) {
  Manager m;
  TestBitmap src(MCOLOR_GREY8, 4, 2, kAllocate);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) src.At(0, x, y) = static_cast<uint8_t>(10 * y + x);
  }
  TestBitmap turned(MCOLOR_GREY8, 2, 4, kAllocate);
  ASSERT_EQ(MdBitmapRotate(m.cm, &src.b, &turned.b, 90), 0u);
  // A quarter turn puts a corner of the source at a corner of the result, and keeps the
  // neighbours of a pixel its neighbours.
  const uint8_t corners[4] = {turned.At(0, 0, 0), turned.At(0, 1, 0), turned.At(0, 0, 3),
                              turned.At(0, 1, 3)};
  int found = 0;
  for (uint8_t c : corners) found += c == 0 || c == 3 || c == 10 || c == 13;
  EXPECT_EQ(found, 4);
  TestBitmap mirrored(MCOLOR_GREY8, 4, 2, kAllocate);
  ASSERT_EQ(MdBitmapFlip(m.cm, &src.b, &mirrored.b, 1), 0u);
  EXPECT_EQ(mirrored.At(0, 0, 0), 3);
  EXPECT_EQ(mirrored.At(0, 3, 1), 10);
  ASSERT_EQ(MdBitmapFlip(m.cm, &src.b, &mirrored.b, 2), 0u);
  EXPECT_EQ(mirrored.At(0, 0, 0), 10);
  TestBitmap cut(MCOLOR_GREY8, 2, 1, kAllocate);
  MRECT rect = {1, 1, 3, 2};
  ASSERT_EQ(MdBitmapCrop(m.cm, &src.b, &cut.b, &rect), 0u);
  EXPECT_EQ(cut.At(0, 0, 0), 11);
  EXPECT_EQ(cut.At(0, 1, 0), 12);

  // Pixels of the destination outside dstRect stay as they were.
  TestBitmap dst(MCOLOR_GREY8, 4, 2, kAllocate);
  dst.At(0, 0, 0) = 99;
  MRECT s = {0, 0, 2, 2}, d = {2, 0, 4, 2};
  ASSERT_EQ(MdBitmapCropResample(m.cm, &src.b, &dst.b, &s, &d), 0u);
  EXPECT_EQ(dst.At(0, 0, 0), 99);
  EXPECT_EQ(dst.At(0, 2, 1), 10);
}

TEST(CropResample, Refusals) {
  Manager m;
  TestBitmap src(MCOLOR_GREY8, 4, 2, kAllocate), dst(MCOLOR_GREY8, 4, 2, kAllocate);
  MRECT whole = {0, 0, 4, 2}, past = {0, 0, 5, 2};
  EXPECT_EQ(MdBitmapCropRotFlipResample(m.cm, &src.b, &dst.b, &whole, &whole, 45, 0), 2u);
  EXPECT_EQ(MdBitmapCropRotFlipResample(m.cm, &src.b, &dst.b, &past, &whole, 0, 0), 2u);
  EXPECT_EQ(MdBitmapCropRotFlipResample(m.cm, nullptr, &dst.b, &whole, &whole, 0, 0), 2u);
  MBITMAP empty{MCOLOR_GREY8, 0, 2, {}, {}};
  EXPECT_EQ(MdBitmapCropRotFlipResample(m.cm, &src.b, &empty, &past, &whole, 0, 0), 3u);
  TestBitmap shorter(MCOLOR_GREY8, 4, 1, kAllocate);
  EXPECT_EQ(MdBitmapColorConvert(m.cm, &src.b, &shorter.b), 3u);
  EXPECT_EQ(MdBitmapCrop(m.cm, &src.b, &dst.b, nullptr), 2u);
}

TEST(CropResample, ChromaStartsOfAPlanarCrop) {
  // A 0x50000811 crop at (5, 3) reads plane 0 from 3 rows and 5 bytes in, planes 1 and 2 from
  // 1 row and 2 bytes in: seen in the pixels the crop delivers.
  Manager m;
  MBITMAP src{MCOLOR_I420, 16, 8, {}, {}}, dst{MCOLOR_I420, 4, 4, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&src), 0u);
  ASSERT_EQ(MdBitmapAlloc(&dst), 0u);
  src.plane[0][3 * src.pitch[0] + 5] = 200;
  src.plane[1][1 * src.pitch[1] + 2] = 7;
  MRECT rect = {5, 3, 9, 7};
  ASSERT_EQ(MdBitmapCrop(m.cm, &src, &dst, &rect), 0u);
  EXPECT_EQ(dst.plane[0][0], 200);
  EXPECT_EQ(dst.plane[1][0], 7);
  MdBitmapFree(&src);
  MdBitmapFree(&dst);
}

TEST(Pool, HandlesAreReusedAndPrivateWhenFull) {
  Manager m;
  MPP_FORMAT dst = {MCOLOR_GREY8, 8, 8, nullptr}, src = {MCOLOR_GREY8, 16, 16, nullptr};
  MPP_PARAM param{};
  MDPP_WRAPPER* a = nullptr;
  MDPP_WRAPPER* b = nullptr;
  MPP_HANDLE* ha = nullptr;
  MPP_HANDLE* hb = nullptr;
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &a, &dst, &src, &param, &ha), 0u);
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &b, &dst, &src, &param, &hb), 0u);
  EXPECT_NE(ha, hb);  // both busy: two slots
  MdPPWrapperDestroy(a);
  MdPPWrapperDestroy(b);
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &a, &dst, &src, &param, &hb), 0u);
  EXPECT_EQ(hb, ha);  // released: the first slot of that key is handed out again
  MPP_PARAM dithered{};
  dithered.dither = 1;
  MPP_HANDLE* hd = nullptr;
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &b, &dst, &src, &dithered, &hd), 0u);
  EXPECT_NE(hd, hb);  // another key
  MdPPWrapperDestroy(a);
  MdPPWrapperDestroy(b);

  // Twenty-one wrappers at once: the last one carries a handle of its own.
  MDPP_WRAPPER* held[21] = {};
  MPP_HANDLE* handles[21] = {};
  for (int i = 0; i < 21; ++i) {
    MPP_FORMAT d = {MCOLOR_GREY8, 8 + i, 8, nullptr};
    MPP_PARAM p{};
    ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &held[i], &d, &src, &p, &handles[i]), 0u) << i;
    ASSERT_NE(handles[i], nullptr);
  }
  for (MDPP_WRAPPER* w : held) EXPECT_EQ(MdPPWrapperDestroy(w), 0u);
  EXPECT_EQ(MdPPWrapperDestroy(nullptr), 0u);

  // Two 32-bit alpha formats of different sizes are resampled by nearest sampling.
  MPP_FORMAT big = {MCOLOR_ARGB8888, 640, 480, nullptr},
             small = {MCOLOR_ARGB8888, 320, 240, nullptr};
  MPP_PARAM bilinear{};
  bilinear.resample = 2;
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &a, &small, &big, &bilinear, &ha), 0u);
  EXPECT_EQ(bilinear.resample, 1);
  EXPECT_EQ(bilinear.blockLevel, 1);
  EXPECT_EQ(bilinear.alpha, 255);
  MdPPWrapperDestroy(a);
  MPP_FORMAT rgb = {MCOLOR_RGB888, 320, 240, nullptr};
  bilinear.resample = 2;
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &a, &rgb, &big, &bilinear, &ha), 0u);
  EXPECT_EQ(bilinear.resample, 2);
  MdPPWrapperDestroy(a);
  EXPECT_EQ(MdPPWrapperCreateEx(nullptr, &a, &rgb, &big, &bilinear, &ha), 2u);
  EXPECT_EQ(a, nullptr);
}

}  // namespace

namespace {

TEST(Pool, SubPoolsAndReservedSlots) {
  KMCM_MANAGER* cm = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &cm), 0);
  EXPECT_EQ(MdInitHandlePool(cm, fnPPHandle_Free, 2), nullptr);
  void* data = nullptr;
  EXPECT_NE(KMCM_GetGlobalDataPtr(cm, 0x92000002, &data, 4512), 0);  // not made by index 2
  void* sub = MdInitHandlePool(cm, fnPPHandle_Free, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetPPHandleIndex(sub), 0u);
  MDPP_WRAPPER* w = nullptr;
  ASSERT_EQ(MdPPWrapperCreate(cm, &w), 0u);
  void* slot = nullptr;
  ASSERT_EQ(MdPPWrapperGetPPAddress(w, &slot), 0u);
  EXPECT_NE(slot, nullptr);
  EXPECT_EQ(MdPPWrapperGetPPAddress(nullptr, &slot), 2u);
  EXPECT_EQ(MdPPWrapperDestroy(w), 0u);
  EXPECT_EQ(GetHandleFormType(nullptr, 0), nullptr);
  KMCM_Destroy(cm);  // the pool's teardown runs here
}

}  // namespace

namespace {

// A slot reserved for a handle the caller will make is busy: with it and nineteen others in
// use, the next request gets a handle of its own, which outlives the reservation and every
// recycling of that slot.
TEST(Pool, ReservedSlotIsNeverShared) {
  Manager m;
  MPP_FORMAT src = {MCOLOR_GREY8, 8, 8, nullptr};
  MDPP_WRAPPER* held[19] = {};
  MPP_HANDLE* handle = nullptr;
  for (int i = 0; i < 19; ++i) {
    MPP_FORMAT d = {MCOLOR_GREY8, 9 + i, 8, nullptr};
    MPP_PARAM p{};
    ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &held[i], &d, &src, &p, &handle), 0u) << i;
  }
  MDPP_WRAPPER* reserved = nullptr;
  ASSERT_EQ(MdPPWrapperCreate(m.cm, &reserved), 0u);
  void* slot = nullptr;
  ASSERT_EQ(MdPPWrapperGetPPAddress(reserved, &slot), 0u);

  MPP_FORMAT same = {MCOLOR_GREY8, 8, 8, nullptr};
  MPP_PARAM p{};
  MDPP_WRAPPER* live = nullptr;
  MPP_HANDLE* liveHandle = nullptr;
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &live, &same, &src, &p, &liveHandle), 0u);
  EXPECT_NE(*static_cast<MPP_HANDLE**>(slot), liveHandle);

  // The reservation ends and its slot is recycled for another conversion.
  EXPECT_EQ(MdPPWrapperDestroy(reserved), 0u);
  MPP_FORMAT other = {MCOLOR_GREY8, 40, 8, nullptr};
  MDPP_WRAPPER* next = nullptr;
  MPP_HANDLE* nextHandle = nullptr;
  MPP_PARAM q{};
  ASSERT_EQ(MdPPWrapperCreateEx(m.cm, &next, &other, &src, &q, &nextHandle), 0u);
  EXPECT_NE(nextHandle, liveHandle);

  // The live wrapper's handle still converts.
  uint8_t in[64], out[64] = {};
  for (int i = 0; i < 64; ++i) in[i] = static_cast<uint8_t>(3 * i);
  uint8_t* const dstPlanes[3] = {out, nullptr, nullptr};
  const uint8_t* const srcPlanes[3] = {in, nullptr, nullptr};
  const int32_t pitches[3] = {8, 0, 0};
  const MRECT all = {0, 0, 8, 8};
  ASSERT_EQ(MPProcess(liveHandle, dstPlanes, &all, pitches, srcPlanes, pitches), 0);
  EXPECT_EQ(out[63], in[63]);
  for (MDPP_WRAPPER* w : {live, next}) MdPPWrapperDestroy(w);
  for (MDPP_WRAPPER* w : held) MdPPWrapperDestroy(w);
}

}  // namespace
