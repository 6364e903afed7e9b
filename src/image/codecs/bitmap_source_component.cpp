// The bitmap source: an MBITMAP in memory (or a stack of equal strips) presented as a
// decodable image, so that the toolkit's decode pipeline runs on it as on a file.
#include <cstring>

#include "image/codecs/codec_component.h"
#include "portrix/bitmap.h"

namespace portrix::codecs {
namespace {

// Calls receive the object as void* and cast it to BitmapSource or, in s_Destroy, straight to
// ComponentRecord, so `base` has to stay the first member. Its core pointer leads to one MBITMAP
// or to the first element of a strip array, and stripMode tells which, so the two must change
// together. Width, height and bitsPerPixel keep what s_Init read, even after strips replace the
// bitmap.
struct BitmapSource {
  ComponentRecord base;
  int32_t stripCount;
  int32_t stripMode;  // 0 one bitmap, 1 a strip array
  int32_t width, height;
  uint32_t bitsPerPixel;  // of plane 0
  MRECT region;
};

const MBITMAP* Source(const BitmapSource* s) {
  return static_cast<const MBITMAP*>(s->base.header.core);
}

// Copies `bits` bits starting `bitOffset` bits into `from`.
void CopyBits(uint8_t* to, const uint8_t* from, uint32_t bitOffset, uint32_t bits) {
  from += bitOffset / 8;
  const uint32_t shift = bitOffset % 8;
  const uint32_t bytes = (bits + 7) / 8;
  // Byte-aligned input, which covers every format of 8, 16, 24 or 32 bits, needs no shifting.
  if (shift == 0) {
    std::memcpy(to, from, bytes);
    return;
  }
  // The bytes the bit range really touches; the loop takes zero instead of reading beyond them.
  // With an offset of 3 and 10 bits, 2 bytes are written and 2 touched: the first is from[0] << 3
  // | from[1] >> 5, the second from[1] << 3 with zeros shifted in.
  const uint32_t sourceBytes = (shift + bits + 7) / 8;
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint32_t hi = from[i];
    const uint32_t lo = i + 1 < sourceBytes ? from[i + 1] : 0;
    to[i] = static_cast<uint8_t>(hi << shift | lo >> (8 - shift));
  }
}

// The row of plane k that holds image row y (in that plane's own rows), strip by strip.
const uint8_t* PlaneRow(const BitmapSource* s, int k, int32_t y, int32_t rowsPerImageRow) {
  const MBITMAP* bitmaps = Source(s);
  if (!s->stripMode) return bitmaps->plane[k] + int64_t(y) * bitmaps->pitch[k];
  // Rows of this plane in one strip. With strips 32 rows high and one plane row per image row, y =
  // 70 falls in strip 2 at its row 6. Finding the strip by division works because s_SetProp
  // accepts only strips of equal height.
  const int32_t stripRows = bitmaps->height / rowsPerImageRow;
  const int32_t strip = y / stripRows;
  return bitmaps[strip].plane[k] + int64_t(y - strip * stripRows) * bitmaps[strip].pitch[k];
}

MSTATUS Copy(BitmapSource* s, uint8_t* planes[3], const int32_t pitches[3]) {
  const MBITMAP* first = Source(s);
  uint32_t hs = 1, vs = 1, bits = 0, planeCount = 0;
  const uint32_t result = MdUtilsFormatColorID(first->colorId, &hs, &vs, &bits, &planeCount);
  if (result) return MSTATUS(result);
  const MRECT r = s->region;
  // s_Init sets the region to the whole bitmap, so a bitmap with a zero side is refused here.
  if (r.left >= r.right || r.top >= r.bottom) return MERR_INVALID_PARAM;
  const uint32_t width = uint32_t(r.right - r.left);
  // Offsets are widened to 64 bits before the multiplication, so a tall image with a large pitch
  // does not overflow, and a negative destination pitch steps backwards. The left edge is passed
  // in bits because a pixel may be smaller than a byte.
  for (int32_t y = r.top; y < r.bottom; ++y)
    CopyBits(planes[0] + int64_t(y - r.top) * pitches[0], PlaneRow(s, 0, y, 1),
             uint32_t(r.left) * bits, width * bits);
  if (planeCount < 2) return MOK;
  if (hs < 1 || vs < 1) return MERR_UNSUPPORTED;
  // Region rows become chroma rows: with vs = 2, image rows 4 to 10 give chroma rows 2 to 5, the
  // bottom being exclusive.
  const int32_t top = r.top / int32_t(vs), bottom = r.bottom / int32_t(vs);
  if (planeCount == 2) {
    // Semi-planar: one plane of interleaved chroma pairs.
    const uint32_t bytes = width / hs * 2, offset = uint32_t(r.left) / hs * 2;
    // Each chroma pair takes two bytes and serves hs pixels. A region starting at 4 and 8 pixels
    // wide with hs = 2 copies 8 bytes from byte offset 4.
    for (int32_t y = top; y < bottom; ++y)
      std::memcpy(planes[1] + int64_t(y - top) * pitches[1],
                  PlaneRow(s, 1, y, int32_t(vs)) + offset, bytes);
    return MOK;
  }
  // Three separate planes: each chroma sample takes as many bytes as a sample of plane 0, and one
  // sample serves hs pixels.
  const uint32_t bytes = width / hs * (bits / 8), offset = uint32_t(r.left) / hs * (bits / 8);
  for (int k = 1; k < 3; ++k)
    for (int32_t y = top; y < bottom; ++y)
      std::memcpy(planes[k] + int64_t(y - top) * pitches[k],
                  PlaneRow(s, k, y, int32_t(vs)) + offset, bytes);
  return MOK;
}

MSTATUS s_Init(void* object, void* source) {
  auto* s = static_cast<BitmapSource*>(object);
  auto* bitmap = static_cast<const MBITMAP*>(source);
  if (!s || !bitmap) return MERR_INVALID_PARAM;
  uint32_t hs, vs, bits = 0, planes;
  // Only the bit count is kept. The call also serves as the format check, made before the record
  // is touched, so a refused bitmap leaves it unchanged.
  const uint32_t result = MdUtilsFormatColorID(bitmap->colorId, &hs, &vs, &bits, &planes);
  if (result) return MSTATUS(result);
  // The pointer is stored and the pixels are not copied, so the bitmap has to outlive its use
  // here. The cast only fits the type of the core field; Copy reads through it as const.
  s->base.header.core = const_cast<MBITMAP*>(bitmap);
  s->width = bitmap->width;
  s->height = bitmap->height;
  s->bitsPerPixel = bits;
  // Resetting these drops any strips and region set before, so a repeated s_Init starts from the
  // whole new bitmap.
  s->stripMode = 0;
  s->stripCount = 1;
  s->region = {0, 0, s->width, s->height};
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  if (!object) return MERR_INVALID_PARAM;
  FreeRecord(static_cast<ComponentRecord*>(object));
  return MOK;
}

MSTATUS s_GetTypeID(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = MCODEC_ID_BITMAP_SOURCE;
  return MOK;
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* s = static_cast<BitmapSource*>(object);
  if (!s || !value) return MERR_INVALID_PARAM;
  // Without a core pointer s_Init has not succeeded yet, and there is nothing to report.
  if (!s->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  auto* words = static_cast<int32_t*>(value);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      if (size != 4) return MERR_INVALID_PARAM;
      words[0] = 4;
      return MOK;
    // Both sizes are those of the whole bitmap; setting a region does not change them.
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_OUTPUT_SIZE:
      if (size != 8) return MERR_INVALID_PARAM;
      words[0] = s->width;
      words[1] = s->height;
      return MOK;
    case MCODEC_PROP_BITS_PER_PIXEL:
      if (size != 4) return MERR_INVALID_PARAM;
      words[0] = int32_t(s->bitsPerPixel);
      return MOK;
    case MCODEC_PROP_REGION:
      if (size != 16) return MERR_INVALID_PARAM;
      std::memcpy(value, &s->region, 16);
      return MOK;
    case MCODEC_PROP_COLOR_ID:
      if (size != 4) return MERR_INVALID_PARAM;
      words[0] = int32_t(MdUtilsNewColorID2Old(Source(s)->colorId));
      return MOK;
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* s = static_cast<BitmapSource*>(object);
  if (!s || !value || size < 4) return MERR_INVALID_PARAM;
  if (!s->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  const auto* words = static_cast<const int32_t*>(value);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_BITS_PER_PIXEL:
      return MERR_UNSUPPORTED;
    case MCODEC_PROP_REGION: {
      if (size != 16) return MERR_INVALID_PARAM;
      const MRECT r{words[0], words[1], words[2], words[3]};
      // An empty or inverted region is refused as well as one outside the image.
      if (r.left < 0 || r.top < 0 || r.right > s->width || r.bottom > s->height ||
          r.left >= r.right || r.top >= r.bottom)
        return MERR_INVALID_PARAM;
      // Stored only after all checks, so a refused request keeps the previous region. Right and
      // bottom are exclusive: {0, 0, 100, 80} is the whole of a 100 by 80 image.
      s->region = r;
      return MOK;
    }
    case MCODEC_PROP_OUTPUT_SIZE:
      if (size != 8) return MERR_INVALID_PARAM;
      // There is no scaling, so the only output size accepted is the one the image already has.
      return words[0] == s->width && words[1] == s->height ? MOK : MERR_UNSUPPORTED;
    case MCODEC_PROP_STRIPS: {
      // With the size already at least 4, a whole multiple of the structure means at least one
      // strip, so strips[0] exists.
      if (size % sizeof(MBITMAP)) return MERR_INVALID_PARAM;
      const auto* strips = static_cast<const MBITMAP*>(value);
      const int32_t count = int32_t(size / sizeof(MBITMAP));
      // Equal strips that stack up to the whole image.
      const MBITMAP& first = strips[0];
      for (int32_t i = 0; i < count; ++i) {
        if (strips[i].height != first.height || strips[i].width != first.width ||
            strips[i].colorId != first.colorId || strips[i].height < 1)
          return MERR_INVALID_PARAM;
      }
      // The strips may exceed the image but not fall short. For 100 rows, four strips of 32 pass
      // with 128 and three fail with 96. This keeps the strip index in PlaneRow below the count.
      if (first.width < s->width || int64_t(first.height) * count < s->height)
        return MERR_INVALID_PARAM;
      // The array is borrowed too: its elements are read again on each decode, so it must stay in
      // place until then.
      s->base.header.core = const_cast<MBITMAP*>(strips);
      s->stripCount = count;
      s->stripMode = 1;
      return MOK;
    }
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t*, uint32_t*) {
  auto* s = static_cast<BitmapSource*>(object);
  if (!s || !planes || !pitches || !planes[0]) return MERR_INVALID_PARAM;
  if (!s->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  // Every call delivers the whole region from its top; the row position and count arguments are
  // neither read nor written.
  return Copy(s, planes, pitches);
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

extern "C" PORTRIX_API MSTATUS MDecoder_MBitmapCreate(KMCM_MANAGER* manager, void** object) {
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, s_GetTypeID, s_GetProp, s_SetProp};
  return CreateRecord(manager, object, sizeof(BitmapSource), DecoderFuncs(kCalls, s_DecScanlines),
                      true);
}
