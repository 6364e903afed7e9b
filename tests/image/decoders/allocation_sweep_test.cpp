// Every allocation of a decode, failed in turn: each failure is reported and nothing is left
// behind.
#include <gtest/gtest.h>

#include "portrix/codec.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"
#include "support/allocation_failure.h"
#include "support/image_files.h"

namespace portrix::test {
namespace {

// A whole decode at a reduced size, allocating nothing outside the library's own calls.
void DecodeOnce(MCODEC_CREATOR creator, Bytes* file, uint8_t* rows, int32_t pitch) {
  KMCM_MANAGER* manager = nullptr;
  if (KMCM_Create(nullptr, &manager) != MOK) return;
  void* object = nullptr;
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file->data(), uint32_t(file->size()));
  // A failed open or creation falls through to the cleanup below.
  if (stream && creator(manager, &object) == MOK) {
    // The object begins with a pointer to its function table, which is read through the object's
    // own address.
    const MCODEC_FUNCS* f = *static_cast<MCODEC_FUNCS* const*>(object);
    if (f->Init(object, stream) == MOK) {
      int32_t size[2] = {3, 3};
      f->SetProp(object, MCODEC_PROP_OUTPUT_SIZE, size, 8);
      uint8_t frame[32];
      uint32_t typeId = 0;
      f->GetTypeID(object, &typeId);
      if (typeId == MCODEC_ID_GIF_DECODER) f->GetProp(object, 0x1305, frame, 32);
      uint8_t* planes[3] = {rows, nullptr, nullptr};
      int32_t pitches[3] = {pitch, 0, 0};
      // Asks for one row per call and stops on an error or a count of 0; the cap of 64 ends the
      // loop if neither comes.
      for (int call = 0; call < 64; ++call) {
        uint32_t first = 0, count = 1;
        if (f->DecScanlines(object, planes, pitches, &first, &count) != MOK || count == 0) break;
      }
    }
    // Runs even when Init fails, and before the stream given to Init is closed and the manager
    // destroyed.
    f->Destroy(object);
  }
  if (stream) MStreamClose(stream);
  KMCM_Destroy(manager);
}

TEST(DecoderAllocations, EveryFailureIsReportedAndReleased) {
  PngSpec png;
  png.width = 6, png.height = 6, png.interlaced = true;
  png.rows.assign(18 * 6, 7);
  BmpSpec rle;
  rle.width = 6, rle.height = 6, rle.compression = 1, rle.coloursUsed = 2;
  rle.palette = {0, 0xFFFFFF};
  // Pairs of run length and palette index: six pixels of index 1, end of line (0, 0), six of index
  // 0, end of bitmap (0, 1), leaving four of the six rows uncoded.
  rle.pixels = {6, 1, 0, 0, 6, 0, 0, 1};
  GifFrame frame;
  frame.width = frame.height = 6;
  frame.pixels.assign(36, 1);
  frame.interlaced = true;
  const struct {
    MCODEC_CREATOR creator;
    Bytes file;
  } cases[] = {{MDecoder_PNGCreate, MakePng(png)},
               {MDecoder_BMPCreate, MakeBmp(rle)},
               {MDecoder_GIFCreate, MakeGif(6, 6, {0, 0xFFFFFF}, {frame})}};
  for (const auto& c : cases) {
    // Copied before the blocks are counted, so its own storage cannot look like a leak.
    Bytes file = c.file;
    uint8_t rows[64] = {};
    const long before = OutstandingBlocks();
    const int runs = SweepAllocationFailures([&] { DecodeOnce(c.creator, &file, rows, 32); });
    // Guards against a sweep that stops almost at once and so proves little.
    EXPECT_GT(runs, 3);
    EXPECT_EQ(OutstandingBlocks(), before);
  }
}

}  // namespace
}  // namespace portrix::test
