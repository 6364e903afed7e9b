// The GIF decoder: GIF87a and GIF89a files read from a platform stream, one frame at a time as
// 8-bit palette indices, optionally reduced by nearest-neighbour sampling. Frames are found by
// file offsets and clipped to the logical screen; the decoder never composes them.
#pragma once

#include <cstdint>

#include "image/codecs/decoder_support.h"

namespace portrix::codecs {

struct GifDecoder;

// The logical screen, as property 0x1302 hands it out.
struct GifScreenInfo {
  uint16_t width, height;
  uint32_t globalTableBits;  // entries = 2^bits
  uint32_t globalTableFlag;  // 0 or 0x80
  uint32_t sortFlag;         // 0 or 8
  uint8_t colourResolution;
  uint8_t background;
};
static_assert(sizeof(GifScreenInfo) == 20, "the screen record is 20 bytes");

// One frame, as property 0x1305 hands it out: placement and size clipped to the screen and
// scaled by the output factor, and the fields of the frame's own graphic control extension.
struct GifFrameInfo {
  uint16_t left, top, width, height;
  uint16_t tableBits;
  uint16_t delay;  // hundredths of a second
  uint32_t disposal;
  uint32_t localTableFlag;  // 0 or 0x80
  uint32_t interlaceFlag;   // 0 or 0x40
  uint32_t transparent;     // 0 or 1
  uint32_t transparentIndex;
};
static_assert(sizeof(GifFrameInfo) == 32, "the frame record is 32 bytes");

// The loop record of a leading application block: a word that is always 0, the loop flag and
// the loop count.
struct GifLoopInfo {
  uint32_t duration, looping, count;
};

// Results: 2 null arguments; 3 not a GIF or a screen of width or height 0; 4 out of memory, a
// colour table that the file does not hold, an LZW code size outside 1 to 8 or an empty first
// data block; 1 a frame that does not exist or corrupt LZW data; 4101 a seek failed; 4102 a short
// read.

MSTATUS GIF_DecodeInit(MSTREAM_HANDLE stream, GifDecoder** out);
MSTATUS GIF_DecodeUninit(GifDecoder* decoder);
// Selects frame `index` (reading its colour table) and describes it; a frame being decoded is
// left, and selecting a frame again starts it afresh.
MSTATUS GIF_DecodeGetFrameInfo(GifDecoder* decoder, GifFrameInfo* info, int32_t index);
// Output size for a request: the screen size times f = min(1, width / screen width, height /
// screen height), rounded; a request of 0 or below keeps the full size. Written back.
MSTATUS GIF_DecodeSetDimension(GifDecoder* decoder, int32_t* width, int32_t* height);
// Rows of the selected frame, `pitch` bytes apart: up to `rows` when unscaled and not
// interlaced, else one. `first` is the output row of the first; 0 rows once the frame is done.
MSTATUS GIF_DecodeScanLines(GifDecoder* decoder, uint8_t* to, int32_t pitch, int32_t rows,
                            uint32_t* first, uint32_t* count);
// The bytes of one output row of the selected frame, padded to 32 bits.
uint32_t GIF_OutputRowBytes(const GifDecoder* decoder);
// The palette size in bytes (4 an entry) of the selected frame (its local table, else the global
// one); with a buffer, at most `capacity` bytes of entries blue, green, red (fourth byte kept).
MSTATUS GIF_DecodeGetColorTab(GifDecoder* decoder, uint8_t* buffer, uint32_t capacity,
                              uint32_t* size);
MSTATUS GIF_DecodeGetGlobInfo(const GifDecoder* decoder, GifScreenInfo* info);
MSTATUS GIF_DecodeSetRGBInvert(GifDecoder* decoder);
// Screen width, height and global table bits without a decoder; each may be null.
MSTATUS GIF_GetInfoFromFile(MSTREAM_HANDLE stream, int32_t* width, int32_t* height, int32_t* bits);
// The loop count of a "NETSCAPE2.0" block before any other block, from the stream's position 0.
MSTATUS GIF_GetGifInfo(MSTREAM_HANDLE stream, GifLoopInfo* info);
// Counts image descriptors, stopping at the trailer or a stray byte.
MSTATUS GIF_GetFrameCount(MSTREAM_HANDLE stream, uint32_t* count);

}  // namespace portrix::codecs
