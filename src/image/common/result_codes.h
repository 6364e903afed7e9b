// The allowed-code tables of the toolkit's public operations: each returns 0 or one of the codes
// of its table, and any other internal result reaches the caller as the first entry, 2.
#pragma once

#include <cstdint>

#include "portrix/bitmap.h"

namespace portrix {

inline constexpr uint32_t kLoadReturn[] = {2, 4, 3, 0x1005, 0x1006, 0x1008};
inline constexpr uint32_t kSaveReturn[] = {2, 4, 3, 0x1007, 0x1004};
inline constexpr uint32_t kResampleReturn[] = {2, 4, 3};
inline constexpr uint32_t kFileInfoReturn[] = {2, 4, 3, 0x1005, 0x1006};
inline constexpr uint32_t kFileFormatReturn[] = {2, 4, 0x1005, 0x1006};
inline constexpr uint32_t kFillColorReturn[] = {2, 4, 3};
inline constexpr uint32_t kGetMaskBufferReturn[] = {2, 3};
inline constexpr uint32_t kFileResizeReturn[] = {2, 4, 3, 0x1001, 0x1008, 0x1005, 0x1006, 0x1007};

// The filter over one of the tables above.
template <uint32_t N>
uint32_t FilterResult(uint32_t code, const uint32_t (&table)[N]) {
  return MdUtilConvertErrorCode(code, table, N);
}

}  // namespace portrix
