// KDK_DARRAY: a growable array of fixed-size elements in one buffer from its memory handle.
#include <cstdint>
#include <cstring>

#include "portrix/kit.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

constexpr MInt32 kMaxInt32 = 0x7FFFFFFF;

bool IsValid(const KDK_DARRAY* array, MInt32 index) {
  return index >= 0 && index <= array->upper_bound;
}

MUInt8* At(const KDK_DARRAY* array, MInt32 index) {
  return array->buffer + static_cast<size_t>(index) * static_cast<size_t>(array->element_size);
}

// The next capacity step: large while the array is small, smaller as it grows.
MInt32 BandStep(MInt32 capacity) {
  if (capacity < 65) return 32;
  if (capacity < 1025) return 320;
  if (capacity < 5121) return 1024;
  if (capacity < 20481) return 512;
  if (capacity < 204801) return 128;
  return 32;
}

// Takes the element at from out and puts it at to, shifting those between by one place.
MSTATUS Move(KDK_DARRAY* array, MInt32 from, MInt32 to) {
  const size_t size = static_cast<size_t>(array->element_size);
  void* held = MMemAlloc(array->memory, static_cast<MUInt32>(size));
  if (held == nullptr) return MERR_NO_MEMORY;
  std::memcpy(held, At(array, from), size);
  if (from < to) {
    std::memmove(At(array, from), At(array, from + 1), size * static_cast<size_t>(to - from));
  } else {
    std::memmove(At(array, to + 1), At(array, to), size * static_cast<size_t>(from - to));
  }
  std::memcpy(At(array, to), held, size);
  MMemFree(array->memory, held);
  return MOK;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

MSTATUS KDK_DArrayCreate(MInt32 element_size, MMEM_HANDLE memory, KDK_DARRAY** out) {
  if (out == nullptr || element_size <= 0 || element_size % 4 != 0) return MERR_INVALID_PARAM;
  auto* array = static_cast<KDK_DARRAY*>(MMemAlloc(memory, sizeof(KDK_DARRAY)));
  if (array == nullptr) return MERR_NO_MEMORY;
  *array = {nullptr, 0, -1, element_size, memory};
  *out = array;
  return MOK;
}

MSTATUS KDK_DArrayDestroy(KDK_DARRAY* array) {
  if (array == nullptr) return MERR_INVALID_PARAM;
  if (array->buffer != nullptr) MMemFree(array->memory, array->buffer);
  MMemFree(array->memory, array);
  return MOK;
}

MSTATUS KDK_DArrayRemoveAll(KDK_DARRAY* array) {
  if (array == nullptr) return MERR_INVALID_PARAM;
  array->upper_bound = -1;
  return MOK;
}

MSTATUS KDK_DArrayIsValidIndex(KDK_DARRAY* array, MInt32 index, MBool* valid) {
  if (array == nullptr || valid == nullptr) return MERR_INVALID_PARAM;
  *valid = IsValid(array, index) ? 1 : 0;
  return MOK;
}

MSTATUS KDK_DArrayGetBuffer(KDK_DARRAY* array, void** buffer) {
  if (array == nullptr || buffer == nullptr) return MERR_INVALID_PARAM;
  *buffer = array->buffer;
  return MOK;
}

MSTATUS KDK_DArrayGetUpperBound(KDK_DARRAY* array, MInt32* upper_bound) {
  if (array == nullptr || upper_bound == nullptr) return MERR_INVALID_PARAM;
  *upper_bound = array->upper_bound;
  return MOK;
}

MSTATUS KDK_DArrayGetCount(KDK_DARRAY* array, MInt32* count) {
  if (array == nullptr || count == nullptr) return MERR_INVALID_PARAM;
  *count = array->upper_bound + 1;
  return MOK;
}

MSTATUS KDK_DArrayGetAt(KDK_DARRAY* array, MInt32 index, void** element) {
  if (array == nullptr || element == nullptr) return MERR_INVALID_PARAM;
  *element = IsValid(array, index) ? At(array, index) : nullptr;
  return MOK;
}

MSTATUS KDK_DArraySetAt(KDK_DARRAY* array, MInt32 index, const void* element) {
  if (array == nullptr || element == nullptr) return MERR_INVALID_PARAM;
  if (IsValid(array, index)) {
    std::memmove(At(array, index), element, static_cast<size_t>(array->element_size));
  }
  return MOK;
}

MSTATUS KDK_DArraySwapElement(KDK_DARRAY* array, MInt32 i, MInt32 j, MBool* done) {
  if (array == nullptr || i == j || !IsValid(array, i) || !IsValid(array, j)) {
    return MERR_INVALID_PARAM;
  }
  const size_t size = static_cast<size_t>(array->element_size);
  void* held = MMemAlloc(array->memory, static_cast<MUInt32>(size));
  if (held == nullptr) return MERR_NO_MEMORY;
  std::memcpy(held, At(array, i), size);
  std::memcpy(At(array, i), At(array, j), size);
  std::memcpy(At(array, j), held, size);
  MMemFree(array->memory, held);
  if (done != nullptr) *done = 1;
  return MOK;
}

MSTATUS KDK_DArrayMoveElement(KDK_DARRAY* array, MInt32 from, MInt32 to, MBool* done) {
  if (array == nullptr || from == to || !IsValid(array, from) || !IsValid(array, to)) {
    return MERR_INVALID_PARAM;
  }
  const MSTATUS status = Move(array, from, to);
  if (status != MOK) return status;
  if (done != nullptr) *done = 1;
  return MOK;
}

MSTATUS KDK_DArrayRemoveAt(KDK_DARRAY* array, MInt32 index, MInt32 count) {
  if (array == nullptr || index < 0 || count < 1 || index > array->upper_bound ||
      static_cast<int64_t>(index) + count > static_cast<int64_t>(array->upper_bound) + 1) {
    return MERR_INVALID_PARAM;
  }
  const MInt32 after = array->upper_bound + 1 - (index + count);
  std::memmove(At(array, index), At(array, index + count),
               static_cast<size_t>(after) * static_cast<size_t>(array->element_size));
  array->upper_bound -= count;
  return MOK;
}

MSTATUS KDK_DArraySetSize(KDK_DARRAY* array, MInt32 size) {
  if (array == nullptr) return MERR_INVALID_PARAM;
  if (array->upper_bound < 0 && size == 0) {
    if (array->buffer != nullptr) MMemFree(array->memory, array->buffer);
    array->buffer = nullptr;
    array->capacity = 0;
    return MOK;
  }
  if (size < 1 || size <= array->upper_bound) return MERR_INVALID_PARAM;
  const int64_t capacity = (static_cast<int64_t>(size) + 7) & ~int64_t{7};
  if (capacity <= array->upper_bound + 1 || capacity == array->capacity) return MOK;
  const uint64_t bytes =
      static_cast<uint64_t>(capacity) * static_cast<uint64_t>(array->element_size);
  if (capacity > kMaxInt32 || bytes > 0xFFFFFFFFu) return MERR_NO_MEMORY;
  void* buffer = MMemRealloc(array->memory, array->buffer, static_cast<MUInt32>(bytes));
  if (buffer == nullptr) return MERR_NO_MEMORY;
  array->buffer = static_cast<MUInt8*>(buffer);
  array->capacity = static_cast<MInt32>(capacity);
  return MOK;
}

MSTATUS KDK_DArrayFreeExtra(KDK_DARRAY* array) {
  if (array == nullptr) return MERR_INVALID_PARAM;
  return KDK_DArraySetSize(array, array->upper_bound + 1);
}

MSTATUS KDK_DArrayGrow(KDK_DARRAY* array, MInt32 count) {
  if (array == nullptr) return MERR_INVALID_PARAM;
  const int64_t bound = array->upper_bound;
  int64_t size;
  if (count > 0) {
    if (bound + count < array->capacity) return MOK;
    size = static_cast<int64_t>(array->capacity) + count;
  } else {
    // A negative count asks for room for -count more elements; 0 always grows.
    if (count < 0 && bound - count < array->capacity) return MOK;
    size = static_cast<int64_t>(array->capacity) + BandStep(array->capacity);
  }
  if (size > kMaxInt32 - 7) return MERR_NO_MEMORY;
  return KDK_DArraySetSize(array, static_cast<MInt32>(size));
}

MSTATUS KDK_DArrayAdd(KDK_DARRAY* array, const void* element, MInt32* index) {
  if (array == nullptr || element == nullptr) return MERR_INVALID_PARAM;
  const MSTATUS status = KDK_DArrayGrow(array, -1);
  if (status != MOK) {
    if (index != nullptr) *index = -1;
    return status;
  }
  const MInt32 at = array->upper_bound + 1;
  std::memmove(At(array, at), element, static_cast<size_t>(array->element_size));
  array->upper_bound = at;
  if (index != nullptr) *index = at;
  return MOK;
}

MSTATUS KDK_DArrayInsertAt(KDK_DARRAY* array, MInt32 index, const void* element) {
  if (array == nullptr || element == nullptr || index < 0 || index > array->upper_bound + 1) {
    return MERR_INVALID_PARAM;
  }
  MInt32 end = -1;
  const MSTATUS status = KDK_DArrayAdd(array, element, &end);
  if (status != MOK) return status;
  if (end == index) return MOK;
  if (Move(array, end, index) != MOK) {
    // Without room to shift, the element does not stay at the end either.
    array->upper_bound = end - 1;
    return MERR_FAILED;
  }
  return MOK;
}

MSTATUS KDK_DArrayFind(KDK_DARRAY* array, const void* element, MInt32* index) {
  if (array == nullptr || element == nullptr || index == nullptr) return MERR_INVALID_PARAM;
  *index = -1;
  for (MInt32 i = array->upper_bound; i >= 0; --i) {
    if (MMemCmp(At(array, i), element, static_cast<MUInt32>(array->element_size)) == 0) {
      *index = i;
      break;
    }
  }
  return MOK;
}
