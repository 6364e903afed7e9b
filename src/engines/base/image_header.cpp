// Image headers, matrix views of them, and the depth and element-size rules.
#include <cstdint>

#include "engines/base/base_library.h"
#include "engines/base/base_tables.h"

namespace portrix::base {
namespace {

constexpr MUInt32 kSignedDepth = 0x80000000u;
constexpr MInt32 kDefaultStep = 0x7fffffff;

bool IsMatHeader(const void* arr) {
  return (*static_cast<const MUInt32*>(arr) >> 16) == (kMatSignature >> 16);
}
bool IsImageHeader(const void* arr) { return *static_cast<const MInt32*>(arr) == kImageHeaderSize; }

// Row step in bytes: bits per row rounded up to whole 32-bit words. Negative for sizes that
// are negative or whose image would not fit a block.
MInt64 RowStep(MInt32 width, MInt32 depth, MInt32 channels) {
  if (width < 0 || channels < 0) return -1;
  const MUInt64 bits = MUInt64(MUInt32(depth) & ~kSignedDepth) * MUInt64(channels) * MUInt64(width);
  const MUInt64 step = (bits + 31) / 32 * 4;
  return step > kMaxAllocSize ? -1 : MInt64(step);
}

void FillHeader(ImageHeader* image, MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                MInt32 step, MUInt8* data) {
  image->size = kImageHeaderSize;
  image->width = width;
  image->height = height;
  image->depth = depth;
  image->channels = channels;
  image->step = step;
  image->data = data;
}

void* Piece(MUInt32 size, MMEM_HANDLE memory) { return Alloc(size, memory); }
void* Piece(MUInt32 size, MemManager* manager) { return AllocMem(size, manager); }

template <typename Allocator>
ImageHeader* NewImage(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                      Allocator allocator) {
  const MInt64 step = RowStep(width, depth, channels);
  if (step < 0 || height < 0) return nullptr;
  const MUInt64 bytes = kImageHeaderSize + MUInt64(height) * MUInt64(step);
  if (bytes > kMaxAllocSize) return nullptr;
  auto* image = static_cast<ImageHeader*>(Piece(MUInt32(bytes), allocator));
  if (!image) return nullptr;
  FillHeader(image, width, height, depth, channels, MInt32(step),
             reinterpret_cast<MUInt8*>(image) + kImageHeaderSize);
  return image;
}

template <typename Allocator>
ImageHeader* NewImageHeader(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                            MUInt8* data, Allocator allocator) {
  const MInt64 step = RowStep(width, depth, channels);
  if (step < 0 || height < 0) return nullptr;
  auto* image = static_cast<ImageHeader*>(Piece(kImageHeaderSize, allocator));
  if (!image) return nullptr;
  FillHeader(image, width, height, depth, channels, MInt32(step), data);
  return image;
}

}  // namespace

int DepthCode(MInt32 depth) {
  switch (MUInt32(depth)) {
    case 8:
      return 0;
    case kSignedDepth | 8:
      return 1;
    case kSignedDepth | 16:
      return 2;
    case kSignedDepth | 32:
      return 3;
    case 32:
      return 4;
    case 64:
      return 5;
    case kSignedDepth | 64:
      return 6;
    default:
      return -1;
  }
}

MInt32 PixSize(MInt32 type) { return kPixSize.entries[type & 31]; }

ImageHeader* CreateImage(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                         MMEM_HANDLE memory) {
  return NewImage(width, height, depth, channels, memory);
}
ImageHeader* CreateImage(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                         MemManager* manager) {
  return NewImage(width, height, depth, channels, manager);
}
ImageHeader* CreateImageHeader(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                               MUInt8* data, MMEM_HANDLE memory) {
  return NewImageHeader(width, height, depth, channels, data, memory);
}
ImageHeader* CreateImageHeader(MInt32 width, MInt32 height, MInt32 depth, MInt32 channels,
                               MUInt8* data, MemManager* manager) {
  return NewImageHeader(width, height, depth, channels, data, manager);
}

MInt32 ReleaseImage(ImageHeader** image, MMEM_HANDLE memory) {
  if (!image) return 0;
  return Free(reinterpret_cast<void**>(image), memory);
}
MInt32 ReleaseImageHeader(ImageHeader** image, MMEM_HANDLE memory) {
  return ReleaseImage(image, memory);
}

MatHeader* CreateMatHeader(MInt32 rows, MInt32 cols, MInt32 type, MMEM_HANDLE memory) {
  const MInt64 min_step = MInt64(cols) * PixSize(type);
  if (rows < 1 || cols < 1 || min_step < 1 || min_step > INT32_MAX - 3) return nullptr;
  auto* mat = static_cast<MatHeader*>(Alloc(sizeof(MatHeader), memory));
  if (!mat) return nullptr;
  mat->type = (MUInt32(type) & 31) | kMatSignature;
  if (rows == 1) {
    mat->step = 0;
    mat->type |= kMatContinuous;
  } else {
    mat->step = MInt32((min_step + 3) & ~MInt64(3));
    if (mat->step == min_step) mat->type |= kMatContinuous;
  }
  mat->refcount = 0;
  mat->data = nullptr;
  mat->rows = rows;
  mat->cols = cols;
  return mat;
}

MatHeader* InitMatHeader(MatHeader* mat, MInt32 rows, MInt32 cols, MInt32 type, void* data,
                         MInt32 step) {
  if (!mat || (type & 7) == 7 || rows < 1 || cols < 1) return nullptr;
  mat->type = (MUInt32(type) & 31) | kMatSignature;
  mat->rows = rows;
  mat->cols = cols;
  mat->data = static_cast<MUInt8*>(data);
  mat->refcount = 0;
  const MInt64 min_step = rows != 1 ? MInt64(cols) * PixSize(type) : 0;
  if (step == 0 || step == kDefaultStep) {
    // A minimal step that no 32-bit step can hold is no view at all.
    if (min_step > INT32_MAX) return nullptr;
    mat->step = MInt32(min_step);
    mat->type |= kMatContinuous;
    return mat;
  }
  if (min_step > step) return nullptr;
  mat->step = rows == 1 ? 0 : step;
  if (mat->step == min_step) mat->type |= kMatContinuous;
  return mat;
}

MatHeader* GetMat(void* arr, MatHeader* out, MInt32* coi) {
  if (!arr || !out) return nullptr;
  MatHeader* result = nullptr;
  if (IsMatHeader(arr)) {
    auto* mat = static_cast<MatHeader*>(arr);
    if (mat->data) result = mat;
  } else if (IsImageHeader(arr)) {
    auto* image = static_cast<ImageHeader*>(arr);
    const int code = DepthCode(image->depth);
    if (image->data && code >= 0) {
      // Channel counts beyond 4 wrap in the 5-bit element type.
      const auto type = MInt32(MUInt32(code) + 8u * (MUInt32(image->channels) - 1u));
      result = InitMatHeader(out, image->height, image->width, type, image->data, image->step);
    }
  }
  if (coi) *coi = 0;
  return result;
}

ImageSize GetSize(void* arr) {
  if (!arr) return {0, 0};
  if (IsMatHeader(arr)) {
    const auto* mat = static_cast<const MatHeader*>(arr);
    return {mat->cols, mat->rows};
  }
  if (IsImageHeader(arr)) {
    const auto* image = static_cast<const ImageHeader*>(arr);
    return {image->width, image->height};
  }
  return {0, 0};
}

}  // namespace portrix::base
