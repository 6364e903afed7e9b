/* The decoders' exported calls as a C program makes them. */
#include "portrix/bmp_decoder.h"
#include "portrix/gif_decoder.h"
#include "portrix/png_decoder.h"

/* Decodes every row of a BMP file into `rows`; the rows delivered, or -1. */
int DecodeBmpRowsFromC(const unsigned char* file, unsigned int size, unsigned char* rows,
                       unsigned int capacity) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock((void*)file, size);
  BMP_DECODE_CTX* ctx = NULL;
  BMP_INFO_HEADER info;
  MUInt32 first = 0, count = 0;
  int delivered = -1;
  if (stream && BMP_DecodeInit(stream, &ctx) == 0 && BMP_DecodeGetInfoHeader(ctx, &info) == 0 &&
      (unsigned int)info.height * ((info.bitCount * info.width + 31) / 32 * 4) <= capacity &&
      BMP_DecodeScanLines(ctx, rows, info.height, &first, &count) == 0)
    delivered = (int)count;
  if (ctx) BMP_DecodeUninit(ctx);
  if (stream) MStreamClose(stream);
  return delivered;
}
