// Region-mode decoding: a rectangle of a scaled output image from a JPEG decoder working at
// the largest power-of-two reduction that still gives the wanted size, decoded in bands of
// source rows and resampled band by band. Decoded rows that the next band needs are carried
// over, so the decoder only ever moves forward through the image.
#include <algorithm>
#include <cstdint>

#include "image/toolkit/codec_components.h"
#include "image/toolkit/decode_session.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

constexpr int64_t kBandBudget = 131072;  // source bytes one band may need
constexpr uint32_t kPropProgress = 0x1002;
constexpr uint32_t kPropBlockSize = 0xFF01;
constexpr uint32_t kGlobalFactorCap = 0x92000007;

struct Size {
  int32_t w, h;
};

// The reduction 1 / 2^shift and the decoded size for a source area and a target size.
void GetDecodeScaleSize(int32_t imageW, int32_t imageH, int32_t srcW, int32_t srcH, int32_t dstW,
                        int32_t dstH, Size* size, uint32_t* shift) {
  const double rx = static_cast<double>(dstW) / srcW, ry = static_cast<double>(dstH) / srcH;
  const double r = rx > ry ? rx : ry;
  if (imageW < 16 || imageH < 16) {
    *size = {srcW, srcH}, *shift = 0;
  } else if (r == 0.125 || r == 0.25 || r == 0.5) {
    *shift = r == 0.125 ? 3 : r == 0.25 ? 2 : 1;
    *size = {dstW, dstH};
  } else if (r < 0.125) {
    *shift = 3, *size = {(srcW + 7) / 8, (srcH + 7) / 8};
  } else if (r < 0.25) {
    *shift = 2, *size = {(srcW + 3) / 4, (srcH + 3) / 4};
  } else if (r < 0.5) {
    *shift = 1, *size = {(srcW + 1) / 2, (srcH + 1) / 2};
  } else {
    *shift = 0, *size = {srcW, srcH};
  }
}

// Automatic resizing picks nearest sampling when the source is not much larger.
void SetResizeAlgorithm(const MPP_FORMAT& dst, const MPP_FORMAT& src, uint32_t* algorithm) {
  if (*algorithm != 8) return;
  const uint64_t source =
      8ull * static_cast<uint32_t>(src.width) * static_cast<uint32_t>(src.height);
  const uint64_t target =
      10ull * static_cast<uint32_t>(dst.width) * static_cast<uint32_t>(dst.height);
  *algorithm = source <= target ? 1 : 2;
}

uint32_t ResetZoomScale(MCODEC_HANDLE* h) {
  MRECT whole16 = {0, 0, 16, 16};
  if (uint32_t r = OldSetProp(h, MCODEC_PROP_REGION, &whole16, sizeof(whole16))) return r;
  int32_t size16[2] = {16, 16};
  return OldSetProp(h, MCODEC_PROP_OUTPUT_SIZE, size16, sizeof(size16));
}

// Planes of rows of one old colour id, in one heap block padded to whole decoder blocks.
struct BlockBuffer {
  uint8_t* planes[3] = {};
  int32_t pitches[3] = {};
  int32_t rows = 0;
  uint32_t chromaShift = 0;  // rows of planes 1, 2 = rows >> chromaShift
  uint32_t hSub = 1;
  uint32_t bytesPerPixel = 1;

  ~BlockBuffer() { MMemFree(nullptr, planes[0]); }

  uint32_t Allocate(int32_t width, int32_t rowCount, uint32_t colour) {
    const int64_t w16 = (int64_t{width} + 15) & ~int64_t{15};
    int64_t p0 = w16, p1 = 0;
    switch (colour) {
      case 1:
      case 2:
        p0 = ((24 * int64_t{width} + 31) >> 5) * 4, bytesPerPixel = 3;
        break;
      case 15:
      case 29:
        p1 = w16 / 2, chromaShift = 1, hSub = 2;
        break;
      case 19:
        p1 = w16, chromaShift = 1;
        break;
      case 20:
        p1 = w16 / 2, hSub = 2;
        break;
      case 21:
        p1 = w16;
        break;
      case 42:
        p1 = w16 / 4, hSub = 4;
        break;
      case 43:
      case 0x50000803:
        p1 = w16, chromaShift = 2;
        break;
      case 0x50000813:
        p1 = w16 / 2, chromaShift = 2, hSub = 2;
        break;
      case 0x50000820:
        p1 = ((w16 / 3 + 15) / 16) * 16, hSub = 3;
        break;
      default:
        return 3;
    }
    rows = rowCount;
    const int64_t chromaRows = (int64_t{rowCount} + (1 << chromaShift) - 1) >> chromaShift;
    const int64_t size = p0 * rowCount + 2 * p1 * chromaRows;
    if (size < 1 || size > INT32_MAX) return 4;
    planes[0] = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
    if (!planes[0]) return 4;
    MMemSet(planes[0], 0xFF, static_cast<uint32_t>(size));
    pitches[0] = static_cast<int32_t>(p0);
    if (p1) {
      pitches[1] = pitches[2] = static_cast<int32_t>(p1);
      planes[1] = planes[0] + p0 * rowCount;
      planes[2] = planes[1] + p1 * chromaRows;
    }
    return 0;
  }

  // The planes moved to buffer row `row`.
  void At(int32_t row, uint8_t* out[3]) const {
    out[0] = planes[0] + int64_t{row} * pitches[0];
    out[1] = planes[1] ? planes[1] + int64_t{row >> chromaShift} * pitches[1] : nullptr;
    out[2] = planes[2] ? planes[2] + int64_t{row >> chromaShift} * pitches[2] : nullptr;
  }

  // Moves rows [from, from + count) to the top; from is a multiple of the chroma rows.
  void MoveToTop(int32_t from, int32_t count) {
    if (from == 0 || count <= 0) return;
    MMemMove(planes[0], planes[0] + int64_t{from} * pitches[0],
             static_cast<uint32_t>(int64_t{count} * pitches[0]));
    const int32_t chromaFrom = from >> chromaShift;
    const int32_t chromaCount = (count + (1 << chromaShift) - 1) >> chromaShift;
    for (int i = 1; i < 3; ++i) {
      if (!planes[i]) continue;
      MMemMove(planes[i], planes[i] + int64_t{chromaFrom} * pitches[i],
               static_cast<uint32_t>(int64_t{chromaCount} * pitches[i]));
    }
  }
};

}  // namespace

// Rows [rect.top, rect.bottom) of the reduced image, columns rect.left to rect.right, as the
// decoder delivered them at 1/2^shift in one component colour.
struct RegionRowCache {
  uint8_t* block;
  int64_t size;
  int32_t pitches[3];
  int32_t rows;
  uint32_t chromaShift;
  MRECT rect;
  uint32_t shift, colour;
};

void FreeRegionRowCache(MCODEC_HANDLE* h) {
  if (!h->rowCache) return;
  MMemFree(nullptr, h->rowCache->block);
  MMemFree(nullptr, h->rowCache);
  h->rowCache = nullptr;
}

namespace {

// Keeps buffer rows [from, to) (reduced rows; the buffer's first row is row bufferTop) for the
// next call. The block is reused while it is large enough.
uint32_t KeepRows(MCODEC_HANDLE* h, const BlockBuffer& b, int32_t bufferTop, int32_t from,
                  int32_t to, const MRECT& reduced, uint32_t shift, uint32_t colour) {
  const int32_t n = to - from;
  const int32_t chromaRows = (n + (1 << b.chromaShift) - 1) >> b.chromaShift;
  const int64_t size = int64_t{b.pitches[0]} * n + 2 * int64_t{b.pitches[1]} * chromaRows;
  RegionRowCache* c = h->rowCache;
  if (!c) {
    c = static_cast<RegionRowCache*>(MMemAlloc(nullptr, sizeof(RegionRowCache)));
    if (!c) return 4;
    MMemSet(c, 0, sizeof(*c));
    h->rowCache = c;
  }
  if (c->size < size) {
    MMemFree(nullptr, c->block);
    c->size = 0;
    c->block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
    if (!c->block) {
      FreeRegionRowCache(h);
      return 4;
    }
    c->size = size;
  }
  for (int i = 0; i < 3; ++i) c->pitches[i] = b.pitches[i];
  c->rows = n;
  c->chromaShift = b.chromaShift;
  c->rect = {reduced.left, from, reduced.right, to};
  c->shift = shift;
  c->colour = colour;
  uint8_t* at[3];
  b.At(from - bufferTop, at);
  MMemCpy(c->block, at[0], static_cast<uint32_t>(int64_t{b.pitches[0]} * n));
  uint8_t* chroma = c->block + int64_t{b.pitches[0]} * n;
  for (int i = 1; i < 3; ++i) {
    if (!at[i]) continue;
    MMemCpy(chroma, at[i], static_cast<uint32_t>(int64_t{b.pitches[i]} * chromaRows));
    chroma += int64_t{b.pitches[i]} * chromaRows;
  }
  return 0;
}

// Puts the kept rows at the top of the band buffer when they are the rows this call starts
// with: same reduction, colour and columns, and the first row needed among them.
bool TakeRows(MCODEC_HANDLE* h, BlockBuffer* b, const MRECT& reduced, uint32_t shift,
              uint32_t colour, int32_t firstNeeded, int32_t blockRows, int32_t* bufferTop,
              int32_t* decodedBottom) {
  const RegionRowCache* c = h->rowCache;
  if (!c || c->shift != shift || c->colour != colour || c->rect.left != reduced.left ||
      c->rect.right != reduced.right || c->pitches[0] != b->pitches[0] ||
      c->pitches[1] != b->pitches[1] || c->chromaShift != b->chromaShift ||
      c->rect.top > firstNeeded || c->rect.bottom <= firstNeeded || c->rows + blockRows > b->rows) {
    return false;
  }
  const int32_t chromaRows = (c->rows + (1 << c->chromaShift) - 1) >> c->chromaShift;
  MMemCpy(b->planes[0], c->block, static_cast<uint32_t>(int64_t{c->pitches[0]} * c->rows));
  const uint8_t* chroma = c->block + int64_t{c->pitches[0]} * c->rows;
  for (int i = 1; i < 3; ++i) {
    if (!b->planes[i]) continue;
    MMemCpy(b->planes[i], chroma, static_cast<uint32_t>(int64_t{c->pitches[i]} * chromaRows));
    chroma += int64_t{c->pitches[i]} * chromaRows;
  }
  *bufferTop = c->rect.top;
  *decodedBottom = c->rect.bottom;
  return true;
}

struct Progress {
  void* fn = nullptr;
  void* user = nullptr;
};
using ProgressFn = int32_t (*)(int32_t percent, void* user);

int32_t BandHeight(int32_t regionHeight, int64_t sy, int64_t decodedWidth, int64_t bytesPerPixel,
                   int64_t planeFactor) {
  if (regionHeight <= 0) return 0;
  auto need = [&](int64_t n) {
    return ((sy * n) >> 16) * decodedWidth * bytesPerPixel * planeFactor / 2;
  };
  if (need(16) <= kBandBudget) return regionHeight < 16 ? regionHeight : 16;
  constexpr int32_t kSmaller[] = {8, 4, 2, 1};
  for (int32_t n : kSmaller) {
    if (need(n) <= kBandBudget) return n < regionHeight ? n : regionHeight;
  }
  return 1;
}

// The decoded size of an image-coordinate region at reduction 2^shift.
void ReducedSize(const MRECT& a, uint32_t shift, int32_t out[2]) {
  const int32_t d = 1 << shift;
  out[0] = std::max(1, (a.right - 1 + d) / d - a.left / d);
  out[1] = std::max(1, (a.bottom - 1 + d) / d - a.top / d);
}

// Whether the decoder can write the region straight into the caller's planes: the same colour
// on both sides, no resampling, a source area that the decoder takes as it is (its edges on
// whole blocks, so no block reaches past the caller's rectangle) and rows that hold the region.
bool DirectRoadFits(const MCODEC_HANDLE* h, const MRECT& s, const MRECT& aligned,
                    const int32_t block[2], const int32_t pitches[3], int32_t regionW,
                    int32_t regionH, bool sameSize) {
  if (h->dstNewColour != h->srcNewColour || !sameSize || regionW < 1 || regionH < 1) return false;
  if (aligned.left != s.left || aligned.top != s.top || aligned.right != s.right ||
      aligned.bottom != s.bottom) {
    return false;
  }
  if (s.left % block[0] || s.right % block[0] || s.top % block[1] || s.bottom % block[1]) {
    return false;
  }
  const int64_t bytes = int64_t{regionW} * std::max(1, static_cast<int32_t>(h->srcBits / 8));
  if (pitches[0] < bytes) return false;
  if (h->dstPlanes == 3) {
    const int64_t chroma = (int64_t{regionW} + h->dstHSub - 1) / h->dstHSub;
    if (pitches[1] < chroma || pitches[2] < chroma) return false;
  }
  return true;
}

uint32_t DecodeRegionInto(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                          uint32_t* lineCount) {
  const MRECT region = h->region;
  const int32_t outW = h->outputWidth, outH = h->outputHeight;
  const int32_t imageW = h->fullWidth, imageH = h->fullHeight;
  if (outW < 1 || outH < 1 || imageW < 1 || imageH < 1) return 2;
  if (!MdUtilIsRectValid(&region, outW, outH)) return 2;

  // 1. Factors in 16.16; a small value in the global slot caps the horizontal one.
  uint64_t fx = (uint64_t{static_cast<uint32_t>(imageW)} << 16) / static_cast<uint32_t>(outW);
  const uint64_t fy = (uint64_t{static_cast<uint32_t>(imageH)} << 16) / static_cast<uint32_t>(outH);
  void* capSlot = nullptr;
  if (KMCM_GetGlobalDataPtr(h->cm, kGlobalFactorCap, &capSlot, 4) == 0 && capSlot) {
    uint32_t cap = 0;
    MMemCpy(&cap, capSlot, 4);
    if (cap < 65536 && (fx > (uint64_t{cap} << 16) || fy > (uint64_t{cap} << 16))) {
      fx = uint64_t{cap} << 16;
    }
  }
  // 2. The progress callback, taken off the decoder while bands are reported here.
  Progress progress;
  OldGetProp(h, kPropProgress, &progress, sizeof(progress));

  // 3, 4. Source area, reduction and formats.
  MRECT s = {static_cast<int32_t>((fx * static_cast<uint32_t>(region.left)) >> 16),
             static_cast<int32_t>((fy * static_cast<uint32_t>(region.top)) >> 16),
             static_cast<int32_t>((fx * static_cast<uint32_t>(region.right) + 0x8000) >> 16),
             static_cast<int32_t>((fy * static_cast<uint32_t>(region.bottom) + 0x8000) >> 16)};
  s.right = std::min(std::max(s.right, s.left + 1), imageW);
  s.bottom = std::min(std::max(s.bottom, s.top + 1), imageH);
  if (s.left >= s.right || s.top >= s.bottom) return 2;
  const int32_t regionW = region.right - region.left, regionH = region.bottom - region.top;
  Size decoded{};
  uint32_t shift = 0;
  GetDecodeScaleSize(imageW, imageH, s.right - s.left, s.bottom - s.top, regionW, regionH, &decoded,
                     &shift);
  h->scaleShift = shift;
  const int32_t reducedW = std::max(1, imageW >> shift), reducedH = std::max(1, imageH >> shift);
  MPP_FORMAT dstFmt = {h->dstNewColour, outW, outH, nullptr};
  MPP_FORMAT srcFmt = {h->srcNewColour, reducedW, reducedH, nullptr};

  // 5. Band height by the source bytes a band needs.
  const int64_t sy = (int64_t{reducedH} << 16) / outH;
  int64_t planeFactor = 2;
  if (h->srcPlanes == 3) planeFactor = h->srcHSub == h->srcVSub ? 6 >> (h->srcHSub - 1) : 4;
  const int32_t band = BandHeight(regionH, sy, reducedW,
                                  std::max(1, static_cast<int32_t>(h->srcBits / 8)), planeFactor);

  const uint32_t entryAlgorithm = h->resizeAlgorithm;
  MDPP_WRAPPER* wrapper = nullptr;
  BlockBuffer buffer;
  bool progressRemoved = false;
  uint32_t result = 0;
  do {
    // 6. The decoder unreduced, then the area it will really decode.
    if ((result = ResetZoomScale(h))) break;
    if ((result = OldSetProp(h, MCODEC_PROP_REGION, &s, sizeof(s)))) break;
    MRECT aligned{};
    if ((result = OldGetProp(h, MCODEC_PROP_REGION, &aligned, sizeof(aligned)))) break;

    // 7. The direct road: no conversion, no resampling, and a region of whole decoder blocks
    // that the decoder will decode as asked, so that it writes exactly the caller's rectangle
    // into the caller's planes. A failure there leaves the work to the band road.
    int32_t block[2] = {16, 16};
    if (ComponentGetProp(h->component, kPropBlockSize, block, sizeof(block)) != 0 || block[0] < 1 ||
        block[1] < 1 || block[0] > 64 || block[1] > 64) {
      block[0] = block[1] = 16;
    }
    if (DirectRoadFits(h, s, aligned, block, pitches, regionW, regionH,
                       outW == reducedW && outH == reducedH)) {
      Size unused{};
      uint32_t directShift = 0;
      GetDecodeScaleSize(imageW, imageH, aligned.right - aligned.left, aligned.bottom - aligned.top,
                         regionW, regionH, &unused, &directShift);
      int32_t directSize[2];
      ReducedSize(aligned, directShift, directSize);
      uint32_t first = 0, count = static_cast<uint32_t>(regionH);
      if (directSize[0] == regionW && directSize[1] == regionH &&
          OldSetProp(h, MCODEC_PROP_OUTPUT_SIZE, directSize, sizeof(directSize)) == 0 &&
          OldDecodeScanlines(h, planes, pitches, &first, &count) == 0) {
        break;
      }
      if ((result = ResetZoomScale(h))) break;
    }

    // 8. Resampling and margins.
    const bool resample = outW != reducedW || outH != reducedH;
    uint32_t algorithm = resample ? h->resizeAlgorithm : 1;
    if (resample) SetResizeAlgorithm(dstFmt, srcFmt, &algorithm);
    int32_t margin = algorithm == 2 ? 2 << shift : 0;
    MPP_PARAM param{};
    const bool yuvBand = h->yuvBand &&
                         (h->dstNewColour == MCOLOR_RGB565 || h->dstNewColour == MCOLOR_BGR565) &&
                         MCOLOR_FAMILY(h->srcNewColour) == MCOLOR_FAMILY_YUV && h->srcPlanes == 3;
    if (yuvBand) algorithm = 1, margin = 0, param.dither = 1;
    param.resample = static_cast<int32_t>(algorithm);
    param.blockLevel = MPP_BLOCK_AUTO;
    param.alpha = h->alphaSet ? static_cast<int32_t>(h->alphaValue) : 255;

    // 9. The engine, and the source area of the region widened by the margin.
    MPP_HANDLE* engine = nullptr;
    if ((result = MdPPWrapperCreateEx(h->cm, &wrapper, &dstFmt, &srcFmt, &param, &engine))) break;
    MRECT want = region, source = {0, 0, 0, 0};
    if ((result = static_cast<uint32_t>(MPPAlign(engine, &want, &source)))) break;
    MRECT area = {std::max((source.left << shift) - margin, 0),
                  std::max((source.top << shift) - margin, 0),
                  std::min((source.right << shift) + margin, imageW),
                  std::min((source.bottom << shift) + margin, imageH)};
    if (area.left >= area.right || area.top >= area.bottom) area = s;

    // 10. The decoder at 1/2^shift over that area; the aligned area in reduced coordinates.
    if ((result = ResetZoomScale(h))) break;
    if ((result = OldSetProp(h, MCODEC_PROP_REGION, &area, sizeof(area)))) break;
    if ((result = OldGetProp(h, MCODEC_PROP_REGION, &aligned, sizeof(aligned)))) break;
    // The aligned area becomes the request, so that its size at 1/2^shift is a size the
    // decoder accepts.
    if ((result = OldSetProp(h, MCODEC_PROP_REGION, &aligned, sizeof(aligned)))) break;
    int32_t reducedSize[2];
    ReducedSize(aligned, shift, reducedSize);
    if ((result = OldSetProp(h, MCODEC_PROP_OUTPUT_SIZE, reducedSize, sizeof(reducedSize)))) break;
    MRECT reduced{};
    if ((result = OldGetProp(h, MCODEC_PROP_REGION, &reduced, sizeof(reduced)))) break;

    // 11. The band buffer: the rows of a band and its margin, padded to whole decoder blocks.
    const int32_t bandSourceRows = static_cast<int32_t>((band * sy + 0xFFFF) >> 16);
    // Rows kept from the band before, the rows of this band, the overshoot of a region grown
    // to whole blocks, and the whole blocks the decoder writes past the region.
    const int32_t bandRows = bandSourceRows + 2 * (margin >> shift) + 4;
    const int32_t bufferRows = (2 * bandRows + 3 * block[1] + 15) & ~15;
    const int32_t bufferWidth = reduced.right - reduced.left + block[0] + 16;
    if ((result = buffer.Allocate(bufferWidth, bufferRows, h->componentColour))) break;
    *lineCount = 0;

    // 12. Progress is reported per band here, not by the decoder.
    if (band < regionH && progress.fn) {
      Progress none;
      OldSetProp(h, kPropProgress, &none, sizeof(none));
      progressRemoved = true;
    }

    // 13. Bands. Rows [bufferTop, decodedBottom) of the reduced image are in the buffer.
    int32_t bufferTop = reduced.top, decodedBottom = reduced.top;
    for (int32_t t = region.top; t < region.bottom && result == 0; t += band) {
      MRECT d = {region.left, t, region.right, std::min(t + band, region.bottom)};
      MRECT need = {0, 0, 0, 0};
      if ((result = static_cast<uint32_t>(MPPAlign(engine, &d, &need)))) break;
      const int32_t needTop = std::max(need.top - 1, reduced.top);
      const int32_t needBottom = std::min(need.bottom + 1, reduced.bottom);
      // The first band starts with the rows the call before kept for it, if they fit.
      if (t == region.top && !TakeRows(h, &buffer, reduced, shift, h->componentColour, needTop,
                                       block[1], &bufferTop, &decodedBottom)) {
        FreeRegionRowCache(h);
      }
      if (needBottom > decodedBottom) {
        // Carry the rows this band still needs to the top of the buffer.
        int32_t keep = std::min(needTop, decodedBottom);
        keep = std::max(bufferTop, keep & ~3);
        buffer.MoveToTop(keep - bufferTop, decodedBottom - keep);
        bufferTop = keep;
        if (needBottom - bufferTop + block[1] > buffer.rows) {
          result = 3;
          break;
        }
        // Only rows below those already decoded are asked for.
        const int32_t d2 = 1 << shift;
        MRECT rows = {aligned.left, decodedBottom * d2, aligned.right,
                      std::min(std::max(needBottom, decodedBottom + 1) * d2, imageH)};
        if ((result = OldSetProp(h, MCODEC_PROP_REGION, &rows, sizeof(rows)))) break;
        MRECT got{};
        if ((result = OldGetProp(h, MCODEC_PROP_REGION, &got, sizeof(got)))) break;
        if (got.top < bufferTop || got.bottom <= got.top ||
            got.bottom - bufferTop + block[1] > buffer.rows) {
          result = 0x1006;
          break;
        }
        uint8_t* at[3];
        buffer.At(got.top - bufferTop, at);
        uint32_t first = 0, count = static_cast<uint32_t>(got.bottom - got.top);
        if ((result = OldDecodeScanlines(h, at, buffer.pitches, &first, &count))) break;
        *lineCount += count;
        decodedBottom = got.bottom;
      }
      if (d.bottom > d.top) {
        // The buffer's first row stands for row bufferTop of the reduced image.
        uint8_t* src[3];
        buffer.At(0, src);
        const int64_t chromaLeft = reduced.left / static_cast<int32_t>(buffer.hSub);
        const uint8_t* const srcBases[3] = {
            src[0] - int64_t{bufferTop} * buffer.pitches[0] -
                int64_t{reduced.left} * buffer.bytesPerPixel,
            src[1]
                ? src[1] - int64_t{bufferTop >> buffer.chromaShift} * buffer.pitches[1] - chromaLeft
                : nullptr,
            src[2]
                ? src[2] - int64_t{bufferTop >> buffer.chromaShift} * buffer.pitches[2] - chromaLeft
                : nullptr};
        result = static_cast<uint32_t>(MPProcessEx(engine, planes, region.left, region.top, &d,
                                                   pitches, srcBases, buffer.pitches));
        if (result) break;
      }
      if (progressRemoved) {
        const int32_t percent = (t + band - region.top) * 100 / regionH;
        if (int32_t stop = reinterpret_cast<ProgressFn>(progress.fn)(percent, progress.user)) {
          result = static_cast<uint32_t>(stop);
        }
      }
    }
    // 14. The decoded rows that the band below the region needs, kept for the next call.
    if (result == 0 && region.bottom < outH) {
      MRECT next = {region.left, region.bottom, region.right, std::min(region.bottom + band, outH)};
      MRECT need = {0, 0, 0, 0};
      const int32_t from = MPPAlign(engine, &next, &need) == 0
                               ? std::max(bufferTop, (std::max(need.top - 1, 0) & ~3))
                               : decodedBottom;
      if (from < decodedBottom) {
        result =
            KeepRows(h, buffer, bufferTop, from, decodedBottom, reduced, shift, h->componentColour);
      } else {
        FreeRegionRowCache(h);
      }
    }
  } while (false);

  // 15. The decoder back in its resting state, whatever happened.
  ResetZoomScale(h);
  if (result == 0) *lineCount = static_cast<uint32_t>(regionH);
  h->resizeAlgorithm = entryAlgorithm;
  MdPPWrapperDestroy(wrapper);
  if (progressRemoved) OldSetProp(h, kPropProgress, &progress, sizeof(progress));
  return result;
}

}  // namespace

uint32_t RegionDecode(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                      uint32_t* lineCount) {
  if (!h->component) return 5;
  if (!planes || !pitches || !lineCount) return 2;
  const MRECT region = h->region;
  const int32_t hSub = h->dstPlanes == 3 ? static_cast<int32_t>(h->dstHSub) : 1;
  const int32_t vSub = h->dstPlanes == 3 ? static_cast<int32_t>(h->dstVSub) : 1;
  const int32_t dx = hSub > 1 ? region.left % hSub : 0, dy = vSub > 1 ? region.top % vSub : 0;
  if (dx == 0 && dy == 0) return DecodeRegionInto(h, planes, pitches, lineCount);
  // A region that starts inside a chroma sample: decode from the sample's first pixel into a
  // bitmap of our own, then hand over the caller's part. Chroma keeps the output image's
  // placement; the sample past the caller's planes is dropped.
  MBITMAP aligned{};
  aligned.colorId = h->dstNewColour;
  aligned.width = region.right - region.left + dx;
  aligned.height = region.bottom - region.top + dy;
  if (uint32_t r = MdBitmapAlloc(&aligned)) return r;
  h->region = {region.left - dx, region.top - dy, region.right, region.bottom};
  uint32_t r = DecodeRegionInto(h, aligned.plane, aligned.pitch, lineCount);
  h->region = region;
  if (r == 0) {
    const int32_t w = region.right - region.left, rows = region.bottom - region.top;
    for (int32_t y = 0; y < rows; ++y) {
      MMemCpy(planes[0] + int64_t{y} * pitches[0],
              aligned.plane[0] + int64_t{y + dy} * aligned.pitch[0] + dx, static_cast<uint32_t>(w));
    }
    const int32_t chromaW = (w + hSub - 1) / hSub, chromaRows = (rows + vSub - 1) / vSub;
    for (int p = 1; p < 3; ++p) {
      for (int32_t y = 0; y < chromaRows; ++y) {
        MMemCpy(planes[p] + int64_t{y} * pitches[p],
                aligned.plane[p] + int64_t{y} * aligned.pitch[p], static_cast<uint32_t>(chromaW));
      }
    }
    *lineCount = static_cast<uint32_t>(rows);
  }
  MdBitmapFree(&aligned);
  return r;
}

}  // namespace portrix

namespace portrix {
namespace {

// The one-shot zoomed decode of a JPEG: the region road over a scaled output image, into one
// packed plane.
uint32_t DecodeDataJpeg(MCODEC_HANDLE* h, double zoom, const MRECT& rect, uint8_t* dst,
                        int32_t pitch) {
  MCODEC_HANDLE saved = *h;
  h->outputWidth = std::max(1, static_cast<int32_t>(h->imageWidth * zoom + 0.5));
  h->outputHeight = std::max(1, static_cast<int32_t>(h->imageHeight * zoom + 0.5));
  h->fullWidth = h->imageWidth;
  h->fullHeight = h->imageHeight;
  h->region = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, h->outputWidth),
               std::min(rect.bottom, h->outputHeight)};
  // The caller's colour: set in region mode, it is the region road's destination; set in line
  // mode, it is the output colour, which a line converter would make from the component's.
  // That converter stays out of the call: the region road converts the decoded rows itself.
  const bool regionColour = h->regionMode && h->dstNewColour != 0;
  h->converter = nullptr;
  uint32_t r = 2;
  if (h->region.left < h->region.right && h->region.top < h->region.bottom) {
    if (!regionColour) {
      h->dstNewColour = MdUtilsFormatOldColorID(h->outputColour, &h->dstHSub, &h->dstVSub,
                                                &h->dstBits, &h->dstPlanes);
    }
    h->srcNewColour = MdUtilsFormatOldColorID(h->componentColour, &h->srcHSub, &h->srcVSub,
                                              &h->srcBits, &h->srcPlanes);
    uint8_t* planes[3] = {dst, nullptr, nullptr};
    int32_t pitches[3] = {pitch, 0, 0};
    uint32_t lines = 0;
    r = h->dstPlanes == 3 ? 3 : RegionDecode(h, planes, pitches, &lines);
  }
  // The session's own settings are untouched by the one-shot call.
  h->converter = saved.converter;
  h->region = saved.region;
  h->outputWidth = saved.outputWidth, h->outputHeight = saved.outputHeight;
  h->fullWidth = saved.fullWidth, h->fullHeight = saved.fullHeight;
  h->dstNewColour = saved.dstNewColour, h->srcNewColour = saved.srcNewColour;
  h->dstHSub = saved.dstHSub, h->dstVSub = saved.dstVSub, h->dstBits = saved.dstBits;
  h->dstPlanes = saved.dstPlanes;
  h->srcHSub = saved.srcHSub, h->srcVSub = saved.srcVSub, h->srcBits = saved.srcBits;
  h->srcPlanes = saved.srcPlanes;
  return r;
}

// Other components: the image decoded whole at the zoomed size, the rectangle copied out.
uint32_t DecodeDataLines(MCODEC_HANDLE* h, double zoom, const MRECT& rect, uint8_t* dst,
                         int32_t pitch) {
  uint32_t order = 1;
  OldSetProp(h, MCODEC_PROP_BMP_ROW_ORDER, &order, 4);
  int32_t size[2] = {std::max(1, static_cast<int32_t>(h->imageWidth * zoom + 0.5)),
                     std::max(1, static_cast<int32_t>(h->imageHeight * zoom + 0.5))};
  if (uint32_t r = OldSetProp(h, MCODEC_PROP_OUTPUT_SIZE, size, 8)) return r;
  uint32_t passes = 1;
  if (ComponentGetProp(h->component, MCODEC_PROP_PNG_PASSES, &passes, 4) == 0) {
    h->transColour = 255;
  } else {
    passes = 1;
  }
  // Only the part of the rectangle inside the image, its own width of bytes per row.
  const MRECT clip = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, size[0]),
                      std::min(rect.bottom, size[1])};
  if (clip.left >= clip.right || clip.top >= clip.bottom) return 2;
  const int64_t bits = MdUtilsGetColorDepth(h->outputColour);
  const int64_t rowBytes = ((bits * size[0] + 31) >> 5) * 4;
  if (bits == 0 || rowBytes * size[1] > INT32_MAX) return 3;
  auto* image =
      static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(rowBytes * size[1])));
  if (!image) return 4;
  MMemSet(image, 0, static_cast<uint32_t>(rowBytes * size[1]));
  uint32_t r = 0;
  for (uint32_t pass = 0; pass < passes && r == 0; ++pass) {
    for (int32_t y = 0; y < size[1] && r == 0; ++y) {
      uint8_t* planes[3] = {image + y * rowBytes, nullptr, nullptr};
      int32_t pitches[3] = {static_cast<int32_t>(rowBytes), 0, 0};
      uint32_t line = 0, count = 1;
      r = OldDecodeScanlines(h, planes, pitches, &line, &count);
      if (r == 0 && line != static_cast<uint32_t>(y) && line < static_cast<uint32_t>(size[1])) {
        MMemMove(image + line * rowBytes, planes[0], static_cast<uint32_t>(rowBytes));
      }
    }
  }
  for (int32_t y = clip.top; r == 0 && y < clip.bottom; ++y) {
    MMemCpy(dst + int64_t{y - clip.top} * pitch, image + y * rowBytes + clip.left * bits / 8,
            static_cast<uint32_t>((clip.right - clip.left) * bits / 8));
  }
  MMemFree(nullptr, image);
  return r;
}

}  // namespace
}  // namespace portrix

extern "C" uint32_t MCodec_DecodeData(MCODEC_HANDLE* h, double zoom, const MRECT* rect,
                                      uint8_t* destination, uint32_t destinationPitch) {
  using namespace portrix;
  if (!h || !h->component || !h->isDecoder || zoom > 1.0) return 5;
  if (zoom <= 0 || !destination || destinationPitch == 0 || destinationPitch > INT32_MAX) return 2;
  MRECT r = rect ? *rect : MRECT{0, 0, h->imageWidth, h->imageHeight};
  MdUtilsCalcZoomRegion(&r, zoom);
  if (r.right <= r.left) r.right = r.left + 1;
  if (r.bottom <= r.top) r.bottom = r.top + 1;
  const int32_t pitch = static_cast<int32_t>(destinationPitch);
  return h->typeId == kJpegDecoderId ? DecodeDataJpeg(h, zoom, r, destination, pitch)
                                     : DecodeDataLines(h, zoom, r, destination, pitch);
}
