// The decode core shared by the load pipelines.
#pragma once

#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/stream_io.h"
#include "portrix/toolkit.h"

namespace portrix {

// The settings that follow the output size: resize, the caller's colour, and per format the
// transparent colour and row order; PNG also its pass count and the size it will deliver.
uint32_t SetDeliveryProperties(MCODEC_HANDLE* session, uint32_t type, uint32_t colorId,
                               int32_t* passes, int32_t size[2]);
// Told the rows done after every chunk of rows of a line-by-line decode. Answering true ends
// the decode; the load then returns *code (0: success with the rows delivered so far).
struct RowProgress {
  bool (*report)(void* context, uint32_t rowsDone, uint32_t* code);
  void* context;
  int32_t chunk;
  uint32_t code;               // set by the report that ended the decode
  bool rowBufferOnly = false;  // reported only by decodes through the row buffer
};
// What a decode returns when its progress report ended it.
inline constexpr uint32_t kStoppedByProgress = 0xFFFF0001;

// Decodes a whole image into bmp through a decode session (alpha loads set the alpha value).
uint32_t LoadThroughSession(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                            bool alpha, uint32_t alphaValue, RowProgress* progress = nullptr);
// The same through a session the caller made and keeps. A JPEG session may decode again
// afterwards (another size, a region): its decoder seeks back, through its index if it has one.
uint32_t LoadFromSession(KMCM_MANAGER* cm, MCODEC_HANDLE* session, MBITMAP* bmp, bool alpha,
                         uint32_t alphaValue, RowProgress* progress = nullptr);
// The cropped load of rect (in a refW x refH frame of the whole image) through a session the
// caller made and keeps, unfiltered; rect may move as MdBitmapLoadFilewithCrop moves it.
uint32_t CropFromSession(KMCM_MANAGER* cm, MCODEC_HANDLE* session, int32_t refW, int32_t refH,
                         MRECT* rect, MBITMAP* bmp);
// Runs the decode passes into target at (x, y); wholeRegion: one region-mode call.
uint32_t DecodePasses(MCODEC_HANDLE* session, int32_t passes, bool buffered, int32_t w, int32_t h,
                      MBITMAP* target, int32_t x, int32_t y, bool wholeRegion,
                      RowProgress* progress = nullptr);
// The path form of a load: the file opened for reading (0x1008 when it cannot be), the stream
// form run on it, the file closed; the result filtered as loads are.
template <typename Load>
uint32_t LoadFromPath(const char* path, Load load) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path, MSTREAM_MODE_READ);
  if (!stream) return kCannotOpen;
  const uint32_t r = load(stream);
  MStreamClose(stream);
  return FilterResult(r, kLoadReturn);
}
// The line converters write grey in full range: in a grey bitmap whose id says video range, the
// levels of `area` (clipped to the bitmap) that a decode of `type` wrote are mapped into that
// range, in place. A JPEG decode writes the id's range itself.
uint32_t GreyIntoItsRange(KMCM_MANAGER* cm, uint32_t type, MBITMAP* bmp, MRECT area);
// Fills every plane of a bitmap with one byte value.
uint32_t SetBitmapBytes(uint8_t value, MBITMAP* bmp);

}  // namespace portrix
