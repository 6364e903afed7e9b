// Every allocation of a load, a cropped load, a save and MIDec sessions failing in turn: each run
// reports out of memory (or succeeds around it) and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/allocation_failure.h"
#include "support/codec_manager.h"
#include "test_photo.h"

namespace {

// Runs one toolkit call on a fresh manager with the JPEG codecs; r is its result.
template <typename Call>
void WithManager(Call call, std::vector<uint32_t>* results) {
  KMCM_MANAGER* cm = nullptr;
  // The sweep also hits this setup. A run that fails here, or in a registration below, is left out
  // of the results, so they hold only runs that reached the call itself.
  if (KMCM_Create(nullptr, &cm) != 0) return;
  if (KMCM_RegisterEx(cm, MCODEC_ID_JPEG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_JPEG,
                      MCODEC_PRIORITY, MDecoder_KJL2Create) == 0 &&
      KMCM_RegisterEx(cm, MCODEC_ID_JPEG_ENCODER, MCODEC_CLASS_ENCODER, MCODEC_SUBTYPE_JPEG,
                      MCODEC_PRIORITY, MEncoder_KJL2Create) == 0) {
    // The callers reserve the vector beforehand; if it grew here, its own allocation would fall
    // inside the sweep.
    results->push_back(call(cm));
  }
  // Reached after a failed registration too, so a half-built manager is also released.
  KMCM_Destroy(cm);
}

// Accepts 0 and 4 and asks for at least one 4, since a list of plain successes would mean no
// failure reached the call. The run number is the position among recorded results, not the sweep's
// own count.
void ExpectOnlyMemoryFailures(const std::vector<uint32_t>& results) {
  int memory = 0;
  for (size_t run = 0; run < results.size(); ++run) {
    const uint32_t r = results[run];
    EXPECT_TRUE(r == 0 || r == 4) << r << " at run " << run;
    memory += r == 4;
  }
  EXPECT_GT(memory, 0);
}

TEST(AllocationSweep, LoadCroppedLoadAndSave) {
  // Built inside a lambda so that the codec manager is gone before the baseline is counted.
  std::vector<uint8_t> file = [] {
    const portrix::test::CodecManager m;
    return portrix::test::PublishedOrTestPhoto(m.cm, "formats/jpeg/Canon_40D.jpg", 100, 68);
  }();
  ASSERT_FALSE(file.empty());
  std::vector<uint32_t> loads, crops, saves, sessions;
  // Reserved before the baseline, and the vectors live past the final comparison, so their storage
  // is in both counts.
  loads.reserve(4096), crops.reserve(4096), saves.reserve(4096), sessions.reserve(4096);
  const long before = portrix::test::OutstandingBlocks();

  portrix::test::SweepAllocationFailures([&] {
    WithManager(
        [&](KMCM_MANAGER* cm) {
          MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
          // A stream that cannot be opened is an allocation failure as well and is reported as the
          // same 4.
          if (!s) return 4u;
          // An odd size that differs from the 100 x 68 of the photo, so the load has to scale.
          MBITMAP b = {MCOLOR_I420, 37, 23, {}, {}};
          const uint32_t r = MdBitmapLoad(cm, s, 0, &b);
          // Done whatever the load returned: freeing a bitmap that holds no planes is allowed.
          MdBitmapFree(&b);
          MStreamClose(s);
          return r;
        },
        &loads);
  });
  portrix::test::SweepAllocationFailures([&] {
    WithManager(
        [&](KMCM_MANAGER* cm) {
          MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
          if (!s) return 4u;
          MBITMAP b = {MCOLOR_I420, 0, 0, {}, {}};
          // A region of 50 x 43 with odd left, top and right edges, set up anew in each run
          // because the call receives it by pointer.
          MRECT rect = {11, 7, 61, 50};
          const uint32_t r = MdBitmapLoadFilewithCrop(cm, s, 100, 68, &rect, &b);
          MdBitmapFree(&b);
          MStreamClose(s);
          return r;
        },
        &crops);
  });
  MBITMAP thumb = {MCOLOR_I420, 40, 30, {}, {}};
  // Allocated outside the sweep, so only the save meets failures. It comes after the baseline and
  // therefore has to be freed before the final count.
  ASSERT_EQ(MdBitmapAlloc(&thumb), 0u);
  portrix::test::SweepAllocationFailures([&] {
    WithManager(
        [&](KMCM_MANAGER* cm) {
          MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(nullptr, 0);
          if (!s) return 4u;
          const uint32_t r = MdBitmapSave(cm, s, MD_FILE_JPEG, &thumb);
          MStreamClose(s);
          return r;
        },
        &saves);
  });
  MdBitmapFree(&thumb);
  // MIDec sessions in calls of a few rows, upright (rows kept between calls) and turned
  // (upright rows kept for the calls ahead).
  MBITMAP out = {MCOLOR_I420, 40, 40, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&out), 0u);
  portrix::test::SweepAllocationFailures([&] {
    WithManager(
        [&](KMCM_MANAGER* cm) {
          uint32_t r = 0;
          // One run holds two sessions, each with its own stream and decoder, so a failure can
          // strike in the second after the first has finished.
          for (uint32_t rotation : {0u, 90u}) {
            MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
            if (!s) return 4u;
            // Null at the start because the destroy below also runs when the create has failed.
            MIDEC_HANDLE* dec = nullptr;
            const int32_t size[2] = {40, 30};
            r = MIDec_Create(cm, s, MD_FILE_JPEG, &dec);
            // Each step runs only while r is 0, which keeps the first failure as the result.
            if (r == 0) r = MIDec_SetProp(dec, 3, &out.colorId, 4);
            if (r == 0) r = MIDec_SetProp(dec, 0x1007, size, 8);
            if (r == 0) r = MIDec_SetProp(dec, MIDEC_PROP_ROTATION, &rotation, 4);
            for (uint32_t line = 0; r == 0 && line < 30; line += 10) {
              uint8_t* at[3] = {out.plane[0] + line * out.pitch[0],
                                out.plane[1] + line / 2 * out.pitch[1],
                                out.plane[2] + line / 2 * out.pitch[2]};
              // Passed by pointer, so both are set afresh for each call.
              uint32_t start = line, count = 10;
              r = MIDec_Scanlines(dec, at, out.pitch, &start, &count);
            }
            // The decoder goes before the stream it reads from.
            MIDec_Destroy(dec);
            MStreamClose(s);
            // Without this the second session would overwrite r and hide the failure of the first.
            if (r != 0) break;
          }
          return r;
        },
        &sessions);
  });
  MdBitmapFree(&out);
  EXPECT_EQ(portrix::test::OutstandingBlocks(), before);
  ExpectOnlyMemoryFailures(loads);
  ExpectOnlyMemoryFailures(crops);
  ExpectOnlyMemoryFailures(saves);
  ExpectOnlyMemoryFailures(sessions);
}

}  // namespace
