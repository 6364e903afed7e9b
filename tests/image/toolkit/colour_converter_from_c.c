/* The row converters as a C program calls them. */
#include "portrix/colour_converter.h"

/* 8-bit R, G, B pixels to 5-6-5 words through a context of the caller's; the result of the
 * first call that fails, else 0. */
uint32_t ConvertRgbRowFromC(const uint8_t* src, uint8_t* dst, int32_t width) {
  MD_CONVERT_CTX* ctx = NULL;
  const uint32_t r = MdInitConvert(MD_CONVERT_KEY(1, 5), &ctx);
  if (r != 0) return r;
  MdConvertLine(src, dst, width, ctx);
  MdUninitConvert(ctx);
  return 0;
}
