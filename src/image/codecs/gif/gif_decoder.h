// The GIF decoder's own calls beside its exported ones: rows at a caller's pitch and a palette
// into a bounded buffer.
#pragma once

#include <cstdint>

#include "image/codecs/decoder_support.h"
#include "portrix/gif_decoder.h"

namespace portrix::codecs {

using GifDecoder = ::GIF_DECODE_CTX;
using GifScreenInfo = ::GIF_SCREEN_INFO;
using GifFrameInfo = ::GIF_FRAME_INFO;
using GifLoopInfo = ::GIF_LOOP_INFO;

// Rows of the selected frame, `pitch` bytes apart (see GIF_DecodeScanLines).
MSTATUS GifDecodeRows(GifDecoder* decoder, uint8_t* to, int32_t pitch, int32_t rows,
                      uint32_t* first, uint32_t* count);
// The bytes of one output row of the selected frame, padded to 32 bits.
uint32_t GIF_OutputRowBytes(const GifDecoder* decoder);
// The palette size in bytes; with a buffer, at most `capacity` bytes of entries.
MSTATUS GifCopyPalette(GifDecoder* decoder, uint8_t* buffer, uint32_t capacity, uint32_t* size);

}  // namespace portrix::codecs
