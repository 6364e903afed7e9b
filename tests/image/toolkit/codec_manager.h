// A component manager with the real JPEG codec components, and optionally the GIF decoder.
#pragma once

#include "portrix/codec.h"

namespace portrix::test {

// Owns one component manager for the life of a test: the constructor creates it and registers the
// JPEG decoder and encoder, then the GIF decoder on request, and the destructor destroys it.
class CodecManager {
 public:
  explicit CodecManager(bool withGif = false) {
    KMCM_Create(nullptr, &cm);
    KMCM_RegisterEx(cm, MCODEC_ID_JPEG_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_JPEG,
                    MCODEC_PRIORITY, MDecoder_KJL2Create);
    KMCM_RegisterEx(cm, MCODEC_ID_JPEG_ENCODER, MCODEC_CLASS_ENCODER, MCODEC_SUBTYPE_JPEG,
                    MCODEC_PRIORITY, MEncoder_KJL2Create);
    if (withGif) {
      KMCM_RegisterEx(cm, MCODEC_ID_GIF_DECODER, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_GIF,
                      MCODEC_PRIORITY, MDecoder_GIFCreate);
    }
  }
  ~CodecManager() { KMCM_Destroy(cm); }
  // A copy would hold the same pointer and destroy the manager twice.
  CodecManager(const CodecManager&) = delete;
  CodecManager& operator=(const CodecManager&) = delete;

  KMCM_MANAGER* cm = nullptr;
};

}  // namespace portrix::test
