// Detection time per photo of the corpus's scenes and of face-free photos, against the time
// libjpeg-turbo takes to decode a 12-megapixel photo in full, in one run:
//
//   bench_detect [CORPUS] [PHOTOS]
//
// Prints "name value" lines; detect_over_turbo_full is the median scene search over the
// median full decode, face_free_over_turbo_full the median search of a face-free photo over
// the same decode. Photos are searched as the face service hands them over: planar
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
#include "reference_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
using portrix::bench::Picture;
namespace fs = std::filesystem;

// Rows are packed without padding, so a plane's pitch equals its width. main relies on this when
// it describes the picture to the detector.
struct Yuv {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
};

// Planar 4:2:0 at a long side of at most 800, by nearest sampling.
Yuv ToPlanar(const Picture& picture) {
  const int width = picture.width, height = picture.height;
  const std::vector<uint8_t>& ycc = picture.pixels;
  const int longer = std::max(width, height);
  // Smaller photos keep their size, as the scale never exceeds 1. A photo of 4000 x 3000 gets 0.2
  // and becomes 800 x 600.
  const double scale = longer > 800 ? 800.0 / longer : 1.0;
  Yuv out;
  // Clearing the lowest bit rounds each side down to even, so that chroma is exactly half of it.
  // For 1000 x 667 the scale is 0.8: the height goes from 533.6 to 533, then to 532.
  out.width = static_cast<int>(width * scale) & ~1;
  out.height = static_cast<int>(height * scale) & ~1;
  out.y.resize(size_t(out.width) * out.height);
  out.u.resize(size_t(out.width / 2) * (out.height / 2));
  out.v.resize(out.u.size());
  for (int j = 0; j < out.height; ++j)
    for (int i = 0; i < out.width; ++i) {
      // Dividing by the scale leads back to the source pixel, rounded down: at 0.8, output column
      // 6 reads source column 7 (7.5). Pixels are three interleaved bytes, luma first.
      const uint8_t* p = &ycc[(size_t(j / scale) * width + size_t(i / scale)) * 3];
      out.y[size_t(j) * out.width + i] = p[0];
      // Each chroma sample comes from the top left pixel of its 2 x 2 block, without averaging the
      // four.
      if (!(i & 1) && !(j & 1)) {
        out.u[size_t(j / 2) * (out.width / 2) + i / 2] = p[1];
        out.v[size_t(j / 2) * (out.width / 2) + i / 2] = p[2];
      }
    }
  return out;
}

std::vector<fs::path> Photos(const fs::path& dir, size_t limit) {
  std::vector<fs::path> photos;
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty range instead of an
  // exception. main then sees no photos.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".jpg") photos.push_back(e.path());
  // Directory order is unspecified. Sorting before the cut makes a given limit pick the same
  // photos in each run.
  std::sort(photos.begin(), photos.end());
  if (photos.size() > limit) photos.resize(limit);
  return photos;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace portrix::detect;
  using namespace portrix::bench;
  const char* shared = std::getenv("PORTRIX_SHARED_DIR");
  // A path on the command line is taken as the corpus itself. Otherwise "faces" is appended to the
  // environment's folder or, failing that, to the one compiled in.
  const fs::path corpus =
      argc > 1 ? fs::path(argv[1]) : fs::path(shared ? shared : PORTRIX_SHARED_DIR) / "faces";
  // The limit holds for each folder separately: 5 allows five scenes and five face-free photos.
  const size_t limit = argc > 2 ? std::stoul(argv[2]) : 10000;

  ModelSet models = CompiledModels();
  int substituted = 0;
  // A pose whose table is empty borrows the table of pose 0. This must happen before CreateEngine
  // receives the models. The two kinds of table are counted separately, so a pose lacking both
  // adds two to the printed count.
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

  // Shared by all searches and overwritten from photo to photo; only the count of each result is
  // used.
  FDRect rects[40];
  FACE_ORIENT orients[40];
  const auto search = [&](const fs::path& dir, std::vector<double>* times, long* faces) {
    for (const fs::path& path : Photos(dir, limit)) {
      Yuv yuv = ToPlanar(ReferenceDecode(ReadFile(path), Colour::kYcc));
      // The image only points into yuv, which therefore has to outlive the search.
      FDOffscreen image{FD_FMT_I420,
                        yuv.width,
                        yuv.height,
                        {yuv.y.data(), yuv.u.data(), yuv.v.data(), nullptr},
                        {yuv.width, yuv.width / 2, yuv.width / 2, 0}};
      FDFaceResult result{rects, 0, orients};
      // Reading, decoding and shrinking the photo are done by now, so the clock covers the search
      // alone.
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
  // Scenes are required, since the main ratio rests on them. Without background photos the run
  // goes on and only leaves out the face-free ratio.
  if (sceneTimes.empty()) {
    std::fprintf(stderr, "bench_detect: no scene photos in %s\n", (corpus / "scenes").c_str());
    return 1;
  }

  // In milliseconds, like the search times, so the ratios below need no conversion.
  const double decode = ReferenceFullDecodeMs(MakeTestPhoto().jpeg);
  const double scene = Median(sceneTimes), faceFree = Median(freeTimes);
  std::printf("scene_photos %zu\nscene_faces_found %ld\ndetect_ms_per_scene %.2f\n",
              sceneTimes.size(), sceneFaces, scene);
  std::printf(
      "face_free_photos %zu\nface_free_faces_found %ld\ndetect_ms_per_face_free_photo %.2f\n",
      freeTimes.size(), freeFaces, faceFree);
  std::printf("turbo_full_decode_ms_12mp %.2f\n", decode);
  if (decode > 0) {
    std::printf("detect_over_turbo_full %.3f\n", scene / decode);
    if (!freeTimes.empty()) std::printf("face_free_over_turbo_full %.3f\n", faceFree / decode);
  }
  return 0;
}
