// Detection time per photo of the corpus's scenes and of face-free photos, against the time
// libjpeg-turbo takes to decode a 12-megapixel photo in full, in one run:
//
//   bench_detect [CORPUS] [PHOTOS]
//
// Prints "name value" lines; detect_over_turbo_full is the median scene search over the
// median full decode. Photos are searched as the face service hands them over: planar
// 4:2:0, long side at most 800.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/detect/engine.h"

// After the C headers it needs.
#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Yuv {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
};

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}

// Full decode to Y, Cb, Cr rows; returns the interleaved pixels.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, int* width, int* height) {
  jpeg_decompress_struct d;
  jpeg_error_mgr error;
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // Grey photos come out as luma with neutral chroma.
  const bool grey = d.jpeg_color_space == JCS_GRAYSCALE;
  d.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_start_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  std::vector<uint8_t> pixels(size_t(*width) * *height * 3, 128);
  std::vector<uint8_t> line(static_cast<size_t>(*width));
  while (d.output_scanline < d.output_height) {
    uint8_t* out = pixels.data() + size_t(d.output_scanline) * *width * 3;
    JSAMPROW row = grey ? line.data() : out;
    jpeg_read_scanlines(&d, &row, 1);
    if (grey)
      for (int i = 0; i < *width; ++i) out[3 * i] = line[i];
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& ycc, int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr error;
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(ycc.data()) + size_t(c.next_scanline) * width * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}

// Planar 4:2:0 at a long side of at most 800, by nearest sampling.
Yuv ToPlanar(const std::vector<uint8_t>& ycc, int width, int height) {
  const int longer = std::max(width, height);
  const double scale = longer > 800 ? 800.0 / longer : 1.0;
  Yuv out;
  out.width = static_cast<int>(width * scale) & ~1;
  out.height = static_cast<int>(height * scale) & ~1;
  out.y.resize(size_t(out.width) * out.height);
  out.u.resize(size_t(out.width / 2) * (out.height / 2));
  out.v.resize(out.u.size());
  for (int j = 0; j < out.height; ++j)
    for (int i = 0; i < out.width; ++i) {
      const uint8_t* p = &ycc[(size_t(j / scale) * width + size_t(i / scale)) * 3];
      out.y[size_t(j) * out.width + i] = p[0];
      if (!(i & 1) && !(j & 1)) {
        out.u[size_t(j / 2) * (out.width / 2) + i / 2] = p[1];
        out.v[size_t(j / 2) * (out.width / 2) + i / 2] = p[2];
      }
    }
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<fs::path> Photos(const fs::path& dir, size_t limit) {
  std::vector<fs::path> photos;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".jpg") photos.push_back(e.path());
  std::sort(photos.begin(), photos.end());
  if (photos.size() > limit) photos.resize(limit);
  return photos;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace portrix::detect;
  const char* shared = std::getenv("PORTRIX_SHARED_DIR");
  const fs::path corpus =
      argc > 1 ? fs::path(argv[1]) : fs::path(shared ? shared : PORTRIX_SHARED_DIR) / "faces";
  const size_t limit = argc > 2 ? std::stoul(argv[2]) : 10000;

  ModelSet models = CompiledModels();
  int substituted = 0;
  for (int p = 0; p < kPoses; ++p) {
    if (models.lut[p].bytes == 0)
      models.lut[p] = {models.lut[0].data, models.lut[0].bytes, -1}, ++substituted;
    if (models.sparse[p].bytes == 0)
      models.sparse[p] = {models.sparse[0].data, models.sparse[0].bytes, -1}, ++substituted;
  }
  FDEngineHandle* engine = nullptr;
  if (CreateEngine(nullptr, &engine, 8, 24, 40, models) != FD_OK) {
    std::fprintf(stderr, "the detector's models cannot be loaded\n");
    return 1;
  }
  if (substituted) std::printf("untrained_tables_run_as_frontal %d\n", substituted);

  FDRect rects[40];
  FACE_ORIENT orients[40];
  const auto search = [&](const fs::path& dir, std::vector<double>* times, long* faces) {
    for (const fs::path& path : Photos(dir, limit)) {
      int w = 0, h = 0;
      const std::vector<uint8_t> ycc = Decode(ReadFile(path), &w, &h);
      Yuv yuv = ToPlanar(ycc, w, h);
      FDOffscreen image{FD_FMT_I420,
                        yuv.width,
                        yuv.height,
                        {yuv.y.data(), yuv.u.data(), yuv.v.data(), nullptr},
                        {yuv.width, yuv.width / 2, yuv.width / 2, 0}};
      FDFaceResult result{rects, 0, orients};
      const auto start = Clock::now();
      KFD_StillImageFaceDetection(nullptr, engine, &image, &result, nullptr, nullptr);
      times->push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      *faces += result.count;
    }
  };
  std::vector<double> sceneTimes, freeTimes;
  long sceneFaces = 0, freeFaces = 0;
  search(corpus / "scenes", &sceneTimes, &sceneFaces);
  search(corpus / "backgrounds", &freeTimes, &freeFaces);
  KFD_UninitialFaceEngine(nullptr, engine);

  // A 12-megapixel photo: the first scene enlarged to 4000 x 3000.
  std::vector<double> decodeTimes;
  const std::vector<fs::path> scenes = Photos(corpus / "scenes", 1);
  if (!scenes.empty()) {
    int w = 0, h = 0;
    const std::vector<uint8_t> small = Decode(ReadFile(scenes[0]), &w, &h);
    const int bw = 4000, bh = 3000;
    std::vector<uint8_t> big(size_t(bw) * bh * 3);
    for (int j = 0; j < bh; ++j)
      for (int i = 0; i < bw; ++i)
        for (int k = 0; k < 3; ++k)
          big[(size_t(j) * bw + i) * 3 + k] =
              small[(size_t(j * h / bh) * w + size_t(i * w / bw)) * 3 + k];
    const std::vector<uint8_t> jpeg = Encode(big, bw, bh);
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      int dw = 0, dh = 0;
      Decode(jpeg, &dw, &dh);
      decodeTimes.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  const double scene = Median(sceneTimes), faceFree = Median(freeTimes),
               decode = Median(decodeTimes);
  std::printf("scene_photos %zu\nscene_faces_found %ld\ndetect_ms_per_scene %.2f\n",
              sceneTimes.size(), sceneFaces, scene);
  std::printf(
      "face_free_photos %zu\nface_free_faces_found %ld\ndetect_ms_per_face_free_photo %.2f\n",
      freeTimes.size(), freeFaces, faceFree);
  std::printf("turbo_full_decode_ms_12mp %.2f\n", decode);
  if (decode > 0) std::printf("detect_over_turbo_full %.3f\n", scene / decode);
  return 0;
}
