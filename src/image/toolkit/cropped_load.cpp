// Cropped loads: only a rectangle of an image, given in a reference frame that stands for the
// whole image. JPEG decodes just the blocks under it at the scale the frame implies; other
// formats are decoded whole at the reference size, then cut and resampled.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/bitmap_load.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Loads part of an image into a bitmap by setting up a decode session and cutting or resampling
// what it delivers. The stream and path entries check the request, detect the format from offset 0
// and open a session; CropFromSession then does the work on that session. The caller's rectangle
// is both input and output: it can be shifted for JPEG, or replaced by the bitmap's bounds when
// another format is cut. On failure the stream returns to its entry position, on success to its
// start.
bool ValidRequest(KMCM_MANAGER* cm, int32_t refW, int32_t refH, const MRECT* rect,
                  const MBITMAP* bmp) {
  return cm && rect && bmp && refW >= 1 && refH >= 1 && MdUtilIsRectValid(rect, refW, refH);
}

// A rectangle of the reference frame in a decoded image of W x H (16.16 fixed point).
MRECT MapRect(const MRECT& r, int32_t refW, int32_t refH, int32_t w, int32_t h) {
  // With a reference 100 wide and an image 50 wide, sx is 32768, so left 25 maps to 12.5 and
  // rounds up to 13.
  const int64_t sx = (int64_t{w} << 16) / refW, sy = (int64_t{h} << 16) / refH;
  MRECT out;
  out.left = static_cast<int32_t>((sx * r.left + 0x8000) >> 16);
  out.top = static_cast<int32_t>((sy * r.top + 0x8000) >> 16);
  // The width is scaled by itself and added to the rounded left edge, so two roundings can
  // overshoot. In the same example a rectangle from 25 to 100 gives 13 + 38 = 51, which the clamp
  // below brings back to 50.
  const int64_t right = out.left + ((sx * (r.right - r.left) + 0x8000) >> 16);
  const int64_t bottom = out.top + ((sy * (r.bottom - r.top) + 0x8000) >> 16);
  out.right = static_cast<int32_t>(right < w ? right : w);
  out.bottom = static_cast<int32_t>(bottom < h ? bottom : h);
  return out;
}

}  // namespace

uint32_t CropFromSession(KMCM_MANAGER* cm, MCODEC_HANDLE* session, int32_t refW, int32_t refH,
                         MRECT* rect, MBITMAP* bmp) {
  if (!session || !ValidRequest(cm, refW, refH, rect, bmp) || bmp->colorId == 0) return 2;
  const uint32_t type = static_cast<uint32_t>(session->fileType);
  if (type != MD_FILE_JPEG && MCOLOR_FAMILY(bmp->colorId) != MCOLOR_FAMILY_RGB) return 2;
  // Zeroed because the cleanup after the loop frees it even when nothing was allocated.
  MBITMAP temporary{};
  bool ownsPlanes = false;
  uint32_t r = 0;
  // The loop runs once; each break leads to the shared cleanup.
  do {
    int32_t size[2] = {refW, refH};
    if (type == MD_FILE_JPEG) {
      // All four corners odd: the rectangle moves one column left, keeping its width.
      if ((rect->left & 1) && (rect->top & 1) && (rect->right & 1) && (rect->bottom & 1)) {
        // For example, {3, 5, 13, 15} becomes {2, 5, 12, 15}. The caller's own rectangle is
        // changed.
        rect->left &= ~1;
        rect->right &= ~1;
      }
      // The region goes first: it puts a JPEG session in region mode, where the output size is
      // stored instead of being sent to the component.
      if ((r = MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, rect, sizeof(*rect)))) break;
      if ((r = MCodec_SetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8))) break;
    } else {
      // The component may write the size it will really deliver into this array, which is why the
      // decoded size is read from it further down.
      if ((r = MCodec_SetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8))) break;
      if (type == MD_FILE_GIF && bmp->plane[0]) SetBitmapBytes(0xFF, bmp);
    }
    int32_t passes = 1;
    if ((r = SetDeliveryProperties(session, type, bmp->colorId, &passes, size))) break;
    const int32_t rectW = rect->right - rect->left, rectH = rect->bottom - rect->top;
    // One missing dimension replaces both: 200 x 0 with a 50 x 40 rectangle becomes 50 x 40.
    if (bmp->width <= 0 || bmp->height <= 0) bmp->width = rectW, bmp->height = rectH;
    if (!bmp->plane[0]) {
      if ((r = MdBitmapAlloc(bmp))) break;
      // Set only after a successful allocation, so a later failure frees these planes but leaves
      // planes supplied by the caller alone.
      ownsPlanes = true;
    }
    if (type == MD_FILE_JPEG) {
      MBITMAP* target = bmp;
      // The region is decoded at the rectangle's size, so a bitmap of another size needs an
      // intermediate one and a resample.
      if (rectW != bmp->width || rectH != bmp->height) {
        temporary.colorId = bmp->colorId;
        temporary.width = rectW;
        temporary.height = rectH;
        if ((r = MdBitmapAlloc(&temporary))) break;
        target = &temporary;
      }
      if ((r = DecodePasses(session, 1, false, rectW, rectH, target, 0, 0, true))) break;
      if (target == &temporary) r = MdBitmapResample(cm, &temporary, bmp);
      break;
    }
    const int32_t w = size[0], h = size[1];
    if (w < 1 || h < 1) {
      r = 3;
      break;
    }
    int32_t x = 0, y = 0, dw = w, dh = h;
    bool buffered = false;
    if (type == MD_FILE_GIF) {
      GifFrameInfo frame{};
      // This read also sets the session's line size, transparency and local palette, so it has to
      // come before the frame is decoded.
      if ((r = MCodec_GetProp(session, MCODEC_PROP_GIF_FRAME, &frame, sizeof(frame)))) break;
      x = frame.left, y = frame.top, dw = frame.width, dh = frame.height;
      // Only a non-interlaced frame smaller than the screen in both directions goes unbuffered: on
      // a 320 x 200 screen, 100 x 100 does, 320 x 100 does not.
      buffered = frame.interlaced != 0 || !(dw < w && dh < h);
    }
    const bool whole = rect->left == 0 && rect->top == 0 && rect->right == w && rect->bottom == h;
    // With nothing to cut or scale, the image is decoded straight into the caller's bitmap.
    if (w == bmp->width && h == bmp->height && whole) {
      r = DecodePasses(session, passes, buffered, dw, dh, bmp, x, y, false);
      break;
    }
    temporary.colorId = bmp->colorId;
    temporary.width = w;
    temporary.height = h;
    if ((r = MdBitmapAlloc(&temporary))) break;
    if ((r = DecodePasses(session, passes, buffered, dw, dh, &temporary, x, y, false))) break;
    // The mapping must be taken before the rectangle is overwritten with the bitmap's bounds.
    MRECT mapped = MapRect(*rect, refW, refH, w, h);
    *rect = {0, 0, bmp->width, bmp->height};
    r = MdBitmapCropRotFlipResample(cm, &temporary, bmp, &mapped, rect, 0, 0);
  } while (false);
  MdBitmapFree(&temporary);
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  return r;
}

namespace {

uint32_t CroppedLoad(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, int32_t refW, int32_t refH,
                     MRECT* rect, MBITMAP* bmp) {
  // A position of -1 means there is nothing to go back to, and the seek is skipped.
  const int32_t entry = MStreamTell(stream);
  auto backToEntry = [&] {
    if (entry != -1) MStreamSeek(stream, MSTREAM_SEEK_BEGIN, entry);
  };
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  uint32_t type = 0;
  if (MdGetImgFileFormat(cm, stream, &type) != 0 || !MdUtils_bSupportedFileFormat(type) ||
      bmp->colorId == 0 ||
      (type != MD_FILE_JPEG && MCOLOR_FAMILY(bmp->colorId) != MCOLOR_FAMILY_RGB)) {
    backToEntry();
    return 2;
  }
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* session = nullptr;
  uint32_t r = MCodec_DecodeCreate(cm, stream, 0, &session);
  // The content must be what the detection said.
  if (r == 0) {
    r = static_cast<uint32_t>(session->fileType) != type
            ? 2
            : CropFromSession(cm, session, refW, refH, rect, bmp);
  }
  // The session is still null if creation failed; destroying null just returns 2, which is ignored
  // here.
  MCodec_Destroy(session);
  r = FilterResult(r, kLoadReturn);
  if (r != 0) {
    backToEntry();
  } else {
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  }
  return r;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdBitmapLoadFilewithCropEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, int32_t refW,
                                    int32_t refH, MRECT* rect, MBITMAP* bitmap) {
  if (!stream || !ValidRequest(cm, refW, refH, rect, bitmap)) return 2;
  return CroppedLoad(cm, stream, refW, refH, rect, bitmap);
}

uint32_t MdBitmapLoadFilewithCrop(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, int32_t refW,
                                  int32_t refH, MRECT* rect, MBITMAP* bitmap) {
  return MdBitmapLoadFilewithCropEx(cm, stream, refW, refH, rect, bitmap);
}

uint32_t MdBitmapLoadFilewithCrop2(KMCM_MANAGER* cm, const char* path, int32_t refW, int32_t refH,
                                   MRECT* rect, MBITMAP* bitmap) {
  // The checks come before the open, so a bad request never touches the file.
  if (!cm || !path || !rect || !bitmap || refW < 1 || refH < 1 ||
      !MdUtilIsRectValid(rect, refW, refH)) {
    return 2;
  }
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path, MSTREAM_MODE_READ);
  if (!stream) return kCannotOpen;
  const uint32_t r = CroppedLoad(cm, stream, refW, refH, rect, bitmap);
  MStreamClose(stream);
  return r;
}

}  // extern "C"
