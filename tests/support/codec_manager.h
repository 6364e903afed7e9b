// A component manager with the real JPEG codec components, and optionally the GIF, PNG and
// BMP decoders.
#pragma once

#include <cstdint>

#include "portrix/codec.h"

namespace portrix::test {

class CodecManager {
 public:
  explicit CodecManager(bool allDecoders = false) {
    struct Entry {
      uint32_t id, category, subType;
      MSTATUS (*create)(KMCM_MANAGER*, void**);
    };
    static constexpr Entry kCodecs[] = {
        {MCODEC_ID_JPEG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_JPEG, MDecoder_KJL2Create},
        {MCODEC_ID_JPEG_ENCODER, MCODEC_CLASS_ENCODER, MCODEC_SUBTYPE_JPEG, MEncoder_KJL2Create},
        {MCODEC_ID_GIF_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_GIF, MDecoder_GIFCreate},
        {MCODEC_ID_PNG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_PNG, MDecoder_PNGCreate},
        {MCODEC_ID_BMP_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_BMP, MDecoder_BMPCreate}};
    KMCM_Create(nullptr, &cm);
    for (const Entry& e : kCodecs) {
      if (!allDecoders && e.subType != MCODEC_SUBTYPE_JPEG) break;
      KMCM_RegisterEx(cm, e.id, e.category, e.subType, MCODEC_PRIORITY, e.create);
    }
  }
  ~CodecManager() { KMCM_Destroy(cm); }
  CodecManager(const CodecManager&) = delete;
  CodecManager& operator=(const CodecManager&) = delete;

  KMCM_MANAGER* cm = nullptr;
};

}  // namespace portrix::test
