// The decode core shared by the load pipelines.
#pragma once

#include <cstdint>

#include "portrix/toolkit.h"

namespace portrix {

inline int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }

// Decodes a whole image into bmp through a decode session (alpha loads set the alpha value).
uint32_t LoadThroughSession(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                            bool alpha, uint32_t alphaValue);
// Runs the decode passes into target at (x, y); wholeRegion: one region-mode call.
uint32_t DecodePasses(MCODEC_HANDLE* session, int32_t passes, bool buffered, int32_t w, int32_t h,
                      MBITMAP* target, int32_t x, int32_t y, bool wholeRegion);
// Fills every plane of a bitmap with one byte value.
uint32_t SetBitmapBytes(uint8_t value, MBITMAP* bmp);

}  // namespace portrix
