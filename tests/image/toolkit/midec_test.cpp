// MIDec sessions: regions, quarter turns, the in-memory source and the callback load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/shared_files.h"

namespace {

struct Manager {
  Manager() {
    KMCM_Create(nullptr, &cm);
    KMCM_RegisterEx(cm, MCODEC_ID_JPEG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_JPEG,
                    MCODEC_PRIORITY, MDecoder_KJL2Create);
  }
  ~Manager() { KMCM_Destroy(cm); }
  KMCM_MANAGER* cm = nullptr;
};

const char* kPhoto = "formats/jpeg/Canon_40D.jpg";  // 100 x 68

TEST(MIDec, RegionsAndTurnsOfAJpeg) {
  PORTRIX_REQUIRE_SHARED(kPhoto);
  Manager m;
  const std::string path = portrix::test::SharedPath(kPhoto);
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  MBITMAP whole{MCOLOR_RGB888, 100, 68, {}, {}};
  ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &whole), 0u);
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(m.cm, s, 0, &dec), 0u);
  uint32_t colour = MCOLOR_RGB888;
  ASSERT_EQ(MIDec_SetProp(dec, 3, &colour, 4), 0u);
  MRECT part = {10, 20, 30, 40};
  ASSERT_EQ(MIDec_SetProp(dec, 0x100A, &part, 16), 0u);
  MBITMAP out{MCOLOR_RGB888, 20, 20, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&out), 0u);
  uint32_t line = 0, count = 20;
  ASSERT_EQ(MIDec_Scanlines(dec, out.plane, out.pitch, &line, &count), 0u);
  EXPECT_EQ(count, 20u);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      ASSERT_EQ(out.plane[0][y * out.pitch[0] + x],
                whole.plane[0][(y + 20) * whole.pitch[0] + x + 30]);
    }
  }
  // A quarter turn turns the output and the region.
  const uint32_t ninety = 90;
  ASSERT_EQ(MIDec_SetProp(dec, 0x100C, &ninety, 4), 0u);
  int32_t size[2] = {};
  ASSERT_EQ(MIDec_GetProp(dec, 0x1007, size, 8), 0u);
  EXPECT_EQ(size[0], 68);
  EXPECT_EQ(size[1], 100);
  MRECT region{};
  ASSERT_EQ(MIDec_GetProp(dec, 0x100A, &region, 16), 0u);
  EXPECT_EQ(region.left, 68 - 40);
  EXPECT_EQ(region.top, 10);
  const uint32_t badFlip = 3;
  EXPECT_EQ(MIDec_SetProp(dec, 0x100D, &badFlip, 4), 2u);
  MRECT outside = {0, 0, 69, 10};
  EXPECT_EQ(MIDec_SetProp(dec, 0x100A, &outside, 16), 2u);
  EXPECT_EQ(MIDec_Destroy(dec), 0u);
  MdBitmapFree(&out);
  MdBitmapFree(&whole);
  MStreamClose(s);
}

TEST(MIDec, InMemorySourceTurnedHalfway) {
  KMCM_MANAGER* cm = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &cm), 0);
  MBITMAP src{MCOLOR_GREY8, 8, 4, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&src), 0u);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x)
      src.plane[0][y * src.pitch[0] + x] = static_cast<uint8_t>(10 * y + x);
  }
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(cm, &src, MD_FILE_MBITMAP, &dec), 0u);
  const uint32_t half = 180;
  ASSERT_EQ(MIDec_SetProp(dec, 0x100C, &half, 4), 0u);
  MBITMAP out{MCOLOR_GREY8, 8, 4, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&out), 0u);
  uint32_t line = 0, count = 4;
  ASSERT_EQ(MIDec_Scanlines(dec, out.plane, out.pitch, &line, &count), 0u);
  EXPECT_EQ(out.plane[0][0], 37);
  EXPECT_EQ(out.plane[0][3 * out.pitch[0] + 7], 0);
  MIDec_Destroy(dec);
  MdBitmapFree(&out);
  MdBitmapFree(&src);
  KMCM_Destroy(cm);
}

struct Events {
  std::vector<uint32_t> values;
  uint32_t stopAt = 0;
};
Events* g_events = nullptr;

uint32_t Record(uint32_t event, uint32_t value, uint32_t, uint32_t* stop) {
  g_events->values.push_back(event == 1 ? value : 1000000 + value);
  if (g_events->stopAt && g_events->values.size() == g_events->stopAt) {
    *stop = 1;
    return 77;
  }
  return 0;
}

TEST(MIDec, CallbackLoadReportsChunks) {
  PORTRIX_REQUIRE_SHARED(kPhoto);
  Manager m;
  const std::string path = portrix::test::SharedPath(kPhoto);
  Events events;
  g_events = &events;
  MBITMAP b{MCOLOR_I420, 0, 0, {}, {}};
  ASSERT_EQ(MdUtilsLoad2WithCallBack(m.cm, path.c_str(), 0, &b, Record, 0), 0u);
  EXPECT_EQ(events.values, (std::vector<uint32_t>{32, 64, 68}));
  MdBitmapFree(&b);
  events = Events{};
  events.stopAt = 2;
  MBITMAP stopped{MCOLOR_I420, 0, 0, {}, {}};
  EXPECT_EQ(MdUtilsLoad2WithCallBack(m.cm, path.c_str(), 0, &stopped, Record, 0),
            2u);  // 77 filtered
  EXPECT_EQ(stopped.plane[0], nullptr);
  g_events = nullptr;
}

}  // namespace
