// Pixel classes: how the samples of a colour id lie in memory.
//
// Creation turns each colour id into a class code, a plane layout (bytes between samples, byte
// offset of each channel in a packed group, subsampling per plane), RGB channel masks and the
// YUV standard. Every conversion path reads these records, never the colour ids themselves.
#ifndef PORTRIX_IMAGE_CONVERT_PIXEL_CLASS_H
#define PORTRIX_IMAGE_CONVERT_PIXEL_CLASS_H

#include <stdint.h>

#include <bit>

#include "portrix/mpp.h"

namespace portrix::mpp {

// Results of the engine.
constexpr int32_t kOk = 0;
constexpr int32_t kInvalid = 2;
constexpr int32_t kUnsupported = 3;
constexpr int32_t kNoMemory = 4;

// Class codes.
enum PixelClass : uint32_t {
  kClassRgb = 256,  // packed RGB described by masks, or palette indexes
  kClassYvyu = 512,
  kClassYuyv = 513,
  kClassUyvy = 514,
  kClassVyuy = 515,
  kClassYvyuSwapped = 528,  // 512-515 with the two luma samples of a pair exchanged
  kClassVyuySwapped = 531,
  kClassYuv444Packed = 576,  // Y U V
  kClassYuv444PackedLast = 581,
  kClassGrey = 640,
  kClassPlanarVFirst = 768,  // subsampling from the id
  kClassI420VFirst = 769,
  kClassI440VFirst = 770,
  kClassI422VFirst = 771,
  kClassI444VFirst = 772,
  kClassPlanar = 1024,  // subsampling from the id
  kClassI420 = 1025,
  kClassI440 = 1026,  // chroma full width, half height
  kClassI422 = 1027,  // chroma half width, full height
  kClassI444 = 1028,
  kClassSemiPlanar420A = 0x70000002,
  kClassSemiPlanar420B = 0x70000003,
  kClassSemiPlanar422A = 0x70000004,
  kClassSemiPlanar422B = 0x70000005,
  kClassPacked2Byte = 0x70000008,
  kClassPacked4Byte = 0x70000009,
};

// YUV standards: bit 0 video range, bit 1 full range.
enum YuvStandard : uint32_t {
  kBt601Video = 0x10001,
  kBt601Full = 0x10002,
  kBt709Video = 0x20001,
  kBt709Full = 0x20002,
};

constexpr bool IsVideoRange(uint32_t standard) { return (standard & 1) != 0; }
constexpr bool IsFullRange(uint32_t standard) { return (standard & 2) != 0; }

// What a colour id says about its pixels.
struct PixelInfo {
  uint32_t cls;
  int32_t width;
  int32_t height;
  // RGB: bits per pixel; palette: index bits; YUV, grey, semi-planar: the standard.
  uint32_t depth;
  // RGB: blue, green, red masks; YUV: horizontal subsampling of planes 0, 1, 2.
  uint32_t field[3];
  // YUV: vertical subsampling of planes 0, 1, 2.
  uint32_t field2[3];
  const uint8_t* palette;  // palette ids only
};

// How the three channels (luma or red, U or green, V or blue) are addressed.
struct PlaneLayout {
  uint32_t cls;
  int32_t step[3];   // bytes between horizontally adjacent samples
  int32_t pitch[3];  // set per call
  uint8_t* base[3];  // set per call: first sample of each channel
  int32_t packed;
  int32_t planar;
  int32_t planes;     // planes the caller supplies: 1 or 3
  int32_t offset[3];  // byte of each channel inside a packed group
  int32_t bits;       // bits per pixel; 0 for an unknown class
};

// 1 for the classes whose readers take a pair's luma from the other luma byte.
constexpr bool MSwapY0Y1(uint32_t cls) {
  return cls >= kClassYvyuSwapped && cls <= kClassVyuySwapped;
}

// Fills info from a format: 0; 2 for NULL; 3 for an id without class or with channel widths
// that do not fit the pixel.
int32_t MMapPixel(PixelInfo* info, const MPP_FORMAT* format);

// Sets the layout's class, packed and planar flags and bits per pixel; returns the bits.
int32_t MFormatColorID_GetBPP(PixelInfo* info, PlaneLayout* layout);

// Fills steps, plane count, offsets and the subsampling factors (x of planes 0-2, then y).
// 0, or 3 for a class outside the layout rules.
int32_t MInitConvertParam(const PixelInfo* info, PlaneLayout* layout, int32_t sub[6]);

// Per call: channel bases and pitches from the caller's planes and pitches.
void MInitConvertData(PlaneLayout* layout, uint8_t* const planes[3], const int32_t pitches[3]);

// Bits set in a channel mask, and the position of its lowest (0 for an empty mask).
constexpr int32_t MGetMaskSize(uint32_t mask) { return std::popcount(mask); }
constexpr int32_t MGetMaskPos(uint32_t mask) { return mask ? std::countr_zero(mask) : 0; }

}  // namespace portrix::mpp

#endif  // PORTRIX_IMAGE_CONVERT_PIXEL_CLASS_H
