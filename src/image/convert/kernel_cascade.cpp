// The cascade: eight families in a fixed order, then the generic path.
#include "image/convert/kernel_families.h"

namespace portrix::mpp {

// Offers a destination rectangle to a fixed sequence of kernel families and converts it with the
// generic walk when none of them takes it. Inside a family, Dispatch lets the first row whose
// condition holds decide, so a row with a null kernel shields the rows below it. The name in
// chosen is written before the kernel runs, and a later choice overwrites it.
int32_t Dispatch(const KernelRow* rows, int32_t count, const ConvertContext& c, const MRECT& rect,
                 const char** chosen) {
  for (int32_t i = 0; i < count; ++i) {
    if (!rows[i].when(c)) continue;
    if (rows[i].run == nullptr) return kUnsupported;
    *chosen = rows[i].name;
    return rows[i].run(c, rect);
  }
  return kUnsupported;
}

int32_t WalkWithTone(const ConvertContext& c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{});
}

int32_t WalkWithoutTone(const ConvertContext& c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.tone = false});
}

int32_t WalkFirstChroma(const ConvertContext& c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.firstChromaColumn = true, .firstChromaRow = true});
}

namespace {

bool Channels(const ConvertContext& c, bool source, int32_t r, int32_t g, int32_t b) {
  const int32_t* bits = source ? c.srcBits : c.dstBits;
  const PixelInfo& info = source ? c.srcPixel : c.dstPixel;
  // Palette formats share kClassRgb, so a non-null palette is what rules out index pixels here.
  return info.cls == kClassRgb && info.palette == nullptr && bits[0] == r && bits[1] == g &&
         bits[2] == b;
}

bool At(const ConvertContext& c, bool source, int32_t r, int32_t g, int32_t b) {
  const int32_t* shift = source ? c.srcShift : c.dstShift;
  return shift[0] == r && shift[1] == g && shift[2] == b;
}

}  // namespace

bool IsRedFirst24(const ConvertContext& c, bool source) { return At(c, source, 0, 8, 16); }
bool Is888(const ConvertContext& c, bool source) { return Channels(c, source, 8, 8, 8); }
bool Is565(const ConvertContext& c, bool source) {
  // MapRgb also accepts 5 + 6 + 5 bits inside a 24- or 32-bit pixel, so the widths alone do not
  // prove a two-byte pixel.
  return Channels(c, source, 5, 6, 5) && (source ? c.srcPixel.depth : c.dstPixel.depth) == 16;
}
bool IsRedLow565(const ConvertContext& c, bool source) {
  return Is565(c, source) && At(c, source, 0, 5, 11);
}

int32_t ConvertWithCascade(const ConvertContext& c, const MRECT& dstRect, const char** chosen) {
  using Family = int32_t (*)(const ConvertContext&, const MRECT&, const char**);
  static constexpr Family kFamilies[] = {
      ANY_ANY_C_FAST_R8G8B8, YUV2YUV_Fast,     ANY_ANY_C_FAST_R5G6B5, I420_To_I422_Fast,
      YUV_YUV_C_FAST,        YUV_RGB32_C_FAST, YUYV_RGB32_FAST,       ANY_ANY_C_FAST_RGB32,
  };
  for (const Family family : kFamilies) {
    if (c.genericOnly) break;
    const int32_t result = family(c, dstRect, chosen);
    // Only kUnsupported passes the rectangle on. An error code ends the cascade just as success
    // does, so a failed kernel is not retried by the generic path.
    if (result != kUnsupported) return result;
  }
  *chosen = "ANY_ANY_C_SLOW";
  return WalkWithTone(c, dstRect);
}

int32_t ANY_ANY_Bilinear_No_Table(const ConvertContext& c, const MRECT& dstRect) {
  const char* chosen = nullptr;
  return ConvertWithCascade(c, dstRect, &chosen);
}

}  // namespace portrix::mpp
