// The staged load: a JPEG decoded 16 output lines per step, optionally as native YUV bands
// converted to dithered RGB 5-6-5 with chroma offset tables, into a private copy or through an
// intermediate size delivered at the end.
#include <cstdint>

#include "image/common/colour_ids.h"
#include "image/common/result_codes.h"
#include "image/toolkit/bitmap_load.h"
#include "image/toolkit/codec_components.h"
#include "image/toolkit/decode_session.h"
#include "portrix/memory.h"

// Decodes a JPEG a band of lines at a time, with everything that must survive between calls held
// in one heap handle. Start checks the request, opens the codec session, picks the bitmap to
// decode into and sets up the optional YUV band and its converter. Step moves nextLine down that
// target, and End frees everything and carries a private bitmap over to the caller's. A Step that
// fails in decoding or conversion ends the load itself, so the handle is dead afterwards; a load
// that runs through still needs End. The caller's bitmap is held by pointer and must live until
// then.
struct MD_STAGED_LOAD {
  KMCM_MANAGER* cm;
  MBITMAP* bitmap;
  MBITMAP* work;
  // Equals work when there is one and bitmap otherwise. It owns nothing, so End frees work but
  // leaves the caller's bitmap alone.
  MBITMAP* target;
  MCODEC_HANDLE* session;
  int32_t imageWidth, imageHeight;
  uint32_t resize;
  // When set, End delivers work only if all of its lines were decoded, so a broken load leaves the
  // caller's pixels untouched.
  uint32_t fullCopy;
  MDPP_WRAPPER* wrapper;
  MPP_HANDLE* engine;
  MBITMAP* band;
  // Subsampling of the file's native format. Step and AdjustBand divide luma rows and columns by
  // these to find the matching chroma.
  uint32_t hSub, vSub;
  int32_t bandHeight;
  // First target line not yet decoded. End compares it with the height of work to tell a whole
  // load from a partial one.
  int32_t nextLine;
  uint32_t tables;
  // Single allocation behind both tables. uTable and vTable point into it and stay null where the
  // caller gave no table, so only this pointer is freed.
  int32_t* tableBlock;
  int32_t* uTable;
  int32_t* vTable;
  uint32_t nativeNewId;
};

namespace portrix {
namespace {

constexpr int32_t kStepLines = 16;

struct StartOptions {
  uint32_t scale, resize;
  bool yuvBand, intermediate, fullCopy, yuvStandard;
  const int32_t* uTable;  // 256 signed offsets each, indexed by luma
  const int32_t* vTable;
};

// Returns null for two different failures. If the planes cannot be allocated, *result holds the
// code; if the struct itself cannot, *result keeps its earlier value, and Start, which has 0
// there, goes on without the bitmap.
MBITMAP* NewBitmap(uint32_t id, int32_t w, int32_t h, uint32_t* result) {
  auto* b = static_cast<MBITMAP*>(MMemAlloc(nullptr, sizeof(MBITMAP)));
  if (!b) return nullptr;
  *b = {id, w, h, {}, {}};
  if ((*result = MdBitmapAlloc(b)) != 0) {
    MMemFree(nullptr, b);
    return nullptr;
  }
  return b;
}

void DeleteBitmap(MBITMAP* b) {
  if (!b) return;
  MdBitmapFree(b);
  MMemFree(nullptr, b);
}

// Masking out bit 0x1000 makes each case cover two ids: 0x50001811 and 0x50000811 both match the
// second one.
bool IsPlanarAdjustable(uint32_t id) {
  switch (id & ~0x1000u) {
    case 0x50000810:
    case 0x50000811:
    case 0x50000800:
    case 0x50000801:
      return true;
    default:
      return false;
  }
}

// Copies every plane of a bitmap of the same size, each side at its own pitch.
void CopyPlanes(const MBITMAP& from, MBITMAP* to) {
  uint32_t vSub = 1, hSub = 1, bits = 8, planes = 1;
  MdUtilsFormatColorIDEx(to->colorId, &hSub, &vSub, &bits, &planes, nullptr);
  // Counts pixels and not pitch, so padding at the row ends is neither read nor written. A 16-bit
  // row 101 pixels wide copies 202 bytes.
  const int64_t rowBytes = int64_t{to->width} * (planes == 3 ? 1 : bits / 8);
  for (int32_t y = 0; y < to->height; ++y) {
    MMemCpy(to->plane[0] + int64_t{y} * to->pitch[0], from.plane[0] + int64_t{y} * from.pitch[0],
            static_cast<uint32_t>(rowBytes));
  }
  if (planes != 3) return;
  // Chroma sizes round up so that an odd last row or column is kept: 5 rows with vSub 2 give (5 +
  // 1) / 2 = 3 chroma rows.
  const int32_t chromaRows =
      (to->height + static_cast<int32_t>(vSub) - 1) / static_cast<int32_t>(vSub);
  const int32_t chromaBytes =
      (to->width + static_cast<int32_t>(hSub) - 1) / static_cast<int32_t>(hSub);
  for (int p = 1; p < 3; ++p) {
    if (!to->plane[p] || !from.plane[p]) continue;
    for (int32_t y = 0; y < chromaRows; ++y) {
      MMemCpy(to->plane[p] + int64_t{y} * to->pitch[p], from.plane[p] + int64_t{y} * from.pitch[p],
              static_cast<uint32_t>(chromaBytes));
    }
  }
}

// Ends a load at any stage, including one that Start gave up halfway. The return value is 0 or the
// code from the final resampling, so a caller has to check it even after every step succeeded.
uint32_t End(MD_STAGED_LOAD* s) {
  if (!s) return 0;
  MCodec_Destroy(s->session);
  uint32_t r = 0;
  if (s->work) {
    const bool complete = s->nextLine >= s->work->height;
    // With fullCopy set, an unfinished work bitmap is dropped here without being delivered.
    if (complete || !s->fullCopy) {
      if (s->work->width == s->bitmap->width && s->work->height == s->bitmap->height) {
        CopyPlanes(*s->work, s->bitmap);
      } else {
        r = MdBitmapResample(s->cm, s->work, s->bitmap);
      }
    }
    DeleteBitmap(s->work);
  }
  MdPPWrapperDestroy(s->wrapper);
  DeleteBitmap(s->band);
  MMemFree(nullptr, s->tableBlock);
  MMemFree(nullptr, s);
  return r;
}

// On failure *out is null whenever out was given, and *steps is not written. On success the caller
// owns the handle.
uint32_t Start(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
               const StartOptions& o, MD_STAGED_LOAD** out, uint32_t* steps) {
  if (out) *out = nullptr;
  // Tested before the pointers, so a file type other than JPEG gives 3 even if other arguments are
  // null.
  if ((o.yuvBand && o.intermediate) || type != MD_FILE_JPEG) return 3;
  if (!cm || !stream || !bmp || !out || !steps || o.resize > 2) return 2;
  if (o.scale != 1 && o.scale != 2 && o.scale != 4 && o.scale != 8) return 2;
  if (!bmp->plane[0] || bmp->width < 1 || bmp->height < 1) return 2;
  auto* s = static_cast<MD_STAGED_LOAD*>(MMemAlloc(nullptr, sizeof(MD_STAGED_LOAD)));
  if (!s) return 4;
  // End may run from any break below and reads every pointer in the struct, so all of them have to
  // start out null.
  MMemSet(s, 0, sizeof(*s));
  s->cm = cm;
  s->bitmap = s->target = bmp;
  s->fullCopy = o.fullCopy;
  s->resize = o.resize;
  s->bandHeight = kStepLines;
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  uint32_t r = MCodec_DecodeCreate(cm, stream, 0, &s->session);
  do {
    // Whatever code the session creation gives, the caller sees 3.
    if (r) {
      r = 3;
      break;
    }
    int32_t image[2] = {};
    if ((r = MCodec_GetProp(s->session, MCODEC_PROP_IMAGE_SIZE, image, 8))) break;
    s->imageWidth = image[0], s->imageHeight = image[1];
    uint32_t native = 0;
    if ((r = ComponentGetProp(s->session->component, MCODEC_PROP_COLOR_ID, &native, 4))) break;
    s->nativeNewId = MdUtilsFormatOldColorID(native, &s->hSub, &s->vSub, nullptr, nullptr);
    const bool yuv = MCOLOR_FAMILY(s->nativeNewId) == MCOLOR_FAMILY_YUV;
    uint32_t scale = o.scale;
    // Halves scale until the bitmap fits inside the reduced image. A 4000x3000 image and a
    // 1200x900 bitmap starting at 8 go through 500x375 and 1000x750 and stop at 2 with 2000x1500.
    // A bitmap larger than the image drives scale to 0, which is set back to 1.
    while (scale > 0 && (bmp->height > s->imageHeight / static_cast<int32_t>(scale) ||
                         bmp->width > s->imageWidth / static_cast<int32_t>(scale))) {
      scale /= 2;
    }
    if (scale == 0) scale = 1;
    // The sides are rounded up to a multiple of 16 before the division. These two values, and
    // through them scale, only decide the intermediate size; the codec is not told of them.
    const int32_t aw = ((s->imageWidth + 15) & ~15) / static_cast<int32_t>(scale);
    const int32_t ah = ((s->imageHeight + 15) & ~15) / static_cast<int32_t>(scale);
    // The intermediate lies halfway between the reduced image and the bitmap. For 4000x3000 at
    // scale 8, aw and ah are 500 and 376, so a 200x150 bitmap gets a work bitmap of 350x263, which
    // End resamples.
    if (o.resize == 2 && o.intermediate && bmp->width <= aw / 2 && bmp->height <= ah / 2) {
      s->work = NewBitmap(bmp->colorId, (aw + bmp->width) / 2, (ah + bmp->height) / 2, &r);
      if (!s->work && r) break;
    } else if (o.fullCopy) {
      s->work = NewBitmap(bmp->colorId, bmp->width, bmp->height, &r);
      if (!s->work && r) break;
    }
    r = 0;
    if (s->work) s->target = s->work;
    const bool rgb565 = bmp->colorId == MCOLOR_RGB565 || bmp->colorId == MCOLOR_BGR565;
    // The band is used only if the file is YUV and the bitmap is 5-6-5. In other cases a request
    // for it is passed over and the session converts to the bitmap's colour itself.
    if (o.yuvBand && yuv && rgb565) {
      s->band = NewBitmap(s->nativeNewId, s->target->width, kStepLines, &r);
      if (!s->band && r) break;
      r = 0;
    }
    MRECT whole = {0, 0, s->target->width, s->target->height};
    if ((r = MCodec_SetProp(s->session, MCODEC_PROP_ZOOM_REGION, &whole, sizeof(whole)))) break;
    int32_t size[2] = {s->target->width, s->target->height};
    if ((r = MCodec_SetProp(s->session, MCODEC_PROP_OUTPUT_SIZE, size, 8))) break;
    if ((r = MCodec_SetProp(s->session, MCODEC_PROP_RESIZE, &s->resize, 4))) break;
    if (s->band) {
      // The codec has to deliver its native colour here, because the band was allocated in that
      // format and the engine is told to expect it.
      if ((r = MCodec_SetProp(s->session, MCODEC_PROP_OUTPUT_COLOR, &native, 4))) break;
      MPP_FORMAT dst = {bmp->colorId, s->target->width, s->target->height, nullptr};
      // Both sides have the target's size, so the engine changes colour and dithers while the
      // scaling stays with the codec.
      MPP_FORMAT src = {s->nativeNewId, s->target->width, s->target->height, nullptr};
      MPP_PARAM param{};
      param.resample = static_cast<int32_t>(s->resize);
      param.blockLevel = MPP_BLOCK_AUTO;
      param.dither = 1;
      if ((r = MdPPWrapperCreateEx(cm, &s->wrapper, &dst, &src, &param, &s->engine))) break;
    } else {
      // With the standard option the session also learns the range of a YUV bitmap.
      uint32_t colour = MdUtilPixelFormatNew2Old(bmp->colorId);
      r = o.yuvStandard ? SetCallerColour(s->session, bmp->colorId)
                        : MCodec_SetProp(s->session, MCODEC_PROP_OUTPUT_COLOR, &colour, 4);
      if (r) break;
    }
    // Offsets can only be applied to chroma in the band. Without a band the tables are left
    // unread.
    if (yuv && s->band && (o.uTable || o.vTable)) {
      // Two tables of 256 entries at 4 bytes each make 2048 bytes, with V starting at entry 256.
      // As they are copied, the caller may free its own once Start returns.
      s->tableBlock = static_cast<int32_t*>(MMemAlloc(nullptr, 2048));
      if (!s->tableBlock) {
        r = 4;
        break;
      }
      s->tables = 1;
      if (o.uTable) s->uTable = s->tableBlock, MMemCpy(s->uTable, o.uTable, 1024);
      if (o.vTable) s->vTable = s->tableBlock + 256, MMemCpy(s->vTable, o.vTable, 1024);
    }
  } while (false);
  // End's own result is dropped, so the first failure is the one reported.
  if (r != 0) {
    End(s);
    return r;
  }
  *steps = static_cast<uint32_t>((s->target->height + 15) / 16);
  *out = s;
  return 0;
}

// Adds to each chroma sample the offset chosen by the luma at its top left pixel. With both
// subsamplings at 2, sample 5 of chroma row 3 looks at column 10 of luma row 6. It covers all 16
// band rows even on a short last step; the conversion then takes only the valid ones.
void AdjustBand(MD_STAGED_LOAD* s) {
  const MBITMAP& b = *s->band;
  const int32_t samples = b.width / static_cast<int32_t>(s->hSub);
  for (int32_t r = 0; r < b.height; r += static_cast<int32_t>(s->vSub)) {
    const uint8_t* luma = b.plane[0] + int64_t{r} * b.pitch[0];
    const int32_t* tables[2] = {s->uTable, s->vTable};
    for (int p = 0; p < 2; ++p) {
      if (!tables[p]) continue;
      uint8_t* c = b.plane[p + 1] + int64_t{r / static_cast<int32_t>(s->vSub)} * b.pitch[p + 1];
      for (int32_t i = 0; i < samples; ++i) {
        // Offsets are signed, so the sum can leave the byte range and is clamped: 250 + 10 becomes
        // 255 and 3 - 8 becomes 0.
        const int32_t v = c[i] + tables[p][luma[i * s->hSub]];
        c[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

uint32_t Step(MD_STAGED_LOAD* s) {
  if (!s) return 2;
  MBITMAP* t = s->target;
  if (s->nextLine >= t->height) return 5;
  const int32_t count = kStepLines < t->height - s->nextLine ? kStepLines : t->height - s->nextLine;
  const int32_t bottom = s->nextLine + count;
  MRECT rows = {0, s->nextLine, t->width, bottom};
  // The session is given the rows of this step in target coordinates, replacing the whole-image
  // region that Start set.
  uint32_t r = MCodec_SetProp(s->session, MCODEC_PROP_ZOOM_REGION, &rows, sizeof(rows));
  uint32_t line = static_cast<uint32_t>(s->nextLine), n = static_cast<uint32_t>(count);
  if (r == 0 && !s->band) {
    uint32_t vSub = 1, planes = 1;
    MdUtilsFormatColorID(t->colorId, nullptr, &vSub, nullptr, &planes);
    // Without a band the codec writes straight into the target, so the plane pointers are moved to
    // the current row, the chroma ones by the row divided by vSub.
    uint8_t* at[3] = {t->plane[0] + int64_t{s->nextLine} * t->pitch[0], nullptr, nullptr};
    if (planes == 3) {
      for (int p = 1; p < 3; ++p)
        at[p] = t->plane[p] + int64_t{s->nextLine / static_cast<int32_t>(vSub)} * t->pitch[p];
    }
    r = MCodec_DecodeScanlines(s->session, at, t->pitch, &line, &n);
  } else if (r == 0) {
    r = MCodec_DecodeScanlines(s->session, s->band->plane, s->band->pitch, &line, &n);
    // This has to happen before the conversion, since chroma no longer exists separately in the
    // RGB target.
    if (r == 0 && s->tables && IsPlanarAdjustable(s->band->colorId)) AdjustBand(s);
    // The engine takes one rectangle in target coordinates for both sides, so the source pointers
    // are moved back to match. With nextLine 32 and vSub 2, luma goes back 32 rows and chroma 16,
    // and row 32 then lands on the band's first row.
    if (r == 0) {
      // Band row 0 stands for target row nextLine.
      const uint8_t* const src[3] = {
          s->band->plane[0] - int64_t{s->nextLine} * s->band->pitch[0],
          s->band->plane[1] -
              int64_t{s->nextLine / static_cast<int32_t>(s->vSub)} * s->band->pitch[1],
          s->band->plane[2] -
              int64_t{s->nextLine / static_cast<int32_t>(s->vSub)} * s->band->pitch[2]};
      const MRECT rect = {0, s->nextLine, t->width, bottom};
      r = static_cast<uint32_t>(
          MPProcess(s->engine, t->plane, &rect, t->pitch, src, s->band->pitch));
    }
  }
  // Frees the handle, so the caller must neither step nor end it again.
  if (r != 0) {
    End(s);
    return r;
  }
  // Advances by the count the decoder reported in n, which may differ from the count asked for.
  s->nextLine += static_cast<int32_t>(n);
  return 0;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

// Asks for a private bitmap, so the caller's pixels normally change only in MdBitmapLoadEnd. For
// this form the intermediate size applies when resize is 2.
uint32_t MdBitmapLoadStart(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                           uint32_t scale, uint32_t resize, MD_STAGED_LOAD** out, uint32_t* steps) {
  return Start(cm, stream, type, bmp, {scale, resize, false, true, true, true, nullptr, nullptr},
               out, steps);
}

// Decodes straight into bmp: finished rows can be seen after each step, and a failed load leaves
// those already written.
uint32_t MdBitmapLoadStartEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                             uint32_t scale, uint32_t resize, MD_STAGED_LOAD** out, uint32_t* steps,
                             int32_t yuvBand) {
  return Start(cm, stream, type, bmp,
               {scale, resize, yuvBand != 0, false, false, true, nullptr, nullptr}, out, steps);
}

// Each table holds 256 offsets, and a null table leaves its chroma plane unchanged. They take
// effect only when yuvBand is set, the file is YUV and bmp is 5-6-5.
uint32_t MdBitmapLoadStartExWithUVOffsetTable(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                              uint32_t type, MBITMAP* bmp, uint32_t scale,
                                              uint32_t resize, MD_STAGED_LOAD** out,
                                              uint32_t* steps, int32_t yuvBand,
                                              const int32_t* uTable, const int32_t* vTable) {
  return Start(cm, stream, type, bmp,
               {scale, resize, yuvBand != 0, false, false, true, uTable, vTable}, out, steps);
}

uint32_t MdBitmapLoadDoStep(MD_STAGED_LOAD* handle) { return Step(handle); }

uint32_t MdBitmapLoadEnd(MD_STAGED_LOAD* handle) { return End(handle); }

// Runs a whole staged load in one call when a JPEG goes to 5-6-5 with dithering, and hands every
// other combination to the plain load. A type of 0 is detected from the stream first.
uint32_t MdBitmapLoadEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                        uint32_t dither) {
  if (!cm || !stream || !bmp || bmp->colorId == 0) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  const bool rgb565 = bmp->colorId == MCOLOR_RGB565 || bmp->colorId == MCOLOR_BGR565;
  if (!dither || !rgb565 || type != MD_FILE_JPEG) return MdBitmapLoad(cm, stream, type, bmp);
  // The size and allocation rule of the plain load.
  bool ownsPlanes = false;
  if (bmp->width <= 0 || bmp->height <= 0 || !bmp->plane[0]) {
    IMG_FILE_INFO info{};
    if (uint32_t r = MdGetImgFileInfo(cm, stream, &info)) return r;
    if (bmp->width <= 0 || bmp->height <= 0) {
      bmp->width = static_cast<int32_t>(info.width);
      bmp->height = static_cast<int32_t>(info.height);
    }
    if (!bmp->plane[0]) {
      if (uint32_t r = MdBitmapAlloc(bmp)) return r;
      ownsPlanes = true;
    }
  }
  MD_STAGED_LOAD* s = nullptr;
  uint32_t steps = 0;
  uint32_t r =
      Start(cm, stream, type, bmp, {8, 2, true, false, false, false, nullptr, nullptr}, &s, &steps);
  // A failed Step has already released s, which is why End is called only when r is still 0.
  for (uint32_t i = 0; r == 0 && i < steps; ++i) r = Step(s);
  if (r == 0) r = End(s);
  // Planes the caller supplied are kept on failure, with whatever was drawn in them.
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  return r;
}

uint32_t MdBitmapLoadEx2(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp,
                         uint32_t dither) {
  if (!path || !bmp) return 2;
  return LoadFromPath(
      path, [&](MSTREAM_HANDLE stream) { return MdBitmapLoadEx(cm, stream, type, bmp, dither); });
}

}  // extern "C"
