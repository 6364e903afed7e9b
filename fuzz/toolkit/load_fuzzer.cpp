// Any bytes through the file information query, the whole load and the cropped load, with the
// library's JPEG, PNG, BMP and GIF decoders registered.
#include <stddef.h>
#include <stdint.h>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  KMCM_MANAGER* cm = nullptr;
  if (KMCM_Create(nullptr, &cm) != 0) return 0;
  static constexpr struct {
    uint32_t id, subType;
    MSTATUS (*create)(KMCM_MANAGER*, void**);
  } kDecoders[] = {{MCODEC_ID_JPEG_DECODER, MCODEC_SUBTYPE_JPEG, MDecoder_KJL2Create},
                   {MCODEC_ID_PNG_DECODER, MCODEC_SUBTYPE_PNG, MDecoder_PNGCreate},
                   {MCODEC_ID_BMP_DECODER, MCODEC_SUBTYPE_BMP, MDecoder_BMPCreate},
                   {MCODEC_ID_GIF_DECODER, MCODEC_SUBTYPE_GIF, MDecoder_GIFCreate}};
  for (const auto& d : kDecoders) {
    KMCM_RegisterEx(cm, d.id, MCODEC_CLASS_DECODER, d.subType, MCODEC_PRIORITY, d.create);
  }
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(data), uint32_t(size));
  if (s) {
    IMG_FILE_INFO info;
    const uint32_t r = MdGetImgFileInfo(cm, s, &info);
    // Sizes of the first bytes choose the output, kept small so that each input runs fast.
    const int32_t w = size > 0 ? 1 + data[0] % 97 : 8, h = size > 1 ? 1 + data[1] % 61 : 8;
    MBITMAP whole = {size > 2 && (data[2] & 1) ? MCOLOR_RGB565 : MCOLOR_I420, w, h, {}, {}};
    MdBitmapLoad(cm, s, 0, &whole);
    MdBitmapFree(&whole);
    if (r == 0 && info.width > 0 && info.height > 0 && info.width < 20000 && info.height < 20000) {
      const int32_t iw = int32_t(info.width), ih = int32_t(info.height);
      MRECT rect = {iw / 4, ih / 3, iw / 4 + 1 + (iw / 2), ih / 3 + 1 + (ih / 2)};
      if (rect.right > iw) rect.right = iw;
      if (rect.bottom > ih) rect.bottom = ih;
      MBITMAP part = {MCOLOR_I420, w, h, {}, {}};
      MdBitmapLoadFilewithCrop(cm, s, iw, ih, &rect, &part);
      MdBitmapFree(&part);
    }
    MStreamClose(s);
  }
  KMCM_Destroy(cm);
  return 0;
}
