// The BMP decoder: Windows and OS/2 bitmaps read from a platform stream, rows delivered in the
// file's own pixel format (palette indices, or the stored 16-, 24- or 32-bit pixels),
// uncompressed, bit-field or RLE8/RLE4 coded, optionally reduced by nearest-neighbour sampling.
// Rows come bottom row first unless the row order is toggled.
#pragma once

#include <cstdint>

#include "image/codecs/decoder_support.h"

namespace portrix::codecs {

struct BmpDecoder;

// Results: 2 null arguments; 3 not a BMP or a layout it does not read (header size, depth,
// compression, sizes outside 1 to 65535, too many colours), or RLE data that ends inside a code;
// 4 out of memory; 4101 a seek failed; 4102 the file ends inside the headers, the palette or a row.

// Reads the headers, masks and palette from offset 0 of the stream (borrowed).
MSTATUS BMP_DecodeInit(MSTREAM_HANDLE stream, BmpDecoder** out);
MSTATUS BMP_DecodeUninit(BmpDecoder* decoder);
// Chooses the output size: a request of 0 or below, or one at least the image size in both
// directions, is the full size; otherwise the side that shrinks most keeps its request and the
// other follows the image's proportions. Written back; 5 once rows have been delivered.
MSTATUS BMP_DecodeSetDimension(BmpDecoder* decoder, int32_t* width, int32_t* height);
// Delivers up to `rows` next output rows, `pitch` bytes apart (at least BMP_OutputRowBytes).
MSTATUS BMP_DecodeScanLines(BmpDecoder* decoder, uint8_t* to, int32_t pitch, int32_t rows,
                            uint32_t* first, uint32_t* count);
// The bytes of one output row, padded to 32 bits.
uint32_t BMP_OutputRowBytes(const BmpDecoder* decoder);
// A non-zero flag toggles the row order; 5 once rows have been delivered.
MSTATUS BMP_DecodeSetInvertion(BmpDecoder* decoder, int32_t flag);
// Exchanges red and blue in the rows and the palette handed out.
MSTATUS BMP_DecodeSetRGBInvert(BmpDecoder* decoder);
// 1 for the 12-byte OS/2 header, else 0.
MSTATUS BMP_DecodeGetBmpType(const BmpDecoder* decoder, uint32_t* type);
// The red, green and blue masks; 5 without bit fields.
MSTATUS BMP_DecodeGetMask(const BmpDecoder* decoder, uint32_t masks[3]);
// The info header in the 40-byte layout with the output size in place of the image size.
MSTATUS BMP_DecodeGetInfoHeader(const BmpDecoder* decoder, BitmapInfoHeader* header);
// The palette size in bytes (4 an entry); with a buffer, at most `capacity` bytes of entries
// blue, green, red, 0.
MSTATUS BMP_DecodeGetColorTab(const BmpDecoder* decoder, uint8_t* buffer, uint32_t capacity,
                              uint32_t* size);
// The compression and bit count as read.
uint32_t BMP_Compression(const BmpDecoder* decoder);
uint32_t BMP_BitCount(const BmpDecoder* decoder);
// Width, height (made positive) and bit count from the headers alone; each may be null.
MSTATUS BMP_GetInfoFromFile(MSTREAM_HANDLE stream, int32_t* width, int32_t* height, int32_t* bits);

}  // namespace portrix::codecs
