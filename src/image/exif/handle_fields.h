// How the metadata handles hand out their items: whole blocks copied out, or fixed-size values.
#pragma once

#include <cstdint>

#include "image/exif/exif_codes.h"
#include "portrix/memory.h"

namespace portrix::exif {

// A NULL buffer gives the item's size (0 when absent); a buffer must hold the whole item.
inline uint32_t CopyItemOut(const uint8_t* item, uint32_t item_size, void* buffer, uint32_t* size) {
  if (buffer == nullptr) {
    *size = item != nullptr ? item_size : 0;
    return kOk;
  }
  if (item == nullptr || item_size == 0 || *size < item_size) return kInvalid;
  MMemCpy(buffer, item, item_size);
  *size = item_size;
  return kOk;
}

// A NULL buffer gives the value's size; any other size is refused.
inline uint32_t FixedItemOut(const void* value, uint32_t value_size, void* buffer, uint32_t* size) {
  if (buffer == nullptr) {
    *size = value_size;
    return kOk;
  }
  if (*size != value_size) return kInvalid;
  MMemCpy(buffer, value, value_size);
  return kOk;
}

// A heap copy of size bytes; NULL when out of memory.
inline uint8_t* HeapCopy(const void* data, uint32_t size) {
  auto* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, size == 0 ? 1 : size));
  if (copy != nullptr) MMemCpy(copy, data, size);
  return copy;
}

}  // namespace portrix::exif
