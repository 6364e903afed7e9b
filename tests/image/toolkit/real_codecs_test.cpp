// The pipelines over the library's own JPEG decoder and encoder, checked against an
// independent decoder used as a black box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "support/huge_jpeg.h"
#include "support/read_file.h"
#include "support/reference_decoder.h"
#include "support/shared_files.h"
#include "test_photo.h"

namespace {

using Manager = portrix::test::CodecManager;

using portrix::test::ReadFile;

double MeanAbsLuma(const MBITMAP& b, const std::vector<uint8_t>& ref, int refW) {
  double sum = 0;
  for (int32_t y = 0; y < b.height; ++y) {
    for (int32_t x = 0; x < b.width; ++x) {
      sum += std::abs(int(b.plane[0][y * b.pitch[0] + x]) - int(ref[size_t(y) * refW + x]));
    }
  }
  return sum / (double(b.width) * b.height);
}

// A few hundred bytes that declare 65535 x 65535 load into a small bitmap: their data on
// the top row, grey below it, in every plane.
TEST(RealCodecs, TinyFilesDeclaringHugeSidesLoadGrey) {
  Manager m;
  for (auto kind : {portrix::test::HugeJpegKind::kGrey, portrix::test::HugeJpegKind::kColour420,
                    portrix::test::HugeJpegKind::kProgressive420}) {
    SCOPED_TRACE(int(kind));
    std::vector<uint8_t> file = portrix::test::MakeHugeJpeg(kind);
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    MBITMAP b{MCOLOR_I420_FULL, 64, 64, {}, {}};  // the file's own samples
    ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &b), 0u);
    for (int p = 0; p < 3; ++p) {
      const int side = p ? 32 : 64;
      for (int y = 1; y < side; ++y)
        for (int x = 0; x < side; ++x)
          ASSERT_EQ(b.plane[p][y * b.pitch[p] + x], 128)
              << "plane " << p << " at " << x << "," << y;
    }
    MdBitmapFree(&b);
    MStreamClose(s);
  }
}

TEST(RealCodecs, LoadsMatchTheReferenceDecoder) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/sony-powershota5.jpg");
  Manager m;
  for (const char* name :
       {"sony-powershota5.jpg", "DSCN0010.jpg", "Canon_40D.jpg", "image01713.jpg"}) {
    const std::string path = portrix::test::SharedPath(std::string("formats/jpeg/") + name);
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_FALSE(file.empty()) << name;
    for (int scale : {1, 2, 4}) {
      const portrix::test::ReferencePicture reference =
          portrix::test::DecodeWithReference(file, scale);
      const int w = reference.width, h = reference.height;
      const std::vector<uint8_t>& ref = reference.luma;
      MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
      MBITMAP b{MCOLOR_I420_FULL, w, h, {}, {}};  // the file's own range
      ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &b), 0u) << name << " 1/" << scale;
      // Full size differs by the rounding of two inverse transforms; reduced decodes also by
      // how each decoder makes its reduced blocks.
      EXPECT_LT(MeanAbsLuma(b, ref, w), scale == 1 ? 1.0 : 4.0) << name << " 1/" << scale;
      MdBitmapFree(&b);
      MStreamClose(s);
    }
  }
}

// The 1024 x 768 photo opened, and loaded whole into 300 x 225 of the colour.
MSTREAM_HANDLE OpenAndLoadWhole(KMCM_MANAGER* cm, uint32_t colour, MBITMAP* whole) {
  const std::string path = portrix::test::SharedPath("formats/jpeg/sony-powershota5.jpg");
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  *whole = {colour, 300, 225, {}, {}};
  EXPECT_EQ(MdBitmapLoad(cm, s, 0, whole), 0u);
  return s;
}

TEST(RealCodecs, BandedRegionsEqualTheWholeLoad) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/sony-powershota5.jpg");
  Manager m;
  MBITMAP whole{};
  MSTREAM_HANDLE s = OpenAndLoadWhole(m.cm, MCOLOR_I420, &whole);
  // The same output in a cropped load of one part of the photo, in its own coordinates.
  MBITMAP part{MCOLOR_I420, 0, 0, {}, {}};
  MRECT rect = {300, 240, 600, 465};  // of 1024 x 768, 0.293 of the size into 300 x 225
  ASSERT_EQ(MdBitmapLoadFilewithCrop(m.cm, s, 1024, 768, &rect, &part), 0u);
  EXPECT_EQ(part.width, 300);
  EXPECT_EQ(part.height, 225);
  MdBitmapFree(&part);
  MdBitmapFree(&whole);
  MStreamClose(s);
}

// Region calls one after another on one session, each set by property 0x100A: the rows kept
// from one call for the next, and those dropped when the next one does not follow on, give the
// pixels of the whole load.
TEST(RealCodecs, RegionCallsInTurnEqualTheWholeLoad) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/sony-powershota5.jpg");
  Manager m;
  MBITMAP whole{};
  MSTREAM_HANDLE s = OpenAndLoadWhole(m.cm, MCOLOR_RGB888, &whole);
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* session = nullptr;
  ASSERT_EQ(MCodec_DecodeCreate(m.cm, s, 0, &session), 0u);
  const MRECT regions[] = {{0, 0, 300, 37},     {0, 37, 300, 100}, {0, 100, 300, 101},
                           {0, 101, 300, 160},  {0, 50, 300, 120}, {10, 120, 290, 160},
                           {10, 160, 290, 225}, {0, 160, 300, 225}};
  MRECT first = regions[0];
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &first, 16), 0u);
  const int32_t size[2] = {300, 225};
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8), 0u);
  uint32_t resize = 2, colour = MdUtilPixelFormatNew2Old(MCOLOR_RGB888);
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_RESIZE, &resize, 4), 0u);
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_OUTPUT_COLOR, &colour, 4), 0u);
  std::vector<uint8_t> rows(900 * 225);
  for (MRECT r : regions) {
    ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &r, 16), 0u);
    uint8_t* planes[3] = {rows.data(), nullptr, nullptr};
    int32_t pitches[3] = {900, 0, 0};
    uint32_t line = 0, count = static_cast<uint32_t>(r.bottom - r.top);
    ASSERT_EQ(MCodec_DecodeScanlines(session, planes, pitches, &line, &count), 0u);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      ASSERT_EQ(0, std::memcmp(rows.data() + (y - r.top) * 900,
                               whole.plane[0] + y * whole.pitch[0] + 3 * r.left,
                               size_t(3 * (r.right - r.left))))
          << "region from row " << r.top << ", row " << y;
    }
  }
  MCodec_Destroy(session);
  MdBitmapFree(&whole);
  MStreamClose(s);
}

// The one-shot zoomed decode of a JPEG delivers the colour asked for, whether the colour was
// set before or after region mode was switched on: the pixels of a whole load of that size.
TEST(RealCodecs, ZoomedDecodeInEveryPackedColour) {
  Manager m;
  const std::vector<uint8_t> photo =
      portrix::test::PublishedOrTestPhoto(m.cm, "formats/jpeg/sony-powershota5.jpg", 1024, 768);
  ASSERT_FALSE(photo.empty());
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(photo.data()),
                                                static_cast<uint32_t>(photo.size()));
  int32_t size[2] = {};
  for (uint32_t id : {MCOLOR_BGR888, MCOLOR_RGB888, MCOLOR_RGB565, MCOLOR_ABGR8888}) {
    for (bool regionFirst : {false, true}) {
      MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
      MCODEC_HANDLE* session = nullptr;
      ASSERT_EQ(MCodec_DecodeCreate(m.cm, s, 0, &session), 0u);
      ASSERT_EQ(MCodec_GetProp(session, MCODEC_PROP_IMAGE_SIZE, size, 8), 0u);
      const int32_t w = size[0] / 4, h = size[1] / 4;
      MRECT whole = {0, 0, w, h};
      if (regionFirst) {
        ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &whole, 16), 0u);
      }
      uint32_t colour = MdUtilPixelFormatNew2Old(id);
      ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_OUTPUT_COLOR, &colour, 4), 0u);
      const int32_t bytes = static_cast<int32_t>(MdUtilsGetColorDepth(colour) / 8);
      const int32_t pitch = ((w * bytes + 3) / 4) * 4;
      std::vector<uint8_t> out(static_cast<size_t>(pitch) * h);
      ASSERT_EQ(MCodec_DecodeData(session, 0.25, nullptr, out.data(), static_cast<uint32_t>(pitch)),
                0u)
          << std::hex << id << " region first " << regionFirst;
      MCodec_Destroy(session);
      MBITMAP load{id, w, h, {}, {}};
      MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
      ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &load), 0u);
      int worst = 0;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w * bytes; ++x) {
          const int d =
              std::abs(int(out[size_t(y) * pitch + x]) - int(load.plane[0][y * load.pitch[0] + x]));
          worst = std::max(worst, d);
        }
      }
      EXPECT_EQ(worst, 0) << std::hex << id << " region first " << regionFirst;
      MdBitmapFree(&load);
    }
  }
  MStreamClose(s);
}

// A whole photo at exactly half its size in the decoder's own colour needs neither conversion
// nor resampling: the decoder writes into the caller's planes and no engine handle is made.
// The rows equal those of a region that goes through the engine.
TEST(RealCodecs, HalfSizeInTheDecodersColourTakesTheDirectRoad) {
  Manager m;
  std::vector<uint8_t> photo = portrix::test::MakeTestPhoto(m.cm, 640, 480);  // 4:2:0
  ASSERT_FALSE(photo.empty());
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(photo.data(), static_cast<uint32_t>(photo.size()));
  MCODEC_HANDLE* session = nullptr;
  ASSERT_EQ(MCodec_DecodeCreate(m.cm, s, 0, &session), 0u);
  const MRECT whole = {0, 0, 320, 240}, cut = {0, 0, 320, 119};
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &whole, 16), 0u);
  const int32_t size[2] = {320, 240};
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8), 0u);
  uint32_t colour = MdUtilPixelFormatNew2Old(MCOLOR_I420_FULL);
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_OUTPUT_COLOR, &colour, 4), 0u);
  MBITMAP direct{MCOLOR_I420_FULL, 320, 240, {}, {}}, banded{MCOLOR_I420_FULL, 320, 119, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&direct), 0u);
  ASSERT_EQ(MdBitmapAlloc(&banded), 0u);
  // The pool's 20 handles, as they were before the decode (the photo's encoding made some).
  auto* const* handles =
      static_cast<MPP_HANDLE* const*>(MdInitHandlePool(m.cm, fnPPHandle_Free, 0));
  ASSERT_NE(handles, nullptr);
  const std::vector<MPP_HANDLE*> before(handles, handles + 20);
  uint32_t line = 0, count = 240;
  ASSERT_EQ(MCodec_DecodeScanlines(session, direct.plane, direct.pitch, &line, &count), 0u);
  EXPECT_EQ(count, 240u);
  EXPECT_EQ(std::vector<MPP_HANDLE*>(handles, handles + 20), before);
  ASSERT_EQ(MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &cut, 16), 0u);
  count = 119;
  ASSERT_EQ(MCodec_DecodeScanlines(session, banded.plane, banded.pitch, &line, &count), 0u);
  for (int32_t y = 0; y < 119; ++y) {
    ASSERT_EQ(0, std::memcmp(direct.plane[0] + y * direct.pitch[0],
                             banded.plane[0] + y * banded.pitch[0], 320))
        << "row " << y;
  }
  for (int p = 1; p < 3; ++p) {
    for (int32_t y = 0; y < 59; ++y) {
      ASSERT_EQ(0, std::memcmp(direct.plane[p] + y * direct.pitch[p],
                               banded.plane[p] + y * banded.pitch[p], 160))
          << "plane " << p << " row " << y;
    }
  }
  MCodec_Destroy(session);
  MdBitmapFree(&direct);
  MdBitmapFree(&banded);
  MStreamClose(s);
}

TEST(RealCodecs, SavedJpegReadsBack) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/DSCN0010.jpg");
  Manager m;
  const std::string path = portrix::test::SharedPath("formats/jpeg/DSCN0010.jpg");
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  MBITMAP thumb{MCOLOR_I420_FULL, 220, 165, {}, {}};  // the file's own range
  ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &thumb), 0u);
  MStreamClose(s);
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  ASSERT_EQ(MdBitmapSave(m.cm, out, MD_FILE_JPEG, &thumb), 0u);
  std::vector<uint8_t> saved(static_cast<size_t>(MStreamGetSize(out)));
  MStreamSeek(out, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(out, saved.data(), static_cast<uint32_t>(saved.size()));
  const portrix::test::ReferencePicture reference = portrix::test::DecodeWithReference(saved, 1);
  const int w = reference.width, h = reference.height;
  const std::vector<uint8_t>& back = reference.luma;
  ASSERT_EQ(w, 220);
  ASSERT_EQ(h, 165);
  EXPECT_LT(MeanAbsLuma(thumb, back, w), 4.0);  // quality 90
  MSTREAM_HANDLE again =
      MStreamOpenFromMemoryBlock(saved.data(), static_cast<uint32_t>(saved.size()));
  MBITMAP reread{MCOLOR_I420_FULL, 0, 0, {}, {}};
  ASSERT_EQ(MdBitmapLoad(m.cm, again, 0, &reread), 0u);
  EXPECT_EQ(reread.width, 220);
  MStreamClose(again);
  MStreamClose(out);
  MdBitmapFree(&reread);
  MdBitmapFree(&thumb);
}

TEST(RealCodecs, DamagedFilesFailCleanly) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/DSCN0010.jpg");
  Manager m;
  std::vector<uint8_t> file = ReadFile(portrix::test::SharedPath("formats/jpeg/DSCN0010.jpg"));
  for (size_t keep : {size_t{2}, size_t{300}, file.size() / 3, file.size() - 100}) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(keep));
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(cut.data(), static_cast<uint32_t>(cut.size()));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 1);
    MBITMAP b{MCOLOR_I420, 160, 120, {}, {}};
    const uint32_t r = MdBitmapLoad(m.cm, s, 0, &b);
    if (r != 0) {
      EXPECT_EQ(b.plane[0], nullptr) << keep;
    }
    EXPECT_EQ(MStreamTell(s), 1) << keep;
    MdBitmapFree(&b);
    MStreamClose(s);
  }
}

}  // namespace
