// Saving a bitmap as an image file through an encode session. A save reports a failed write
// also when it happens at the end, where the encoder flushes its output.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "platform/file_save.h"

namespace portrix {
namespace {

constexpr uint32_t kPropQuality = 0x2101;
constexpr uint32_t kPropBmpFlag = 0x2203;

uint32_t Save(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
              uint32_t quality, uint32_t outputColour) {
  if (!cm || !stream || !bmp || type == 0) return 2;
  if (type == MD_FILE_GIF || type == MD_FILE_WBMP) return 3;
  if (!bmp->plane[0] || bmp->width < 1 || bmp->height < 1) return 2;
  if (type == MD_FILE_JPEG && quality > 100) return 2;
  MCODEC_ENCODE_INFO info = {stream,
                             static_cast<uint32_t>(bmp->width),
                             static_cast<uint32_t>(bmp->height),
                             MdUtilPixelFormatNew2Old(outputColour),
                             {1000, 1000}};
  MCODEC_HANDLE* session = nullptr;
  uint32_t r = MCodec_EncodeCreate(cm, &info, type, 0, &session);
  if (r != 0) return r;
  if (type == MD_FILE_JPEG) {
    uint32_t q = quality < 3 ? 3 : quality;
    r = MCodec_SetProp(session, kPropQuality, &q, 4);
  } else if (type == MD_FILE_BMP) {
    uint32_t one = 1;
    r = MCodec_SetProp(session, kPropBmpFlag, &one, 4);
  }
  if (r == 0) r = SetCallerColour(session, bmp->colorId);
  if (r == 0) {
    uint32_t count = static_cast<uint32_t>(bmp->height);
    r = MCodec_EncodeScanlines(session, bmp->plane, bmp->pitch, &count);
  }
  const uint32_t ending = OldDestroy(session);
  return r != 0 ? r : ending;
}

// The file is written beside the destination and takes its place only when it is whole, so
// that a refused or failed save leaves an existing file as it was.
uint32_t SaveToPath(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp,
                    uint32_t quality, uint32_t outputColour) {
  if (!cm || !path || !bmp || type == 0) return 2;
  if (type == MD_FILE_GIF || type == MD_FILE_WBMP) return 3;
  if (!bmp->plane[0] || bmp->width < 1 || bmp->height < 1) return 2;
  if (type == MD_FILE_JPEG && quality > 100) return 2;
  ReplacingFile file(path);
  if (!file) return file.out_of_memory() ? 4 : kWriteFailed;
  const uint32_t r = Save(cm, file.stream(), type, bmp, quality, outputColour);
  if (r != 0) return file.write_failed() ? kWriteFailed : r;
  return file.Commit() ? 0 : kWriteFailed;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdBitmapSaveEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType, MBITMAP* bitmap,
                        uint32_t quality, uint32_t outputColour) {
  return FilterResult(Save(cm, stream, fileType, bitmap, quality, outputColour), kSaveReturn);
}

uint32_t MdBitmapSave(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType, MBITMAP* bitmap) {
  if (!bitmap) return 2;
  return MdBitmapSaveEx(cm, stream, fileType, bitmap, 90, bitmap->colorId);
}

uint32_t MdBitmapSaveEx2(KMCM_MANAGER* cm, const char* path, uint32_t fileType, MBITMAP* bitmap,
                         uint32_t quality, uint32_t outputColour) {
  return FilterResult(SaveToPath(cm, path, fileType, bitmap, quality, outputColour), kSaveReturn);
}

uint32_t MdBitmapSave2(KMCM_MANAGER* cm, const char* path, uint32_t fileType, MBITMAP* bitmap) {
  if (!path || !bitmap) return 2;
  return MdBitmapSaveEx2(cm, path, fileType, bitmap, 90, bitmap->colorId);
}

}  // extern "C"
