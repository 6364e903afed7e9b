// Region crops and integral images of the eye locator.
#include "engines/eyes/eye_image.h"

#include "engines/base/base_library.h"
#include "engines/base/integral_image.h"
#include "portrix/eye_locator.h"
#include "portrix/memory.h"

namespace portrix::eyes {
namespace {

// Pixel readers: the channels of pixel `col` of a row, and the grey value of channels that
// have been interpolated one by one.
struct Grey8 {
  static constexpr int kChannels = 1;
  static void Read(const uint8_t* row, int32_t col, int32_t* c) { c[0] = row[col]; }
  static int32_t Grey(const int32_t* c) { return c[0]; }
};
// Brightness is every second byte, the first of each pair for YUYV and the second for UYVY and
// VYUY. The colour bytes between are skipped, so one channel is enough.
template <int kOffset>
struct Packed422 {
  static constexpr int kChannels = 1;
  static void Read(const uint8_t* row, int32_t col, int32_t* c) { c[0] = row[2 * col + kOffset]; }
  static int32_t Grey(const int32_t* c) { return c[0]; }
};
// 3 or 4 bytes per pixel, red at byte kRed and blue at 2 - kRed.
template <int kBytes, int kRed>
struct Colour {
  static constexpr int kChannels = 3;
  static void Read(const uint8_t* row, int32_t col, int32_t* c) {
    const uint8_t* p = row + kBytes * col;
    c[0] = p[kRed];
    c[1] = p[1];
    c[2] = p[2 - kRed];
  }
  static int32_t Grey(const int32_t* c) {
    // The weights add up to 65537, so white gives 255 * 65537 >> 16 = 255 and the result stays
    // within a byte.
    return (13938 * c[0] + 46869 * c[1] + 4730 * c[2]) >> 16;
  }
};
// 16-bit words, red in the five bits at kRedShift, blue in the other five; fields widened
// to 8 bits.
template <int kRedShift>
struct Colour16 {
  static constexpr int kChannels = 3;
  static void Read(const uint8_t* row, int32_t col, int32_t* c) {
    // The word is put together from two bytes, low byte first, so the row needs no 16-bit
    // alignment and the host's byte order does not matter.
    const uint32_t word = uint32_t(row[2 * col]) | uint32_t(row[2 * col + 1]) << 8;
    // Widening only shifts, so full red is 31 << 3 = 248 and full green 252. White therefore comes
    // out as grey 250, not 255.
    c[0] = int32_t((word >> kRedShift) & 31u) << 3;
    c[1] = int32_t((word >> 5) & 63u) << 2;
    c[2] = int32_t((word >> (11 - kRedShift)) & 31u) << 3;
  }
  static int32_t Grey(const int32_t* c) { return (306 * c[0] + 601 * c[1] + 117 * c[2]) >> 10; }
};

// (X, Y) of target pixel (c, r) is origin + c * colStep + r * rowStep, 16.16 in 64 bits so
// that no image size can wrap a position.
struct Walk {
  int64_t x, y;
  int64_t colX, colY;
  int64_t rowX, rowY;
};

// Where a sample's right and lower neighbours lie past the last column or row: the region's
// (both collapse onto the sample) or the image's (each axis on its own).
enum class Edges { kRegion, kImage };

// Walks the destination pixel by pixel and mixes the four source pixels around each position,
// first along x and then along y. Channels are mixed separately and turned to grey afterwards.
template <typename Reader, Edges kEdges>
void CropLoop(const FDOffscreen& source, ImageHeader* dst, int32_t x, int32_t y, int32_t w,
              int32_t h, bool mirror, const Walk& walk) {
  const bool region = kEdges == Edges::kRegion;
  // In region mode the limit is x + w itself, one past the region's own columns, as long as the
  // image has it: x 10 and w 20 give 30. In image mode it is the last image column.
  const int32_t lastCol = (region && x + w < source.width ? x + w : source.width - 1);
  const int32_t lastRow = (region && y + h < source.height ? y + h : source.height - 1);
  const uint8_t* plane = source.plane[0];
  const intptr_t pitch = source.pitch[0];
  for (int32_t r = 0; r < dst->height; ++r) {
    uint8_t* out = dst->data + intptr_t(r) * dst->step;
    int64_t px = walk.x + r * walk.rowX;
    int64_t py = walk.y + r * walk.rowY;
    for (int32_t c = 0; c < dst->width; ++c, px += walk.colX, py += walk.colY) {
      int32_t x0 = int32_t(px >> 16);
      int32_t y0 = int32_t(py >> 16);
      const int32_t ax = int32_t(px & 0xFFFF);
      const int32_t ay = int32_t(py & 0xFFFF);
      // Backward walks begin on the far edge, which may lie one past the image. The clamp brings
      // such a sample onto the last column or row before anything is read.
      x0 = x0 < 0 ? 0 : (x0 > lastCol ? lastCol : x0);
      y0 = y0 < 0 ? 0 : (y0 > lastRow ? lastRow : y0);
      // In region mode, reaching the last column or the last row drops both neighbours, so the
      // sample is one plain pixel. In image mode only the axis that has run out loses its
      // neighbour.
      const bool collapse = region && (x0 + 1 > lastCol || y0 + 1 > lastRow);
      const int32_t x1 = collapse || x0 + 1 > lastCol ? x0 : x0 + 1;
      const int32_t y1 = collapse || y0 + 1 > lastRow ? y0 : y0 + 1;
      int32_t p00[3], p10[3], p01[3], p11[3], value[3];
      const uint8_t* row0 = plane + y0 * pitch;
      const uint8_t* row1 = plane + y1 * pitch;
      Reader::Read(row0, x0, p00);
      Reader::Read(row0, x1, p10);
      Reader::Read(row1, x0, p01);
      Reader::Read(row1, x1, p11);
      for (int k = 0; k < Reader::kChannels; ++k) {
        // Between 100 and 200 with ax 32768 this is (100 * 32768 + (100 << 16)) >> 16 = 150. The
        // result lies between the two pixels, so the mask does not alter it.
        const int32_t top = (((p10[k] - p00[k]) * ax + (p00[k] << 16)) >> 16) & 0xFF;
        const int32_t bottom = (((p11[k] - p01[k]) * ax + (p01[k] << 16)) >> 16) & 0xFF;
        value[k] = ((bottom - top) * ay + (top << 16)) >> 16;
      }
      // Mirroring changes only where the pixel is stored. The walk through the source is the same
      // for both.
      out[mirror ? dst->width - 1 - c : c] = uint8_t(Reader::Grey(value));
    }
  }
}

using CropFunction = void (*)(const FDOffscreen&, ImageHeader*, int32_t, int32_t, int32_t, int32_t,
                              bool, const Walk&);

// One row per readable format. CropLoop is instantiated for each reader and edge rule, so no
// format test runs inside the pixel loop.
struct CropFormat {
  uint32_t format;
  CropFunction crop[2];  // by Edges
};

template <typename Reader>
constexpr CropFormat Format(uint32_t format) {
  // The order has to follow Edges, because Crop uses the enum's value as the index.
  return {format, {CropLoop<Reader, Edges::kRegion>, CropLoop<Reader, Edges::kImage>}};
}

// The planar formats share Grey8 with the grey ones, since their plane 0 holds one brightness byte
// per pixel. A format missing here is refused by CropReads and by both croppers, which all look it
// up in this table.
constexpr CropFormat kCropFormats[] = {
    Format<Colour16<0>>(FD_FMT_RGB565),  Format<Colour16<11>>(FD_FMT_RGB565_ALT),
    Format<Colour<3, 2>>(FD_FMT_BGR24),  Format<Colour<3, 0>>(FD_FMT_RGB24),
    Format<Colour<4, 2>>(FD_FMT_BGRX32), Format<Packed422<0>>(FD_FMT_YUYV),
    Format<Packed422<1>>(FD_FMT_UYVY),   Format<Packed422<1>>(FD_FMT_VYUY),
    Format<Grey8>(FD_FMT_I420),          Format<Grey8>(FD_FMT_GREY_ALT),
    Format<Grey8>(FD_FMT_GREY_ALT2),     Format<Grey8>(FD_FMT_GREY),
    Format<Grey8>(FD_FMT_NV12),          Format<Grey8>(FD_FMT_NV21),
    Format<Grey8>(FD_FMT_NV16),
};

const CropFormat* FindCrop(uint32_t format) {
  for (const CropFormat& entry : kCropFormats) {
    if (entry.format == format) return &entry;
  }
  return nullptr;
}

// Draws the region turned by a quarter-turn code (1 to 4).
void Crop(const CropFormat& format, Edges edges, const FDOffscreen& source,
          ImageHeader* destination, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mirror,
          int32_t turn) {
  const int32_t tw = destination->width;
  const int32_t th = destination->height;
  // Without this an empty destination would divide by zero in the steps below.
  if (tw < 1 || th < 1) return;
  // On a quarter turn the destination's width runs along the region's height. A region 60 wide and
  // 90 high drawn to 80 x 80 steps 90 / 80 = 1.125 pixels per column and 0.75 per row.
  const bool sideways = turn == FACE_ORIENT_90 || turn == FACE_ORIENT_270;
  const int64_t across = sideways ? h : w;
  const int64_t down = sideways ? w : h;
  const int64_t fx = (across << 16) / tw;
  const int64_t fy = (down << 16) / th;
  const int64_t left = int64_t(x) << 16, top = int64_t(y) << 16;
  // The far edges are x + w and y + h, so a backward walk takes its first sample just past the
  // region where the image allows it.
  const int64_t right = int64_t(x + w) << 16, bottom = int64_t(y + h) << 16;
  Walk walk{};
  switch (turn) {
    case FACE_ORIENT_0:
      walk = {left, top, fx, 0, 0, fy};
      break;
    case FACE_ORIENT_90:  // rows along x, columns up from the bottom edge
      walk = {left, bottom, 0, -fx, fy, 0};
      break;
    case FACE_ORIENT_270:  // rows leftward from the right edge, columns down
      walk = {right, top, 0, fx, -fy, 0};
      break;
    default:  // upside down: both backward
      walk = {right, bottom, -fx, 0, 0, -fy};
      break;
  }
  format.crop[int(edges)](source, destination, x, y, w, h, mirror == 1, walk);
}

}  // namespace

bool CropReads(uint32_t format) { return FindCrop(format) != nullptr; }

// A shorter list than the cropper's: an NV21 image, for example, can be searched for upright faces
// but not for turned ones.
bool TurnReads(uint32_t format) {
  return format == FD_FMT_BGR24 || format == FD_FMT_RGB24 || format == FD_FMT_YUYV ||
         format == FD_FMT_I420 || format == FD_FMT_GREY || format == FD_FMT_NV12;
}

int32_t CropGrey(const FDOffscreen& source, ImageHeader* destination, int32_t x, int32_t y,
                 int32_t w, int32_t h, int32_t mirror, int32_t orientation) {
  const CropFormat* format = FindCrop(source.format);
  if (!format) return kUnsupported;
  // Codes 1 to 4 stand for 0, 90, 270 and 180 degrees in that order, so this range is exactly the
  // four quarter turns.
  if (orientation >= FACE_ORIENT_0 && orientation <= FACE_ORIENT_180)
    Crop(*format, Edges::kRegion, source, destination, x, y, w, h, mirror, orientation);
  return 0;
}

int32_t CropRegion(const FDOffscreen& source, ImageHeader* destination, int32_t x, int32_t y,
                   int32_t w, int32_t h, int32_t mirror, int32_t orientation) {
  const CropFormat* format = FindCrop(source.format);
  if (!format) return kUnsupported;
  // Each orientation is drawn by the quarter turn nearest to it.
  constexpr int32_t kTurn[13] = {0,
                                 FACE_ORIENT_0,
                                 FACE_ORIENT_90,
                                 FACE_ORIENT_270,
                                 FACE_ORIENT_180,
                                 FACE_ORIENT_0,
                                 FACE_ORIENT_90,
                                 FACE_ORIENT_90,
                                 FACE_ORIENT_180,
                                 FACE_ORIENT_180,
                                 FACE_ORIENT_270,
                                 FACE_ORIENT_270,
                                 FACE_ORIENT_0};
  // The range check also keeps the table index within 1 to 12. Code 6, a face at 60 degrees, is
  // drawn with the 90 degree turn.
  if (orientation >= FACE_ORIENT_0 && orientation <= FACE_ORIENT_330)
    Crop(*format, Edges::kImage, source, destination, x, y, w, h, mirror, kTurn[orientation]);
  return 0;
}

// Each argument is viewed as a matrix through GetMat, and everything is checked before the first
// write. sqsum may be null, but one that is given must fit as well.
bool Integral(void* src, void* sum, void* sqsum) {
  MatHeader srcView, sumView, sqView;
  const MatHeader* s = src ? base::GetMat(src, &srcView, nullptr) : nullptr;
  const MatHeader* t = sum ? base::GetMat(sum, &sumView, nullptr) : nullptr;
  const MatHeader* q = sqsum ? base::GetMat(sqsum, &sqView, nullptr) : nullptr;
  if (!s || !t || (sqsum && !q) || !s->data || !t->data) return false;
  constexpr MUInt32 kU8 = 0, kS32 = 3;
  if ((s->type & 31u) != kU8 || (t->type & 31u) != kS32) return false;
  // The extra row and column hold the zero border of an integral image, so an 80 x 80 source needs
  // an 81 x 81 sum.
  if (t->rows != s->rows + 1 || t->cols != s->cols + 1) return false;
  if (q && ((q->type & 31u) != kS32 || q->rows != t->rows || q->cols != t->cols || !q->data))
    return false;
  // The source step stays in bytes, while the sums are addressed as 32-bit elements, hence the
  // division by 4.
  SmallIntegral(s->data, s->step, s->cols, s->rows, reinterpret_cast<int32_t*>(t->data),
                t->step / 4, q ? reinterpret_cast<uint32_t*>(q->data) : nullptr,
                q ? q->step / 4 : 0);
  return true;
}

}  // namespace portrix::eyes

using portrix::eyes::Integral;

extern "C" {

// Nothing is returned, so a caller cannot tell that mismatched arguments left the outputs
// unwritten.
PORTRIX_API void EL16_3000_8_RELEASE_FR_qkfIntegral(void* src, void* sum, void* sqsum) {
  Integral(src, sum, sqsum);
}

PORTRIX_API void EL14_ecl_kfIntegral(void* src, void* sum, void* sqsum) {
  Integral(src, sum, sqsum);
}

// With the tilted sums too, whose work row comes from memory; nothing is written when it
// cannot be had.
PORTRIX_API void EL14_ecl_kfIntegralEx(MMEM_HANDLE memory, void* src, void* sum, void* sqsum,
                                       void* tilted) {
  using namespace portrix;
  MatHeader tiltView, sumView;
  const MatHeader* t = tilted ? base::GetMat(tilted, &tiltView, nullptr) : nullptr;
  const MatHeader* m = sum ? base::GetMat(sum, &sumView, nullptr) : nullptr;
  if (!tilted) {
    Integral(src, sum, sqsum);
    return;
  }
  // The tilted image must have the sum's size and depth. The row's byte count is checked in 64
  // bits before it is narrowed for the allocation.
  if (!t || !m || !t->data || (t->type & 31u) != 3 || t->rows != m->rows || t->cols != m->cols ||
      m->cols < 2 || int64_t{m->cols} * 4 > base::kMaxAllocSize)
    return;
  auto* row = static_cast<int32_t*>(base::Alloc(MUInt32(m->cols) * 4u, memory));
  if (!row) return;
  // Success here shows that src is a valid 8-bit image one smaller than the sum each way. The
  // tilted image was matched to the sum above, so it fits too.
  if (Integral(src, sum, sqsum)) {
    MatHeader srcView;
    const MatHeader* s = base::GetMat(src, &srcView, nullptr);
    TiltedIntegral(s->data, s->step, s->cols, s->rows, reinterpret_cast<int32_t*>(t->data),
                   t->step / 4, row);
  }
  base::Free(reinterpret_cast<void**>(&row), memory);
}

}  // extern "C"
