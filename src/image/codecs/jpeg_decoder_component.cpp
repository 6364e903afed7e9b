// The JPEG decoder as a codec component: native colour from the layout, decode region and
// output size (one of the four scales), delivery as planar YUV (or BGR for an RGB file) by
// one whole-image call or MCU row by MCU row.
#include <cstring>
#include <initializer_list>

#include "image/codecs/codec_component.h"
#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/kjl_jpeg.h"
#include "portrix/stream.h"

namespace portrix::codecs {
namespace {

constexpr uint32_t kGdIndexInterval = 0x92000005, kGdBufferSize = 0x92000006,
                   kGdOption = 0x92000007;
// Below this the option slot is a region-factor cap of the toolkit, not a stream function.
constexpr uint32_t kOptionCapLimit = 65536;
// Upper limit of the buffer size that s_Init derives from the stream's size; a size found in the
// global data replaces that result.
constexpr uint32_t kMaxBuffer = 0x20000;

// Colour ids that stand in the old-id slot for layouts without an old id.
constexpr uint32_t kId41V4 = 0x50000803, kId42V4 = 0x50000813, kId3H = 0x50000820;

// State of one decoder object. s_Init fills it from the file's header, s_SetProp changes the
// divisor and the regions, and s_DecScanlines decodes with whatever they hold then. The plane
// sizes and pitches are derived values that PitchPlaneSize has to recompute after a change of
// region or divisor.
struct JpegDecoderComponent {
  ComponentRecord base;
  int32_t precision, components;
  int32_t width, height;
  // s_Init rounds these up to even numbers; once a region is applied they are the exact size of
  // output.
  int32_t outputWidth, outputHeight;
  // requested and source are in full-size image pixels, output in pixels after division by
  // divisor. requested keeps the caller's region before its growth to whole MCUs, so that a later
  // change of scale starts from it again.
  MRECT requested, source, output;
  int32_t divisor;
  uint32_t callback[2];
  uint32_t nativeId;
  bool rgb;
  int32_t hf, vf;  // chroma factors of the native id
  uint32_t planeSizes[3];
  int32_t pitches[3];
  // Permits one whole-image decode. s_Init sets it, and a region smaller than the image or the
  // first decode clears it for good.
  bool wholeImage;
  int32_t layout;
  uint32_t mcusAcross, mcuRows;
  int32_t mcuWidth, mcuHeight;
  uint32_t ratio[2];  // Hmax / H1, Vmax / V1
};

JPG_DECODER Core(const JpegDecoderComponent* c) { return c->base.header.core; }
MSTATUS Convert(JpgResult r) { return MSTATUS(MdUtilsDecodeConvertResult(r)); }
// Rounds up for a >= 0 and b > 0, so 17 / 8 gives 3; the 64-bit sum keeps values near the 32-bit
// limit from overflowing.
int32_t CeilDiv(int64_t a, int64_t b) { return int32_t((a + b - 1) / b); }

// An id without a case leaves *h and *v untouched, so the caller has to preset them, as s_Init
// does with 1.
void SamplingFactors(uint32_t id, int32_t* h, int32_t* v) {
  switch (id) {
    case 15:
      *h = 2, *v = 2;
      break;
    case 19:
      *h = 1, *v = 2;
      break;
    case 20:
      *h = 2, *v = 1;
      break;
    case 21:
    case 29:
      *h = 1, *v = 1;
      break;
    case 42:
      *h = 4, *v = 1;
      break;
    case 43:
    case kId41V4:
      *h = 1, *v = 4;
      break;
    case kId42V4:
      *h = 2, *v = 4;
      break;
    case kId3H:
      *h = 3, *v = 1;
      break;
    default:
      break;
  }
}

// Layouts 0 to 4 name their id directly; for others the exact pair of luma-to-chroma ratios
// decides, so 2 and 4 give kId42V4, for which SamplingFactors returns the same 2 and 4. A result
// of 0 means no id fits, and s_GetProp then reports 2.
uint32_t NativeId(int32_t layout, const uint32_t ratio[2]) {
  switch (layout) {
    case 0:
      return 15;
    case 1:
      return 20;
    case 2:
      return 19;
    case 3:
      return 21;
    case 4:
      return 29;
    default:
      break;
  }
  if (ratio[0] == 2 && ratio[1] == 1) return 20;
  if (ratio[0] == 2 && ratio[1] == 4) return kId42V4;
  if (ratio[0] == 4 && ratio[1] == 1) return 42;
  if (ratio[0] == 1 && ratio[1] == 4) return kId41V4;
  if (ratio[0] == 3 && ratio[1] == 1) return kId3H;
  return 0;
}

// The buffer geometry of the output region: whole MCUs of the block output.
void PitchPlaneSize(JpegDecoderComponent* c) {
  const int32_t w = c->output.right - c->output.left, h = c->output.bottom - c->output.top;
  // Size of one MCU in output pixels, kept at 1 or more because it is a divisor below.
  const int32_t mw = c->mcuWidth / c->divisor > 0 ? c->mcuWidth / c->divisor : 1;
  const int32_t mh = c->mcuHeight / c->divisor > 0 ? c->mcuHeight / c->divisor : 1;
  // Rounds up to whole MCU rows, since ReadRegion advances by whole MCU rows: with MCUs 16 high
  // and divisor 2, mh is 8 and 100 output rows need 104.
  const int64_t rows = int64_t(CeilDiv(h > 0 ? h : 0, mh)) * mh;
  const int64_t columns = int64_t(CeilDiv(w > 0 ? w : 0, mw)) * mw;
  // The RGB pitch is rounded up to a multiple of 4 bytes: 10 columns take 30 bytes and get a pitch
  // of 32.
  if (c->rgb) {
    // Three bytes a pixel in plane 0.
    c->pitches[0] = int32_t((24 * columns + 31) / 32 * 4);
    c->pitches[1] = c->pitches[2] = 0;
    c->planeSizes[0] = uint32_t(rows * c->pitches[0]);
    c->planeSizes[1] = c->planeSizes[2] = 0;
    return;
  }
  // Converts bits to bytes in 4-byte steps: 101 columns of 8 bits give a pitch of 104.
  c->pitches[0] = int32_t((columns * c->precision + 31) / 32 * 4);
  c->planeSizes[0] = uint32_t(rows * c->pitches[0]);
  if (c->components == 1) {
    c->pitches[1] = c->pitches[2] = 0;
    c->planeSizes[1] = c->planeSizes[2] = 0;
    return;
  }
  // Chroma rows follow the real factors of the file, not the rounded native id.
  const int32_t hr = int32_t(c->ratio[0]), vr = int32_t(c->ratio[1]);
  // Derived from the padded luma pitch and not aligned again: 104 gives 52 at ratio 2 and 35 at
  // ratio 3.
  c->pitches[1] = c->pitches[2] = CeilDiv(c->pitches[0], hr);
  c->planeSizes[1] = c->planeSizes[2] = uint32_t(int64_t(c->pitches[1]) * CeilDiv(rows, vr));
}

// A region in output pixels, grown to whole MCUs and clipped to the image.
void SetCropRegion(JpegDecoderComponent* c, int32_t l, int32_t t, int32_t r, int32_t b) {
  // The 64-bit copies keep d * l and its like from overflowing for large coordinates.
  const int64_t d = c->divisor, W = c->width, H = c->height, mw = c->mcuWidth, mh = c->mcuHeight;
  auto clampTo = [](int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  // Left and top round down to an MCU boundary, right and bottom round up. With width 100, MCU
  // width 16 and divisor 2, a request for output columns 10 to 45 becomes 20 to 90 in the image,
  // grows to 16 to 96, and comes back as output columns 8 to 48.
  int64_t L = clampTo(d * l, W) / mw * mw, T = clampTo(d * t, H) / mh * mh;
  int64_t R = (clampTo(d * r, W) + mw - 1) / mw * mw, B = (clampTo(d * b, H) + mh - 1) / mh * mh;
  // Rounding up can pass the image's edge when its last MCU is partial: width 100 becomes 112 and
  // is cut back to 100 here.
  L = L < W ? L : W, T = T < H ? T : H, R = R < W ? R : W, B = B < H ? B : H;
  // A reversed region collapses to an empty one, which s_DecScanlines answers with success and no
  // decoding.
  if (R < L) R = L;
  if (B < T) B = T;
  c->output = {int32_t(L / d), int32_t(T / d), int32_t((R + d - 1) / d), int32_t((B + d - 1) / d)};
  c->source = {int32_t(L), int32_t(T), int32_t(R), int32_t(B)};
  c->outputWidth = c->output.right - c->output.left;
  c->outputHeight = c->output.bottom - c->output.top;
  // The flag is cleared but not set again, so going back to the full region still decodes through
  // ReadRegion.
  if (!(L == 0 && T == 0 && R == W && B == H)) c->wholeImage = false;
}

// Has to run after a change to requested or divisor. It scales the request outward, so that no
// requested pixel is lost: with divisor 2, columns 5 to 9 become output columns 2 to 5, which
// cover image columns 4 to 10. PitchPlaneSize comes second because it reads the new output region.
void ApplyRegion(JpegDecoderComponent* c) {
  const MRECT& q = c->requested;
  const int32_t d = c->divisor;
  SetCropRegion(c, q.left / d, q.top / d, CeilDiv(q.right, d), CeilDiv(q.bottom, d));
  PitchPlaneSize(c);
}

MSTATUS s_Init(void* object, void* stream) {
  auto* c = static_cast<JpegDecoderComponent*>(object);
  if (!c || !stream) return MERR_INVALID_PARAM;
  // One object holds one decoder; a second call is refused while the first decoder exists.
  if (c->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  const int32_t start = MStreamTell(stream);
  // Undoes a failed start: the decoder is destroyed and its pointer cleared, so that s_Destroy
  // does not destroy it again and s_Init can be called once more, and the stream returns to where
  // it stood.
  auto fail = [&](MSTATUS code) {
    if (c->base.header.core) kjlJpgDecoderDestroy(c->base.header.core);
    c->base.header.core = nullptr;
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, start);
    return code;
  };
  JpgDecCreateParam param{};
  param.stream = stream;
  const int32_t size = MStreamGetSize(stream);
  // Rounds the stream size up to whole KiB, so 5000 bytes ask for 5120; an unknown or empty size
  // asks for 0.
  uint32_t buffer = size > 0 ? (uint32_t(size) + 1023) / 1024 * 1024 : 0;
  param.bufferSize = buffer > kMaxBuffer ? kMaxBuffer : buffer;
  KMCM_MANAGER* manager = c->base.header.componentManager;
  void* data = nullptr;
  if (KMCM_GetGlobalDataPtr(manager, kGdIndexInterval, &data, 4) == 0 && data)
    param.indexInterval = *static_cast<uint32_t*>(data);
  data = nullptr;
  if (KMCM_GetGlobalDataPtr(manager, kGdBufferSize, &data, 4) == 0 && data)
    param.bufferSize = *static_cast<uint32_t*>(data);
  data = nullptr;
  if (KMCM_GetGlobalDataPtr(manager, kGdOption, &data, 4) == 0 && data) {
    const uint32_t option = *static_cast<uint32_t*>(data);
    if (option >= kOptionCapLimit)
      param.ioFn = reinterpret_cast<JpgStreamIoFn>(static_cast<uintptr_t>(option));
  }
  JPG_DECODER core = nullptr;
  JpgResult r = kjlJpgDecoderCreate(&core, &param);
  if (r) return fail(Convert(r));
  // Stored before the property reads below, because fail destroys the decoder it finds here.
  c->base.header.core = core;
  uint32_t v[2];
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_LAYOUT, v, 4))) return fail(Convert(r));
  const int32_t layout = int32_t(v[0]);
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_CHROMA_RATIO, c->ratio, 8))) return fail(Convert(r));
  c->layout = layout;
  // Layout 5 is accepted just for the ratio pairs that NativeId can name; the others have no
  // colour id to report.
  if (layout == 5) {
    const uint32_t* q = c->ratio;
    if (q[0] == 2 && q[1] == 1)
      c->layout = 1;
    else if (!((q[0] == 2 && q[1] == 4) || (q[0] == 4 && q[1] == 1) || (q[0] == 1 && q[1] == 4) ||
               (q[0] == 3 && q[1] == 1)))
      return fail(MERR_UNSUPPORTED);
  } else if (layout > 5) {
    return fail(MERR_UNSUPPORTED);
  }
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_IMAGE_SIZE, v, 8))) return fail(Convert(r));
  c->width = int32_t(v[0]), c->height = int32_t(v[1]);
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_COMPONENTS, v, 4))) return fail(Convert(r));
  c->components = int32_t(v[0]);
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_PRECISION, v, 4))) return fail(Convert(r));
  c->precision = int32_t(v[0]);
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_MCU_SIZE, v, 8))) return fail(Convert(r));
  c->mcuWidth = int32_t(v[0]), c->mcuHeight = int32_t(v[1]);
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_MCU_COUNT, v, 8))) return fail(Convert(r));
  c->mcusAcross = v[0], c->mcuRows = v[1];
  c->requested = c->source = c->output = {0, 0, c->width, c->height};
  // An odd size is rounded up, so 101 is reported as 102 until a region is applied.
  c->outputWidth = (c->width + 1) & ~1;
  c->outputHeight = (c->height + 1) & ~1;
  c->divisor = 1;
  c->nativeId = NativeId(layout, c->ratio);
  // Presets for ids that SamplingFactors does not list.
  c->hf = c->vf = 1;
  SamplingFactors(c->nativeId, &c->hf, &c->vf);
  if ((r = kjlJpgDecoderGetProp(core, JPG_DEC_RGB, v, 4))) return fail(Convert(r));
  if (v[0]) {
    // s_DecScanlines interleaves the three planes sample by sample, which needs planes of equal
    // size, so subsampled RGB is refused.
    if (c->hf != 1 || c->vf != 1) return fail(MERR_UNSUPPORTED);
    c->rgb = true;
  }
  c->wholeImage = true;
  // Comes last because it reads the divisor, output region, ratios, precision and rgb flag set
  // above.
  PitchPlaneSize(c);
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  auto* c = static_cast<JpegDecoderComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  // The decoder pointer lives in the record, so the decoder has to go before FreeRecord. After a
  // failed s_Init the pointer is null and just the record is released.
  if (Core(c)) kjlJpgDecoderDestroy(Core(c));
  FreeRecord(&c->base);
  return MOK;
}

MSTATUS s_GetTypeID(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = MCODEC_ID_JPEG_DECODER;
  return MOK;
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<JpegDecoderComponent*>(object);
  if (!c || !value) return MERR_INVALID_PARAM;
  if (!Core(c)) return MERR_EXISTS_OR_NO_MORE;
  auto* w = static_cast<int32_t*>(value);
  // Most properties demand the exact byte count, so a caller's buffer is neither overrun nor left
  // partly filled.
  auto exact = [&](uint32_t bytes) { return size == bytes; };
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      if (!exact(4)) return MERR_INVALID_PARAM;
      w[0] = 4;
      return MOK;
    case MCODEC_PROP_IMAGE_SIZE:
      if (!exact(8)) return MERR_INVALID_PARAM;
      w[0] = c->width, w[1] = c->height;
      return MOK;
    case MCODEC_PROP_PROGRESS:
      if (!exact(8)) return MERR_INVALID_PARAM;
      std::memcpy(value, c->callback, 8);
      return MOK;
    case MCODEC_PROP_BITS_PER_PIXEL:
      if (!exact(4)) return MERR_INVALID_PARAM;
      w[0] = c->components * c->precision;
      return MOK;
    case MCODEC_PROP_REGION:
      if (!exact(16)) return MERR_INVALID_PARAM;
      // This is the region in output pixels after growth to whole MCUs, while s_SetProp takes the
      // same property in full-size image pixels. What is read back can therefore differ from what
      // was set.
      std::memcpy(value, &c->output, 16);
      return MOK;
    case MCODEC_PROP_OUTPUT_SIZE:
      if (!exact(8)) return MERR_INVALID_PARAM;
      w[0] = c->outputWidth, w[1] = c->outputHeight;
      return MOK;
    case MCODEC_PROP_COLOR_ID:
      if (!exact(4)) return MERR_INVALID_PARAM;
      w[0] = int32_t(c->rgb || c->nativeId == 0 ? 2 : c->nativeId);
      return MOK;
    case 0x1501:
      return MERR_UNSUPPORTED;
    case 0x1503:
      if (!exact(4)) return MERR_INVALID_PARAM;
      w[0] = 1;
      return MOK;
    case 0x1504:
      if (!exact(12)) return MERR_INVALID_PARAM;
      // Sizes and pitches change with region and scale, so a caller should read them after both
      // are settled and before allocating planes.
      std::memcpy(value, c->planeSizes, 12);
      return MOK;
    case 0x1505:
      if (!exact(12)) return MERR_INVALID_PARAM;
      std::memcpy(value, c->pitches, 12);
      return MOK;
    case 0x1506: {
      if (!exact(4)) return MERR_INVALID_PARAM;
      uint32_t mode = 0;
      const JpgResult r = kjlJpgDecoderGetProp(Core(c), JPG_DEC_MODE, &mode, 4);
      if (r) return Convert(r);
      w[0] = mode == 1 ? 1 : 0;
      return MOK;
    }
    case 0x1507:
      if (!exact(4)) return MERR_INVALID_PARAM;
      w[0] = c->rgb ? 1 : 0;
      return MOK;
    case 0x1508:
      if (size >= 4) w[0] = 1;
      return MOK;
    case 0x1512: {
      if (!exact(4)) return MERR_INVALID_PARAM;
      uint32_t blocks = 0;
      const JpgResult r = kjlJpgDecoderGetProp(Core(c), JPG_DEC_MCU_BLOCKS, &blocks, 4);
      if (r) return Convert(r);
      w[0] = blocks < 8 ? 1 : 0;
      return MOK;
    }
    case 0x1604:
    case 0x1605: {
      if (size < 4) return MERR_INVALID_PARAM;
      uint32_t index[2] = {};
      const JpgResult r = kjlJpgDecoderGetProp(Core(c), JPG_DEC_INDEX, index, 8);
      if (r) return Convert(r);
      // The two ids share one query: 0x1604 returns the second word of the pair, 0x1605 the first.
      w[0] = int32_t(id == 0x1604 ? index[1] : index[0]);
      return MOK;
    }
    case 0x1608:
      return Convert(kjlJpgDecoderGetProp(Core(c), JPG_DEC_FILL_INDEX, value, size));
    case 0xFF01:
      if (!exact(8)) return MERR_INVALID_PARAM;
      w[0] = c->mcuWidth, w[1] = c->mcuHeight;
      return MOK;
    default:
      return MERR_INVALID_PARAM;
  }
}

// Looks for the divisor that turns the requested region into exactly w by h, trying full size
// first. A request of 101 by 75 matches 51 by 38 at divisor 2. The comparison uses the region
// before its growth to whole MCUs, so the final output size can be larger than w by h.
MSTATUS SetOutputSize(JpegDecoderComponent* c, int32_t w, int32_t h) {
  const MRECT& q = c->requested;
  for (int32_t d : {1, 2, 4, 8}) {
    if (CeilDiv(q.right, d) - q.left / d != w || CeilDiv(q.bottom, d) - q.top / d != h) continue;
    uint32_t scale = uint32_t(d);
    const JpgResult r = kjlJpgDecoderSetProp(Core(c), JPG_DEC_SCALE, &scale, 4);
    // divisor is still the old one here, so a refused scale leaves the regions as they were.
    if (r) return Convert(r);
    // Reads the scale back, so that the regions follow the one the decoder really uses.
    kjlJpgDecoderGetProp(Core(c), JPG_DEC_SCALE, &scale, 4);
    c->divisor = int32_t(scale);
    if (q.right > q.left && q.bottom > q.top) ApplyRegion(c);
    return MOK;
  }
  // No scale fits: back to full size everywhere, so that decoder and regions agree.
  uint32_t one = 1;
  kjlJpgDecoderSetProp(Core(c), JPG_DEC_SCALE, &one, 4);
  c->divisor = 1;
  ApplyRegion(c);
  return MERR_UNSUPPORTED;
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<JpegDecoderComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  if (!Core(c)) return MERR_EXISTS_OR_NO_MORE;
  if (size < 4) return MERR_INVALID_PARAM;
  // Progress is the one property that takes a null value, which clears the callback pair.
  if (!value && id != MCODEC_PROP_PROGRESS) return MERR_INVALID_PARAM;
  const auto* w = static_cast<const int32_t*>(value);
  switch (id) {
    case MCODEC_PROP_PROGRESS: {
      if (size != 8) return MERR_INVALID_PARAM;
      if (value)
        std::memcpy(c->callback, value, 8);
      else
        c->callback[0] = c->callback[1] = 0;
      uint32_t pair[2] = {c->callback[0], c->callback[1]};
      return Convert(kjlJpgDecoderSetProp(Core(c), JPG_DEC_PROGRESS, pair, 8));
    }
    // The region should be set before the output size, because SetOutputSize compares the size
    // with requested. A region set afterwards keeps the current divisor.
    case MCODEC_PROP_REGION: {
      // Another size is accepted but leaves the region unchanged.
      if (size != 16) return MOK;
      // Negative coordinates start at the image's edge.
      c->requested = {w[0] < 0 ? 0 : w[0], w[1] < 0 ? 0 : w[1], w[2] < 0 ? 0 : w[2],
                      w[3] < 0 ? 0 : w[3]};
      ApplyRegion(c);
      return MOK;
    }
    case MCODEC_PROP_OUTPUT_SIZE:
      if (size != 8) return MERR_INVALID_PARAM;
      return SetOutputSize(c, w[0], w[1]);
    case 0x1603: {
      if (size != 4 || !w[0]) return MERR_INVALID_PARAM;
      uint32_t stream = uint32_t(w[0]);
      return Convert(kjlJpgDecoderSetProp(Core(c), JPG_DEC_STREAM, &stream, 4));
    }
    case 0x1604: {
      uint32_t index[2] = {size, uint32_t(reinterpret_cast<uintptr_t>(value))};
      return Convert(kjlJpgDecoderSetProp(Core(c), JPG_DEC_INDEX, index, 8));
    }
    case 0x1607:
      if (size != 4) return MERR_INVALID_PARAM;
      return Convert(kjlJpgDecoderSetProp(Core(c), JPG_DEC_INDEX_BUDGET, value, 4));
    case MCODEC_PROP_ACCESS_CLASS:
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_BITS_PER_PIXEL:
    case 0x1501:
      return MERR_UNSUPPORTED;
    case 0x1508:
      return MOK;
    default:
      return MERR_INVALID_PARAM;
  }
}

// The source region MCU row by MCU row.
JpgResult ReadRegion(JpegDecoderComponent* c, uint8_t* planes[3], const int32_t pitches[3]) {
  const int32_t mw = c->mcuWidth, mh = c->mcuHeight, d = c->divisor;
  // Converts pixels to MCU indexes. The right edge may have been clipped to the image, so it
  // rounds up: columns 16 to 100 with MCUs 16 wide are MCUs 1 to 6, with x1 = 7 as the exclusive
  // end.
  const uint32_t x0 = uint32_t(c->source.left / mw);
  const uint32_t x1 = uint32_t(CeilDiv(c->source.right, mw));
  const uint32_t y0 = uint32_t(c->source.top / mh), y1 = uint32_t(CeilDiv(c->source.bottom, mh));
  // Works on copies, so the caller's plane pointers do not move.
  uint8_t* p[3] = {planes[0], planes[1], planes[2]};
  int32_t pitch[3] = {pitches[0], pitches[1], pitches[2]};
  // Output rows that one MCU row yields: height 16 at divisor 2 gives 8 luma rows, and 4 chroma
  // rows when the vertical ratio is 2.
  const int32_t rows = mh / d > 0 ? mh / d : 1;
  const int32_t chromaRows = c->components > 1 ? CeilDiv(rows, int32_t(c->ratio[1])) : 0;
  for (uint32_t y = y0; y < y1; ++y) {
    JpgReadMCUBuffers buffers{p, pitch};
    JpgReadMCURequest request{2, int32_t(x1 - x0), x0, y, &buffers};
    const JpgResult r = kjlJpgDecoderReadMCUs(Core(c), &request);
    // Stops at the first failing row; rows decoded before it stay in the caller's planes.
    if (r) return r;
    p[0] += int64_t(rows) * pitch[0];
    if (c->components > 1) {
      p[1] += int64_t(chromaRows) * pitch[1];
      p[2] += int64_t(chromaRows) * pitch[2];
    }
  }
  return JPG_OK;
}

JpgResult Decode(JpegDecoderComponent* c, uint8_t* planes[3], int32_t pitches[3]) {
  if (c->wholeImage) {
    // Cleared before the call, so a repeated decode goes through ReadRegion even when this one
    // fails.
    c->wholeImage = false;
    // Counted in full-size image rows, not output rows.
    uint32_t rows = uint32_t(c->source.bottom - c->source.top);
    return kjlJpgDecoderScanlines(Core(c), planes, pitches, 0, &rows);
  }
  return ReadRegion(c, planes, pitches);
}

// Repairs the last output column and row where they map past the image or are odd.
void RepairEdges(JpegDecoderComponent* c, uint8_t* planes[3], const int32_t pitches[3],
                 int32_t rows) {
  int32_t w = c->outputWidth;
  const int32_t hf = c->hf, vf = c->vf, d = c->divisor;
  const uint32_t id = c->nativeId;
  const bool planar = id == 15 || id == 21 || id == 20 || id == 19;
  const bool halved = id == 15 || id == 20 || id == 19;
  // 4:2:2 chroma has a row for every luma row, so an odd row count leaves no row to repair.
  const bool halvedRows = halved && vf == 2;
  const int32_t chromaWidth = CeilDiv(w, hf);
  // Copies the left neighbour into one column of both chroma planes. The bounds make sure that the
  // neighbour exists and that the column lies inside the plane; otherwise nothing happens.
  auto copyChromaColumn = [&](int32_t index) {
    if (c->components < 3 || index < 1 || index >= chromaWidth) return;
    for (int k = 1; k < 3; ++k)
      for (int32_t y = 0; y < rows / vf; ++y)
        planes[k][int64_t(y) * pitches[k] + index] = planes[k][int64_t(y) * pitches[k] + index - 1];
  };
  // True when the last output column covers pixels beyond the image. Width 101 at divisor 2 gives
  // 51 columns, and 2 * 51 exceeds 101, so column 50 is overwritten with column 49.
  if (int64_t(d) * c->output.right > c->width && w >= 2) {
    for (int32_t y = 0; y < rows; ++y)
      planes[0][int64_t(y) * pitches[0] + w - 1] = planes[0][int64_t(y) * pitches[0] + w - 2];
    --w;
    // w is now the index of the repaired luma column: 50 / 2 picks chroma column 25, the last of
    // 26.
    if (planar && w / hf > 0) copyChromaColumn(w / hf);
  } else if (w % 2 && w > 1 && halved) {
    // An odd width leaves the last chroma column half covered: 51 columns give index 25 of 26. For
    // id 19, hf is 1, so the index equals the chroma width and the copy is refused.
    copyChromaColumn(w / hf);
  } else if (w % 4 && w >= 5 && id == 42) {
    // The same for four luma columns per chroma column: width 9 repairs chroma column 2 of 3.
    copyChromaColumn(w / 4);
  }
  auto copyChromaRow = [&]() {
    const int32_t cr = CeilDiv(rows, vf);
    // A copy needs a chroma row above the last one.
    if (c->components < 3 || cr < 2) return;
    for (int k = 1; k < 3; ++k)
      std::memcpy(planes[k] + int64_t(cr - 1) * pitches[k],
                  planes[k] + int64_t(cr - 2) * pitches[k], size_t(CeilDiv(w, hf)));
  };
  // The vertical counterpart: height 75 at divisor 2 gives 38 rows, and 2 * 38 exceeds 75, so row
  // 37 is overwritten with row 36.
  if (int64_t(d) * c->output.bottom > c->height && rows > 1) {
    std::memcpy(planes[0] + int64_t(rows - 1) * pitches[0],
                planes[0] + int64_t(rows - 2) * pitches[0], size_t(w));
    if (planar) copyChromaRow();
  } else if (rows % 2 && halvedRows) {
    copyChromaRow();
  } else if (w % 3 && id == kId3H) {
    copyChromaColumn(w / 3);
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<JpegDecoderComponent*>(object);
  if (!c || !planes || !pitches || !planes[0]) return MERR_INVALID_PARAM;
  if (!Core(c)) return MERR_EXISTS_OR_NO_MORE;
  // Grey and RGB output use plane 0 alone, so the other two may be null for them.
  if (c->components > 1 && !c->rgb && (!planes[1] || !planes[2])) return MERR_INVALID_PARAM;
  const int32_t rows = c->output.bottom - c->output.top;
  // The first row is given in full-size image rows, the count in output rows. Both are written
  // before the early return for an empty region.
  if (firstRow) *firstRow = uint32_t(c->source.top);
  if (rowCount) *rowCount = uint32_t(rows > 0 ? rows : 0);
  if (rows <= 0 || c->outputWidth <= 0) return MOK;
  if (!c->rgb) {
    const JpgResult r = Decode(c, planes, pitches);
    // Runs whatever Decode answered; its result is converted and returned afterwards.
    RepairEdges(c, planes, pitches, rows);
    return Convert(r);
  }
  // An RGB file: decode three planes, then interleave them as B, G, R.
  const int64_t mw = c->mcuWidth / c->divisor > 0 ? c->mcuWidth / c->divisor : 1;
  const int64_t mh = c->mcuHeight / c->divisor > 0 ? c->mcuHeight / c->divisor : 1;
  // Whole MCUs plus a spare one: 101 columns with mw 8 give 104 + 8 = 112. This also leaves room
  // for the even width that s_Init sets for an odd image.
  const int64_t pitch = (c->outputWidth + mw - 1) / mw * mw + mw;
  const int64_t height = (rows + mh - 1) / mh * mh + mh;
  const int64_t bytes = pitch * height * 3;
  // Checked on the 64-bit product, before it is narrowed for the allocation and the pitches.
  if (bytes > 0x7FFFFFFF) return MERR_NO_MEMORY;
  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, uint32_t(bytes)));
  if (!block) return MERR_NO_MEMORY;
  // The three planes lie one after another in a single block, so one free releases them.
  uint8_t* temp[3] = {block, block + pitch * height, block + 2 * pitch * height};
  int32_t tempPitches[3] = {int32_t(pitch), int32_t(pitch), int32_t(pitch)};
  const JpgResult r = Decode(c, temp, tempPitches);
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* out = planes[0] + int64_t(y) * pitches[0];
    for (int32_t x = 0; x < c->outputWidth; ++x) {
      out[3 * x] = temp[2][y * pitch + x];
      out[3 * x + 1] = temp[1][y * pitch + x];
      out[3 * x + 2] = temp[0][y * pitch + x];
    }
  }
  // Reached after success and failure alike, so the planes are released before the decode result
  // is returned.
  MMemFree(nullptr, block);
  return Convert(r);
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

// Creates the object without a decoder. That comes with s_Init, and while the decoder pointer is
// null the property and scanline calls answer MERR_EXISTS_OR_NO_MORE.
extern "C" PORTRIX_API MSTATUS MDecoder_KJL2Create(KMCM_MANAGER* manager, void** object) {
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, s_GetTypeID, s_GetProp, s_SetProp};
  return CreateRecord(manager, object, sizeof(JpegDecoderComponent),
                      DecoderFuncs(kCalls, s_DecScanlines), true);
}
