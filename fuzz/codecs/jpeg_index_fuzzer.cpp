// Any bytes as an index block for a small valid image, then random-access reads through it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "portrix/kjl_jpeg.h"
#include "portrix/stream.h"

namespace {

// A 48 x 32 4:2:0 image with restart markers, made once by the encoder.
const std::vector<uint8_t>& Image() {
  // The lambda runs on the first call only. The vector is never deleted, so the returned reference
  // stays valid until the process ends.
  static std::vector<uint8_t>* image = [] {
    // In 4:2:0 each chroma plane has half the width and half the height: 24 x 16 for 48 x 32.
    std::vector<uint8_t> y(48 * 32), u(24 * 16), v(24 * 16);
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 3), v[i] = uint8_t(255 - i);
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
    JpgEncCreateParam param{};
    param.stream = stream;
    param.width = 48, param.height = 32, param.colorFormat = 1;
    JPG_ENCODER encoder = nullptr;
    kjlJpgEncoderCreate(&encoder, &param);
    uint32_t restart = 2;
    kjlJpgEncoderSetProp(encoder, JPG_ENC_RESTART, &restart, 4);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int32_t pitches[3] = {48, 24, 24};
    uint32_t first = 0;
    int32_t rows = 32;
    kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows);
    kjlJpgEncoderDestroy(encoder);
    auto* bytes = new std::vector<uint8_t>(size_t(MStreamGetSize(stream)));
    // Encoding leaves the position behind the written bytes, so the stream is rewound before it is
    // read back.
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
    MStreamRead(stream, bytes->data(), uint32_t(bytes->size()));
    MStreamClose(stream);
    return bytes;
  }();
  return *image;
}

}  // namespace

// Two control bytes come first and the rest is the index block, which is empty for a two-byte
// input. The image itself is a fresh copy of the same valid file in each run, so only the index
// and the requests vary.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> file = Image();
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  JpgDecCreateParam param{};
  param.stream = stream;
  JPG_DECODER decoder = nullptr;
  if (kjlJpgDecoderCreate(&decoder, &param) == JPG_OK) {
    std::vector<uint8_t> block(data + 2, data + size);
    uint32_t index[2] = {uint32_t(block.size()), uint32_t(uintptr_t(block.data()))};
    if (data[0] & 1) index[0] = uint32_t(block.size() * (data[1] % 3));  // a wrong size too
    kjlJpgDecoderSetProp(decoder, JPG_DEC_INDEX, index, 8);
    std::vector<uint8_t> y(64 * 32), u(32 * 16), v(32 * 16);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int32_t pitches[3] = {64, 32, 32};
    JpgReadMCUBuffers buffers{planes, pitches};
    // A 48 x 32 image in 4:2:0 has 3 x 2 MCUs of 16 x 16, hence the remainders by 3 and 2. Each
    // turn takes other bits: with data[1] = 0x1B the third field runs 0, 0, 1, 0.
    for (int i = 0; i < 4; ++i) {
      JpgReadMCURequest request{2, 1, uint32_t(data[1] >> (2 * i)) % 3,
                                uint32_t(data[0] >> (i + 1)) % 2, &buffers};
      kjlJpgDecoderReadMCUs(decoder, &request);
    }
    // The budget, 0 to 255, is set after the reads, when the index has already been used.
    uint32_t budget = data[1];
    kjlJpgDecoderSetProp(decoder, JPG_DEC_INDEX_BUDGET, &budget, 4);
    kjlJpgDecoderDestroy(decoder);
  }
  MStreamClose(stream);
  return 0;
}
