/*
 * Decodes and encodes JPEG data in memory through libjpeg, builds the photo the benchmarks time,
 * and takes the timings. MakeTestPhoto gets a tile by decoding a source photo or by drawing one,
 * mirrors it out to the wanted size and encodes that. ReferenceFullDecodeMs then times
 * ReferenceDecode on such bytes and reports the median. The encoding quality is searched for on
 * the first MakeTestPhoto call and reused for the rest of the process.
 */
#include "reference_codec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// After the C headers it needs.
#include <jpeglib.h>

namespace portrix::bench {

namespace {

// The decoder ends the process on a damaged file unless told otherwise; a benchmark reads
// only files it trusts, so a failure there is a fault of the benchmark itself.
bool LooksLikeJpeg(const std::vector<uint8_t>& bytes) {
  // The size test runs first, so short or empty input is never indexed; FF D8 is the JPEG
  // start-of-image marker.
  return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

}  // namespace

Picture ReferenceDecode(const std::vector<uint8_t>& jpeg, Colour colour) {
  Picture picture;
  if (!LooksLikeJpeg(jpeg)) return picture;
  jpeg_decompress_struct d;
  jpeg_error_mgr error;
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  const bool greySource = d.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg offers no conversion from greyscale to YCbCr, so this case is decoded as grey and
  // spread over three channels below.
  const bool neutralChroma = colour == Colour::kYcc && greySource;
  d.out_color_space = colour == Colour::kGrey || neutralChroma ? JCS_GRAYSCALE
                      : colour == Colour::kYcc                 ? JCS_YCbCr
                                                               : JCS_RGB;
  jpeg_start_decompress(&d);
  picture.width = static_cast<int>(d.output_width);
  picture.height = static_cast<int>(d.output_height);
  picture.channels = colour == Colour::kGrey ? 1 : 3;
  const size_t stride = size_t(picture.width) * picture.channels;
  // 128 is neutral chroma: for a grey source asked for as YCbCr only every third byte is
  // overwritten, so a sample of 200 becomes 200, 128, 128.
  picture.pixels.assign(stride * picture.height, 128);
  std::vector<uint8_t> line(static_cast<size_t>(picture.width) * d.output_components);
  while (d.output_scanline < d.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    uint8_t* out = picture.pixels.data() + size_t(d.output_scanline) * stride;
    JSAMPROW row = neutralChroma ? line.data() : out;
    jpeg_read_scanlines(&d, &row, 1);
    if (neutralChroma)
      for (int i = 0; i < picture.width; ++i) out[3 * i] = line[i];
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return picture;
}

std::vector<uint8_t> ReferenceEncode(const Picture& picture, int quality, bool ycc) {
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(picture.width);
  c.image_height = static_cast<JDIMENSION>(picture.height);
  c.input_components = 3;
  c.in_color_space = ycc ? JCS_YCbCr : JCS_RGB;
  // The defaults depend on in_color_space, so it is set before this call; the quality comes after,
  // or the defaults would replace it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  const size_t stride = size_t(picture.width) * 3;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(picture.pixels.data()) + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer address and size are final only after jpeg_finish_compress. libjpeg allocates the
  // buffer with malloc and leaves it to the caller, hence the copy and the free.
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}

namespace {

Picture DrawnPicture(int width, int height) {
  Picture picture{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A fixed seed and wrapping unsigned arithmetic give the same noise on every run. The top
      // five bits, less 16, range from -16 to 15.
      seed = seed * 1103515245u + 12345u;
      const int noise = int(seed >> 27) - 16;
      // A checkerboard of 97 x 61 cells: (97, 0) gives 40, (97, 61) gives 0.
      const int edge = ((x / 97 + y / 61) & 1) * 40;
      uint8_t* p = &picture.pixels[(size_t(y) * width + x) * 3];
      p[0] = uint8_t(std::clamp(x * 200 / width + edge + noise, 0, 255));
      p[1] = uint8_t(std::clamp(y * 180 / height + noise + 30, 0, 255));
      p[2] = uint8_t(std::clamp((x + y) * 150 / (width + height) + edge / 2 + noise + 50, 0, 255));
    }
  return picture;
}

Picture MirroredTiles(const Picture& tile, int width, int height) {
  Picture picture{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3)};
  const int w = tile.width, h = tile.height;
  for (int y = 0; y < height; ++y) {
    // Odd tiles run backwards, so neighbours meet on equal pixels and no seam adds an edge. With h
    // = 750, rows 749 and 750 both read tile row 749, and row 751 reads 748.
    const int ty = (y / h) % 2 ? h - 1 - y % h : y % h;
    for (int x = 0; x < width; ++x) {
      const int tx = (x / w) % 2 ? w - 1 - x % w : x % w;
      std::memcpy(&picture.pixels[(size_t(y) * width + x) * 3],
                  &tile.pixels[(size_t(ty) * w + tx) * 3], 3);
    }
  }
  return picture;
}

// The quality that puts the 12-megapixel photo of this content near 2 MB, found once.
int QualityForTwoMegabytes(const Picture& tile) {
  const Picture full = MirroredTiles(tile, 4000, 3000);
  int quality = 95;
  // Tries 95, 92 and so on down to 32, stopping at the first that fits; if none does, the result
  // is 29.
  for (; quality > 30; quality -= 3)
    if (ReferenceEncode(full, quality).size() <= 2'200'000) break;
  return quality;
}

}  // namespace

TestPhoto MakeTestPhoto(int width, int height, Picture* rgb) {
  const char* shared = std::getenv("PORTRIX_SHARED_DIR");
  const std::string source =
      std::string(shared ? shared : "../shared") + "/formats/jpeg/DSCN0010.jpg";
  TestPhoto photo;
  Picture tile = ReferenceDecode(ReadFile(source), Colour::kRgb);
  photo.realContent = !tile.pixels.empty();
  if (!photo.realContent) tile = DrawnPicture(1000, 750);
  // Kept across calls because the search may encode 12 megapixels up to 22 times. It is always
  // made at 4000 x 3000, so photos of other sizes share the same quality.
  static int quality = 0;
  if (quality == 0) quality = QualityForTwoMegabytes(tile);
  Picture picture = MirroredTiles(tile, width, height);
  photo.quality = quality;
  photo.jpeg = ReferenceEncode(picture, quality);
  // Moves the pixels out, so it has to follow the encoding.
  if (rgb) *rgb = std::move(picture);
  return photo;
}

double ReferenceFullDecodeMs(const std::vector<uint8_t>& jpeg, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = NowSeconds();
    // The picture is discarded, but allocating and filling its pixels counts in the time.
    ReferenceDecode(jpeg, Colour::kRgb);
    times.push_back((NowSeconds() - start) * 1e3);
  }
  return Median(times);
}

// Sorts its own copy, leaving the caller's order alone. An even count yields the upper middle
// value: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Results are in seconds; with no runs both stay at 1e9.
void BestOfPair(int runs, const std::function<void()>& first, const std::function<void()>& second,
                double* bestFirst, double* bestSecond) {
  *bestFirst = *bestSecond = 1e9;
  for (int i = 0; i < runs; ++i) {
    double start = NowSeconds();
    first();
    *bestFirst = std::min(*bestFirst, NowSeconds() - start);
    start = NowSeconds();
    second();
    *bestSecond = std::min(*bestSecond, NowSeconds() - start);
  }
}

}  // namespace portrix::bench
