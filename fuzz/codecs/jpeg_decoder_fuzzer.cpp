// Any bytes through the decoder: creation, then the whole image at a scale chosen by the
// first byte, through row calls and coefficient reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portrix/kjl_jpeg.h"
#include "portrix/stream.h"

// The first byte is split into switches and the remaining bytes become the stream. Bits 0 and 1
// set the scale, bit 2 a 512-byte buffer and bit 3 the coefficient pass, so 0x0E means scale 4
// with both options on. Sizes are read from the decoder before any plane is allocated, and the
// decoder is destroyed before its stream is closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint32_t scale = 1u << (data[0] & 3);
  std::vector<uint8_t> file(data + 1, data + size);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  JpgDecCreateParam param{};
  param.stream = stream;
  param.bufferSize = (data[0] & 4) ? 512 : 0;
  JPG_DECODER decoder = nullptr;
  if (kjlJpgDecoderCreate(&decoder, &param) == JPG_OK) {
    uint32_t size2[2], mcus[2], blocks = 0;
    kjlJpgDecoderGetProp(decoder, JPG_DEC_IMAGE_SIZE, size2, 8);
    kjlJpgDecoderGetProp(decoder, JPG_DEC_MCU_COUNT, mcus, 8);
    kjlJpgDecoderGetProp(decoder, JPG_DEC_MCU_BLOCKS, &blocks, 4);
    kjlJpgDecoderSetProp(decoder, JPG_DEC_SCALE, const_cast<uint32_t*>(&scale), 4);
    // Small images only, so that one run stays quick; the planes hold whole MCUs.
    const uint64_t pixels = uint64_t(mcus[0]) * mcus[1] * 64 * blocks;
    if (pixels <= (1u << 22)) {
      // A JPEG MCU spans at most 4 blocks of 8 samples each way, so 32 per MCU covers any
      // sampling. Ten MCUs at scale 4 give 10 * 32 / 4 + 16 = 96 bytes a row.
      const int32_t pitch = int32_t(mcus[0] * 32 / scale + 16);
      const size_t rows = size_t(mcus[1]) * 32 / scale + 32;
      std::vector<uint8_t> planes[3];
      uint8_t* p[3];
      int32_t pitches[3] = {pitch, pitch, pitch};
      for (int c = 0; c < 3; ++c) {
        planes[c].resize(size_t(pitch) * rows);
        p[c] = planes[c].data();
      }
      uint32_t count = size2[1];
      kjlJpgDecoderScanlines(decoder, p, pitches, 0, &count);
      if (data[0] & 8) {
        // Each block has 64 coefficients, so 10 MCUs of 6 blocks need 3840 int16_t elements for
        // one MCU row.
        const int32_t coefPitch = int32_t(mcus[0] * blocks * 64);
        std::vector<int16_t> coefficients(size_t(coefPitch) * mcus[1]);
        uint8_t* c[3] = {reinterpret_cast<uint8_t*>(coefficients.data()), nullptr, nullptr};
        int32_t cp[3] = {coefPitch, 0, 0};
        JpgReadMCUBuffers buffers{c, cp};
        JpgReadMCURequest request{1, int32_t(mcus[0] * mcus[1]), 0, 0, &buffers};
        kjlJpgDecoderReadMCUs(decoder, &request);
      }
    }
    kjlJpgDecoderDestroy(decoder);
  }
  MStreamClose(stream);
  return 0;
}
