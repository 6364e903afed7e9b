// Result filters, the JPEG codec's results in toolkit codes, and the rectangle test.
#include "image/common/result_codes.h"

#include <cstdint>

extern "C" {

uint32_t MdUtilConvertErrorCode(uint32_t code, const uint32_t* table, uint32_t count) {
  if (code == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i] == code) return code;
  }
  return table[0];
}

uint32_t MdUtilsConvertResult(uint32_t code, int32_t isDecode) {
  switch (code) {
    case 0x8001:  // bad argument or property size
    case 0x8004:  // coefficient too large for the Huffman tables
      return 2;
    case 0x8002:  // out of memory
      return 4;
    case 0x8008:  // unsupported format, marker or mode
      return 3;
    case 0x8010:  // corrupt or inconsistent data
      return isDecode ? 0x1006 : 0x1007;
    case 0x8020:  // short stream write
      return 0x1007;
    case 0x8FFF:  // stopped by the progress callback
      return 1;
    default:
      return code;
  }
}

uint32_t MdUtilsDecodeConvertResult(uint32_t code) { return MdUtilsConvertResult(code, 1); }

uint32_t MdUtilsEncodeConvertResult(uint32_t code) { return MdUtilsConvertResult(code, 0); }

uint32_t MdUtilIsRectValid(const MRECT* rect, int32_t width, int32_t height) {
  // Compared, not subtracted: a difference of extreme values would wrap.
  if (rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  return rect->left >= 0 && rect->top >= 0 && rect->right <= width && rect->bottom <= height;
}

}  // extern "C"
