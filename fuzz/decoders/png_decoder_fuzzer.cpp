// The PNG decoder component over arbitrary bytes.
#include "decoder_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  portrix::fuzz::RunDecoder(MDecoder_PNGCreate, data, size);
  return 0;
}
