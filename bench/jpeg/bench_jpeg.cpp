// Decode and encode speed against the reference codec, on a 12-megapixel 4:2:0 photo made at
// run time from real picture content. Prints each ratio (ours / reference, lower is better).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portrix/kjl_jpeg.h"
#include "portrix/stream.h"
#include "reference_codec.h"

// After the C headers it needs.
#include <jpeglib.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Reference decode to raw planes at 1 / denominator with the fast transform.
struct Planes {
  std::vector<uint8_t> y, u, v;
};
void DecodeReferenceRaw(const std::vector<uint8_t>& file, int denominator, Planes* out) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // The standard handler's error exit ends the process, so the calls below need no checks of their
  // own for fatal errors.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, const_cast<uint8_t*>(file.data()), file.size());
  jpeg_read_header(&d, TRUE);
  // Raw output skips chroma upsampling and colour conversion. These settings belong between
  // jpeg_read_header, which fills in defaults, and jpeg_start_decompress, which acts on them.
  d.raw_data_out = TRUE;
  d.dct_method = JDCT_IFAST;
  d.scale_num = 1;
  d.scale_denom = denominator;
  jpeg_start_decompress(&d);
  // The luma lines of one MCU row: 2 * 8 = 16 at full size, 2 * 2 = 4 at a quarter.
  // jpeg_read_raw_data refuses to work with room for fewer.
  const int rowsPerCall = d.max_v_samp_factor * d.min_DCT_scaled_size;
  std::vector<JSAMPROW> rows[3];
  std::vector<uint8_t>* planes[3] = {&out->y, &out->u, &out->v};
  int pitch[3];
  for (int c = 0; c < 3; ++c) {
    jpeg_component_info& comp = d.comp_info[c];
    // Sizes follow each component's own DCT_scaled_size, because libjpeg may reduce chroma by
    // another factor than luma. The pitch covers whole blocks.
    pitch[c] = int(comp.width_in_blocks) * comp.DCT_scaled_size;
    const int r = comp.v_samp_factor * comp.DCT_scaled_size;
    // The extra r rows take the overhang of the last MCU row. Luma at full size has 375 blocks, or
    // 3000 rows, while the 188 calls write 3008; the allocation holds 3016.
    const size_t total = size_t(pitch[c]) * (comp.height_in_blocks * comp.DCT_scaled_size + r);
    planes[c]->resize(total);
    rows[c].resize(r);
  }
  JSAMPARRAY arrays[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
  int call = 0;
  // Each read moves output_scanline on by a whole MCU row, so the count may end beyond
  // output_height.
  while (d.output_scanline < d.output_height) {
    for (int c = 0; c < 3; ++c) {
      const int r = int(rows[c].size());
      for (int i = 0; i < r; ++i) rows[c][i] = planes[c]->data() + size_t(call * r + i) * pitch[c];
    }
    jpeg_read_raw_data(&d, arrays, rowsPerCall);
    ++call;
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// Our decode through MCU-row random access, the toolkit's road.
void DecodeOurs(const std::vector<uint8_t>& file, int denominator, Planes* out) {
  MSTREAM_HANDLE stream =
      MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(file.data()), uint32_t(file.size()));
  JpgDecCreateParam param{};
  param.stream = stream;
  param.bufferSize = 0x20000;
  JPG_DECODER decoder = nullptr;
  if (kjlJpgDecoderCreate(&decoder, &param)) std::abort();
  uint32_t scale = uint32_t(denominator);
  kjlJpgDecoderSetProp(decoder, JPG_DEC_SCALE, &scale, 4);
  uint32_t mcus[2];
  kjlJpgDecoderGetProp(decoder, JPG_DEC_MCU_COUNT, mcus, 8);
  // Assumes the 16-pixel MCUs of 4:2:0. At a quarter, 250 MCUs give a luma pitch of 1000 and a
  // chroma pitch of 500, and 188 MCU rows give 752 rows, two more than the picture has.
  const int32_t pitch0 = int32_t(mcus[0] * 16 / denominator), pitch1 = pitch0 / 2;
  const size_t rows0 = size_t(mcus[1]) * 16 / denominator;
  // A later run with the same Planes finds the size already right, so only the first turn at a
  // larger size pays for the memory.
  out->y.resize(size_t(pitch0) * rows0);
  out->u.resize(size_t(pitch1) * rows0 / 2);
  out->v.resize(size_t(pitch1) * rows0 / 2);
  int32_t pitches[3] = {pitch0, pitch1, pitch1};
  for (uint32_t row = 0; row < mcus[1]; ++row) {
    // Where this MCU row starts in each plane. At a quarter, row 5 begins at luma row 20 and
    // chroma row 10.
    uint8_t* planes[3] = {out->y.data() + size_t(row) * 16 / denominator * pitch0,
                          out->u.data() + size_t(row) * 8 / denominator * pitch1,
                          out->v.data() + size_t(row) * 8 / denominator * pitch1};
    JpgReadMCUBuffers buffers{planes, pitches};
    JpgReadMCURequest request{2, int32_t(mcus[0]), 0, row, &buffers};
    if (kjlJpgDecoderReadMCUs(decoder, &request)) std::abort();
  }
  // The decoder goes before the stream it was created on.
  kjlJpgDecoderDestroy(decoder);
  MStreamClose(stream);
}

void EncodeReferenceRaw(const Planes& p, std::vector<uint8_t>* file) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Null and zero make jpeg_mem_dest allocate the buffer itself and enlarge it as needed. Pointer
  // and size are final only after jpeg_finish_compress, and the buffer is then ours to free.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  // Derives its defaults from in_color_space, which must be set before. For YCbCr they include
  // 4:2:0 sampling, hence the 16 luma and 8 chroma rows of each call below.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.raw_data_in = TRUE;
  c.dct_method = JDCT_IFAST;
  jpeg_start_compress(&c, TRUE);
  JSAMPROW y[16], u[8], v[8];
  JSAMPARRAY arrays[3] = {y, u, v};
  for (int row = 0; row < kHeight; row += 16) {
    for (int i = 0; i < 16; ++i)
      y[i] = const_cast<uint8_t*>(&p.y[size_t(std::min(row + i, kHeight - 1)) * kWidth]);
    for (int i = 0; i < 8; ++i) {
      const size_t r = size_t(std::min(row / 2 + i, kHeight / 2 - 1)) * (kWidth / 2);
      u[i] = const_cast<uint8_t*>(&p.u[r]);
      v[i] = const_cast<uint8_t*>(&p.v[r]);
    }
    jpeg_write_raw_data(&c, arrays, 16);
  }
  jpeg_finish_compress(&c);
  file->assign(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
}

void EncodeOurs(const Planes& p, std::vector<uint8_t>* file) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = kWidth;
  param.height = kHeight;
  param.bufferSize = 65536;
  param.colorFormat = 1;
  JPG_ENCODER encoder = nullptr;
  if (kjlJpgEncoderCreate(&encoder, &param)) std::abort();
  uint8_t* planes[3] = {const_cast<uint8_t*>(p.y.data()), const_cast<uint8_t*>(p.u.data()),
                        const_cast<uint8_t*>(p.v.data())};
  int32_t pitches[3] = {kWidth, kWidth / 2, kWidth / 2};
  // The whole picture goes to the encoder in a single call, from row 0 and kHeight rows long.
  uint32_t first = 0;
  int32_t rows = kHeight;
  if (kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows)) std::abort();
  kjlJpgEncoderDestroy(encoder);
  // Only the length of the encoded data is taken over, which is all main prints. It has to be read
  // before the stream is closed.
  file->resize(size_t(MStreamGetSize(stream)));
  MStreamClose(stream);
}

}  // namespace

int main() {
  using namespace portrix::bench;
  const TestPhoto photo = MakeTestPhoto(kWidth, kHeight);
  const std::vector<uint8_t>& file = photo.jpeg;
  std::printf("photo: %dx%d 4:2:0, %zu bytes (quality %d%s)\n", kWidth, kHeight, file.size(),
              photo.quality, photo.realContent ? "" : ", drawn content");
  Planes a, b;
  // Enough turns that the best of each survives a busy machine.
  const int runs = 15;
  // Profiling aid: only our full-size decode, many times.
  if (std::getenv("BENCH_JPEG_PROFILE_DECODE")) {
    for (int i = 0; i < 20; ++i) DecodeOurs(file, 1, &b);
    return 0;
  }
  double turboQuarter, oursQuarter, turboFull, oursFull, turboEncode, oursEncode;
  // The reference runs first in each pair, so its time goes to the first of the two results.
  BestOfPair(
      runs, [&] { DecodeReferenceRaw(file, 4, &a); }, [&] { DecodeOurs(file, 4, &b); },
      &turboQuarter, &oursQuarter);
  BestOfPair(
      runs, [&] { DecodeReferenceRaw(file, 1, &a); }, [&] { DecodeOurs(file, 1, &b); }, &turboFull,
      &oursFull);
  Planes full;
  DecodeReferenceRaw(file, 1, &full);
  // Tightly packed planes for the encoders.
  Planes packed;
  packed.y.resize(size_t(kWidth) * kHeight);
  packed.u.resize(size_t(kWidth / 2) * (kHeight / 2));
  packed.v.resize(packed.u.size());
  // These must equal the pitches DecodeReferenceRaw derived from whole blocks, which holds because
  // 4000 is a multiple of 16. At a width of 4008, chroma would have 251 blocks and a pitch of
  // 2008, not 2004.
  const int py = kWidth, pc = kWidth / 2;
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&packed.y[size_t(y) * kWidth], &full.y[size_t(y) * py], kWidth);
  for (int y = 0; y < kHeight / 2; ++y) {
    std::memcpy(&packed.u[size_t(y) * pc], &full.u[size_t(y) * pc], pc);
    std::memcpy(&packed.v[size_t(y) * pc], &full.v[size_t(y) * pc], pc);
  }
  std::vector<uint8_t> encodedA, encodedB;
  // Both encoders read the same packed planes, so they start from identical pixels.
  BestOfPair(
      runs, [&] { EncodeReferenceRaw(packed, &encodedA); }, [&] { EncodeOurs(packed, &encodedB); },
      &turboEncode, &oursEncode);
  std::printf("decode 1/4: ours %.1f ms, reference %.1f ms\n", oursQuarter * 1e3,
              turboQuarter * 1e3);
  std::printf("decode 1/1: ours %.1f ms, reference %.1f ms\n", oursFull * 1e3, turboFull * 1e3);
  std::printf("encode q85: ours %.1f ms (%zu bytes), reference %.1f ms (%zu bytes)\n",
              oursEncode * 1e3, encodedB.size(), turboEncode * 1e3, encodedA.size());
  std::printf("jpeg_quarter_over_turbo %.3f\n", oursQuarter / turboQuarter);
  std::printf("jpeg_full_over_turbo %.3f\n", oursFull / turboFull);
  std::printf("jpeg_encode_over_turbo %.3f\n", oursEncode / turboEncode);
  return 0;
}
