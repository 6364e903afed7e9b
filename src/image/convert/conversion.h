// The conversion instance: everything a conversion path reads, fixed at creation.
#ifndef PORTRIX_IMAGE_CONVERT_CONVERSION_H
#define PORTRIX_IMAGE_CONVERT_CONVERSION_H

#include <stdint.h>

#include "image/convert/colour_tables.h"
#include "image/convert/pixel_class.h"
#include "portrix/mpp.h"

namespace portrix::mpp {

enum class ConvClass : int32_t {
  kYuvToYuv = 0,
  kYuvToRgb = 1,
  kRgbToRgb = 2,
  kRgbToYuv = 3,
  kIndexToIndex = 4,  // equal palette ids: indexes are moved, not converted
};

// One rectangle in Q16 geometry. Positions are 64-bit so that sources of any size map exactly.
struct ConvertContext {
  ConvClass convClass;
  int32_t yuvAdjust;
  int32_t noResample;
  int32_t bilinear;    // luma, or all channels of an RGB source
  int32_t bilinearC1;  // chroma is interpolated only for RGB sources
  int32_t bilinearC2;
  int32_t blockLevel;
  int32_t specialPlanar;
  int32_t upscaleX, upscaleY;

  PixelInfo srcPixel, dstPixel;
  PlaneLayout srcLayout, dstLayout;
  int32_t srcSubX[3], srcSubY[3];
  int32_t dstSubX[3], dstSubY[3];          // exchanged when swapXY
  int32_t dstSubXTrue[3], dstSubYTrue[3];  // of the destination image itself
  int32_t dstStep[3];                      // positive
  int32_t srcBits[3], srcShift[3];         // red, green, blue of RGB formats
  int32_t dstBits[3], dstShift[3];
  int32_t srcSpareShift;  // 32-bit RGB source: shift of its spare byte, or -1
  int32_t dstSpareByte;   // 32-bit RGB destination: the byte free of every channel, or -1

  MPP_PARAM param;  // working copy, sliders clamped
  int32_t swapXY, mirror, flip;
  int64_t stepX, stepY;  // Q16 source pixels per destination pixel
  int64_t invStepX, invStepY;
  int32_t dstOriginX, dstOriginY;  // exchanged when swapXY
  int32_t srcOriginX, srcOriginY;
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;  // after centring
  MRECT srcClip;
  int64_t dstLimit[4];  // left, top, right, bottom
  int32_t dither;
  int32_t alpha;
  MRECT dstArea;        // the destination area in destination coordinates
  int32_t genericOnly;  // tests: bypass the kernel families
  int32_t plainLoops;   // tests: the generic path without its vector loops

  // One table block, by conversion class.
  void* table;
  const YuvToRgbTable* yuvToRgb;
  const RgbToYuvTable* rgbToYuv;
  const ToneTable* tone;
};

// How the generic walk treats the cases where kernel families differ from it.
struct WalkOptions {
  bool tone = true;                 // apply the tone table when there is one
  bool dither = true;               // dither YUV into 16-bit RGB when the handle asks for it
  bool rgbDither = false;           // dither RGB sources too, when the handle asks for it
  bool chromaFromPairEnd = false;   // both rows of a row pair take chroma from the second
  bool firstChromaColumn = false;   // a chroma cell takes its first column's pixel, not the last
  bool firstChromaRow = false;      // and its first row's
  bool rowsNotCentred = false;      // bilinear rows sample at whole source rows
  bool interpolateNearest = false;  // nearest positions, but blended by their fractions
  // The spare byte of a 32-bit destination from an RGB source.
  enum class Spare { kSource, kAlpha, kKeep, kSameByte } spare = Spare::kSource;
  // YUV into RGB by 2 x 2 blocks sharing the first pixel's chroma, pixels visited row by row
  // or column by column inside a block (the dither order).
  enum class BlockOrder { kNone, kRowsFirst, kColumnsFirst } blocks = BlockOrder::kNone;
  // Blocks take their chroma from the second row's sample at the first column.
  bool blockChromaFromSecondRow = false;
  // A packed pair takes U from its even and V from its odd pixel; turned, the pixels are the
  // two walk rows of the pair.
  bool splitPairs = false;
  // Turned split pairs: the second column of each 2-column block takes U from the odd and V
  // from the even pixel instead.
  bool alternatePairs = false;
  // Both rows of each 2-row block of the rectangle take chroma from the block's first row.
  bool chromaFromBlockStart = false;
  // The first row of each 2-row block takes chroma from its cell's first pixel.
  bool firstColumnOnBlockStart = false;
  // The columns of each block of this many rectangle columns read chroma at its first.
  int32_t chromaBlockColumns = 1;
  // Turned: in each block of four rectangle rows, the destination pair of the last two rows
  // takes U from the first row and V from the third, that of the first two rows U from the
  // second row and V from the fourth.
  bool crossedQuads = false;
};

// A destination rectangle in source-aligned axes (x along source x): flipped and mirrored
// inside the destination area, then swapped.
MRECT SourceAligned(const ConvertContext& c, const MRECT& dstRect);

// Converts one destination rectangle, already clipped to the destination area: offers it to
// the kernel families and falls back to the generic path. 0, or 4 when the working rows cannot
// be allocated.
int32_t ANY_ANY_Bilinear_No_Table(const ConvertContext& c, const MRECT& dstRect);

// The generic path: every pair of classes, orientation and sampling. Rotated rectangles are
// walked in strips of 32 or 64 destination rows.
int32_t ANY_ANY_C_SLOW(const ConvertContext& c, const MRECT& dstRect, const WalkOptions& options);

// Tests: makes every instance of the handle take the generic path alone; the handle's
// instances (0 to 2, NULL where absent).
void UseGenericPathOnly(MPP_HANDLE* handle);
// Tests: makes the handle's generic path run its plain loops alone.
void UsePlainLoopsOnly(MPP_HANDLE* handle);
const ConvertContext* InstanceOf(const MPP_HANDLE* handle, int32_t index);

}  // namespace portrix::mpp

#endif  // PORTRIX_IMAGE_CONVERT_CONVERSION_H
