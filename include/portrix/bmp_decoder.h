/* The BMP decoder: Windows and OS/2 bitmaps read from a platform stream, rows delivered in the
 * file's own pixel format (palette indices for 1, 2, 4 and 8 bits, else the stored 16-, 24- or
 * 32-bit pixels), uncompressed, bit-field or RLE8/RLE4 coded, optionally reduced by
 * nearest-neighbour sampling. Rows come bottom row first unless the row order is toggled.
 *
 * Results: 2 null arguments; 3 not a BMP or a layout it does not read (header size, depth,
 * compression, sizes outside 1 to 65535, too many colours), or RLE data that ends inside a code;
 * 4 out of memory; 5 a setting made after the first row, or masks asked of a file without bit
 * fields; 4101 a seek failed; 4102 the file ends inside the headers, the palette or a row. */
#ifndef PORTRIX_BMP_DECODER_H
#define PORTRIX_BMP_DECODER_H

#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* The 40-byte bitmap info header, also the layout in which the PNG and GIF decoders describe
 * their output. */
typedef struct BMP_INFO_HEADER {
  MUInt32 size;
  MInt32 width;
  MInt32 height;
  MUInt16 planes;
  MUInt16 bitCount;
  MUInt32 compression; /* 0 none, 1 RLE8, 2 RLE4, 3 bit fields */
  MUInt32 imageSize;
  MInt32 xResolution; /* pixels per metre */
  MInt32 yResolution;
  MUInt32 coloursUsed;
  MUInt32 coloursImportant;
} BMP_INFO_HEADER;
PORTRIX_ASSERT_SIZE(BMP_INFO_HEADER, 40);

/* One decoder, made by BMP_DecodeInit. */
typedef struct BMP_DECODE_CTX BMP_DECODE_CTX;

/* Reads the headers, masks and palette from offset 0 of the stream, which stays the caller's
 * and must outlive the decoder. On failure *ctx is NULL and nothing stays allocated. */
PORTRIX_API MSTATUS BMP_DecodeInit(MSTREAM_HANDLE stream, BMP_DECODE_CTX** ctx);
PORTRIX_API MSTATUS BMP_DecodeUninit(BMP_DECODE_CTX* ctx);
/* Chooses the output size: a request of 0 or below, or one at least the image size in both
 * directions, is the full size; otherwise the side that shrinks most keeps its request and the
 * other follows the image's proportions. The size is written back. */
PORTRIX_API MSTATUS BMP_DecodeSetDimension(BMP_DECODE_CTX* ctx, MInt32* width, MInt32* height);
/* Delivers up to `rows` next output rows one after another, each of
 * ((bits x output width + 31) / 32) x 4 bytes (12-bit pixels count 16 bits). `first` is the
 * output row of the first, `count` the rows delivered: 0 once all were. */
PORTRIX_API MSTATUS BMP_DecodeScanLines(BMP_DECODE_CTX* ctx, MUInt8* rowsOut, MInt32 rows,
                                        MUInt32* first, MUInt32* count);
/* A non-zero flag toggles the row order. */
PORTRIX_API MSTATUS BMP_DecodeSetInvertion(BMP_DECODE_CTX* ctx, MInt32 flag);
/* Exchanges red and blue in the rows and the palette handed out from now on. */
PORTRIX_API MSTATUS BMP_DecodeSetRGBInvert(BMP_DECODE_CTX* ctx);
/* 1 for the 12-byte OS/2 header, else 0. */
PORTRIX_API MSTATUS BMP_DecodeGetBmpType(BMP_DECODE_CTX* ctx, MUInt32* type);
/* The red, green and blue masks of a bit-field file. */
PORTRIX_API MSTATUS BMP_DecodeGetMask(BMP_DECODE_CTX* ctx, MUInt32 masks[3]);
/* The info header with the output size in place of the image size. */
PORTRIX_API MSTATUS BMP_DecodeGetInfoHeader(BMP_DECODE_CTX* ctx, BMP_INFO_HEADER* header);
/* *size = the palette size in bytes (4 an entry); with a buffer of that size, the entries
 * blue, green, red, 0 (red first after BMP_DecodeSetRGBInvert). */
PORTRIX_API MSTATUS BMP_DecodeGetColorTab(BMP_DECODE_CTX* ctx, MUInt8* buffer, MUInt32* size);
/* Width, height (made positive) and bit count from the headers alone; each may be NULL. */
PORTRIX_API MSTATUS BMP_GetInfoFromFile(MSTREAM_HANDLE stream, MInt32* width, MInt32* height,
                                        MInt32* bits);
/* The info header as stored, in the 40-byte layout; a 12-byte OS/2 header is widened, with
 * its image size computed. A negative height is made positive. */
PORTRIX_API MSTATUS BMP_GetFileInfo(MSTREAM_HANDLE stream, BMP_INFO_HEADER* header);
/* Reverses the byte order of every field of an info header. */
PORTRIX_API MSTATUS FlipBmpInfoHeader(BMP_INFO_HEADER* header);
/* Read 40, 4 or 2 bytes at the stream's position (the numbers little-endian); the count read. */
PORTRIX_API MInt32 ReadBmpInfoHeader(MSTREAM_HANDLE stream, BMP_INFO_HEADER* header);
PORTRIX_API MInt32 ReadDWordFromBmpStream(MSTREAM_HANDLE stream, MUInt32* value);
PORTRIX_API MInt32 ReadWordFromBmpStream(MSTREAM_HANDLE stream, MUInt16* value);

PORTRIX_END_DECLS

#endif /* PORTRIX_BMP_DECODER_H */
