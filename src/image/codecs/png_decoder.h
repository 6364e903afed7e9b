// The PNG decoder: a thin layer over libpng's reading side that hands out rows one at a time in
// the file's own layout (palette indices, grey, grey and alpha, blue-green-red with or without
// alpha; 16-bit samples cut to 8 bits), optionally reduced by nearest-neighbour sampling.
// Interlaced images come pass after pass; each pass stores only its own pixels into the row it
// is given, so a caller that hands back the same memory for the same row builds the picture.
#pragma once

#include <cstdint>

#include "image/codecs/decoder_support.h"

namespace portrix::codecs {

struct PngDecoder;

// What the decoder knows once libpng has read the header chunks.
struct PngInfo {
  uint32_t interlaced;    // 0 or 1
  uint32_t passes;        // 7 for an interlaced image, else 1
  uint32_t outputHeight;  // after reduction
  uint32_t outputWidth;
  uint32_t rowBytes;    // of one full source row after the transformations
  uint32_t pixelDepth;  // bits per pixel after the transformations
  uint32_t bitDepth;    // bits per sample after the transformations
  uint32_t paletteEntries;
  uint32_t xResolution, yResolution;  // pixels per metre; 72 for unit 2; 0 without pHYs
  uint32_t hasTransparency;           // a tRNS chunk is present
};

// Results: 2 null arguments, 3 not a PNG, 4 out of memory, 1 any libpng error (corrupt or
// truncated data); after 1 the decoder may only be released.

// Reads the signature and the header chunks from offset 0 of the stream (borrowed).
MSTATUS PNG_DecodeInit(MSTREAM_HANDLE stream, PngDecoder** out);
MSTATUS PNG_DecodeUninit(PngDecoder* decoder);
// Chooses the output size for a request: a request of 0 or below, or one at least the image
// size, is the full size; otherwise the largest size with the image's proportions that fits.
// The chosen size is written back. 5 once rows have been read.
MSTATUS PNG_DecodeSetDimension(PngDecoder* decoder, int32_t* width, int32_t* height);
// Delivers the next row into `row`: `first` is its output row within the current pass and
// `count` 1, or 0 once every pass is done. `rows` must be at least 1; one row is delivered.
MSTATUS PNG_DecodeScanLines(PngDecoder* decoder, uint8_t* row, int32_t rows, uint32_t* first,
                            uint32_t* count);
// The palette size in bytes (4 an entry); with a buffer, at most `capacity` bytes of entries
// blue, green, red, alpha (the tRNS alpha of palette images, else 255).
MSTATUS PNG_DecodeGetColorTab(PngDecoder* decoder, uint8_t* buffer, uint32_t capacity,
                              uint32_t* size);
MSTATUS PNG_DecodeGetPngInfo(PngDecoder* decoder, PngInfo* info);
MSTATUS PNG_DecodeGetInfoHeader(PngDecoder* decoder, BitmapInfoHeader* header);
// Colour samples in red, green, blue order; only before the first row.
MSTATUS PNG_DecodeSetRGBInvert(PngDecoder* decoder);
// Width, height and the bits per pixel of the delivered rows, from the header chunk alone;
// leaves the stream at offset 0. 3 not a PNG, 4101 a seek failed, 4102 a short header.
MSTATUS PNG_GetInfoFromFile(MSTREAM_HANDLE stream, int32_t* width, int32_t* height, int32_t* bits);

}  // namespace portrix::codecs
