/* The GIF decoder: GIF87a and GIF89a files read from a platform stream, one frame at a time as
 * 8-bit palette indices, optionally reduced by nearest-neighbour sampling. Frames are found by
 * their file offsets and clipped to the logical screen; the decoder never composes them.
 *
 * Results: 2 null arguments or a negative frame index; 3 not a GIF or a screen of width or
 * height 0; 4 out of memory, a colour table that the file does not hold, an LZW code size
 * outside 1 to 8, an empty first data block, or rows asked before a frame was selected; 1 a
 * frame that does not exist or corrupt LZW data; 4101 a seek failed; 4102 a short read; 5 from
 * GIF_GetFrameCount for a file that does not start with "GIF". */
#ifndef PORTRIX_GIF_DECODER_H
#define PORTRIX_GIF_DECODER_H

#include "portrix/bmp_decoder.h"
#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* The logical screen. */
typedef struct GIF_SCREEN_INFO {
  MUInt16 width;
  MUInt16 height;
  MUInt32 globalTableBits; /* entries = 2^bits */
  MUInt32 globalTableFlag; /* 0 or 0x80 */
  MUInt32 sortFlag;        /* 0 or 8 */
  MUInt8 colourResolution;
  MUInt8 background;
} GIF_SCREEN_INFO;
PORTRIX_ASSERT_SIZE(GIF_SCREEN_INFO, 20);

/* One frame: placement and size clipped to the screen and scaled by the output factor, and the
 * fields of the frame's own graphic control extension (0 without one). */
typedef struct GIF_FRAME_INFO {
  MUInt16 left;
  MUInt16 top;
  MUInt16 width;
  MUInt16 height;
  MUInt16 tableBits;
  MUInt16 delay; /* hundredths of a second */
  MUInt32 disposal;
  MUInt32 localTableFlag; /* 0 or 0x80 */
  MUInt32 interlaceFlag;  /* 0 or 0x40 */
  MUInt32 transparent;    /* 0 or 1 */
  MUInt32 transparentIndex;
} GIF_FRAME_INFO;
PORTRIX_ASSERT_SIZE(GIF_FRAME_INFO, 32);

/* The loop record of a leading "NETSCAPE2.0" application block: a word that is always 0, the
 * loop flag and the loop count (0: for ever). */
typedef struct GIF_LOOP_INFO {
  MUInt32 duration;
  MUInt32 looping;
  MUInt32 count;
} GIF_LOOP_INFO;
PORTRIX_ASSERT_SIZE(GIF_LOOP_INFO, 12);

/* One decoder, made by GIF_DecodeInit. */
typedef struct GIF_DECODE_CTX GIF_DECODE_CTX;

/* Reads the header, the screen and the global table from offset 0 of the stream, which stays
 * the caller's and must outlive the decoder. On failure *ctx is NULL. */
PORTRIX_API MSTATUS GIF_DecodeInit(MSTREAM_HANDLE stream, GIF_DECODE_CTX** ctx);
PORTRIX_API MSTATUS GIF_DecodeUninit(GIF_DECODE_CTX* ctx);
/* Selects frame `index` (reading its colour table) and describes it; a frame being decoded is
 * left, and selecting a frame again starts it afresh. */
PORTRIX_API MSTATUS GIF_DecodeGetFrameInfo(GIF_DECODE_CTX* ctx, GIF_FRAME_INFO* info, MInt32 index);
/* Output size for a request: the screen size times f = min(1, width / screen width, height /
 * screen height), rounded, at least 1; a request of 0 or below keeps the full size. Written
 * back; it applies to the frames selected afterwards. */
PORTRIX_API MSTATUS GIF_DecodeSetDimension(GIF_DECODE_CTX* ctx, MInt32* width, MInt32* height);
/* Rows of the selected frame, ((8 x output width + 31) / 32) x 4 bytes apart: up to `rows`
 * when unscaled and not interlaced, else one. `first` is the output row of the first; `count`
 * is 0 once the frame is done. */
PORTRIX_API MSTATUS GIF_DecodeScanLines(GIF_DECODE_CTX* ctx, MUInt8* rowsOut, MInt32 rows,
                                        MUInt32* first, MUInt32* count);
/* *size = the palette size in bytes (4 an entry) of the selected frame (its local table, else
 * the global one); with a buffer of that size, the entries blue, green, red (red first after
 * GIF_DecodeSetRGBInvert), each fourth byte left as it was. 1 without any table. */
PORTRIX_API MSTATUS GIF_DecodeGetColorTab(GIF_DECODE_CTX* ctx, MUInt8* buffer, MUInt32* size);
PORTRIX_API MSTATUS GIF_DecodeGetGlobInfo(GIF_DECODE_CTX* ctx, GIF_SCREEN_INFO* info);
PORTRIX_API MSTATUS GIF_DecodeSetRGBInvert(GIF_DECODE_CTX* ctx);
/* Stores the frame that GIF_DecodeGetInfoHeader describes. */
PORTRIX_API MSTATUS GIF_DecodeSetFrameIndex(GIF_DECODE_CTX* ctx, MInt32 index);
/* Selects the stored frame and describes the output as a 40-byte info header: the output
 * size, planes 1, 8 bits, no compression, the padded image size, and in the two colour-count
 * fields the frame's transparency flag and transparent index. */
PORTRIX_API MSTATUS GIF_DecodeGetInfoHeader(GIF_DECODE_CTX* ctx, BMP_INFO_HEADER* header);
/* Screen width, height and global table bits without a decoder; each may be NULL. The
 * stream's position is kept. */
PORTRIX_API MSTATUS GIF_GetInfoFromFile(MSTREAM_HANDLE stream, MInt32* width, MInt32* height,
                                        MInt32* bits);
/* The loop record of a "NETSCAPE2.0" block that comes before any other block. */
PORTRIX_API MSTATUS GIF_GetGifInfo(MSTREAM_HANDLE stream, GIF_LOOP_INFO* info);
/* Counts image descriptors, stopping at the trailer or a stray byte. */
PORTRIX_API MSTATUS GIF_GetFrameCount(MSTREAM_HANDLE stream, MUInt32* count);
/* The loop record's first word, which is always 0. */
PORTRIX_API MSTATUS GIF_GetDuration(MSTREAM_HANDLE stream, MUInt32* duration);

PORTRIX_END_DECLS

#endif /* PORTRIX_GIF_DECODER_H */
